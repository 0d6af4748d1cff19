// Breakable props and falling trees, in real frames of the physics step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/Destructible.h"
#include "game/level/PineTrees.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// A world without gravity that also collects each log line above or below Info level, so that a
// test can count reports. The sink is set before the load, so messages from loading are counted
// too.
struct Props {
    explicit Props(const std::string& objects) {
        log::setSink([this](log::Level l, std::string_view s) {
            if (l != log::Level::Info) lines.emplace_back(s);
        });
        // Written before the scene, whose audio sources name this clip. At 1.5 s long it is still
        // sounding when a test counts voices a few frames after the break.
        assets.write("sounds/clips.json", R"({"clips": {"crack": {"length": 1.5}}})");
        assets.scene("s", R"({"settings": {"physics": {"gravity": [0, 0, 0]}}, "objects": [)" +
                              objects + "]}");
        errors = w.loadSceneNow("s");
    }
    // The sink holds a pointer to this fixture. Resetting it here, before the members are
    // destroyed, keeps a message logged while the world shuts down from reaching a dead vector.
    ~Props() { log::resetSink(); }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    SceneObject* at(const char* path) { return w.findByPath(path); }
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
    std::vector<std::string> lines;
};

// A crate of three pieces at the origin (no gravity, so that the push alone moves them) and a
// touching collider 2 units to its -Z side, carried by a kinematic body so that it meets the
// crate's static trigger.
std::string crate(const char* toucherTag, bool withSound = true) {
    // Each piece starts kinematic, so it stays put until the break releases it; its mass of 2
    // halves the speed that a push gives.
    const std::string piece = R"({"type": "BoxCollider", "size": [0.4, 0.4, 0.4]},
                                  {"type": "Rigidbody", "mass": 2, "isKinematic": true})";
    // The toucher starts at z = -5, well clear of the trigger's face at z = -1, so a test decides
    // when contact begins by moving it. Leaving out the sound drops the whole AudioSource, not
    // just its clip.
    return std::string(R"({"name": "Crate", "position": [0, 0, 0], "components": [
        {"type": "BoxCollider", "size": [2, 2, 2], "isTrigger": true},)") +
           (withSound ? R"({"type": "AudioSource", "clip": "crack", "playOnAwake": false},)" : "") +
           R"({"type": "Destructible", "forceToApply": 3, "dissappearAfter": 2}],
       "children": [
        {"name": "A", "position": [-0.5, 0, 0], "components": [)" +
           piece + R"(]},
        {"name": "B", "position": [0, 0, 0], "components": [)" +
           piece + R"(]},
        {"name": "C", "position": [0.5, 0, 0], "components": [)" +
           piece + R"(]}]},
      {"name": "Paw", "tag": ")" +
           toucherTag + R"(", "position": [0, 0, -5], "components": [
        {"type": "SphereCollider", "radius": 0.3, "isTrigger": true},
        {"type": "Rigidbody", "isKinematic": true}]})";
}

}  // namespace

TEST(Destructible, AHandTouchThrowsEveryPieceWithOnePushAndOneSoundAndRemovesItOnTime) {
    Props p(crate("Hand"));
    ASSERT_TRUE(p.errors.empty());
    p.seconds(0.1f);
    auto& prop = *p.at("/Crate")->getComponent<Destructible>();
    // The scene gives the component no list of bodies, so these three were gathered from the
    // crate's children by the component itself.
    ASSERT_EQ(prop.rigidBodies.size(), 3u);

    // Into the trigger's -Z face, 1.2 units from the centre: a push of 3 × 1.2 along +Z.
    p.at("/Paw")->transform().setPosition({0, 0, -1.2f});
    p.seconds(0.05f);
    // The trigger is switched off by the break, which is what makes later touches harmless.
    EXPECT_FALSE(p.at("/Crate")->getComponent<BoxCollider>()->enabled());
    auto& sound = *p.at("/Crate")->getComponent<AudioSource>();
    EXPECT_EQ(sound.plays, 3);  // restarted per piece: one sound heard
    EXPECT_EQ(p.w.system<AudioSystem>()->voices().size(), 1u);
    for (const Ref<Rigidbody>& body : prop.rigidBodies) {
        EXPECT_FALSE(body->isKinematic);
        // A push of 3 × 1.2 = 3.6 on a mass of 2 gives 1.8 units per second. Pieces A and C sit
        // half a unit to either side yet get no sideways speed, so the push follows the toucher's
        // direction and not each piece's own offset.
        EXPECT_NEAR(body->velocity.z, 3 * 1.2f / 2, 0.02f) << body->object().name();
        EXPECT_NEAR(body->velocity.x, 0, 0.02f);
    }

    // A second touch does nothing more.
    p.at("/Paw")->transform().setPosition({0, 0, -5});
    // The toucher has to be stepped outside first; without these frames the second move would not
    // be a new entry into the trigger.
    p.seconds(0.2f);
    p.at("/Paw")->transform().setPosition({0, 0, -1.2f});
    p.seconds(0.2f);
    EXPECT_EQ(sound.plays, 3);

    // Removed dissappearAfter seconds after the frame that follows the break.
    p.seconds(1.45f);
    EXPECT_NE(p.at("/Crate"), nullptr);
    p.seconds(0.2f);
    EXPECT_EQ(p.at("/Crate"), nullptr);
}

TEST(Destructible, OtherTagsLeaveItWhole) {
    for (const char* tag : {"Player", "Untagged", "Enemy"}) {
        Props p(crate(tag));
        p.seconds(0.1f);
        p.at("/Paw")->transform().setPosition({0, 0, -1.2f});
        // Longer than the 2 s after which a broken crate is removed, so a crate still present was
        // never broken.
        p.seconds(3);
        ASSERT_NE(p.at("/Crate"), nullptr) << tag;
        EXPECT_TRUE(p.at("/Crate")->getComponent<BoxCollider>()->enabled()) << tag;
        for (const Ref<Rigidbody>& b : p.at("/Crate")->getComponent<Destructible>()->rigidBodies)
            EXPECT_TRUE(b->isKinematic) << tag;
    }
}

TEST(Destructible, APropWithoutItsSoundIsReportedOnceAndStillBreaks) {
    Props p(crate("Hand", false));
    ASSERT_TRUE(p.errors.empty());
    p.seconds(0.1f);
    p.at("/Paw")->transform().setPosition({0, 0, -1.2f});
    p.seconds(0.5f);
    // Three pieces break here, yet the absent sound gives one line for the prop and not one for
    // each piece.
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_NE(p.lines[0].find("/Crate"), std::string::npos);
    EXPECT_FALSE(p.at("/Crate/A")->getComponent<Rigidbody>()->isKinematic);
}

namespace {

// A tree with its group, floating (no gravity) so that its velocity shows the pushes it got,
// and the wolf's mover a little way off along -Z, facing +Z.
std::string grove(bool withGroup = true, bool withSound = true) {
    // The tree refers to its own body and sound with ".". Without sound both the AudioSource and
    // the reference to it are left out, so the component finds neither.
    const std::string tree =
        std::string(R"({"name": "Tree", "position": [0, 0, 0], "components": [
        {"type": "CapsuleCollider", "radius": 0.3, "height": 4, "center": [0, 2, 0]},
        {"type": "Rigidbody", "mass": 1, "isKinematic": true},)") +
        (withSound ? R"({"type": "AudioSource", "clip": "crack", "playOnAwake": false},
        {"type": "PineTrees", "rb": ".", "brokensound": "."}]})"
                   : R"({"type": "PineTrees", "rb": "."}]})");
    // The group changes the tree's path: /Group/Tree with it, /Tree without it.
    return (withGroup ? R"({"name": "Group", "children": [)" + tree + "]}" : tree) +
           R"(, {"name": "Wolf", "tag": "Player", "position": [0, 0, -3], "components": [
        {"type": "CharacterController", "radius": 0.4, "height": 1.2, "center": [0, 0.6, 0]}]})";
}

