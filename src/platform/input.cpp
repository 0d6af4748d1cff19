/*
 * Turns raw device input into action values on PlayerInput components and calls the matching
 * operations on their sibling components. Events from the front end or from scenario steps gather
 * in InputSystem's queue; once a frame input() swaps it out and hands each event to deliver(),
 * which finds the action by name or by binding. PlayerInput then accepts the device, possibly
 * switching its control scheme, stores the value and notifies. Enabled players and hints register
 * themselves with the system, which also remembers held controls for players enabled later. The
 * rest reads and writes action maps as JSON and registers scenario steps and probes.
 */
#include "platform/input.h"

#include <algorithm>

#include <cctype>
#include "platform/ui.h"

namespace wh {

// === Names ==================================================================================

namespace {
// These tables are indexed by the enum's integer value, so their order must follow InputDevice,
// ControlScheme and ActionType. The name lookups below loop to fixed counts, 4 devices and 3
// schemes, which have to grow together with the tables.
constexpr const char* kDeviceNames[] = {"keyboard", "mouse", "gamepad", "touch"};
constexpr const char* kSchemeNames[] = {"KeyboardMouse", "Gamepad", "Touch"};
constexpr const char* kTypeNames[] = {"vector2", "button"};
}  // namespace

const char* inputDeviceName(InputDevice d) {
    return kDeviceNames[static_cast<int>(d)];
}

std::optional<InputDevice> inputDeviceFromName(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (name == kDeviceNames[i]) return static_cast<InputDevice>(i);
    return std::nullopt;
}

const char* controlSchemeName(ControlScheme s) {
    return kSchemeNames[static_cast<int>(s)];
}

std::optional<ControlScheme> controlSchemeFromName(std::string_view name) {
    for (int i = 0; i < 3; ++i)
        if (name == kSchemeNames[i]) return static_cast<ControlScheme>(i);
    return std::nullopt;
}

// Keyboard and mouse share one scheme, so going from one to the other does not count as a scheme
// change in accept().
ControlScheme schemeOf(InputDevice d) {
    switch (d) {
        case InputDevice::Keyboard:
        case InputDevice::Mouse:
            return ControlScheme::KeyboardMouse;
        case InputDevice::Gamepad:
            return ControlScheme::Gamepad;
        case InputDevice::Touch:
            return ControlScheme::Touch;
    }
    return ControlScheme::KeyboardMouse;
}

bool schemeUses(ControlScheme s, InputDevice d) {
    return schemeOf(d) == s;
}

// The device assumed when a scenario step names none. It belongs to the scheme it is asked for, so
// schemeOf(primaryDevice(s)) gives s back; for KeyboardMouse that is the keyboard, not the mouse.
InputDevice primaryDevice(ControlScheme s) {
    switch (s) {
        case ControlScheme::KeyboardMouse:
            return InputDevice::Keyboard;
        case ControlScheme::Gamepad:
            return InputDevice::Gamepad;
        case ControlScheme::Touch:
            return InputDevice::Touch;
    }
    return InputDevice::Keyboard;
}

// === Action map =============================================================================

namespace {

// Builds the operation name an action calls: "jump" gives "OnJump", "leftTurn" gives "OnLeftTurn".
// Only the first letter is raised. The size check covers an empty action name, and the unsigned
// char cast is needed because toupper is undefined for negative char values.
std::string notifyName(std::string_view action) {
    std::string op = "On";
    op += action;
    if (op.size() > 2) op[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[2])));
    return op;
}

InputAction makeAction(std::string name, ActionType type, std::vector<std::string> bindings) {
    InputAction a;
    // Must come before the move on the next line, which leaves `name` without its text.
    a.notifyOp = notifyName(name);
    a.name = std::move(name);
    a.type = type;
    a.bindings = std::move(bindings);
    return a;
}

