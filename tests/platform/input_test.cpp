/*
 * Drives queued input through worlds stepped by hand and checks what player components store, what
 * they announce and which control scheme they end up on. Input enters as an action name or as a
 * device control, waits in the world's InputSystem, and takes effect during the next step, so the
 * tests queue first, step, then assert. A listener component records the calls made by operation
 * name, which turns order and absence of repeats into plain string comparisons. Later tests feed
 * the same queue from scene data and scenario steps, and the last one watches graphics follow the
 * scheme.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Scenario.h"
#include "platform/ui.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Hears a player's notifications the way the game's input state does: by operation name.
class InputListener : public Component {
  public:
    // Calls are appended in arrival order, so comparing the whole list also catches extra calls
    // and wrong order. It grows until someone clears it; Player::frame() does so before each step.
    std::vector<std::string> heard;
    // std::to_string prints six decimals, so Vec2(0, 1) is recorded as "move 0.000000,1.000000".
    // Expected strings must be spelled the same way.
    void OnMove(Vec2 v) {
        heard.push_back("move " + std::to_string(v.x) + "," + std::to_string(v.y));
    }
    // Takes a float although look is a two-axis action, so that the conversion to a length is
    // exercised: (3, 4) arrives as 5, since 9 + 16 = 25.
    void OnLook(float length) { heard.push_back("look " + std::to_string(length)); }
    void OnJump(bool pressed) { heard.push_back(std::string("jump ") + (pressed ? "1" : "0")); }
    // Has no parameter on purpose: the action's value is dropped and the call alone is recorded.
    void OnSprint() { heard.push_back("sprint"); }
    void OnAttack(bool pressed) { heard.push_back(std::string("attack ") + (pressed ? "1" : "0")); }
    void OnControlsChanged(std::string scheme) { heard.push_back("scheme " + scheme); }
};

// The initializer runs for its side effect, ahead of the tests, and the constant just gives it a
// place to live. Registration is what lets a notification find a method by its string, and what
// lets scene data create the component from "type": "InputListener".
const bool kRegistered =
    registerType<InputListener>("InputListener", [](TypeBuilder<InputListener>& t) {
        // The string is the name that notifications are matched against, so it has to stay equal
        // to what the input code sends; renaming the C++ method alone changes nothing here.
        t.op("OnMove", &InputListener::OnMove);
        t.op("OnLook", &InputListener::OnLook);
        t.op("OnJump", &InputListener::OnJump);
        t.op("OnSprint", &InputListener::OnSprint);
        t.op("OnAttack", &InputListener::OnAttack);
        t.op("OnControlsChanged", &InputListener::OnControlsChanged);
    });

// One world with one player that listens to itself. Members are initialized in declaration order,
// and each reference is obtained from the ones above it, so world must stay first and obj must
// come before input and listener. The references point into the world and hold good only while it
// and the object live.
struct Player {
    World world;
    SceneObject& obj;
    PlayerInput& input;
    InputListener& listener;
    InputSystem& sys;
    Player()
        : obj(world.createObject("Wolf")),
          input(obj.addComponent<PlayerInput>()),
          listener(obj.addComponent<InputListener>()),
          sys(*world.system<InputSystem>()) {}
    // Runs one 60 Hz step and returns a copy of what was heard during it. Clearing first means
    // that calls from earlier frames can't satisfy a later expectation, and an empty result proves
    // that nothing was sent in this step.
    std::vector<std::string> frame() {
        listener.heard.clear();
        world.step(1.f / 60.f);
        return listener.heard;
    }
};

using Heard = std::vector<std::string>;

}  // namespace

TEST(PlayerInput, ChangesReachTheObjectsComponentsByNameAtTheNextInputPhase) {
    Player p;
    // Has a listener but sits on another object, so it would record something if notifications
    // were broadcast to the world instead of sent to the player's object.
    auto& bystander = p.world.createObject("Other").addComponent<InputListener>();

    p.sys.queueAction(InputDevice::Keyboard, "move", Vec2(0, 1));
    p.sys.queueAction(InputDevice::Keyboard, "jump", true);
    EXPECT_EQ(p.input.move, Vec2(0)) << "queued input waits for the input phase";
    EXPECT_EQ(p.frame(), (Heard{"move 0.000000,1.000000", "jump 1"}));
    EXPECT_EQ(p.input.move, Vec2(0, 1));
    EXPECT_TRUE(p.input.jump);
    EXPECT_TRUE(p.input.isPressed("jump"));
    EXPECT_TRUE(bystander.heard.empty()) << "only the player's own object hears it";

    // Same values: nothing changes, nothing is sent.
    p.sys.queueAction(InputDevice::Keyboard, "move", Vec2(0, 1));
    p.sys.queueAction(InputDevice::Keyboard, "jump", true);
    // The listener clears its record each frame, so an empty list here means that the repeated
    // values sent no call, not merely that they were equal.
    EXPECT_EQ(p.frame(), Heard{});

    // Other argument kinds: a float gets the length, no argument is just a call; a trigger
    // pulled past the press point is a press.
    p.sys.queueAction(InputDevice::Mouse, "look", Vec2(3, 4));
    p.sys.queueAction(InputDevice::Keyboard, "sprint", Vec2(0.7f, 0));
    p.sys.queueAction(InputDevice::Keyboard, "jump", false);
    EXPECT_EQ(p.frame(), (Heard{"look 5.000000", "sprint", "jump 0"}));
    EXPECT_TRUE(p.input.sprint);
    EXPECT_FALSE(p.input.jump);

    // Disabled listeners and unknown actions hear nothing.
    p.listener.setEnabled(false);
    p.sys.queueAction(InputDevice::Keyboard, "move", Vec2(1, 0));
    p.sys.queueAction(InputDevice::Keyboard, "fly", true);
    EXPECT_EQ(p.frame(), Heard{});
    // The stored value moves on even though the listener was disabled: switching off a listener
    // stops the calls, not the input itself.
    EXPECT_EQ(p.input.move, Vec2(1, 0));
}

TEST(PlayerInput, SchemeFollowsTheLastDeviceOnlyWhileAutoSwitchIsOn) {
    struct Case {
        const char* what;
        bool neverAutoSwitch;
        InputDevice device;
        // The scheme expected after one step. Each case starts from a new player, which is on
        // KeyboardMouse.
        const char* scheme;  // after the input
        // False when the input must be dropped altogether: with switching forbidden, a device of
        // another scheme changes neither the scheme nor the move value.
        bool applied;
        // When the scheme switches, its notice comes before the action's, so a component already
        // knows the new scheme when it handles the value.
        Heard heard;
    };
    const Case cases[] = {
        {"keyboard stays", false, InputDevice::Keyboard, "KeyboardMouse", true, {"move 1.0"}},
        {"mouse is the same scheme",
         false,
         InputDevice::Mouse,
         "KeyboardMouse",
         true,
         {"move 1.0"}},
        {"gamepad switches",
         false,
         InputDevice::Gamepad,
         "Gamepad",
         true,
         {"scheme Gamepad", "move 1.0"}},
        {"touch switches", false, InputDevice::Touch, "Touch", true, {"scheme Touch", "move 1.0"}},
        {"fixed: gamepad ignored", true, InputDevice::Gamepad, "KeyboardMouse", false, {}},
        {"fixed: keyboard heard", true, InputDevice::Keyboard, "KeyboardMouse", true, {"move 1.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        p.input.neverAutoSwitchControlSchemes = c.neverAutoSwitch;
        p.sys.queueAction(c.device, "move", Vec2(1, 0));
        // The recorded move is shortened to keep the table readable: substr(5, 3) skips "move "
        // and keeps three characters, so "move 1.000000,0.000000" becomes "move 1.0". Scheme
        // entries stay whole.
        Heard heard = p.frame();
        for (auto& h : heard)
            if (h.starts_with("move")) h = "move " + h.substr(5, 3);
        EXPECT_EQ(heard, c.heard);
        EXPECT_STREQ(p.input.currentControlSchemeName(), c.scheme);
        EXPECT_EQ(p.input.move, c.applied ? Vec2(1, 0) : Vec2(0));
    }
}

TEST(PlayerInput, ControlsReachTheActionsBoundToThem) {
    Player p;
    p.sys.queueControl(InputDevice::Keyboard, "space", Vec2(1, 0));
    p.sys.queueControl(InputDevice::Keyboard, "wasd", Vec2(-1, 0));
    p.sys.queueControl(InputDevice::Keyboard, "f12", Vec2(1, 0));     // bound to nothing
    p.sys.queueControl(InputDevice::Mouse, "space", Vec2(1, 0));      // wrong device for it
    p.sys.queueControl(InputDevice::Gamepad, "rightStick", Vec2(0));  // switches, same value
    // A zero stick leaves look at its old value, so there is no look call, yet the scheme still
    // switches because the control is bound. The two inputs before it, bound to nothing for their
    // device, leave no trace.
    EXPECT_EQ(p.frame(), (Heard{"jump 1", "move -1.000000,0.000000", "scheme Gamepad"}));
    EXPECT_TRUE(p.input.jump);
    EXPECT_EQ(p.input.move, Vec2(-1, 0));

    // Unbound controls from another scheme's device do not switch it.
    p.sys.queueControl(InputDevice::Keyboard, "f12", Vec2(1, 0));
    EXPECT_EQ(p.frame(), Heard{});
    EXPECT_EQ(p.input.currentControlScheme, ControlScheme::Gamepad);
}

TEST(PlayerInput, MouseLookIsDroppedWhenTheCursorDoesNotDriveLook) {
    Player p;
    // The flag filters by device and action together: mouse look is dropped, while a mouse move
    // and a gamepad look in the same test still get through.
    p.input.cursorInputForLook = false;
    p.sys.queueAction(InputDevice::Mouse, "look", Vec2(2, 0));
    p.sys.queueAction(InputDevice::Mouse, "move", Vec2(0, 1));
    EXPECT_EQ(p.frame(), (Heard{"move 0.000000,1.000000"}));
    EXPECT_EQ(p.input.look, Vec2(0));
    p.sys.queueAction(InputDevice::Gamepad, "look", Vec2(0, 2));
    p.frame();
    EXPECT_EQ(p.input.look, Vec2(0, 2)) << "a stick still looks";
}

TEST(PlayerInput, InputGoesOnlyToEnabledPlayersAndToItsTarget) {
    Player p;
    auto& second = p.world.createObject("Second").addComponent<PlayerInput>();
    p.sys.queueAction(InputDevice::Keyboard, "move", Vec2(0, 1));
    // The last argument names one player. Without it, as for the move above, the input goes to
    // both enabled players.
    p.sys.queueAction(InputDevice::Keyboard, "jump", true, &second);
    p.frame();
    EXPECT_EQ(p.input.move, Vec2(0, 1));
    EXPECT_EQ(second.move, Vec2(0, 1));
    EXPECT_FALSE(p.input.jump);
    EXPECT_TRUE(second.jump);

    second.setEnabled(false);
    EXPECT_EQ(p.sys.players().size(), 1u);
    p.sys.queueAction(InputDevice::Keyboard, "move", Vec2(1, 0));
    // The move queued just before has no enabled player left to take it. From here on the step is
    // called directly, because frame() reads the listener that belongs to the destroyed object.
    p.world.destroy(p.obj);
    // Sends false because second.jump is true at this point: if the input reached the disabled
    // player, the check below would see it change.
    p.sys.queueAction(InputDevice::Keyboard, "jump", false, &second);
    p.world.step(1.f / 60.f);  // a destroyed target and a disabled one: nothing to do
    EXPECT_EQ(second.move, Vec2(0, 1));
    EXPECT_TRUE(second.jump);
    // Input that nobody could take is still removed from the queue, so it can't turn up later at a
    // player enabled in the meantime.
    EXPECT_EQ(p.sys.pending(), 0u);
}

// A key held while the next scene's player comes (or a player is switched on) is still held
// for it; a key let go before is not, and the player that heard both hears no repeat.
TEST(PlayerInput, APlayerEnabledLaterGetsTheControlsStillHeld) {
    Player p;
    p.sys.queueControl(InputDevice::Keyboard, "wasd", Vec2(0, 1));
    p.sys.queueControl(InputDevice::Keyboard, "space", Vec2(1, 0));
    p.sys.queueControl(InputDevice::Keyboard, "space", Vec2(0));
    p.sys.queueControl(InputDevice::Keyboard, "wasd", Vec2(1, 0));
    // All four changes were queued before one step, and each is announced in turn. They are not
    // merged into the final state, so a press and release within a single frame is still heard.
    EXPECT_EQ(p.frame(),
              (Heard{"move 0.000000,1.000000", "jump 1", "jump 0", "move 1.000000,0.000000"}));

    // By the end of the next step this player has the last held value of wasd, (1, 0), and not the
    // earlier (0, 1). Space went back to zero, so jump stays false.
    auto& next = p.world.createObject("Next").addComponent<PlayerInput>();
    EXPECT_EQ(p.frame(), Heard{});
    EXPECT_EQ(next.move, Vec2(1, 0));
    EXPECT_FALSE(next.jump);

    // Once let go, nothing is held for a later player.
    p.sys.queueControl(InputDevice::Keyboard, "wasd", Vec2(0));
    p.frame();
    auto& last = p.world.createObject("Last").addComponent<PlayerInput>();
    p.frame();
    EXPECT_EQ(last.move, Vec2(0));
    EXPECT_EQ(p.input.move, Vec2(0));
}

TEST(PlayerInput, CursorLockIsTheWorldsAndShowsOnEveryPlayer) {
    World w;
    auto& sys = *w.system<InputSystem>();
    auto& a = w.createObject("A").addComponent<PlayerInput>();
    EXPECT_FALSE(sys.cursorLocked());
    a.SetCursorLocked(true);
    EXPECT_TRUE(sys.cursorLocked());
    EXPECT_TRUE(a.cursorLocked);

    // A player enabled later shows the lock; one whose data asks for it locks.
    auto& obj = w.createObject("B");
    // The object is switched off before the component is added, so the player first becomes
    // enabled at setActive(true), after the lock was taken. That is the moment when it must pick
    // up the world's state.
    obj.setActive(false);
    auto& b = obj.addComponent<PlayerInput>();
    obj.setActive(true);
    EXPECT_TRUE(b.cursorLocked);
    sys.setCursorLocked(false);
    EXPECT_FALSE(a.cursorLocked);
    EXPECT_FALSE(b.cursorLocked);
    b.setEnabled(false);
    // Setting the field on a disabled player stands for data that asks for the lock. Enabling then
    // carries the request to the world, and from there to the other player, a.
    b.cursorLocked = true;
    b.setEnabled(true);
    EXPECT_TRUE(sys.cursorLocked());
    EXPECT_TRUE(a.cursorLocked);
}

TEST(PlayerInput, SceneDataDefinesTheMapAndTheScheme) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [{"name": "Wolf", "components": [
        {"type": "PlayerInput", "currentControlScheme": "Gamepad",
         "neverAutoSwitchControlSchemes": true,
         "actions": [{"name": "move", "type": "vector2", "bindings": ["gamepad/leftStick"]},
                     {"name": "attack", "type": "button", "bindings": ["gamepad/buttonWest"]}]},
        {"type": "InputListener"}]}]})");
    World w(WorldConfig{assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("s").empty());
    auto* input = w.findComponent<PlayerInput>();
    auto* listener = w.findComponent<InputListener>();
    ASSERT_TRUE(input && listener);
    EXPECT_EQ(input->currentControlScheme, ControlScheme::Gamepad);
    // The list in the data replaces the built-in actions instead of adding to them: a player
    // without data has jump, this one has just move and attack.
    EXPECT_EQ(input->action("jump"), nullptr);
    auto& sys = *w.system<InputSystem>();
    sys.queueControl(InputDevice::Gamepad, "buttonWest", Vec2(1, 0));
    sys.queueAction(InputDevice::Keyboard, "attack", false);  // another scheme, fixed: ignored
    w.step(0.1f);
    EXPECT_EQ(listener->heard, (Heard{"attack 1"}));
    EXPECT_TRUE(input->isPressed("attack"));
}

TEST(PlayerInput, BadSceneDataNamesTheFileAndPlace) {
    struct Case {
        const char* fields;
        // The JSON pointer expected in the first error. It leads to the deepest offending value: a
        // missing name is reported at the place where it should stand, and a duplicate at the
        // second entry, actions/1, not the first.
        const char* where;
    };
    const Case cases[] = {
        {R"("currentControlScheme": "Joystick")", "/objects/0/components/0/currentControlScheme"},
        {R"("actions": [{"name": "move", "type": "vector3"}])",
         "/objects/0/components/0/actions/0/type"},
        {R"("actions": [{"type": "button"}])", "/objects/0/components/0/actions/0/name"},
        {R"("actions": [{"name": "a", "type": "button"}, {"name": "a", "type": "button"}])",
         "/objects/0/components/0/actions/1/name"},
        {R"("actions": [{"name": "a", "type": "button", "bindings": ["joystick/x"]}])",
         "/objects/0/components/0/actions/0/bindings/0"},
        {R"("actions": [{"name": "a", "type": "button", "bindings": ["keyboard/"]}])",
         "/objects/0/components/0/actions/0/bindings/0"},
        {R"("actions": [{"name": "a", "type": "button", "key": "x"}])",
         "/objects/0/components/0/actions/0/key"},
        {R"("actions": {"name": "a"})", "/objects/0/components/0/actions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        test::TempAssets assets;
        assets.scene("s", std::string(R"({"objects": [{"name": "W", "components": [)") +
                              R"({"type": "PlayerInput", )" + c.fields + "}]}]}");
        World w(WorldConfig{assets.dir()});
        auto errors = w.loadSceneNow("s");
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].file.find("s.json"), std::string::npos);
        EXPECT_EQ(errors[0].pointer, c.where) << errors[0].toString();
    }
}

TEST(PlayerInput, ScenarioInputStepFeedsTheQueue) {
    test::TempAssets assets;
    assets.scene("s", R"({"objects": [
        {"name": "Wolf", "components": [{"type": "PlayerInput"}]},
        {"name": "Pup", "components": [{"type": "PlayerInput", "neverAutoSwitchControlSchemes": true,
            "actions": [{"name": "attack", "type": "button"}]}]}]})");
    // Writes the steps into a scenario over the scene above and runs it, returning the exit status
    // with the error text. The file is rewritten on each call, so runs must follow one another.
    auto run = [&](const std::string& steps) {
        auto file =
            assets.write("sc.json", R"({"scene": "s", "frames": 10, "steps": [)" + steps + "]}");
        cli::ScenarioOptions o;
        o.file = file;
        o.assetDir = assets.dir();
        std::ostringstream out, err;
        int status = cli::runScenario(o, out, err);
        return std::make_pair(status, err.str());
    };
    // Wolf has the default actions and may switch schemes; Pup has attack alone, no bindings, and
    // a fixed scheme. The first expect still sees move at zero because the input waits in the
    // queue. Pup's attack stays true after the touch input, which its fixed scheme ignores
    // although the queue drains. At 0.08 the gamepad press comes before the release of keyboard/f,
    // so attack ends false and the scheme ends on KeyboardMouse.
    auto [ok, okErr] = run(R"(
        {"at": 0, "input": "move", "value": [0, 1]},
        {"at": 0, "expect": {"/Wolf:PlayerInput.move": [0, 0]}},
        {"at": 0, "input": "jump", "value": 1},
        {"at": 0, "input": "attack", "value": true, "on": "/Pup"},
        {"at": 0.02, "expect": {"/Wolf:PlayerInput.move": [0, 1], "/Wolf:PlayerInput.jump": true,
                                "/Pup:PlayerInput.attack": true, "/Wolf:PlayerInput.currentControlScheme": "KeyboardMouse"}},
        {"at": 0.02, "input": "look", "value": [1, 0], "device": "gamepad"},
        {"at": 0.04, "expect": {"/Wolf:PlayerInput.look": [1, 0], "/Wolf:PlayerInput.currentControlScheme": "Gamepad"}},
        {"at": 0.04, "input": "attack", "value": false, "on": "/Pup:PlayerInput", "device": "touch"},
        {"at": 0.06, "expect": {"/Pup:PlayerInput.attack": true, "input.pending": 0}},
        {"at": 0.06, "input": "keyboard/f", "value": true},
        {"at": 0.06, "input": "keyboard/wasd", "value": [1, 0]},
        {"at": 0.08, "expect": {"/Wolf:PlayerInput.attack": true, "/Wolf:PlayerInput.move": [1, 0],
                                "/Wolf:PlayerInput.currentControlScheme": "KeyboardMouse", "/Pup:PlayerInput.attack": true}},
        {"at": 0.08, "input": "gamepad/buttonWest", "value": 0.75},
        {"at": 0.08, "input": "keyboard/f", "value": false},
        {"at": 0.1, "expect": {"/Wolf:PlayerInput.attack": false, "/Wolf:PlayerInput.currentControlScheme": "KeyboardMouse"}})");
    EXPECT_EQ(ok, 0) << okErr;

    struct Case {
        const char* step;
        // A fragment of the message is enough: the check searches the error text for it, so the
        // wording around it may change.
        const char* words;
    };
    const Case bad[] = {
        {R"({"at": 0, "input": "fly", "value": true})", "has no action \"fly\""},
        {R"({"at": 0, "input": "move", "value": true})", "its value is [x, y]"},
        {R"({"at": 0, "input": "jump", "value": [1, 0]})", "true or false"},
        {R"({"at": 0, "input": "jump", "value": 2})", "true or false"},
        {R"({"at": 0, "input": "jump"})", "needs a \"value\""},
        {R"({"at": 0, "input": "jump", "value": 1, "on": "/Nobody"})", "no object at"},
        {R"({"at": 0, "input": "jump", "value": 1, "device": "wheel"})", "\"device\" is one of"},
        {R"({"at": 0, "input": "wheel/up", "value": 1})", "is not \"device/control\""},
        {R"({"at": 0, "input": "keyboard/", "value": 1})", "is not \"device/control\""},
        {R"({"at": 0, "input": "keyboard/f", "value": 2})", "a pull from 0 to 1"},
        {R"({"at": 0, "input": "keyboard/f"})", "needs a \"value\""},
        {R"({"at": 0, "input": "keyboard/f", "value": 1, "on": "/Wolf"})", "go with an action"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.step);
        auto [status, err] = run(c.step);
        // Status 2 marks a step that can't be carried out as written. Values have limits by kind:
        // jump takes 1 in the run above but not 2, and a control accepts a pull such as 0.75 but
        // nothing over 1.
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
    }
}

TEST(ControlSchemeHint, ShowsItsGraphicsOnlyWhileTheFirstPlayersSchemeIsItsOwn) {
    World w;
    auto& canvas = w.createObject("Canvas");
    canvas.addComponent<Canvas>();
    auto& key = w.createObject("Key", &canvas);
    auto& keyImage = key.addComponent<Image>();
    auto& hint = key.addComponent<ControlSchemeHint>();
    // A child of the hinted object with no hint of its own, to show that the hint switches
    // graphics below it as well as its own image.
    auto& label = w.createObject("Label", &key).addComponent<Text>();
    auto& padKey = w.createObject("PadKey", &canvas);
    auto& padImage = padKey.addComponent<Image>();
    padKey.addComponent<ControlSchemeHint>().scheme = ControlScheme::Gamepad;
    // Steps once before sampling, since both queued input and the hints need a step to take
    // effect. The order is the hint's own state, its image, the child label, then the gamepad
    // hint's image.
    auto showing = [&] {
        w.step(1.f / 60.f);
        return std::vector<bool>{hint.showing(), keyImage.enabled(), label.enabled(),
                                 padImage.enabled()};
    };
    using Shown = std::vector<bool>;
    EXPECT_EQ(showing(), (Shown{false, false, false, false})) << "no player: no scheme to hint";

    auto& wolf = w.createObject("Wolf");
    auto& input = wolf.addComponent<PlayerInput>();
    EXPECT_EQ(showing(), (Shown{true, true, true, false}));
    auto& sys = *w.system<InputSystem>();
    sys.queueControl(InputDevice::Gamepad, "buttonWest", Vec2(1, 0));
    EXPECT_EQ(showing(), (Shown{false, false, false, true})) << "the pad took over";
    sys.queueControl(InputDevice::Mouse, "leftButton", Vec2(1, 0));
    EXPECT_EQ(showing(), (Shown{true, true, true, false}));

    // A hint that comes later shows the state at once; one switched off stays as it was.
    auto& late = w.createObject("Late", &canvas);
    auto& lateImage = late.addComponent<Image>();
    late.addComponent<ControlSchemeHint>().scheme = ControlScheme::Gamepad;
    showing();
    EXPECT_FALSE(lateImage.enabled());
    hint.setEnabled(false);
    // Switches the scheme directly, without queued input. Both gamepad hints turn on, while the
    // disabled keyboard hint leaves its image as the last step left it, which was showing.
    input.SwitchControlScheme("Gamepad");
    showing();
    EXPECT_TRUE(lateImage.enabled());
    EXPECT_TRUE(padImage.enabled());
    EXPECT_TRUE(keyImage.enabled()) << "a disabled hint no longer switches its graphics";
}
