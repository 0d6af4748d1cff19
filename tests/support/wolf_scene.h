// The wolf's small level, shared by the wolf's tests (tests/game/player/wolf_fixture.h) and its
// benchmark (bench/bench_player.cpp): flat ground, a main camera, the wolf with its mover, player
// input, input state, animator, navigation agent and controller, and a HUD with the health bar,
// the forwarder, a joystick, a look touch zone and a sprint button bound as the level binds them.
#pragma once

#include <string>

namespace wh::test {

struct WolfScene {
    int groundSize = 60;                   // metres, square
    std::string controller = "wolf_test";  // the animation controller's file name
    std::string controlScheme;             // the player input's scheme; empty: the default
    std::string agent = R"("stoppingDistance": 1.5)";  // the navigation agent's settings
    std::string sleep;         // ExtraFeaturesHandler's settings besides its animator
    std::string push;          // BasicRigidBodyPush's settings besides its layers
    std::string extraObjects;  // appended to the objects, a leading comma included
};

inline std::string field(const std::string& settings) {
    return settings.empty() ? "" : ", " + settings;
}

inline std::string wolfSceneText(const WolfScene& s = {}) {
    const std::string ground = std::to_string(s.groundSize);
    const std::string scheme =
        s.controlScheme.empty() ? "" : R"(, "currentControlScheme": ")" + s.controlScheme + "\"";
    return R"({
  "settings": {"layers": ["Default", "Ground", "Player", "Loose"]},
  "objects": [
    {"name": "Ground", "layer": "Ground", "position": [0, -0.5, 0],
     "components": [{"type": "BoxCollider", "size": [)" +
           ground + ", 1, " + ground + R"(]}]},
    {"name": "MainCamera", "tag": "MainCamera", "position": [0, 2, -4]},
    {"name": "Wolf", "tag": "Player", "layer": "Player",
     "components": [
       {"type": "CharacterController", "radius": 0.3, "height": 1.0, "center": [0, 0.5, 0]},
       {"type": "PlayerInput")" +
           scheme + R"(},
       {"type": "ThornquillInputs", "sprintButton": "/HUD/Sprint"},
       {"type": "Animator", "controller": ")" +
           s.controller + R"("},
       {"type": "NavMeshAgent")" +
           field(s.agent) + R"(},
       {"type": "ThirdPersonController", "Player": "/Wolf", "GroundLayers": "Ground",
        "VantageCameraTarget": "./CameraRoot", "FootstepAudioClips": ["footstep"],
        "LandingAudioClip": "land"},
       {"type": "ExtraFeaturesHandler", "PlayerAnimator": "/Wolf")" +
           field(s.sleep) + R"(},
       {"type": "BasicRigidBodyPush", "pushLayers": "Loose")" +
           field(s.push) + R"(}],
     "children": [{"name": "CameraRoot", "position": [0, 1.4, 0]}]},
    {"name": "HUD",
     "components": [{"type": "Canvas"}, {"type": "Gameplay_UI", "Fillbar": "./Health"},
                    {"type": "UICanvasControllerInput", "thornquillInputs": "/Wolf"}],
     "children": [
       {"name": "FailPanel", "active": false},
       {"name": "Health", "components": [
         {"type": "RectTransform", "anchoredPosition": [0, 480], "sizeDelta": [400, 40]},
         {"type": "Image", "imageType": "filled", "raycastTarget": false}]},
       {"name": "Joystick", "components": [
         {"type": "RectTransform", "anchoredPosition": [-600, -200], "sizeDelta": [200, 200]},
         {"type": "Image"},
         {"type": "UIVirtualJoystick", "containerRect": ".", "handleRect": "./Knob",
          "joystickOutputEvent": [{"target": "/HUD:UICanvasControllerInput",
                                   "call": "VirtualMoveInput"}]}],
        "children": [{"name": "Knob", "components": [
          {"type": "RectTransform", "sizeDelta": [80, 80]},
          {"type": "Image", "raycastTarget": false}]}]},
       {"name": "Look", "components": [
         {"type": "RectTransform", "anchoredPosition": [400, 0], "sizeDelta": [600, 600]},
         {"type": "Image"},
         {"type": "UIVirtualTouchZone", "containerRect": ".", "handleRect": "./Dot",
          "touchZoneOutputEvent": [{"target": "/HUD:UICanvasControllerInput",
                                    "call": "VirtualLookInput"}]}],
        "children": [{"name": "Dot", "components": [
          {"type": "RectTransform", "sizeDelta": [40, 40]},
          {"type": "Image", "raycastTarget": false}]}]},
       {"name": "Sprint", "components": [
         {"type": "RectTransform", "anchoredPosition": [700, -400], "sizeDelta": [120, 120]},
         {"type": "Image"},
         {"type": "UIVirtualButton", "buttonClickOutputEvent": [
           {"target": "/Wolf:ThornquillInputs", "call": "ToggleSprint"}]}]}]})" +
           s.extraObjects + "]}";
}

}  // namespace wh::test
