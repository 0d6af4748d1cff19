// The level scene as data: it loads, everything stands on the ground, and every look-up the
// game makes by tag, name or reference finds what it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/hunting/Herbi_enemies.h"
#include "game/level/Gameplay_UI.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/UIVirtualJoystick.h"
#include "platform/hud_markers.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render.h"

using namespace wh;

namespace {

// Every test gets a fresh world with the game's own level loaded instead of a temporary scene. A
// failed assertion in SetUp keeps the test body from running, so the bodies can use terrain and ui
// without checking them.
class Level : public ::testing::Test {
  protected:
    void SetUp() override {
        errors = w.loadSceneNow("Werewolf_gamplay");
        // Reports each load error on its own before the assertion below stops the test, so one run
        // lists them all.
        for (const auto& e : errors) ADD_FAILURE() << e.toString();
        ASSERT_TRUE(errors.empty());
        terrain = w.findByPath("/Ground")->getComponent<TerrainCollider>();
        ASSERT_NE(terrain, nullptr);
        ui = w.findByPath("/HUD")->getComponent<Gameplay_UI>();
        ASSERT_NE(ui, nullptr);
    }
    float groundBelow(const SceneObject& o) const {
        Vec3 p = o.transform().position();
        // Samples the terrain at the object's world x and z; its own height plays no part.
        return terrain->heightAt(p.x, p.z);
    }
    World w;
    std::vector<LoadError> errors;
    TerrainCollider* terrain = nullptr;
    Gameplay_UI* ui = nullptr;
};

TEST_F(Level, PropsAnimalsAndTheWolfStandOnTheGround) {
    int props = 0;
    for (const char* group : {"/Forest", "/Rocks", "/Crates"}) {
        for (SceneObject* o : w.findByPath(group)->children()) {
            SCOPED_TRACE(o->path());
            const float y = o->transform().position().y;
            // Trees and rocks are sunk a little so that no edge floats on a slope; crates rest
            // on the ground or on each other.
            EXPECT_GT(y, groundBelow(*o) - 0.45f);
            EXPECT_LT(y, groundBelow(*o) + 1.2f);
            ++props;
        }
    }
    // Guards against the loop having passed only because the groups were empty or nearly so.
    EXPECT_GT(props, 80);
    for (const ObjectRef& animal : ui->LIst_of_enemies) {
        SCOPED_TRACE(animal->name());
        // Animals and the wolf get 0.05 either way, much less than the props, since they have to
        // stand on the surface itself.
        EXPECT_NEAR(animal->transform().position().y, groundBelow(*animal), 0.05f);
    }
    SceneObject* wolf = w.findWithTag("Player");
    ASSERT_NE(wolf, nullptr);
    EXPECT_NEAR(wolf->transform().position().y, groundBelow(*wolf), 0.05f);
}

TEST_F(Level, EveryAnimalIsAHuntWithItsRecordEntryAndDetector) {
    std::set<std::string> names;
    for (const ObjectRef& animal : ui->LIst_of_enemies) {
        SCOPED_TRACE(animal->name());
        names.insert(animal->name());
        EXPECT_EQ(animal->tag(), "Enemy");
        auto* record = animal->getComponent<Herbi_enemies>();
        ASSERT_NE(record, nullptr);
        EXPECT_GT(record->Damage, 0);
        EXPECT_TRUE(record->toggles && record->slider && record->Allow_toggle_image &&
                    record->animator && record->particle);
        // The record's sounds pick their clip by position, up to the seventh for Player_hit; a
        // shorter list would leave the later ones silent.
        EXPECT_EQ(record->clips.size(), 7u);
        EXPECT_NE(animal->getComponent<CapsuleCollider>(), nullptr);
        auto* marker = animal->getComponent<NavigationMarker>();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->bar.get(), record->slider.get());  // its health shown over its head
        ASSERT_TRUE(record->timelinedetector);
        EXPECT_TRUE(record->timelinedetector->isTrigger);
        EXPECT_EQ(record->timelinedetector->object().tag(), "Camera");
        EXPECT_EQ(record->timelinedetector->object().parent(), animal.get());
        // The mission entry's tween carries the animal's name.
        std::vector<Tween*> tweens;
        w.system<TweenSystem>()->find(animal->name(), tweens);
        // The search covers the whole world: no match would leave the entry without its tween, and
        // two would make one name stand for two tweens.
        EXPECT_EQ(tweens.size(), 1u);
    }
    // The set drops repeats, so among fifteen animals two with the same name would bring the count
    // down to fourteen.
    EXPECT_EQ(names.size(), 15u);  // fifteen hunts, each its own name
    for (const char* prey : {"SHEEP", "Gazelle", "Goat"}) EXPECT_EQ(names.count(prey), 1u);
}

TEST_F(Level, LookUpsFindWhatTheGameNeeds) {
    SceneObject* wolf = w.findWithTag("Player");
    ASSERT_NE(wolf, nullptr);
    EXPECT_NE(wolf->getComponent<ThirdPersonController>(), nullptr);
    SceneObject* tagged = w.findWithTag("Wolf");
    ASSERT_NE(tagged, nullptr);
    // The two tags lead to different objects: "Player" to the one with the controller, "Wolf" to a
    // direct child of it. Code that looks up the wrong tag gets the wrong object.
    EXPECT_EQ(tagged->parent(), wolf);
    ASSERT_NE(w.findWithTag("MainCamera"), nullptr);
    EXPECT_NE(w.findWithTag("MainCamera")->getComponent<Camera>(), nullptr);

    // The on-screen controls live on the canvas the engagement hides.
    auto* joystick = w.findComponent<UIVirtualJoystick>();
    ASSERT_NE(joystick, nullptr);
    EXPECT_EQ(joystick->object().path(), "/HUD/Canvas/Joystick");
    // The panel is the joystick's direct parent, so hiding it takes the joystick off the screen as
    // well.
    EXPECT_EQ(ui->canvas_Panel_joystick.get(), joystick->object().parent());
    EXPECT_EQ(ui->playerTransform.get(), wolf);
    for (const ObjectRef* panel :
         {&ui->Fail_panel, &ui->Loading, &ui->pause_panel, &ui->Complete_panel,
          &ui->Second_complete_panel, &ui->New_mode_panel, &ui->AdLoadingPanel}) {
        // The reference has to be known to be set before the next line follows it to the panel,
        // which must start hidden.
        ASSERT_TRUE(*panel);
        EXPECT_FALSE((*panel)->activeSelf()) << (*panel)->path();
    }
}

TEST_F(Level, TheNavigationMeshCoversTheLevel) {
    auto* nav = w.system<NavigationSystem>();
    ASSERT_TRUE(nav->hasNavMesh());
    std::vector<SceneObject*> standing{w.findWithTag("Player")};
    for (const ObjectRef& animal : ui->LIst_of_enemies) standing.push_back(animal.get());
    for (SceneObject* o : standing) {
        // An object need not stand exactly on the mesh; a mesh point within 1.0 of its position is
        // enough.
        auto on = nav->samplePosition(o->transform().position(), 1.0f);
        EXPECT_TRUE(on.has_value()) << o->path();
    }
    // Across the valley, start to the far hills.
    std::vector<Vec3> corners;
    // Starts as true so that the check below fails if findPath leaves the flag unwritten. A
    // partial path is one that stops short of its target.
    bool partial = true;
    EXPECT_TRUE(nav->findPath(w.findWithTag("Player")->transform().position(),
                              w.findByPath("/Tiger")->transform().position(), corners, &partial));
    EXPECT_FALSE(partial);
}

}  // namespace
