// Player input: per-player action values fed by devices, control schemes, cursor lock.
//
// A `PlayerInput` component holds an action map (scene data; by default move and look, 2D
// vectors, and jump, sprint, attack and pause, buttons). Device input does not touch it directly:
// the desktop front end, scenarios and tests queue it on the world's `InputSystem`, and the queue
// is applied in the input phase of the frame (before start hooks), so every source behaves the
// same and a frame sees one consistent set of values.
//
// Notifications. When an action's value changes, every enabled component on the player's
// object that has an operation named "On" + the action's name with its first letter raised
// ("move" -> "OnMove", "jump" -> "OnJump") is called with the new value: a Vec2 for a vector
// action, a bool (pressed) for a button. An operation taking a float gets the vector's length
// or 1/0, one taking an int 1/0 for a button, one taking nothing is just called; operations
// of any other argument kind are not called. A value equal to the one held sends nothing. A
// change of control scheme calls "OnControlsChanged" with the new scheme's name.
//
// Control schemes. "KeyboardMouse" (keyboard and mouse), "Gamepad" and "Touch". With
// `neverAutoSwitchControlSchemes` off, input from a device outside the active scheme switches
// to the scheme of that device first, so the scheme follows the device used last. With it on,
// the scheme stays as it is and input from devices outside it is ignored, as a player whose
// devices are paired to one scheme would see.
//
// Bindings. Each action lists the device controls that drive it, as "device/control"
// ("keyboard/space", "mouse/delta", "gamepad/leftStick"). The front end reports controls by
// those names through `InputSystem::queueControl`; composite controls such as "keyboard/wasd"
// are a Vec2 the front end builds from the keys it sees. Controls nobody binds are dropped.
//
// Cursor lock. The platform cursor's lock is world-wide state of the `InputSystem`; the front
// end applies it to the window (relative mouse mode) and headless runs only record it. A
// PlayerInput's `cursorLocked` shows it and, set in scene data, locks the cursor when the
// component is enabled. `cursorInputForLook` off drops mouse input to the look action.
//
// Everything here runs on the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace wh {

enum class InputDevice : uint8_t { Keyboard, Mouse, Gamepad, Touch };
const char* inputDeviceName(InputDevice d);  // "keyboard", "mouse", "gamepad", "touch"
std::optional<InputDevice> inputDeviceFromName(std::string_view name);

enum class ControlScheme : uint8_t { KeyboardMouse, Gamepad, Touch };
const char* controlSchemeName(ControlScheme s);
std::optional<ControlScheme> controlSchemeFromName(std::string_view name);
// Whether the scheme's devices include d, and the scheme a device belongs to.
bool schemeUses(ControlScheme s, InputDevice d);
ControlScheme schemeOf(InputDevice d);
// The device a scheme's input comes from when nothing says otherwise (scenario steps).
InputDevice primaryDevice(ControlScheme s);

enum class ActionType : uint8_t { Vector2, Button };

// A button counts as pressed from this value of its control on (a half-pulled trigger).
inline constexpr float kPressPoint = 0.5f;

// One action of a player's map. Only name, type and bindings are scene data; the value is
// the state the queue left.
struct InputAction {
    std::string name;
    ActionType type = ActionType::Button;
    std::vector<std::string> bindings;  // "device/control"

    Vec2 value{0};         // a button holds (1, 0) while pressed, else (0, 0)
    std::string notifyOp;  // "On" + Name, filled once

    bool pressed() const { return value.x >= kPressPoint; }
};

struct ActionMap {
    std::vector<InputAction> actions;
};
// move, look (vectors), jump, sprint, attack, pause (buttons) with keyboard, mouse and gamepad
// bindings.
ActionMap defaultActionMap();

// Scene data: [{"name": "move", "type": "vector2", "bindings": ["keyboard/wasd"]}, ...].
// Names must be unique and not empty, types "vector2" or "button", bindings name a known
// device and a control.
template <>
struct FieldCodec<ActionMap> {
    static constexpr const char* name = "actions";
    static json write(const ActionMap& m);
    static void read(ActionMap& m, const json& j, LoadContext& ctx);
};

// Scene data and probes: the scheme's name.
template <>
struct FieldCodec<ControlScheme> {
    static constexpr const char* name = "controlScheme";
    static json write(ControlScheme s) { return controlSchemeName(s); }
    static void read(ControlScheme& s, const json& j, LoadContext& ctx);
};

