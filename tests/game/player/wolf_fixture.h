// A small level for the wolf's tests (tests/support/wolf_scene.h, shared with the wolf's
// benchmark), its animator playing a controller written here. Frames are real frames of a World.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "game/level/Gameplay_UI.h"
#include "game/player/BasicRigidBodyPush.h"
#include "game/player/ExtraFeaturesHandler.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/ThornquillInputs.h"
#include "game/player/UICanvasControllerInput.h"
#include "game/player/UIVirtualJoystick.h"
#include "game/player/UIVirtualTouchZone.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "tests/support/temp_assets.h"
#include "tests/support/wolf_scene.h"

namespace wolf_test {

// One state and no transitions, so that a raised trigger stays raised for the test to see.
inline constexpr const char* kController = R"({
  "parameters": {"Speed": "float", "MotionSpeed": {"type": "float", "default": 1},
                 "Grounded": {"type": "bool", "default": true}, "Jump": "bool",
                 "FreeFall": "bool", "attack": "trigger", "runattack": "trigger",
                 "Hitget": "trigger", "Death": "bool", "Tired": "bool", "Hit": "bool"},
  "states": [{"name": "Stand"}]
})";

// Screen pixels (1920x1080, canvas scale 1) of the controls' pivots.
inline constexpr wh::Vec2 kJoystickCentre{360, 340};  // 200 x 200
inline constexpr wh::Vec2 kLookCentre{1360, 540};     // 600 x 600
inline constexpr wh::Vec2 kSprintCentre{1660, 140};

// `extraObjects` is appended to the scene's objects (a leading comma included).
inline std::string sceneText(const std::string& extraObjects = "") {
    wh::test::WolfScene scene;
    scene.extraObjects = extraObjects;
    return wh::test::wolfSceneText(scene);
}

// The game's own controller for the wolf, as shipped.
inline std::string gameController() {
    std::ifstream in(wh::defaultAssetDir() / "controllers" / "wolf.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WolfTest : public ::testing::Test {
  protected:
    static constexpr float kDt = 1.0f / 60.0f;

    void SetUp() override {
        wh::log::setSink(
            [this](wh::log::Level, std::string_view text) { lines.emplace_back(text); });
    }
    void TearDown() override {
        world.reset();
        wh::log::resetSink();
    }

    // Loads the level and runs its first frame (creation and start hooks, one move). The wolf
    // plays `controller` (the text of a controller file).
    void load(const std::string& extraObjects = "", const std::string& controller = kController) {
        assets.write("controllers/wolf_test.json", controller);
        assets.scene("wolf_level", sceneText(extraObjects));
        world = std::make_unique<wh::World>(wh::WorldConfig{assets.dir(), 1});
        auto errors = world->loadSceneNow("wolf_level");
        ASSERT_TRUE(errors.empty()) << errors.front().toString();
        wolf = world->findByPath("/Wolf");
        tpc = wolf->getComponent<ThirdPersonController>();
        input = wolf->getComponent<ThornquillInputs>();
        mover = wolf->getComponent<wh::CharacterController>();
        animator = wolf->getComponent<wh::Animator>();
        agent = wolf->getComponent<wh::NavMeshAgent>();
        sleeper = wolf->getComponent<ExtraFeaturesHandler>();
        hud = world->findByPath("/HUD")->getComponent<Gameplay_UI>();
        joystick = world->findComponent<UIVirtualJoystick>();
        knob = world->findByPath("/HUD/Joystick/Knob")->getComponent<wh::RectTransform>();
        // The level's full HUD shows this panel from Fail_panel_fun, which AfterDealth calls.
        setIfPresent(*hud, "Fail_panel", "/HUD/FailPanel");
        step();
    }

    // Points a field at a scene path when the component's type has that field.
    void setIfPresent(wh::Component& c, const char* field, const char* path) {
        const wh::FieldInfo* f = c.type().field(field);
        if (!f) return;
        std::vector<wh::LoadError> errors;
        wh::LoadContext ctx;
        ctx.world = world.get();
        ctx.file = "test";
        ctx.errors = &errors;
        ctx.self = &c.object();
        f->set(&c, wh::json(path), ctx);
        EXPECT_TRUE(errors.empty()) << errors.front().toString();
    }

    void step(float dt = kDt) { world->step(dt); }
    // Frames of kDt until `seconds` more game time has passed.
    void run(float seconds) {
        const double end = world->time().time + seconds - 1e-6;
        while (world->time().time < end) step();
    }
    void pointer(wh::PointerPhase phase, wh::Vec2 pos, int id = 0) {
        world->system<wh::UISystem>()->queuePointer(id, phase, pos);
    }
    int linesEqual(std::string_view text) const {
        int n = 0;
        for (const auto& l : lines) n += l == text;
        return n;
    }

    wh::test::TempAssets assets;
    std::unique_ptr<wh::World> world;
    std::vector<std::string> lines;
    wh::SceneObject* wolf = nullptr;
    ThirdPersonController* tpc = nullptr;
    ThornquillInputs* input = nullptr;
    wh::CharacterController* mover = nullptr;
    wh::Animator* animator = nullptr;
    wh::NavMeshAgent* agent = nullptr;
    ExtraFeaturesHandler* sleeper = nullptr;
    Gameplay_UI* hud = nullptr;
    UIVirtualJoystick* joystick = nullptr;
    wh::RectTransform* knob = nullptr;
};

}  // namespace wolf_test