// "device/control" with a known device and a control name.
bool splitBinding(std::string_view b, InputDevice& device, std::string_view& control) {
    // Splits at the first slash: "gamepad/start" gives Gamepad and "start", while "keyboard",
    // "keyboard/" and "pedal/x" fail. The outputs are written only on success, and `control` is a
    // view into `b`, so it must not outlive the string behind it. Whether the device really has
    // such a control is not checked.
    size_t slash = b.find('/');
    if (slash == std::string_view::npos || slash + 1 >= b.size()) return false;
    auto d = inputDeviceFromName(b.substr(0, slash));
    if (!d) return false;
    device = *d;
    control = b.substr(slash + 1);
    return true;
}

}  // namespace

// A binding names one control that already carries its whole value: "keyboard/wasd" must arrive as
// a single vector, since nothing here combines four keys. No touch control is bound, so with this
// map touch input has to name the action through queueAction.
ActionMap defaultActionMap() {
    ActionMap m;
    m.actions.push_back(makeAction("move", ActionType::Vector2,
                                   {"keyboard/wasd", "keyboard/arrows", "gamepad/leftStick"}));
    m.actions.push_back(
        makeAction("look", ActionType::Vector2, {"mouse/delta", "gamepad/rightStick"}));
    m.actions.push_back(
        makeAction("jump", ActionType::Button, {"keyboard/space", "gamepad/buttonSouth"}));
    m.actions.push_back(
        makeAction("sprint", ActionType::Button, {"keyboard/leftShift", "gamepad/leftStickPress"}));
    // The mouse's left button reaches attack only where the front end judges a click to be
    // meant for the world rather than for the on-screen controls.
    m.actions.push_back(makeAction("attack", ActionType::Button,
                                   {"keyboard/f", "mouse/leftButton", "gamepad/buttonWest"}));
    m.actions.push_back(
        makeAction("pause", ActionType::Button, {"keyboard/escape", "gamepad/start"}));
    return m;
}

// Saves what defines an action and leaves out its run-time value and its notifyOp; read() derives
// the latter again from the name.
json FieldCodec<ActionMap>::write(const ActionMap& m) {
    json a = json::array();
    for (const auto& act : m.actions)
        a.push_back({{"name", act.name},
                     {"type", kTypeNames[static_cast<int>(act.type)]},
                     {"bindings", act.bindings}});
    return a;
}

// Reads the whole array into a separate map and goes on after an error, so that one load reports
// the mistakes in all entries. `m` is replaced only if there were none; otherwise it keeps its
// earlier actions. The Push objects add the index or field name to the context for as long as they
// are in scope.
void FieldCodec<ActionMap>::read(ActionMap& m, const json& j, LoadContext& ctx) {
    if (!j.is_array()) return ctx.error("expected an array of actions");
    ActionMap out;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i) {
        LoadContext::Push pi(ctx, std::to_string(i));
        const json& e = j[i];
        if (!e.is_object()) {
            ctx.error("expected an action: {\"name\", \"type\", \"bindings\"}");
            ok = false;
            continue;
        }
        for (auto it = e.begin(); it != e.end(); ++it)
            if (it.key() != "name" && it.key() != "type" && it.key() != "bindings") {
                LoadContext::Push pk(ctx, it.key());
                ctx.error("unknown field \"" + it.key() + "\"");
                ok = false;
            }
        std::string name;
        if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty()) {
            LoadContext::Push pn(ctx, "name");
            ctx.error("an action needs a name");
            ok = false;
        } else {
            name = e["name"].get<std::string>();
            // Lookups by name stop at the first match, so a second action with the same name could
            // not be reached that way.
            for (const auto& prev : out.actions)
                if (prev.name == name) {
                    LoadContext::Push pn(ctx, "name");
                    ctx.error("a second action named \"" + name + "\"");
                    ok = false;
                }
        }
        ActionType type = ActionType::Button;
        if (!e.contains("type") || !e["type"].is_string()) {
            LoadContext::Push pt(ctx, "type");
            ctx.error("expected an action type: \"vector2\" or \"button\"");
            ok = false;
        } else {
            std::string t = e["type"].get<std::string>();
            if (t == "vector2") {
                type = ActionType::Vector2;
            } else if (t != "button") {
                LoadContext::Push pt(ctx, "type");
                ctx.error("unknown action type \"" + t + "\": expected \"vector2\" or \"button\"");
                ok = false;
            }
        }
        std::vector<std::string> bindings;
        // Bindings may be left out: such an action can still be driven by name through
        // queueAction.
        if (e.contains("bindings")) {
            LoadContext::Push pb(ctx, "bindings");
            const json& b = e["bindings"];
            if (!b.is_array()) {
                ctx.error("expected an array of \"device/control\" names");
                ok = false;
            } else {
                for (size_t k = 0; k < b.size(); ++k) {
                    LoadContext::Push pk(ctx, std::to_string(k));
                    InputDevice d;
                    std::string_view control;
                    if (!b[k].is_string() ||
                        !splitBinding(b[k].get_ref<const std::string&>(), d, control)) {
                        ctx.error(
                            "expected \"device/control\" with a device of keyboard, mouse, "
                            "gamepad or touch");
                        ok = false;
                        continue;
                    }
                    bindings.push_back(b[k].get<std::string>());
                }
            }
        }
        // Added even when the entry had errors, so that later entries are checked against its name
        // too; `ok` already keeps the faulty map from being used.
        out.actions.push_back(makeAction(std::move(name), type, std::move(bindings)));
    }
    if (ok) m = std::move(out);
}