// Builds by hand the collision that the tree would get from the wolf's mover, so that a test can
// choose its exact moment. Only the two colliders are filled in, and the tree must be in a group,
// because its path is fixed here.
Collision wolfCollision(World& w) {
    Collision c;
    c.collider = w.findByPath("/Wolf")->getComponent<CharacterController>();
    c.thisCollider = w.findByPath("/Group/Tree")->getComponent<Collider>();
    return c;
}

}  // namespace

TEST(PineTrees, RunningIntoItFellsItHalfASecondLaterAndHidesItsGroupAt2Point5) {
    Props p(grove());
    ASSERT_TRUE(p.errors.empty());
    p.seconds(0.1f);
    auto& mover = *p.at("/Wolf")->getComponent<CharacterController>();
    auto& tree = *p.at("/Group/Tree")->getComponent<PineTrees>();
    // Walks at 0.1 units a frame, 6 a second, until contact. The radii of 0.4 and 0.3 leave about
    // 2.3 units to cover, so 60 frames are ample, and the bound turns a miss into a failed
    // assertion instead of an endless loop.
    for (int i = 0; i < 60 && tree.falls() == 0; ++i) {
        mover.Move({0, 0, 0.1f});
        p.w.step(1.0f / 60);
    }
    // The fall is counted at the contact itself, while the body is still kinematic. That makes
    // this the zero point for the times below.
    ASSERT_EQ(tree.falls(), 1);
    p.seconds(0.45f);
    EXPECT_TRUE(tree.rb->isKinematic);
    p.seconds(0.1f);
    EXPECT_FALSE(tree.rb->isKinematic);
    EXPECT_GT(tree.rb->velocity.z, 4);  // 5 × the wolf's forward, mass 1
    EXPECT_EQ(p.at("/Group/Tree")->getComponent<AudioSource>()->plays, 1);
    // The waits add up to 0.45 + 0.1 + 1.85 = 2.4 s after contact, and the last 0.2 s bring it to
    // 2.6 s, so the hiding time of 2.5 s lies between the two checks.
    p.seconds(1.85f);
    EXPECT_TRUE(p.at("/Group")->activeSelf());
    p.seconds(0.2f);
    EXPECT_FALSE(p.at("/Group")->activeSelf());
}

