// Every button of every panel of the shipped scenes can be clicked whatever ads are up: the
// desktop's own hit test, at the window sizes a player is likely to have.
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop/AdsLayer.h"
#include "desktop/HitTest.h"
#include "game/ads/GoogleAdMobControllerM.h"
#include "game/menu/Menu_manager_sim.h"
#include "platform/tween.h"
#include "platform/ui.h"

using namespace wh;
using namespace wh::desktop;

namespace {

struct WindowSize {
    float w, h;
};
// Two shapes of screen are covered: 800x600 and 1024x768 are 4:3, and the other three are 16:9 or,
// at 1366x768, within a hair of it. A layout that only works on a wide window fails at the 4:3
// sizes.
constexpr WindowSize kSizes[] = {{1280, 720}, {800, 600}, {1920, 1080}, {1024, 768}, {1366, 768}};

// A panel as the game shows it: what is switched on and off, and whose buttons must be
// reachable (the objects under `scope`).
struct PanelCase {
    // The paths in `hide` are switched off before those in `show` are switched on, and `prepare`
    // runs last, on the finished panel. Each path must exist in the scene: one missing from `show`
    // fails an assertion, one missing from `hide` is dereferenced unchecked.
    const char* scene;
    const char* name;
    std::vector<const char*> show;
    std::vector<const char*> hide;
    // Compared as plain string prefixes of a control's path, so "/HUD" takes in everything below
    // the HUD, its panels included.
    std::vector<const char*> scope;
    const char* loadingPanel;  // the scene's ad-loading panel
    std::function<void(World&)> prepare = nullptr;
};

// The table is built on the first call and then kept. The suite's instantiation calls this while
// tests are being registered, so building it must not need a World; the lambdas in it only run
// later, from `open`. A case's position in the table is its test parameter, so adding one in the
// middle renumbers the tests after it.
const std::vector<PanelCase>& panelCases() {
    static const std::vector<PanelCase> cases = [] {
        const char* menuLoading = "/Canvas/AdLoadingPanel";
        const char* levelLoading = "/HUD/Panels/AdLoadingPanel";
        auto callLocks = [](World& w) {
            w.findByPath("/Manager")->getComponent<Menu_manager_sim>()->Call_locks();
        };
        std::vector<PanelCase> c = {
            {"Menu_bar", "menu", {}, {}, {"/Canvas/Menu_panel"}, menuLoading},
            {"Menu_bar",
             "menu after fifteen kills",
             {"/Canvas/Menu_panel/Replay"},
             {},
             {"/Canvas/Menu_panel"},
             menuLoading},
            {"Menu_bar",
             "level selection",
             {"/Canvas/Level_selection"},
             {"/Canvas/Menu_panel"},
             {"/Canvas/Level_selection"},
             menuLoading,
             callLocks},
            {"Menu_bar",
             "settings",
             {"/Canvas/Settings_panel"},
             {},
             {"/Canvas/Settings_panel"},
             menuLoading},
            {"Menu_bar",
             "exit confirmation",
             {"/Canvas/Exit_panel"},
             {"/Canvas/Menu_panel"},
             {"/Canvas/Exit_panel"},
             menuLoading},
        };
        // Both levels use the same HUD paths, so three cases are written once and added for each,
        // at positions 5 to 10 after the five menu cases.
        for (const char* level : {"Werewolf_gamplay", "Ant game play"}) {
            c.push_back({level, "hud", {}, {}, {"/HUD", "/WorldUI"}, levelLoading});
            c.push_back({level,
                         "pause",
                         {"/HUD/Panels/pause_panel"},
                         {},
                         {"/HUD/Panels/pause_panel"},
                         levelLoading});
            c.push_back({level,
                         "failure",
                         {"/HUD/Panels/Fail_panel"},
                         {},
                         {"/HUD/Panels/Fail_panel"},
                         levelLoading});
        }
        const char* l = "Werewolf_gamplay";
        // These panels have no separate title: the path serves as the name, as what to show and as
        // the scope.
        for (const char* p :
             {"/HUD/Panels/Complete_panel", "/HUD/Panels/Second_complete_panel",
              "/HUD/Panels/New_mode_panel", "/Hunt/HuntUI/Skin_panel", "/Hunt/HuntUI/Rain_panel",
              "/Hunt/HuntUI/Env_panel", "/Hunt/HuntUI/Instruction_panel"})
            c.push_back({l, p, {p}, {}, {p}, levelLoading});
        const char* cut = "All_cut_scenes";
        c.push_back({cut, "cinema", {}, {}, {"/Cinema"}, levelLoading});
        c.push_back({cut,
                     "hud after the story",
                     {"/HUD/Canvas", "/HUD/Screen"},
                     {"/Cinema"},
                     {"/HUD"},
                     levelLoading});
        for (const char* p :
             {"/HUD/Panels/pause_panel", "/HUD/Panels/Fail_panel", "/HUD/Panels/Dusk_panel"})
            c.push_back({cut, p, {p}, {}, {p}, levelLoading});
        return c;
    }();
    return cases;
}

// The ads a break can put up: the banner and the rectangle where the game's controller asks
// for them, in every combination.
std::vector<std::pair<std::string, ads::Surfaces>> adCombinations(ads::AdPosition bannerAt,
                                                                  ads::AdPosition rectangleAt) {
    ads::BannerSurface banner;
    banner.id = 1;
    banner.size = ads::AdSize::Banner();
    banner.position = bannerAt;
    banner.loaded = true;
    ads::BannerSurface rect = banner;
    rect.id = 2;
    rect.size = ads::AdSize::MediumRectangle();
    rect.position = rectangleAt;
    std::vector<std::pair<std::string, ads::Surfaces>> out;
    // The two low bits of `mask` choose the ads: 0 is none, 1 the banner, 2 the rectangle, 3 both
    // with the banner first. TargetReport below takes entry 3 by its index, so this order matters.
    for (int mask = 0; mask < 4; ++mask) {
        ads::Surfaces s;
        std::string name;
        if (mask & 1) s.banners.push_back(banner), name += "banner ";
        if (mask & 2) s.banners.push_back(rect), name += "rectangle ";
        out.emplace_back(name.empty() ? "no ads" : name, s);
    }
    return out;
}

class Panels : public ::testing::Test {
  protected:
    // Loads the scene and shows the panel the way its screen does.
    void open(World& w, const PanelCase& c) {
        // An ASSERT in here only returns from `open`, not from the test that called it, which is
        // why callers look at HasFatalFailure() before they touch the world.
        auto errors = w.loadSceneNow(c.scene);
        for (const auto& e : errors) ADD_FAILURE() << e.toString();
        ASSERT_TRUE(errors.empty());
        // One frame passes before anything is switched, so the changes below are made to a scene
        // that has already run, not to one just loaded.
        w.step(1.f / 60);
        for (const char* p : c.hide) w.findByPath(p)->setActive(false);
        for (const char* p : c.show) {
            SceneObject* o = w.findByPath(p);
            ASSERT_NE(o, nullptr) << p;
            o->setActive(true);
            // A panel that slides in is looked at where it comes to rest.
            for (const auto& comp : o->components())
                if (auto* t = dynamic_cast<Tween*>(comp.get());
                    t && t->property == TweenProperty::AnchoredPosition &&
                    t->id.rfind("Back", 0) != 0) {
                    // Restarting and then completing the tween puts the panel at its end position
                    // without stepping frames. Tweens whose id begins with "Back" are passed over:
                    // rfind at position 0 finds them only as a prefix.
                    t->restart(false);
                    t->complete();
                }
        }
        if (c.prepare) c.prepare(w);
    }
    // Ads are also listed as targets, with a kind other than "ui", so the kind is tested first;
    // the handler must be there before its object's path can be read.
    static bool inScope(const PanelCase& c, const Target& t) {
        if (t.kind != "ui" || !t.handler) return false;
        const std::string path = t.handler->object().path();
        for (const char* s : c.scope)
            if (path.rfind(s, 0) == 0) return true;
        return false;
    }
};

std::string describe(const Box& b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.0f %.0f %.0f %.0f]", b.x0, b.y0, b.x1, b.y1);
    return buf;
}

