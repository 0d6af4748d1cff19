/*
 * Runs the wolf's coat chooser in a small JSON scene over an in-memory save, and checks the body's
 * material, the hat, the lock images, the buttons and the stored coat number. A test builds a
 * fixture, may seed the save, and then calls start(), which must come before any of the accessors
 * because they look objects up in the world it makes. The save outlives that world, so a second
 * start() sees what earlier calls stored. The accessors search by path on each call and so follow
 * the newest world.
 */
#include "game/menu/Skin_chnage.h"

#include <gtest/gtest.h>

#include <string>

#include "game/menu/PrefKeys.h"
#include "platform/app.h"
#include "platform/prefs.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

constexpr const char* kMaterials = R"({"materials": {"default": {"color": "#cccccc"},
  "scene_coat": {"color": "#777777"}, "coat1": {"color": "#666666"},
  "coat2": {"color": "#222222"}, "coat3": {"color": "#b07a45"}, "coat4": {"color": "#eeeeee"}}})";

// The wolf's body with its coat component, the hat, and a panel with the three choose
// buttons (not usable until unlocked) and the lock images over them.
std::string skinScene(bool withLockedSkins, int buttons) {
    // The list begins at coat 2: three buttons give the paths of Coat2, Coat3 and Coat4, one gives
    // Coat2 alone. The comma goes before every entry but the first, which keeps the array valid
    // JSON.
    std::string btns;
    for (int i = 0; i < buttons; ++i)
        btns += std::string(i ? "," : "") + "\"/Panel/Coat" + std::to_string(i + 2) + "\"";
    // All three coat buttons and locks are placed in the panel whatever `buttons` says; only the
    // component's own three_btns list gets shorter. Each entry opens with a comma because Coat1 is
    // already in the children array.
    std::string objs;
    for (int i = 2; i <= 4; ++i)
        objs += R"(, {"name": "Coat)" + std::to_string(i) +
                R"(", "components": [{"type": "RectTransform"}, {"type": "Image"},
                   {"type": "Button", "interactable": false}]},
                 {"name": "Lock)" +
                std::to_string(i) +
                R"(", "components": [{"type": "RectTransform"}, {"type": "Image"}]})";
    return R"({"objects": [
      {"name": "Panel", "components": [{"type": "Canvas"}], "children": [
        {"name": "Coat1", "components": [{"type": "RectTransform"}]})" +
           objs + R"(]},
      {"name": "Body", "components": [
        {"type": "SkinnedMeshRenderer", "mesh": "wolf_body", "material": "scene_coat"},
        {"type": "Skin_chnage", "materialSkin1A": "coat1", "materialSkin2A": "coat2",
         "materialSkin3A": "coat3", "materialSkin4A": "coat4", "Hat_for_third_skin": "./Hat",
         "locked_skins": )" +
           (withLockedSkins ? R"(["/Panel/Lock2", "/Panel/Lock3", "/Panel/Lock4"])" : "[]") +
           R"(, "three_btns": [)" + btns + R"(],
         "lock4": "/Panel/Lock2", "lock5": "/Panel/Lock3", "lock6": "/Panel/Lock4"}],
       "children": [{"name": "Hat", "active": false}]}
    ]})";
}

struct SkinFixture {
    explicit SkinFixture(bool withLockedSkins = true, int buttons = 3)
        : withLockedSkins_(withLockedSkins), buttons_(buttons) {
        // Written once, as the materials are the same for each start; the scene file is written
        // again by start().
        assets.write("materials.json", kMaterials);
    }

    // A level start: a fresh world over the same save, as a restart or a new run would be.
    void start(bool online = true) {
        // The old world is destroyed here, so a reference taken from skin() before a restart must
        // not be used after it.
        w = std::make_unique<World>(WorldConfig{assets.dir(), 1, store.get()});
        // Set before the scene loads, so the components meet the chosen network state from their
        // first frame.
        w->system<AppServices>()->overrideReachability(
            online ? NetworkReachability::ReachableViaLocalAreaNetwork
                   : NetworkReachability::NotReachable);
        assets.scene("skins", skinScene(withLockedSkins_, buttons_));
        auto errors = w->loadSceneNow("skins");
        // A failed ASSERT leaves only start(); the test body would go on with a world that has no
        // usable scene.
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
        w->step(1.0f / 60);
    }
    Skin_chnage& skin() { return *w->findByPath("/Body")->getComponent<Skin_chnage>(); }
    std::string material() {
        return w->findByPath("/Body")->getComponent<SkinnedMeshRenderer>()->material.name;
    }
    bool hat() { return w->findByPath("/Body/Hat")->activeSelf(); }
    // Takes 2 to 4: the scene has no Lock1, and the object found is used without a null check.
    bool locked(int coat) {
        return w->findByPath("/Panel/Lock" + std::to_string(coat))->activeSelf();
    }
    // Also 2 to 4, since Coat1 is in the panel but carries no Button.
    bool usable(int coat) {
        return w->findByPath("/Panel/Coat" + std::to_string(coat))
            ->getComponent<Button>()
            ->interactable;
    }
    // Declared before the world, which holds a raw pointer to it; members are destroyed in reverse
    // order, so the world goes first.
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    test::TempAssets assets;
    std::unique_ptr<World> w;
    bool withLockedSkins_;
    int buttons_;
};

TEST(Skin_chnage, FirstLaunchKeepsTheSceneCoat) {
    SkinFixture f;
    f.start();
    EXPECT_EQ(f.material(), "scene_coat");
    EXPECT_EQ(f.skin().currentSkin, 1);
    // The number 1 is only in memory: a launch without a choice writes nothing to the save.
    EXPECT_FALSE(f.store->hasKey(keys::kCurrentSkin));
    for (int coat = 2; coat <= 4; ++coat) {
        EXPECT_TRUE(f.locked(coat));
        EXPECT_FALSE(f.usable(coat));
    }
}