class InputSystem;

class PlayerInput : public Component {
  public:
    static void describe(TypeBuilder<PlayerInput>& t);
    ActionMap actions = defaultActionMap();
    ControlScheme currentControlScheme = ControlScheme::KeyboardMouse;
    bool neverAutoSwitchControlSchemes = false;
    bool cursorLocked = false;
    bool cursorInputForLook = true;

    // Read-outs of the actions of these names, for probes and for code that wants a field;
    // the component writes them, writing them changes nothing.
    Vec2 move{0};
    Vec2 look{0};
    bool jump = false;
    bool sprint = false;

    const InputAction* action(std::string_view name) const;
    // The value of a vector action, or (0, 0) when there is none of that name.
    Vec2 vectorValue(std::string_view name) const;
    // Whether a button action is pressed; false when there is none of that name.
    bool isPressed(std::string_view name) const;
    const char* currentControlSchemeName() const { return controlSchemeName(currentControlScheme); }

    // Operations.
    // Makes a scheme the active one ("KeyboardMouse", "Gamepad", "Touch"); refuses others with a
    // log line.
    void SwitchControlScheme(std::string scheme);
    void SetCursorLocked(bool locked);

    void onEnable() override;
    void onDisable() override;

  private:
    friend class InputSystem;
    // Scheme handling for input from a device: false when the input is dropped.
    bool accept(InputDevice device);
    void apply(InputDevice device, size_t index, Vec2 value);
    void switchTo(ControlScheme s);
    void notify(std::string_view op, const InputAction& a);
    void notifyScheme();
};

// A hint that only makes sense with one control scheme: the key that a button also answers to,
// a line on how the mouse looks. It shows the UI graphics of its object and of the objects
// below while the active scheme of the first enabled player is `scheme`, and hides them
// otherwise (also while there is no player). It switches the graphics' enable flags in the
// input phase, after the input has been applied, and only when the answer changes, so the
// scene should not switch those graphics itself.
class ControlSchemeHint : public Component {
  public:
    ControlScheme scheme = ControlScheme::KeyboardMouse;

    // Whether the hint's graphics are showing.
    bool showing() const { return showing_; }

    void onEnable() override;
    void onDisable() override;
    static void describe(TypeBuilder<ControlSchemeHint>& t);

  private:
    friend class InputSystem;
    void show(bool on);
    bool showing_ = true;
};

// The world's input queue and cursor lock.
class InputSystem : public WorldSystem {
  public:
    InputSystem();

    // Queues device input for an action, applied at the next input phase, in queue order. With
    // no target it goes to every enabled PlayerInput (in the order they were enabled); a name
    // no player has is ignored. A button's value is 1 or 0 (or a trigger's pull).
    void queueAction(InputDevice device, std::string_view action, Vec2 value,
                     PlayerInput* target = nullptr);
    void queueAction(InputDevice device, std::string_view action, bool pressed,
                     PlayerInput* target = nullptr);
    // Queues a control's value, to reach every action bound to "device/control". A control
    // left at a value other than zero is held: a player enabled later (the next scene's wolf)
    // gets the values of the controls held then, as a key kept down through a scene load is
    // still down.
    void queueControl(InputDevice device, std::string_view control, Vec2 value);
    size_t pending() const { return queue_.size(); }

    void setCursorLocked(bool locked);
    bool cursorLocked() const { return cursorLocked_; }

    const std::vector<PlayerInput*>& players() const { return players_; }

    void input() override;

  private:
    friend class PlayerInput;
    friend class ControlSchemeHint;
    struct Event {
        InputDevice device;
        bool byControl;
        Handle target;     // none: every player
        std::string name;  // action or control; short names stay inside the string
        Vec2 value;
    };
    void deliver(PlayerInput& p, const Event& e);
    void queueHeldFor(PlayerInput& p);

    std::vector<Event> queue_;
    std::vector<Event> processing_;
    std::vector<Event> held_;  // controls whose last queued value is not zero
    void refreshHints();

    std::vector<PlayerInput*> players_;
    std::vector<Ref<PlayerInput>> scratch_;
    std::vector<ControlSchemeHint*> hints_;
    std::optional<ControlScheme> hintScheme_;  // what the hints show: none, no player
    bool hintsDirty_ = false;                  // a hint came since they were last set
    bool cursorLocked_ = false;
};

}  // namespace wh