void FieldCodec<ControlScheme>::read(ControlScheme& s, const json& j, LoadContext& ctx) {
    // On a wrong type or an unknown name `s` keeps the value it had.
    if (j.is_string())
        if (auto v = controlSchemeFromName(j.get_ref<const std::string&>())) {
            s = *v;
            return;
        }
    ctx.error("expected a control scheme: \"KeyboardMouse\", \"Gamepad\" or \"Touch\"");
}

// === PlayerInput ============================================================================

const InputAction* PlayerInput::action(std::string_view name) const {
    // The pointer leads into the action vector, so it is good only until the map is changed or
    // replaced. Null when no action has this name.
    for (const auto& a : actions.actions)
        if (a.name == name) return &a;
    return nullptr;
}

// An unknown name or a button gives zero rather than an error; isPressed() likewise gives false
// for a vector action.
Vec2 PlayerInput::vectorValue(std::string_view name) const {
    const InputAction* a = action(name);
    return a && a->type == ActionType::Vector2 ? a->value : Vec2(0);
}

bool PlayerInput::isPressed(std::string_view name) const {
    const InputAction* a = action(name);
    return a && a->type == ActionType::Button && a->pressed();
}

// An explicit request, so it goes straight to switchTo() and works even with
// neverAutoSwitchControlSchemes set.
void PlayerInput::SwitchControlScheme(std::string scheme) {
    auto s = controlSchemeFromName(scheme);
    if (!s) {
        log::error("PlayerInput on " + object().path() + ": no control scheme \"" + scheme +
                   "\" (KeyboardMouse, Gamepad, Touch)");
        return;
    }
    switchTo(*s);
}

void PlayerInput::SetCursorLocked(bool locked) {
    if (auto* sys = world().system<InputSystem>())
        sys->setCursorLocked(locked);
    else
        cursorLocked = locked;
}

void PlayerInput::onEnable() {
    auto* sys = world().system<InputSystem>();
    if (!sys) return;
    // Joins the list before the cursor is settled below, so that setCursorLocked() reaches this
    // player as well. Held controls are queued for it because their presses were reported before
    // it was listening: a player enabled while a key is down still gets that press.
    sys->players_.push_back(this);
    sys->queueHeldFor(*this);
    // A player that wants the cursor locked locks it for all enabled players; one that does not
    // takes over the current state instead of unlocking it for the others.
    if (cursorLocked)
        sys->setCursorLocked(true);
    else
        cursorLocked = sys->cursorLocked();
}