TEST(Skin_chnage, ChoosingACoatNeedsANetworkForCoatsTwoToFour) {
    SkinFixture f;
    f.start(/*online=*/false);
    f.skin().ChangeToSkin3();
    EXPECT_EQ(f.material(), "scene_coat");
    EXPECT_FALSE(f.hat());
    EXPECT_FALSE(f.store->hasKey(keys::kCurrentSkin));
    f.skin().ChangeToSkin1();  // coat 1 needs none
    EXPECT_EQ(f.material(), "coat1");
    EXPECT_EQ(f.store->getInt(keys::kCurrentSkin), 1);

    // The save carries over, so coat 1 is the stored coat when the online cases begin.
    f.start(/*online=*/true);
    // The cases run in one world without a reload. Coat 3 comes before coat 2 and again before
    // coat 4, so each of those has a hat to take off.
    struct Case {
        void (Skin_chnage::*choose)();
        int coat;
        const char* material;
        bool hat;
    } cases[] = {{&Skin_chnage::ChangeToSkin3, 3, "coat3", true},
                 {&Skin_chnage::ChangeToSkin2, 2, "coat2", false},
                 {&Skin_chnage::ChangeToSkin3, 3, "coat3", true},
                 {&Skin_chnage::ChangeToSkin4, 4, "coat4", false},
                 {&Skin_chnage::ChangeToSkin1, 1, "coat1", false}};
    for (const Case& c : cases) {
        (f.skin().*c.choose)();
        EXPECT_EQ(f.material(), c.material);
        EXPECT_EQ(f.hat(), c.hat) << c.coat;
        EXPECT_EQ(f.store->getInt(keys::kCurrentSkin), c.coat);
    }
}

TEST(Skin_chnage, UnlockedCoatsStayOpenAndTheStoredCoatComesBackWithoutTheHat) {
    SkinFixture f;
    f.start();
    f.skin().ChangeToSkin3();
    f.skin().Off_locks();
    // Lock keys are numbered one below their coats: coat 3 is kLock2, as coat 2 is kLock1 and coat
    // 4 is kLock3.
    EXPECT_EQ(f.store->getInt(keys::kLock2), 1);
    EXPECT_FALSE(f.locked(3));
    EXPECT_TRUE(f.usable(3));
    EXPECT_TRUE(f.locked(2));
    EXPECT_TRUE(f.locked(4));

    f.start();  // the next level start
    EXPECT_EQ(f.material(), "coat3");
    EXPECT_EQ(f.skin().currentSkin, 3);
    EXPECT_FALSE(f.hat()) << "only choosing coat 3 puts the hat on";
    EXPECT_FALSE(f.locked(3));
    EXPECT_TRUE(f.usable(3));
    EXPECT_TRUE(f.locked(2));
}

TEST(Skin_chnage, OffLocksReadsTheStoredCoatNotTheButtonName) {
    SkinFixture f;
    f.start();
    f.skin().ChangeToSkin2();
    f.skin().btnname("Skin4_Image");
    // btnname changes the number in memory only. The save still says 2, and that is the coat
    // Off_locks opens next.
    EXPECT_EQ(f.skin().currentSkin, 4);
    EXPECT_EQ(f.skin().named, "Skin4_Image");
    EXPECT_EQ(f.material(), "coat2") << "btnname applies nothing";
    f.skin().Off_locks();
    EXPECT_FALSE(f.locked(2));
    EXPECT_TRUE(f.locked(4));
    EXPECT_FALSE(f.store->hasKey(keys::kLock3));

    // A name that fits no coat leaves the last number, 4, in place.
    f.skin().btnname("Other");
    EXPECT_EQ(f.skin().currentSkin, 4);

    // Coat 1 stored: nothing to unlock.
    f.skin().ChangeToSkin1();
    f.skin().Off_locks();
    // Lock 2 is already open from above, so only locks 3 and 4 can show that nothing was opened.
    EXPECT_TRUE(f.locked(3));
    EXPECT_TRUE(f.locked(4));
}

TEST(Skin_chnage, OddStoredValuesAndShortLists) {
    {
        // A coat number from nowhere keeps the scene's coat and is stored back unchanged.
        SkinFixture f;
        // Seeded before start(), because the component takes up the stored values when the level
        // starts.
        f.store->setInt(keys::kCurrentSkin, 9);
        f.store->setInt(keys::kLock1, 2);  // anything but 1 is locked
        f.start();
        EXPECT_EQ(f.material(), "scene_coat");
        EXPECT_EQ(f.store->getInt(keys::kCurrentSkin), 9);
        EXPECT_TRUE(f.locked(2));
    }
    {
        // No locked-skins list: the coat number becomes 2 without anything applied.
        SkinFixture f(/*withLockedSkins=*/false);
        f.start();
        EXPECT_EQ(f.skin().currentSkin, 2);
        EXPECT_EQ(f.material(), "scene_coat");
        EXPECT_FALSE(f.store->hasKey(keys::kCurrentSkin));
    }
    {
        // One choose button where three are needed: the locks still open, nothing breaks.
        SkinFixture f(true, 1);
        // Coats 2 and 4 are stored as open, but the list holds only Coat2's button, so coat 4
        // loses its lock image while its button stays disabled.
        f.store->setInt(keys::kLock1, 1);
        f.store->setInt(keys::kLock3, 1);
        f.start();
        EXPECT_FALSE(f.locked(2));
        EXPECT_TRUE(f.usable(2));
        EXPECT_FALSE(f.locked(4));
        EXPECT_FALSE(f.usable(4)) << "no button in the list for it";
    }
}

}  // namespace