// One panel a test, so that each runs in its own process (and in its own time under the
// thread sanitizer, which makes every frame many times slower).
class PanelReach : public Panels, public ::testing::WithParamInterface<size_t> {};

// A list made with no ads and no loading panel says which buttons the panel has. Each of them is
// then looked up again under every mix of ads, with the loading panel down and up, and must keep
// at least half of its rect free.
TEST_P(PanelReach, EveryButtonIsTopMostOverMostOfItsRectWhateverAdsAreUp) {
    // Where the game's controller puts its banner and its rectangle.
    ads::AdPosition bannerAt, rectangleAt;
    {
        // A world of its own, read and gone before the panel's world is made. The positions are
        // copied out because the controller dies with it.
        World w;
        ASSERT_TRUE(w.loadSceneNow("Menu_bar").empty());
        auto* ctl = w.findByPath("/AdsController")->getComponent<GoogleAdMobControllerM>();
        ASSERT_NE(ctl, nullptr);
        bannerAt = ctl->BannerAdPosition;
        rectangleAt = ctl->RecBannerAdPosition;
    }
    const auto combos = adCombinations(bannerAt, rectangleAt);
    int checked = 0;
    {
        const PanelCase& c = panelCases()[GetParam()];
        World w;
        open(w, c);
        if (HasFatalFailure()) return;
        SceneObject* loading = w.findByPath(c.loadingPanel);
        ASSERT_NE(loading, nullptr) << c.scene << " " << c.loadingPanel;
        for (const WindowSize& size : kSizes) {
            // The UI is laid out for this size and the HitTester below is given the same one. The
            // two must agree, or rects and clicks would be measured against different windows.
            w.system<UISystem>()->setScreenSize(Vec2(size.w, size.h));
            const std::string where = std::string(c.scene) + ", " + c.name + ", " +
                                      std::to_string(static_cast<int>(size.w)) + "x" +
                                      std::to_string(static_cast<int>(size.h)) + ": ";
            const ads::Surfaces none;
            std::vector<Target> base, now;
            loading->setActive(false);
            // Handlers found here are compared by pointer with later lists, so the same world has
            // to stay open through all sizes and ad mixes.
            listTargets(HitTester{w, size.w, size.h, &none}, base);
            std::vector<Target> buttons;
            for (const Target& t : base)
                if (inScope(c, t)) buttons.push_back(t);
            // A button already hidden by its own screen would fail every check below; testing it
            // first names the real cause.
            for (const Target& b : buttons)
                EXPECT_GE(b.uncovered, 0.5f) << where << b.label << " " << describe(b.rect)
                                             << " is covered by its own screen";
            // Two states of the loading panel times four ad mixes give 8 lists per size, 40 over
            // the five sizes. A panel with two buttons at every size therefore records 80 checks.
            for (bool loadingUp : {false, true}) {
                loading->setActive(loadingUp);
                for (const auto& [adsName, surfaces] : combos) {
                    listTargets(HitTester{w, size.w, size.h, &surfaces}, now);
                    for (const Target& b : buttons) {
                        // Starts at zero so that a button missing from the new list, because
                        // something covers it entirely, counts as fully covered and fails.
                        float share = 0;
                        for (const Target& t : now)
                            if (t.handler == b.handler) share = t.uncovered;
                        EXPECT_GE(share, 0.5f)
                            << where << adsName << (loadingUp ? "and the ad-loading panel" : "")
                            << ": " << b.label << " " << describe(b.rect);
                        ++checked;
                    }
                }
            }
            loading->setActive(false);
        }
    }
    // Panels without a control of their own (the status panel, the instructions) check only
    // that nothing else is lost; the table as a whole is held to having controls below.
    RecordProperty("checked", checked);
}