void PlayerInput::onDisable() {
    auto* sys = world().system<InputSystem>();
    if (!sys) return;
    auto& v = sys->players_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Decides whether input from this device may reach the player. A device of another scheme switches
// the player to it first, so components hear OnControlsChanged before the action itself; with
// neverAutoSwitchControlSchemes set, the input is refused and the scheme stays.
bool PlayerInput::accept(InputDevice device) {
    if (schemeUses(currentControlScheme, device)) return true;
    if (neverAutoSwitchControlSchemes) return false;
    switchTo(schemeOf(device));
    return true;
}

void PlayerInput::switchTo(ControlScheme s) {
    if (s == currentControlScheme) return;
    // Set before the notification, so that receivers reading the field see the new scheme.
    currentControlScheme = s;
    notifyScheme();
}

// Stores a value and notifies only when it differs from the last one. The index must be valid for
// the current map.
void PlayerInput::apply(InputDevice device, size_t index, Vec2 value) {
    InputAction& a = actions.actions[index];
    // A button is reduced to 1 or 0 before the comparison below, so an analogue pull that varies
    // on one side of kPressPoint causes no further notifications; only crossing the point does.
    if (a.type == ActionType::Button) value = Vec2(value.x >= kPressPoint ? 1.f : 0.f, 0.f);
    // Only the mouse is held back here: a gamepad stick bound to look still turns the view while
    // cursorInputForLook is off.
    if (device == InputDevice::Mouse && !cursorInputForLook && a.name == "look") return;
    if (value == a.value) return;
    a.value = value;
    // The plain fields mirror the four usual actions and are brought up to date before the
    // notification, so a receiver may read either. Other actions, such as attack, are reached by
    // name or by their notification.
    if (a.name == "move")
        move = value;
    else if (a.name == "look")
        look = value;
    else if (a.name == "jump")
        jump = a.pressed();
    else if (a.name == "sprint")
        sprint = a.pressed();
    // Covers actions that were not built by makeAction(), which fills this in.
    if (a.notifyOp.empty()) a.notifyOp = notifyName(a.name);
    notify(a.notifyOp, a);
}

void PlayerInput::notify(std::string_view opName, const InputAction& a) {
    // Copies: a notification may change the map or the object's components.
    const Vec2 v = a.value;
    const bool button = a.type == ActionType::Button;
    SceneObject& obj = object();
    // Walks by index and asks for the size anew each time, since an operation may add or remove
    // components, which would break an iterator.
    for (size_t i = 0; i < obj.components().size(); ++i) {
        Component* c = obj.components()[i].get();
        if (c == this || c->destroyed() || !c->enabled()) continue;
        const OperationInfo* op = c->type().operation(opName);
        if (!op) continue;
        Arg arg;
        // Fits the value to what the operation takes. A vector (3, 4) arrives as it is for Vec2,
        // as 5 for Float and Int, and as true for Bool. Int cuts off the fraction, so a stick
        // pushed to (0.5, 0) gives 0 there but true for Bool.
        switch (op->arg) {
            case ArgKind::None:
                break;
            case ArgKind::Vec2:
                arg = v;
                break;
            case ArgKind::Bool:
                arg = button ? v.x >= kPressPoint : glm::length(v) > 0;
                break;
            case ArgKind::Float:
                arg = button ? v.x : glm::length(v);
                break;
            case ArgKind::Int:
                arg = button ? (v.x >= kPressPoint ? 1 : 0) : static_cast<int>(glm::length(v));
                break;
            // An operation with another kind of argument is skipped: `continue` here moves the
            // outer loop on to the next component.
            default:
                continue;
        }
        world().guarded(*c, op->name.c_str(), [&] { op->call(c, arg); });
    }
}

// Calls OnControlsChanged on the enabled sibling components: with the new scheme's name if the
// operation takes a string, with nothing if it takes no argument. Operations with other arguments
// are passed over.
void PlayerInput::notifyScheme() {
    SceneObject& obj = object();
    for (size_t i = 0; i < obj.components().size(); ++i) {
        Component* c = obj.components()[i].get();
        if (c == this || c->destroyed() || !c->enabled()) continue;
        const OperationInfo* op = c->type().operation("OnControlsChanged");
        if (!op) continue;
        Arg arg;
        if (op->arg == ArgKind::String)
            arg = std::string(currentControlSchemeName());
        else if (op->arg != ArgKind::None)
            continue;
        world().guarded(*c, op->name.c_str(), [&] { op->call(c, arg); });
    }
}

// === ControlSchemeHint ======================================================================

void ControlSchemeHint::onEnable() {
    if (auto* sys = world().system<InputSystem>()) {
        sys->hints_.push_back(this);
        // Without this a hint enabled while the scheme stays the same would keep its old look,
        // because refreshHints() returns early when nothing changed.
        sys->hintsDirty_ = true;
    }
}

void ControlSchemeHint::onDisable() {
    auto* sys = world().system<InputSystem>();
    if (!sys) return;
    auto& v = sys->hints_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Switches the graphics under the object rather than the hint component, which stays registered
// and can be shown again at the next scheme change.
void ControlSchemeHint::show(bool on) {
    showing_ = on;
    std::vector<Graphic*> graphics;  // only when the answer changes
    object().getComponentsInChildren<Graphic>(graphics, true);
    for (Graphic* g : graphics) g->setEnabled(on);
}

// === InputSystem ============================================================================

InputSystem::InputSystem() {
    // Room for a busy frame of device input, so that steady play allocates nothing here.
    queue_.reserve(64);
    processing_.reserve(64);
    players_.reserve(4);
    scratch_.reserve(4);
    held_.reserve(16);
}

// Queues a value for an action by name. With a target only that player gets it; without one the
// handle stays empty and input() offers the event to all enabled players. A handle is kept rather
// than a pointer because the player may be gone by delivery. Events queued this way are not
// remembered as held.
void InputSystem::queueAction(InputDevice device, std::string_view action, Vec2 value,
                              PlayerInput* target) {
    Event& e = queue_.emplace_back();
    e.device = device;
    e.byControl = false;
    e.target = target ? target->handle() : Handle{};
    e.name.assign(action);
    e.value = value;
}

void InputSystem::queueAction(InputDevice device, std::string_view action, bool pressed,
                              PlayerInput* target) {
    queueAction(device, action, Vec2(pressed ? 1.f : 0.f, 0.f), target);
}

// Queues a device control for whichever players bind it, and keeps held_ in step: a non-zero value
// adds or updates the control's entry, zero removes it. Pressing keyboard/f with (1, 0) adds one
// entry, and its release with (0, 0) takes it out, so a release must be reported or later players
// will receive the control as still down.
void InputSystem::queueControl(InputDevice device, std::string_view control, Vec2 value) {
    Event& e = queue_.emplace_back();
    e.device = device;
    e.byControl = true;
    e.target = Handle{};
    e.name.assign(control);
    e.value = value;

    auto it = std::find_if(held_.begin(), held_.end(),
                           [&](const Event& h) { return h.device == device && h.name == control; });
    if (value == Vec2(0)) {
        if (it != held_.end()) held_.erase(it);
    } else if (it != held_.end()) {
        it->value = value;
    } else {
        held_.push_back(e);
    }
}

// Copies the held controls into the queue, addressed to this one player so that the others do not
// get them twice. They arrive with the next input() that takes up the queue, not during this call.
void InputSystem::queueHeldFor(PlayerInput& p) {
    for (const Event& h : held_) {
        Event& e = queue_.emplace_back(h);
        e.target = p.handle();
    }
}

// Keeps the system's state and the field of every enabled player equal.
void InputSystem::setCursorLocked(bool locked) {
    cursorLocked_ = locked;
    for (auto* p : players_) p->cursorLocked = locked;
}

// Gives one event to one player. An event that names an action goes to the first action of that
// name; a device control goes to each action bound to it, so one key can drive several.
void InputSystem::deliver(PlayerInput& p, const Event& e) {
    auto& acts = p.actions.actions;
    if (!e.byControl) {
        for (size_t i = 0; i < acts.size(); ++i)
            if (acts[i].name == e.name) {
                if (p.accept(e.device)) p.apply(e.device, i, e.value);
                return;
            }
        return;
    }
    bool accepted = false;
    const std::string_view dev = inputDeviceName(e.device);
    for (size_t i = 0; i < acts.size(); ++i) {
        for (const auto& b : acts[i].bindings) {
            std::string_view bv = b;
            // Compares the binding with "device/control" piece by piece, without building a
            // string. For "keyboard/f" the length must be 8 + 1 + 1 = 10; with that checked first,
            // the index of the slash below is in range.
            if (bv.size() != dev.size() + 1 + e.name.size() || !bv.starts_with(dev) ||
                bv[dev.size()] != '/' || bv.substr(dev.size() + 1) != e.name)
                continue;
            // The device is accepted at the first matching binding, not before, so a control this
            // player does not bind cannot switch its scheme. Once is enough, as all matches come
            // from the same device.
            if (!accepted) {
                if (!p.accept(e.device)) return;
                accepted = true;
            }
            p.apply(e.device, i, e.value);
            // The notification may have disabled the player or shortened its map, so both are
            // checked before going on.
            if (!p.isActiveAndEnabled() || i >= acts.size()) return;
            // An action that lists the same control twice gets it once. Leaving here also avoids
            // touching the bindings again after a notification that may have changed them.
            break;
        }
    }
}

// The first enabled player decides which hints show; with no player there is no scheme and all of
// them are hidden. Work is done only when the scheme changed or a hint was newly enabled.
void InputSystem::refreshHints() {
    std::optional<ControlScheme> scheme;
    if (!players_.empty()) scheme = players_.front()->currentControlScheme;
    if (scheme == hintScheme_ && !hintsDirty_) return;
    hintScheme_ = scheme;
    hintsDirty_ = false;
    for (ControlSchemeHint* h : hints_) h->show(scheme && *scheme == h->scheme);
}

void InputSystem::input() {
    // Input queued by a notification waits for the next frame.
    processing_.swap(queue_);
    for (const Event& e : processing_) {
        // Generation 0 marks an event without a target. A targeted one is dropped if its player
        // has since been destroyed or disabled.
        if (e.target.generation != 0) {
            auto* p = Ref<PlayerInput>::fromHandle(e.target).get();
            if (p && p->isActiveAndEnabled()) deliver(*p, e);
            continue;
        }
        // Delivery can enable or disable players and so change players_, hence the copy as Refs,
        // each checked again just before use. It is made anew for each event, so a player disabled
        // by one event misses the next.
        scratch_.clear();
        for (auto* p : players_) scratch_.emplace_back(p);
        for (const auto& r : scratch_)
            if (auto* p = r.get(); p && p->isActiveAndEnabled()) deliver(*p, e);
    }
    // This vector becomes the queue at the next swap, so events left in it would be delivered
    // again. Clearing keeps its capacity.
    processing_.clear();
    // After all events, so that hints settle once on the scheme the frame ended with.
    refreshHints();
}

// === Registration and tooling ===============================================================

void PlayerInput::describe(TypeBuilder<PlayerInput>& t) {
    t.field("actions", &PlayerInput::actions);
    t.field("currentControlScheme", &PlayerInput::currentControlScheme);
    t.field("neverAutoSwitchControlSchemes", &PlayerInput::neverAutoSwitchControlSchemes);
    t.field("cursorLocked", &PlayerInput::cursorLocked);
    t.field("cursorInputForLook", &PlayerInput::cursorInputForLook);
    t.field("move", &PlayerInput::move);
    t.field("look", &PlayerInput::look);
    t.field("jump", &PlayerInput::jump);
    t.field("sprint", &PlayerInput::sprint);
    t.op("SwitchControlScheme", &PlayerInput::SwitchControlScheme);
    t.op("SetCursorLocked", &PlayerInput::SetCursorLocked);
}

void ControlSchemeHint::describe(TypeBuilder<ControlSchemeHint>& t) {
    t.field("scheme", &ControlSchemeHint::scheme);
}

namespace {

const bool kRegistered = registerType<PlayerInput>("PlayerInput", &PlayerInput::describe);
const bool kHintRegistered =
    registerType<ControlSchemeHint>("ControlSchemeHint", &ControlSchemeHint::describe);

const SystemRegistration<InputSystem> kSystem(SystemOrder::Input);

json actionJson(const InputAction& a) {
    // A button probes as true or false, a vector action as its two components.
    if (a.type == ActionType::Button) return a.pressed();
    return detail::writeVec(&a.value[0], 2);
}

// Finds the player a step is meant for. "on" may be a plain object path or end in the component's
// name: "Hero:PlayerInput" is looked up as "Hero", while another name after the colon is an error.
// Returns null with `error` filled in when there is none.
PlayerInput* stepTarget(World& w, const json& step, std::string& error) {
    if (!step.contains("on")) {
        auto* p = w.findComponent<PlayerInput>();
        if (!p) error = "no active PlayerInput in the scene";
        return p;
    }
    if (!step["on"].is_string()) {
        error = "\"on\" names the path of an object with a PlayerInput";
        return nullptr;
    }
    std::string path = step["on"].get<std::string>();
    if (auto colon = path.find(':'); colon != std::string::npos) {
        if (path.substr(colon + 1) != "PlayerInput") {
            error = "\"on\" names a PlayerInput, not " + path.substr(colon + 1);
            return nullptr;
        }
        path.resize(colon);
    }
    SceneObject* o = w.findByPath(path);
    if (!o) {
        error = "no object at \"" + path + "\"";
        return nullptr;
    }
    auto* p = o->getComponent<PlayerInput>();
    if (!p) error = path + " has no PlayerInput";
    return p;
}

// {"input": "keyboard/f", "value": true}: a device control, as the front end reports it, to
// every action bound to it. A button's value is true/false or its pull from 0 to 1.
bool controlStep(World& w, const json& step, std::string_view binding, std::string& error) {
    InputDevice device;
    std::string_view control;
    if (!splitBinding(binding, device, control)) {
        error = "\"" + std::string(binding) +
                "\" is not \"device/control\" with a device of keyboard, mouse, gamepad or touch";
        return false;
    }
    if (step.contains("on") || step.contains("device")) {
        error =
            "a control reaches every player from its own device: \"on\" and \"device\" go "
            "with an action";
        return false;
    }
    if (!step.contains("value")) {
        error = "an input step needs a \"value\"";
        return false;
    }
    // A control no player binds would be dropped without a word: in a scenario that is a slip
    // (keyboard/w where the binding is keyboard/wasd), not a key nobody listens to.
    bool bound = false;
    // Only enabled players are in this list, so the step also fails while the one player that
    // binds the control is disabled.
    for (const PlayerInput* p : w.system<InputSystem>()->players())
        for (const InputAction& a : p->actions.actions)
            for (const std::string& b : a.bindings) bound |= b == binding;
    if (!bound) {
        error = "no player of the scene binds \"" + std::string(binding) + "\"";
        return false;
    }
    const json& v = step["value"];
    Vec2 value{0};
    if (v.is_boolean()) {
        value.x = v.get<bool>() ? 1.f : 0.f;
    } else if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1) {
        value.x = v.get<float>();
    } else if (!detail::readVec(v, &value[0], 2)) {
        error = "a control's value is true or false, a pull from 0 to 1, or [x, y]";
        return false;
    }
    w.system<InputSystem>()->queueControl(device, control, value);
    return true;
}

// {"input": "move", "value": [0, 1]}, {"input": "jump", "value": true}; optional "on": PATH
// and "device": "gamepad" (else the device of the player's active scheme). A name with a
// slash is a control instead (controlStep).
bool inputStep(World& w, const json& step, std::string& error) {
    if (!step["input"].is_string()) {
        error = "\"input\" names an action or a \"device/control\"";
        return false;
    }
    const std::string& name = step["input"].get_ref<const std::string&>();
    if (name.find('/') != std::string::npos) return controlStep(w, step, name, error);
    PlayerInput* p = stepTarget(w, step, error);
    if (!p) return false;
    const InputAction* a = p->action(name);
    if (!a) {
        error = "the PlayerInput on " + p->object().path() + " has no action \"" + name + "\"";
        return false;
    }
    // Without "device" the step uses one from the player's current scheme, so it cannot switch the
    // scheme. Naming a device of another scheme goes through accept() like real input: it switches
    // the player, or has no effect if automatic switching is off.
    InputDevice device = primaryDevice(p->currentControlScheme);
    if (step.contains("device")) {
        auto d = step["device"].is_string()
                     ? inputDeviceFromName(step["device"].get_ref<const std::string&>())
                     : std::nullopt;
        if (!d) {
            error = "\"device\" is one of \"keyboard\", \"mouse\", \"gamepad\", \"touch\"";
            return false;
        }
        device = *d;
    }
    if (!step.contains("value")) {
        error = "an input step needs a \"value\"";
        return false;
    }
    const json& v = step["value"];
    Vec2 value{0};
    if (a->type == ActionType::Vector2) {
        if (!detail::readVec(v, &value[0], 2)) {
            error = "\"" + name + "\" is a vector action: its value is [x, y]";
            return false;
        }
    } else if (v.is_boolean()) {
        value.x = v.get<bool>() ? 1.f : 0.f;
    } else if (v.is_number() && (v.get<double>() == 0 || v.get<double>() == 1)) {
        value.x = v.get<float>();
    } else {
        error = "\"" + name + "\" is a button: its value is true or false (or 1 or 0)";
        return false;
    }
    // Addressed to the player found above, so others with an action of the same name do not react.
    // The value takes effect when input() next runs, not when this returns.
    w.system<InputSystem>()->queueAction(device, name, value, p);
    return true;
}

// The lambda runs during static initialisation, and the constant exists only to trigger it. The
// probes answer with an empty optional for a key they do not know; PlayerInput's takes action
// names as keys, so "jump" gives true or false.
const bool kTooling = [] {
    registerScenarioStep("input", inputStep);
    registerComponentProbe("PlayerInput", [](Component& c, std::string_view key) {
        auto& p = static_cast<PlayerInput&>(c);
        if (const InputAction* a = p.action(key)) return std::optional<json>(actionJson(*a));
        return std::optional<json>();
    });
    registerComponentProbe("ControlSchemeHint", [](Component& c, std::string_view key) {
        if (key == "showing")
            return std::optional<json>(static_cast<ControlSchemeHint&>(c).showing());
        return std::optional<json>();
    });
    registerProbeRoot("input", [](World& w, std::string_view rest, std::string& error) {
        auto* sys = w.system<InputSystem>();
        if (rest == "cursorLocked") return std::optional<json>(sys->cursorLocked());
        if (rest == "pending") return std::optional<json>(sys->pending());
        if (rest == "players") return std::optional<json>(sys->players().size());
        error = "input has cursorLocked, pending and players";
        return std::optional<json>();
    });
    return true;
}();

}  // namespace

}  // namespace wh
