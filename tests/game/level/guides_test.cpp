// The guide spawner and its guides on a small navigation mesh, in real frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/Destroy_after_reached.h"
#include "game/level/Targete_to_destination.h"
#include "platform/log.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// The spawner's fields as the level sets them; a test gives its own set instead.
const std::string kSpawner = R"("Instantiate_object": "Guide", "target": "/Target")";

// A 60 × 60 floor; the spawner at the origin facing +Z; the target where the test puts it.
std::string scene(const std::string& target, const std::string& spawnerFields = kSpawner) {
    return R"({
  "settings": {"navigation": {"agentRadius": 0.3, "agentHeight": 1, "cellSize": 0.3,
                              "cellHeight": 0.2, "cache": false,
                              "boxes": [{"position": [0, -0.5, 0], "size": [60, 1, 60], "walkable": true}]}},
  "templates": {"Guide": {"name": "Guide", "components": [
      {"type": "NavMeshAgent", "speed": 6, "acceleration": 20, "radius": 0.2},
      {"type": "Targete_to_destination"}]}},
  "objects": [
    {"name": "Target", "position": )" +
           target + R"(},
    {"name": "Spawner", "components": [
      {"type": "Destroy_after_reached", )" +
           spawnerFields + R"(}]}
  ]
})";
}

struct Guides {
    explicit Guides(const std::string& text) {
        log::setSink([this](log::Level l, std::string_view s) {
            if (l != log::Level::Info) lines.emplace_back(s);
        });
        assets.scene("guides", text);
        errors = w.loadSceneNow("guides");
    }
    ~Guides() { log::resetSink(); }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    // Guides out in the level (parked ones are hidden).
    int guides() {
        int n = 0;
        w.forEachObject([&](SceneObject& o) { return n += o.name() == "Guide", true; }, false);
        return n;
    }
    Destroy_after_reached& spawner() {
        return *w.findByPath("/Spawner")->getComponent<Destroy_after_reached>();
    }
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
    std::vector<std::string> lines;
};

}  // namespace

TEST(Guides, ATargetSixAheadRemovesEachGuideAtItsFirstFrame) {
    Guides g(scene("[0, 0, 6]"));
    ASSERT_TRUE(g.errors.empty());
    g.seconds(0.95f);
    EXPECT_EQ(g.guides(), 0);
    // The first one, 1 s after the start, 7 units out: 1 from the target.
    SceneObject* guide = nullptr;
    for (int i = 0; i < 10 && !guide; ++i) {
        g.w.step(1.0f / 60);
        guide = g.w.findByName("Guide");
    }
    ASSERT_NE(guide, nullptr);
    EXPECT_NEAR(guide->transform().position().z, 7, 0.15);  // it set off in that frame
    g.w.step(1.0f / 60);
    EXPECT_EQ(g.guides(), 0);
    g.seconds(3);
    EXPECT_EQ(g.guides(), 0);
    EXPECT_EQ(g.spawner().copies(), 1);  // the one copy, parked and sent again
}

TEST(Guides, AGuidePlacedInTheSceneIsDestroyedOnArrival) {
    std::string text = scene("[0, 0, 12]", R"("Instantiate_object": "Guide", "target": null)");
    text.replace(text.find("{\"name\": \"Spawner\""), 0,
                 R"({"name": "Runner", "position": [0, 0, 2], "components": [
                      {"type": "NavMeshAgent", "speed": 6, "radius": 0.2},
                      {"type": "Targete_to_destination", "Car": "/Target"}]},
                    )");
    Guides g(text);
    ASSERT_TRUE(g.errors.empty()) << g.errors[0].toString();
    g.seconds(1);
    ASSERT_NE(g.w.findByPath("/Runner"), nullptr);
    g.seconds(3);
    EXPECT_EQ(g.w.findByPath("/Runner"), nullptr);
}

TEST(Guides, AGuideRunsToItsTargetAndGoesWithinTwoUnits) {
    Guides g(scene("[0, 0, 25]"));
    g.seconds(1.05f);
    SceneObject* guide = g.w.findByName("Guide");
    ASSERT_NE(guide, nullptr);
    auto runner = Ref<Targete_to_destination>(guide->getComponent<Targete_to_destination>());
    float closest = 1e9f;
    for (int i = 0; i < 600 && guide->activeSelf(); ++i) {
        closest = std::min(closest, 25 - runner->transform().position().z);
        g.w.step(1.0f / 60);
    }
    EXPECT_FALSE(guide->activeSelf()) << "still running";
    EXPECT_LT(closest, 2.1f);
    EXPECT_GT(closest, 1.5f) << "went before it came within 2 units";
}

TEST(Guides, NoTargetOrAGoneTargetSpawnsNothingAndReportsNothing) {
    Guides none(scene("[0, 0, 25]", R"("Instantiate_object": "Guide", "target": null)"));
    none.seconds(8);
    EXPECT_EQ(none.guides(), 0);
    EXPECT_TRUE(none.lines.empty());

    Guides gone(scene("[0, 0, 25]"));
    gone.seconds(1.05f);
    ASSERT_EQ(gone.guides(), 1);
    gone.w.destroy(*gone.w.findByPath("/Target"));
    gone.seconds(8);
    EXPECT_EQ(gone.guides(), 1);  // the first one stands; no new ones
    EXPECT_TRUE(gone.lines.empty()) << gone.lines.front();
}

TEST(Guides, GuidesThatCannotArriveAreCappedAndLiveOutTheirLifetime) {
    struct Case {
        const char* extra;
        float after;
        int live, copies;
    } cases[] = {
        // One every 3 s from 1 s: at 30 s ten were sent; four at most stay.
        {R"(, "maxGuides": 4, "guideLifetime": 0)", 30, 4, 4},
        // 10 s of life: the ones sent at 22, 25 and 28 s are left at 31 s; never more than
        // four were out at once.
        {R"(, "maxGuides": 24, "guideLifetime": 10)", 31, 3, 4},
    };
    for (const Case& c : cases) {
        // A target 20 m up in the air: no guide ever comes within 2 units.
        Guides g(scene("[0, 20, 20]", kSpawner + c.extra));
        g.seconds(c.after);
        EXPECT_EQ(g.guides(), c.live) << c.extra;
        EXPECT_EQ(g.spawner().liveGuides(), c.live) << c.extra;
        // Parked guides are sent again: no copies beyond what was out at once.
        EXPECT_EQ(g.spawner().copies(), c.copies) << c.extra;
        // Each guide hears once that its goal is off the mesh, not once a frame.
        EXPECT_LE(g.lines.size(), 11u) << c.extra;
    }
}

TEST(Guides, AnUnknownTemplateStopsTheLoadAndNoTemplateIsReportedOnce) {
    std::string unknown = scene("[0, 0, 25]");
    unknown.replace(unknown.find("\"Guide\", \"target\""), 7, "\"Nope\"");
    Guides bad(unknown);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_NE(bad.errors[0].toString().find("Nope"), std::string::npos);

    Guides none(scene("[0, 0, 25]", R"("Instantiate_object": null, "target": "/Target")"));
    ASSERT_TRUE(none.errors.empty());
    none.seconds(10);
    ASSERT_EQ(none.lines.size(), 1u);
    EXPECT_NE(none.lines[0].find("/Spawner"), std::string::npos);
    EXPECT_EQ(none.guides(), 0);
}