// The table is not empty of what it checks: its panels hold dozens of controls in all.
TEST_F(Panels, ThePanelsOfTheTableHoldTheirControls) {
    // Guards against a table whose paths have gone stale: PanelReach passes when a scope matches
    // no button, so the sum over all cases is checked here. A control in the scope of two cases
    // counts twice, as the main menu's do.
    size_t controls = 0;
    for (const PanelCase& c : panelCases()) {
        World w;
        open(w, c);
        if (HasFatalFailure()) return;
        w.system<UISystem>()->setScreenSize(Vec2(1280, 720));
        const ads::Surfaces none;
        std::vector<Target> targets;
        listTargets(HitTester{w, 1280, 720, &none}, targets);
        for (const Target& t : targets) controls += inScope(c, t);
    }
    EXPECT_GT(controls, 60u);
}

// The end of the range is exclusive, and size_t{0} makes the values the type PanelReach takes as
// its parameter.
INSTANTIATE_TEST_SUITE_P(Panels, PanelReach, ::testing::Range(size_t{0}, panelCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             const PanelCase& c = panelCases()[info.param];
                             std::string name = std::string(c.scene) + "_" + c.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so other characters are replaced and the index is added.
                             // The pause case of "Ant game play" is at position 9 and becomes
                             // "Ant_game_play_pause_9".
                             return name + "_" + std::to_string(info.param);
                         });

// Unlike the reach test this looks at every listed target, not just those in the panel's scope,
// since a press meant to close the ad could land on any of them.
TEST_F(Panels, NoControlLiesUnderTheFullScreenAdsCloseButton) {
    for (const PanelCase& c : panelCases()) {
        World w;
        open(w, c);
        if (HasFatalFailure()) return;
        for (const WindowSize& size : kSizes) {
            w.system<UISystem>()->setScreenSize(Vec2(size.w, size.h));
            const ads::Surfaces none;
            std::vector<Target> targets;
            listTargets(HitTester{w, size.w, size.h, &none}, targets);
            const Box close = AdsLayout(size.w, size.h).closeButton();
            for (const Target& t : targets) {
                // Two boxes overlap when they do so on both axes. The comparisons are strict, so
                // sharing an edge is allowed: a target ending at x = 40 beside a button starting
                // at 40 does not overlap it.
                const bool overlap = t.rect.x0 < close.x1 && close.x0 < t.rect.x1 &&
                                     t.rect.y0 < close.y1 && close.y0 < t.rect.y1;
                EXPECT_FALSE(overlap) << c.scene << ", " << c.name << ", " << size.w << "x"
                                      << size.h << ": " << t.label << " " << describe(t.rect);
            }
        }
    }
}

}  // namespace