TEST(PineTrees, TwoCollisionsWithinHalfASecondGiveTwoPushes) {
    // Each collision schedules its own push of 5 on a mass of 1. The second comes 0.2 s after the
    // first, before the tree has started to fall, and the speeds add up to 10.
    struct Case {
        int collisions;
        float speed;
    } cases[] = {{1, 5}, {2, 10}};
    for (const Case& c : cases) {
        Props p(grove());
        p.seconds(0.1f);
        auto& tree = *p.at("/Group/Tree")->getComponent<PineTrees>();
        for (int i = 0; i < c.collisions; ++i) {
            tree.onCollision(wolfCollision(p.w));
            p.seconds(0.2f);
        }
        // The last collision is now 0.7 s old, so its half-second delay has run out too.
        p.seconds(0.5f);
        EXPECT_NEAR(glm::length(tree.rb->velocity), c.speed, 0.05f) << c.collisions;
    }
}

TEST(PineTrees, TheWolfGoneBeforeTheFallStillPushesTheWayItFaced) {
    Props p(grove());
    p.seconds(0.1f);
    // The turn has to come before the collision: a yaw of 90 degrees takes +Z to +X, and this is
    // the facing that the push must keep.
    p.at("/Wolf")->transform().setEulerAngles({0, 90, 0});  // facing +X
    auto& tree = *p.at("/Group/Tree")->getComponent<PineTrees>();
    tree.onCollision(wolfCollision(p.w));
    // Removed with no frame in between, so the wolf is no longer there to be asked for its facing
    // when the push comes half a second later.
    p.w.destroy(*p.at("/Wolf"));
    p.seconds(0.6f);
    EXPECT_NEAR(tree.rb->velocity.x, 5, 0.05f);
}

TEST(PineTrees, ATreeWithoutAGroupOrASoundIsReportedOnceAndFallsSilently) {
    Props p(grove(false, false));
    ASSERT_TRUE(p.errors.empty());
    p.seconds(0.1f);
    auto& tree = *p.at("/Tree")->getComponent<PineTrees>();
    // Built here because wolfCollision looks for the tree inside a group. The tree's own collider
    // stays unset.
    Collision c;
    c.collider = p.at("/Wolf")->getComponent<CharacterController>();
    tree.onCollision(c);
    // Goes past the 2.5 s at which a group would be hidden; with no group the tree itself must
    // stay active.
    p.seconds(3);
    // One line covers both lacks, the group and the sound.
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_NE(p.lines[0].find("/Tree"), std::string::npos);
    EXPECT_FALSE(tree.rb->isKinematic);
    EXPECT_TRUE(p.at("/Tree")->activeSelf());
}