namespace {

// The centre of an object's rect, in window points.
std::pair<float, float> centreOf(const HitTester& t, SceneObject& o) {
    // screenRect is in the UI's own coordinates; toWindow turns it into the window points that
    // `at` expects.
    const Box b = t.toWindow(o.getComponent<RectTransform>()->screenRect());
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
}

TEST(HitTest, TellsControlsCaptionsAndTheOpenWorldApart) {
    World w;
    ASSERT_TRUE(w.loadSceneNow("Werewolf_gamplay").empty());
    w.step(1.f / 60);
    // Set before any centre is taken, because the rects follow the screen size.
    w.system<UISystem>()->setScreenSize(Vec2(960, 540));
    const ads::Surfaces none;
    const HitTester t{w, 960, 540, &none};
    SceneObject* pause = w.findByPath("/HUD/Screen/Pause");
    auto [px, py] = centreOf(t, *pause);
    Hit h = t.at(px, py);
    EXPECT_EQ(h.kind, HitKind::Ui);
    ASSERT_NE(h.handler, nullptr);
    // The kind alone would also be right for some other control lying over the button, so the
    // handler's object is compared as well.
    EXPECT_EQ(&h.handler->object(), pause);
    // The timer is drawn and takes no press; the look-drag area under the open view draws
    // nothing, so a mouse there is over the world.
    auto [tx, ty] = centreOf(t, *w.findByPath("/HUD/Screen/Timer"));
    EXPECT_EQ(t.at(tx, ty).kind, HitKind::UiShown);
    EXPECT_EQ(t.at(480, 172).kind, HitKind::World);
}

}  // namespace

namespace {

TEST(TargetReport, ListsWhatCanBeClickedWithAPointThatReachesIt) {
    World w;
    ASSERT_TRUE(w.loadSceneNow("Menu_bar").empty());
    w.step(1.f / 60);
    // The main panel is left on here, unlike in the table's exit case, so that its buttons are
    // present but covered and must drop out of the list.
    w.findByPath("/Canvas/Exit_panel")->setActive(true);
    w.system<UISystem>()->setScreenSize(Vec2(800, 600));
    auto surfaces = adCombinations(ads::AdPosition::Bottom, ads::AdPosition::Top)[3].second;
    ads::FullScreenSurface close;
    close.closable = true;
    const HitTester t{w, 800, 600, &surfaces};
    std::vector<Target> targets;
    listTargets(t, targets);
    const json line = json::parse(targetsJson(12.5, targets));
    EXPECT_DOUBLE_EQ(line["t"].get<double>(), 12.5);
    std::vector<std::string> labels;
    for (const auto& target : line["targets"]) {
        labels.push_back(target["kind"].get<std::string>() + ":" +
                         target["label"].get<std::string>());
        const auto& r = target["rect"];
        // The reported point need not be the centre of the rect, since the centre may be covered.
        // It has to lie inside the rect, whose four numbers are x0, y0, x1, y1.
        const float x = target["x"], y = target["y"];
        EXPECT_GE(x, r[0].get<float>());
        EXPECT_LE(x, r[2].get<float>());
        EXPECT_GE(y, r[1].get<float>());
        EXPECT_LE(y, r[3].get<float>());
    }
    // The exit confirmation covers the main panel's buttons: only its own are listed, with both
    // ads.
    EXPECT_EQ(labels, (std::vector<std::string>{"ad:banner", "ad:rectangle", "ui:YES", "ui:NO"}));
    // Asks the hit test itself about each reported point, so the list and real clicks cannot
    // disagree.
    for (const Target& target : targets) EXPECT_TRUE(topMostAt(t, target, target.x, target.y));

    // A full-screen ad covers everything but its close button.
    ads::Surfaces full;
    full.fullScreen = close;
    const HitTester f{w, 800, 600, &full};
    // The vector still holds the earlier targets; the exact comparison below also shows that
    // listTargets replaces what it is given instead of adding to it.
    listTargets(f, targets);
    labels.clear();
    for (const Target& target : targets) labels.push_back(target.kind);
    EXPECT_EQ(labels, (std::vector<std::string>{"ad", "ad-close"}));
}

}  // namespace
