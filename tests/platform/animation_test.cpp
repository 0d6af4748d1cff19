/*
 * Exercises the animation state machine from outside: a test writes a controller as JSON into a
 * temporary asset folder, gives an object an Animator that plays it, steps a World by chosen frame
 * times and compares the outcome. The state behaviours and event receivers defined here append to
 * one global log, so comparing a single list checks both which calls came and in what order. They
 * are registered by name before the tests start, because the JSON refers to them by those names.
 * The closing tests feed in faulty controllers and check where the errors are reported, both by
 * file validation and by scene loading.
 */
#include "platform/animation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Scenario.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Shared by the hooks and receivers below and by successive tests, so the fixture clears it before
// a test begins. Its order is the order in which the calls were made.
std::vector<std::string> g_log;

// Hands over the log and leaves it empty, so an expectation sees just the calls made since the
// previous take().
std::vector<std::string> take() {
    auto v = std::move(g_log);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    g_log.clear();
    return v;
}

// Three significant digits without trailing zeros: 0.75 gives "0.75" and 1 gives "1", which is how
// the expected log lines are spelled. The rounding also hides tiny float errors in weights and
// times.
std::string fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// Writes "LABEL:enter", "LABEL:update", "LABEL:exit".
class AnimRec : public StateMachineBehaviour {
  public:
    // Filled from the "label" key of the behaviour in the controller. A "?" in the log means that
    // the controller set none.
    std::string label = "?";
    void onStateEnter(Animator&, const StateInfo&) override { g_log.push_back(label + ":enter"); }
    void onStateUpdate(Animator&, const StateInfo&) override { g_log.push_back(label + ":update"); }
    void onStateExit(Animator&, const StateInfo&) override { g_log.push_back(label + ":exit"); }
};

// Adds `step` to its own total every update; reports "OBJECT:total".
class AnimCounter : public StateMachineBehaviour {
  public:
    int step = 1;
    // Kept per instance. If two animators shared one behaviour object, their steps would add up
    // here and the logged totals would show it.
    int total = 0;
    void onStateUpdate(Animator& a, const StateInfo&) override {
        total += step;
        g_log.push_back(a.object().name() + ":" + std::to_string(total));
    }
};

// Changes the animator under its own hooks: `mode` 1 jumps to state B in its update, 2 turns
// the animator off on entry, 3 destroys the animated object on entry, 4 throws on entry.
class AnimMeddler : public StateMachineBehaviour {
  public:
    // Chosen in the controller's JSON; 0 just logs.
    int mode = 0;
    void onStateEnter(Animator& a, const StateInfo&) override {
        // Logged before acting, so the entry is on record even when the hook then throws or
        // destroys its object.
        g_log.push_back("meddler:enter");
        if (mode == 2) a.setEnabled(false);
        if (mode == 3) a.world().destroy(a.object());
        if (mode == 4) throw std::runtime_error("boom");
    }
    void onStateUpdate(Animator& a, const StateInfo&) override {
        g_log.push_back("meddler:update");
        // Changes state while the animator is still running this state's update hooks.
        if (mode == 1) a.play("B");
    }
};

// Receives animation events of every argument kind.
class AnimSink : public Component {
  public:
    void Ping() { g_log.push_back("ping"); }
    void Hit(float v) { g_log.push_back("hit:" + fmt(v)); }
    void Num(int v) { g_log.push_back("num:" + std::to_string(v)); }
    void Say(std::string s) { g_log.push_back("say:" + s); }
    // Takes the whole event instead of one argument, which is how the tests get to see the weight
    // and time it was fired with.
    void Step(AnimationEvent e) {
        g_log.push_back("step:" + e.stringParameter + ":w=" + fmt(e.weight) + ":t=" + fmt(e.time));
    }
};

// A second receiver on the same object.
class AnimEcho : public Component {
  public:
    void Ping() { g_log.push_back("echo"); }
};

// The lambda runs while the program's globals are initialised, ahead of the tests. What counts is
// the side effect of registering; the bool merely gives the call somewhere to live.
const bool kRegistered = [] {
    registerType<AnimRec>("AnimRec", [](TypeBuilder<AnimRec>& t) {
        t.base<StateMachineBehaviour>();
        // Registering the field is what lets a controller set it by name; a misspelt one such as
        // "lable" is expected to be rejected by the validation test.
        t.field("label", &AnimRec::label);
    });
    registerType<AnimCounter>("AnimCounter", [](TypeBuilder<AnimCounter>& t) {
        t.base<StateMachineBehaviour>();
        t.field("step", &AnimCounter::step);
        t.field("total", &AnimCounter::total);
    });
    registerType<AnimMeddler>("AnimMeddler", [](TypeBuilder<AnimMeddler>& t) {
        t.base<StateMachineBehaviour>();
        t.field("mode", &AnimMeddler::mode);
    });
    // The operation names are what an event's "call" refers to. No state behaviour base is
    // declared, and the validation test relies on this type being refused as a behaviour.
    registerType<AnimSink>("AnimSink", [](TypeBuilder<AnimSink>& t) {
        t.op("Ping", &AnimSink::Ping);
        t.op("Hit", &AnimSink::Hit);
        t.op("Num", &AnimSink::Num);
        t.op("Say", &AnimSink::Say);
        t.op("Step", &AnimSink::Step);
    });
    // Has the same operation name as AnimSink on purpose, so that one event can reach two
    // components.
    registerType<AnimEcho>("AnimEcho",
                           [](TypeBuilder<AnimEcho>& t) { t.op("Ping", &AnimEcho::Ping); });
    return true;
}();

// Holds the asset folder and the world for one test. googletest builds a new fixture object per
// test, so files and worlds do not carry over; the global log would, hence the clearing in SetUp.
class AnimationTest : public ::testing::Test {
  protected:
    void SetUp() override { g_log.clear(); }

    // A world with controller NAME written from `text`, and an animated object playing it.
    Animator& animated(const std::string& name, const std::string& text,
                       const std::string& object = "Wolf") {
        // The file has to exist before setController looks it up by name further down.
        assets.write("controllers/" + name + ".json", text);
        // Created on the first call and kept afterwards, so a test can call this several times and
        // have its animators run side by side in one world.
        if (!world) world = std::make_unique<World>(WorldConfig{assets.dir(), 1});
        SceneObject& o = world->createObject(object);
        o.addComponent<AnimSink>();
        Animator& a = o.addComponent<Animator>();
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_TRUE(a.setController(name));
        return a;
    }
    // The default of 0.125 s is exact in binary, so eight frames add up to exactly one second and
    // tests can place events and exit times right on a frame boundary.
    void frames(int n, float dt = 0.125f) {
        for (int i = 0; i < n; ++i) world->step(dt);
    }

    test::TempAssets assets;
    // Declared after the assets, so it is destroyed before the folder it was built on. References
    // returned by animated() are good only while this world and the object live.
    std::unique_ptr<World> world;
};

// --- State machine ---

const char* kLocomotion = R"({
  "parameters": {"Speed": "float", "Jump": {"type": "bool"}, "Mode": {"type": "int", "default": 0},
                 "Hit": "trigger"},
  "clips": {"Loop": {"length": 1, "loop": true}, "Hurt": {"length": 0.5}},
  "default": "Idle",
  "states": [
    {"name": "Idle", "clip": "Loop", "transitions": [
      {"to": "Walk", "conditions": [{"parameter": "Speed", "mode": "greater", "value": 0.1}]},
      {"to": "Jump", "conditions": [{"parameter": "Jump", "mode": "true"}]}]},
    {"name": "Walk", "clip": "Loop", "transitions": [
      {"to": "Idle", "conditions": [{"parameter": "Speed", "mode": "less", "value": 0.1}]},
      {"to": "Run", "conditions": [{"parameter": "Speed", "mode": "greater", "value": 4}]},
      {"to": "Jump", "conditions": [{"parameter": "Jump", "mode": "true"}]}]},
    {"name": "Run", "clip": "Loop", "transitions": [
      {"to": "Walk", "conditions": [{"parameter": "Speed", "mode": "less", "value": 4}]}]},
    {"name": "Jump", "transitions": [
      {"to": "Idle", "conditions": [{"parameter": "Jump", "mode": "false"}]}]},
    {"name": "Hurt", "clip": "Hurt", "transitions": [{"to": "Idle", "exitTime": 1}]},
    {"name": "Special", "transitions": [
      {"to": "Idle", "conditions": [{"parameter": "Mode", "mode": "notEqual", "value": 2}]}]}
  ],
  "anyState": [
    {"to": "Hurt", "conditions": [{"parameter": "Hit"}], "canTransitionToSelf": false},
    {"to": "Special", "conditions": [{"parameter": "Mode", "mode": "equals", "value": 2}],
     "canTransitionToSelf": false}
  ]
})";

// Walks one animator through a table of rows: set at most one parameter, run some frames, compare
// the state. Parameters and state carry over from row to row, so inserting or moving a row changes
// what the later ones mean.
TEST_F(AnimationTest, StateMachineFollowsItsParameters) {
    Animator& a = animated("locomotion", kLocomotion);
    struct Step {
        const char* param;  // nullptr: only frames
        // The JSON type also selects the setter, so a float parameter must be written 1.0 here; a
        // plain 1 would go to setInteger.
        json value;         // float, bool, int, or "set" for a trigger
        int frames;
        const char* expect;
        float time = -1;  // the state's normalized time, when given
    };
    // clang-format off
    const Step steps[] = {
        {nullptr, nullptr, 1, "Idle"},
        {"Speed", 1.0, 1, "Walk"},
        {"Speed", 5.0, 1, "Run"},
        {"Jump", true, 2, "Run"},          // Run has no way to Jump
        {"Speed", 2.0, 1, "Walk"},         // one transition a frame: Walk first...
        {nullptr, nullptr, 1, "Jump"},     // ...then on to Jump
        {"Jump", false, 1, "Idle"},
        {nullptr, nullptr, 1, "Walk"},     // Speed is still 2
        {"Hit", "set", 1, "Hurt"},         // any-state transitions come first
        {nullptr, nullptr, 3, "Hurt"},     // until the clip's end (0.5 s at 0.125 s a frame)
        {nullptr, nullptr, 1, "Idle"},
        {"Mode", 2, 1, "Special"},
        {nullptr, nullptr, 3, "Special", 0.375f},  // not into itself again: its time goes on
        {"Mode", 0, 1, "Idle"},
        {"Speed", 0.0, 1, "Idle"},
    };
    // clang-format on
    int i = 0;
    for (const Step& s : steps) {
        if (s.param) {
            // The integer test has to come before the float fallback, since both kinds are numbers
            // in JSON.
            if (s.value.is_string())
                a.setTrigger(s.param);
            else if (s.value.is_boolean())
                a.setBool(s.param, s.value.get<bool>());
            else if (s.value.is_number_integer())
                a.setInteger(s.param, s.value.get<int>());
            else
                a.setFloat(s.param, s.value.get<float>());
        }
        frames(s.frames);
        EXPECT_EQ(a.getCurrentState().name, s.expect) << "step " << i;
        // The Special row checks for a restart: the state is entered at time 0 in the row before,
        // then three frames of 0.125 s give 0.375. Having no clip, it is timed as if it were one
        // second long. Had the any-state transition entered it again while Mode stayed 2, the time
        // would have fallen back to 0.
        if (s.time >= 0) {
            EXPECT_FLOAT_EQ(a.getCurrentState().normalizedTime, s.time) << "step " << i;
        }
        ++i;
    }
}

// Weights are shared linearly between the two thresholds around the parameter, and the state's
// length is the weighted mean of the clip lengths. At speed 5, between 2 and 6, Run gets (5 - 2) /
// 4 = 0.75 and Walk 0.25, so the length is 0.25 * 1 + 0.75 * 0.5 = 0.625 s.
TEST_F(AnimationTest, BlendTreeWeighsTheTwoNearestClips) {
    Animator& a = animated("blend", R"({
      "parameters": {"Speed": "float"},
      "clips": {"Idle": {"length": 2, "loop": true}, "Walk": {"length": 1, "loop": true},
                "Run": {"length": 0.5, "loop": true}},
      "states": [{"name": "Move", "blend": {"parameter": "Speed", "clips": [
        {"clip": "Idle", "threshold": 0}, {"clip": "Walk", "threshold": 2},
        {"clip": "Run", "threshold": 6}]}}]
    })");
    struct Case {
        float speed, idle, walk, run, length;
    };
    // Covers both sides beyond the thresholds too: -1 and 10 are held at the first and last clip,
    // so the weights still add up to 1.
    const Case cases[] = {
        {-1, 1, 0, 0, 2},   {0, 1, 0, 0, 2},           {1, 0.5f, 0.5f, 0, 1.5f},
        {2, 0, 1, 0, 1},    {4, 0, 0.5f, 0.5f, 0.75f}, {5, 0, 0.25f, 0.75f, 0.625f},
        {6, 0, 0, 1, 0.5f}, {10, 0, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        // No frame runs inside this loop, so the weights and the length must follow the parameter
        // as soon as it is set.
        a.setFloat("Speed", c.speed);
        // The index is the clip's place in the controller's list: 0 is Idle, 1 Walk, 2 Run.
        EXPECT_FLOAT_EQ(a.blendWeight("Move", 0), c.idle) << c.speed;
        EXPECT_FLOAT_EQ(a.blendWeight("Move", 1), c.walk) << c.speed;
        EXPECT_FLOAT_EQ(a.blendWeight("Move", 2), c.run) << c.speed;
        EXPECT_FLOAT_EQ(a.getCurrentState().length, c.length) << c.speed;
    }
    // The state's time runs at its weighted length: 0.75 s of a 1.5 s pass.
    a.setFloat("Speed", 1);
    frames(1, 0.75f);
    EXPECT_FLOAT_EQ(a.getCurrentState().normalizedTime, 0.5f);
}

// Checks that an exit time is taken in the frame whose advance reaches it. Below 1 it comes round
// again in later passes of a looping clip; from 1 on it is a single moment.
TEST_F(AnimationTest, ExitTimeIsTheMomentTheStateReachesIt) {
    Animator& a = animated("exit", R"({
      "parameters": {"Go": "bool"},
      "clips": {"Once": {"length": 1}, "Loop": {"length": 1, "loop": true}},
      "states": [
        {"name": "Idle", "clip": "Loop"},
        {"name": "Attack", "clip": "Once", "transitions": [{"to": "Idle", "exitTime": 0.75}]},
        {"name": "Loop", "clip": "Loop", "transitions": [
          {"to": "Idle", "exitTime": 0.5, "conditions": [{"parameter": "Go", "mode": "true"}]}]},
        {"name": "Twice", "clip": "Loop", "transitions": [
          {"to": "Idle", "exitTime": 2, "conditions": [{"parameter": "Go", "mode": "true"}]}]}
      ]
    })");
    struct Case {
        const char* state;
        int goAfter;     // frames before "Go" is set (0: from the start, -1: never)
        // Counted from 1, so at 0.25 s a frame the normalized time in frame n is n * 0.25 for
        // these one-second clips.
        int leaveFrame;  // the frame in which the state is left, -1: not within 16
    };
    const Case cases[] = {
        {"Attack", -1, 3},  // 0.75 of a 1 s clip at 0.25 s a frame
        {"Loop", 0, 2},     // at 0.5
        {"Loop", 3, 6},     // Go came at 0.75: the next pass's 0.5 is 1.5
        {"Twice", 0, 8},    // at 2.0
        {"Twice", 9, -1},   // an exit time from 1 on comes once
    };
    for (const Case& c : cases) {
        // The bool keeps its value between cases, so it is set afresh either way; otherwise the
        // second case's Go would leak into the third.
        a.setBool("Go", c.goAfter == 0);
        // Restarts the state from time 0, which makes the cases independent of where the previous
        // one ended.
        ASSERT_TRUE(a.play(c.state));
        int left = -1;
        for (int f = 1; f <= 16 && left < 0; ++f) {
            // At this point f - 1 frames have run. With goAfter 3, Go is set at time 0.75, past
            // the exit time 0.5, so the state must wait until 1.5, which is frame 6. With -1 the
            // test is never true. With 9 the time is 2.25, so the exit at 2 has already gone by.
            if (f - 1 == c.goAfter) a.setBool("Go", true);
            frames(1, 0.25f);
            // These transitions have no duration, so the current state changes in the very frame
            // that takes them.
            if (!a.getCurrentState().isName(c.state)) left = f;
        }
        EXPECT_EQ(left, c.leaveFrame) << c.state << " go after " << c.goAfter;
    }
}

// Follows one 0.5 s crossfade frame by frame, checking hook order, progress and the times of both
// states, then contrasts it with an immediate transition back.
TEST_F(AnimationTest, CrossfadeWeighsBothStatesAndOrdersTheHooks) {
    Animator& a = animated("fade", R"({
      "parameters": {"Go": "trigger", "Back": "trigger"},
      "clips": {"Loop": {"length": 1, "loop": true}},
      "states": [
        {"name": "A", "clip": "Loop", "behaviours": [{"type": "AnimRec", "label": "A"}],
         "transitions": [{"to": "B", "conditions": [{"parameter": "Go"}], "duration": 0.5}]},
        {"name": "B", "clip": "Loop", "behaviours": [{"type": "AnimRec", "label": "B"}],
         "transitions": [{"to": "A", "conditions": [{"parameter": "Back"}]}]}
      ]
    })");
    // The first frame only enters the default state; its update hooks begin with the frame after.
    frames(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"A:enter"}));
    frames(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"A:update"}));
    a.setTrigger("Go");
    frames(1);  // the crossfade starts: B is entered, A goes on
    EXPECT_EQ(take(), (std::vector<std::string>{"B:enter", "A:update"}));
    EXPECT_TRUE(a.isInTransition());
    EXPECT_EQ(a.getCurrentState().name, "A");
    EXPECT_EQ(a.getNextState().name, "B");
    // The frame that starts the crossfade does not count towards it, and B's time has not begun to
    // run either.
    EXPECT_FLOAT_EQ(a.transitionProgress(), 0);

    // A frame of 0.125 s is a quarter of the 0.5 s crossfade.
    const float progress[] = {0.25f, 0.5f, 0.75f};
    for (float p : progress) {
        frames(1);
        EXPECT_EQ(take(), (std::vector<std::string>{"A:update", "B:update"}));
        EXPECT_FLOAT_EQ(a.transitionProgress(), p);
    }
    EXPECT_FLOAT_EQ(a.getNextState().normalizedTime, 0.375f);  // B has run 3 frames
    frames(1);                                                 // the crossfade ends: A is left
    // In the closing frame A gets its exit in place of an update, while B is updated as usual.
    EXPECT_EQ(take(), (std::vector<std::string>{"A:exit", "B:update"}));
    EXPECT_FALSE(a.isInTransition());
    EXPECT_EQ(a.getCurrentState().name, "B");
    // With no crossfade running the next state tests as false.
    EXPECT_FALSE(a.getNextState());
    // Four frames of 0.125 s since B was entered: becoming the current state does not restart its
    // clock.
    EXPECT_FLOAT_EQ(a.getCurrentState().normalizedTime, 0.5f);

    // Without a crossfade the old state is left before the new one is entered.
    a.setTrigger("Back");
    frames(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"B:exit", "A:enter"}));
    EXPECT_EQ(a.getCurrentState().name, "A");
}

// Follows a trigger through four situations: blocked by another condition, taken, set again during
// a crossfade, and reset before a frame could see it. Crossfades here last 0.25 s, or two frames
// after the one that starts them.
TEST_F(AnimationTest, TriggersAreUsedUpOnlyByTheTransitionThatTakesThem) {
    Animator& a = animated("triggers", R"({
      "parameters": {"T": "trigger", "Ready": "bool"},
      "states": [
        {"name": "S1", "transitions": [{"to": "S2", "duration": 0.25, "conditions": [
          {"parameter": "T"}, {"parameter": "Ready", "mode": "true"}]}]},
        {"name": "S2", "transitions": [{"to": "S1", "duration": 0.25,
          "conditions": [{"parameter": "T"}]}]}
      ]
    })");
    a.setTrigger("T");
    // T alone is not enough, as S1's transition also wants Ready. A trigger cleared by merely
    // being looked at would be lost in these frames.
    frames(3);
    EXPECT_EQ(a.getCurrentState().name, "S1");
    EXPECT_TRUE(a.getBool("T")) << "no transition took it: it stays set";

    a.setBool("Ready", true);
    // With both conditions met the transition starts, and starting it is what clears the trigger;
    // its end is still two frames away.
    frames(1);
    EXPECT_EQ(a.getNextState().name, "S2");
    EXPECT_FALSE(a.getBool("T"));

    a.setTrigger("T");  // during the crossfade: kept for later
    frames(1);
    EXPECT_TRUE(a.getBool("T"));
    EXPECT_EQ(a.getNextState().name, "S2");
    frames(1);  // the crossfade ends, and S2 takes the trigger at once
    EXPECT_EQ(a.getCurrentState().name, "S2");
    EXPECT_EQ(a.getNextState().name, "S1");
    EXPECT_FALSE(a.getBool("T"));

    // Lets the crossfade back to S1 run out, so that the reset is tested from a settled state.
    frames(2);
    a.setTrigger("T");
    a.resetTrigger("T");
    // Ready is still true, so the reset alone keeps S1 in place. Three frames are enough to tell:
    // one would start a crossfade and two more would make S2 the current state.
    frames(3);
    EXPECT_EQ(a.getCurrentState().name, "S1");
}

// --- Events ---

const char* kEvents = R"({
  "parameters": {"Speed": "float", "Go": "trigger"},
  "clips": {
    "Walk": {"length": 1, "loop": true, "events": [
      {"time": 0.5, "call": "Say", "string": "mid"}, {"time": 0, "call": "Num", "int": 7},
      {"time": 0.25, "call": "Hit", "float": 0.5}, {"time": 0.75, "call": "Ping"}]},
    "Left": {"length": 1, "loop": true, "events": [{"time": 0.25, "call": "Step", "string": "L"}]},
    "Right": {"length": 2, "loop": true, "events": [{"time": 0.5, "call": "Step", "string": "R"}]},
    "FadeA": {"length": 1, "loop": true, "events": [{"time": 0.5, "call": "Step", "string": "A"}]},
    "FadeB": {"length": 1, "loop": true, "events": [{"time": 0, "call": "Step", "string": "B"}]},
    "Once": {"length": 1, "events": [{"time": 1, "call": "Step", "string": "end"}]},
    "Lap": {"length": 1, "loop": true, "events": [{"time": 1, "call": "Step", "string": "lap"}]}
  },
  "states": [
    {"name": "Walk", "clip": "Walk"},
    {"name": "Blend", "blend": {"parameter": "Speed", "clips": [
      {"clip": "Left", "threshold": 0}, {"clip": "Right", "threshold": 1}]}},
    {"name": "FadeA", "clip": "FadeA",
     "transitions": [{"to": "FadeB", "conditions": [{"parameter": "Go"}], "duration": 1}]},
    {"name": "FadeB", "clip": "FadeB"},
    {"name": "Once", "clip": "Once"},
    {"name": "Lap", "clip": "Lap"}
  ]
})";

// An event belongs to the frame whose span starts at or before it and ends after it. Frames are
// 0.125 s, so the event at 0.25 comes in the third frame, which runs from 0.25 to 0.375, and not
// in the second, which merely arrives there.
TEST_F(AnimationTest, EventsFireOncePerPassInTimeOrder) {
    Animator& a = animated("events", kEvents);
    std::vector<std::string> seen;
    for (int f = 0; f < 8; ++f) {
        frames(1);
        auto got = take();
        // An empty frame is recorded as "-", so the position in the list gives the frame number.
        // The emptiness test also guards front().
        seen.push_back(got.empty() ? "-" : got.front());
        EXPECT_LE(got.size(), 1u) << "frame " << f;
    }
    // The events at 0, 0.25, 0.5 and 0.75 land in frames 1, 3, 5 and 7. The controller lists them
    // in a different order, starting with 0.5, so this also shows that time decides and not the
    // listing.
    EXPECT_EQ(seen, (std::vector<std::string>{"num:7", "-", "hit:0.5", "-", "say:mid", "-", "ping",
                                              "-"}));
    frames(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"num:7"})) << "the loop's start again";

    // A long frame passes several events, across the loop's end, in order.
    frames(1, 1.25f);  // from 1.125 to 2.375
    // In running time these are 1.25, 1.5, 1.75, 2 and 2.25; the event at 0 belongs to the new
    // pass and so sits between Ping and the second Hit.
    EXPECT_EQ(take(), (std::vector<std::string>{"hit:0.5", "say:mid", "ping", "num:7", "hit:0.5"}));

    // Both components that have the operation hear it.
    a.object().addComponent<AnimEcho>();
    frames(1, 0.5f);  // 2.375 to 2.875
    // Time 2.5 gives Say and 2.75 gives Ping, which both receivers answer, the sink first as it
    // was added first.
    EXPECT_EQ(take(), (std::vector<std::string>{"say:mid", "ping", "echo"}));

    // A frame far into the loop (its pass numbers past what a double counts one by one)
    // still ends, firing the last passes' events only.
    frames(1, 1e17f);
    // A pass now logs five entries, as Ping is heard twice, so the bound allows for 18 passes
    // however far the frame jumps.
    EXPECT_LE(take().size(), 5u * 18u);
}

// Checks the weight and clip time handed to a receiver when several clips play at once, through a
// blend tree and through a crossfade, and then the special case of events at the very end of a
// clip.
TEST_F(AnimationTest, EventsCarryTheirClipsWeight) {
    Animator& a = animated("events", kEvents);
    // A blend tree: Left weighs 0.75, Right 0.25; both clips keep step at the weighted
    // length 1.25 s, so 0.625 s reach Left's 0.25 s and Right's 0.5 s (a quarter of each).
    a.setFloat("Speed", 0.25f);
    a.play("Blend");
    // The weighted length is 0.75 * 1 + 0.25 * 2 = 1.25 s, so this frame ends exactly a quarter of
    // the way through. The events lie on that boundary and therefore wait for the next frame.
    frames(1, 0.3125f);
    EXPECT_EQ(take(), (std::vector<std::string>{}));
    frames(1, 0.3125f);
    // The time given is in seconds of the event's own clip, which is why the same moment reads
    // 0.25 for Left and 0.5 for Right.
    EXPECT_EQ(take(), (std::vector<std::string>{"step:L:w=0.75:t=0.25", "step:R:w=0.25:t=0.5"}));

    // A crossfade of 1 s: B starts at weight 0.25 one frame in, A's event at 0.5 comes with 0.5.
    a.play("FadeA");
    a.setTrigger("Go");
    // This frame starts the crossfade and takes A to 0.25 s. B is entered but its event at 0 waits
    // for the frame in which B's time first moves.
    frames(1, 0.25f);
    EXPECT_EQ(a.getNextState().name, "FadeB");
    frames(1, 0.25f);
    EXPECT_EQ(take(), (std::vector<std::string>{"step:B:w=0.25:t=0"}));
    frames(1, 0.25f);
    // The crossfade is now halfway, so A is down to 1 - 0.5. Its event was due at the end of the
    // last frame and fires in the one that starts there.
    EXPECT_EQ(take(), (std::vector<std::string>{"step:A:w=0.5:t=0.5"}));

    // An event at the very end of a clip that does not loop fires once, when the end comes.
    a.play("Once");
    frames(2, 0.5f);
    // The end of a clip that does not loop is the exception to the boundary rule: the frame that
    // arrives at 1 fires the event, as there is no later pass to do it.
    EXPECT_EQ(take(), (std::vector<std::string>{"step:end:w=1:t=1"}));
    frames(2, 0.5f);
    EXPECT_EQ(take(), (std::vector<std::string>{}));

    // On a looping clip it fires as each pass ends, not when the first begins.
    a.play("Lap");
    frames(2, 0.5f);
    EXPECT_EQ(take(), (std::vector<std::string>{}));
    // The two frames before ended exactly at 1; the event comes with the frame that carries on
    // from there.
    frames(1, 0.5f);
    EXPECT_EQ(take(), (std::vector<std::string>{"step:lap:w=1:t=1"}));
    frames(1, 0.5f);
    EXPECT_EQ(take(), (std::vector<std::string>{}));
}

// --- The component ---

// A swipe: the paw goes out along +Z and back, the head turns; in the idle state neither moves.
const char* kSwipe = R"({
  "parameters": {"Go": "trigger"},
  "clips": {"Rest": {"length": 1, "loop": true},
            "Swipe": {"length": 1, "curves": [
              {"path": "Body/Paw", "position": [[0, 0, 0, 0], [0.5, 0, 0, 2], [1, 0, 0, 0]]},
              {"path": "Head", "rotation": [[0, 0, 0, 0], [1, 0, 90, 0]]}]}},
  "states": [
    {"name": "Idle", "clip": "Rest",
     "transitions": [{"to": "Swipe", "conditions": [{"parameter": "Go"}], "duration": 0.5}]},
    {"name": "Swipe", "clip": "Swipe", "transitions": [{"to": "Idle", "exitTime": 1}]}
  ]
})";

// Checks that curves pull child objects away from their rest pose in proportion to the clip's
// weight, and that the rest pose returns once no curve applies. The objects are built by hand
// because the curves need children, addressed by paths such as "Body/Paw" below the animated
// object.
TEST_F(AnimationTest, CurvesMoveChildObjectsWithTheirClipsWeight) {
    assets.write("controllers/swipe.json", kSwipe);
    world = std::make_unique<World>(WorldConfig{assets.dir(), 1});
    SceneObject& wolf = world->createObject("Wolf");
    SceneObject& body = world->createObject("Body", &wolf);
    SceneObject& paw = world->createObject("Paw", &body);
    SceneObject& head = world->createObject("Head", &wolf);
    paw.transform().setLocalPosition({0.5f, 1, 0});  // the rest pose, which the keys leave
    Animator& a = wolf.addComponent<Animator>();
    ASSERT_TRUE(a.setController("swipe"));

    // The resting clip has no curves, so playing it must leave the paw exactly where it was put.
    frames(2);
    EXPECT_EQ(paw.transform().localPosition(), Vec3(0.5f, 1, 0));
    a.setTrigger("Go");
    frames(1);  // the crossfade starts
    // 0.25 s into the 0.5 s crossfade the swipe has weight 0.5 and is 0.25 s in, where its curve
    // says (0, 0, 1): the paw is halfway between that and its rest pose.
    frames(2);
    EXPECT_NEAR(paw.transform().localPosition().z, 0.5f, 1e-4f);
    // A curve sets the position as a whole: x has no movement of its own, yet its key value 0 at
    // weight 0.5 brings the rest value 0.5 down to 0.25.
    EXPECT_NEAR(paw.transform().localPosition().x, 0.25f, 1e-5f);
    frames(2);  // the crossfade is over, 0.5 s in: the paw is furthest out
    EXPECT_EQ(a.getCurrentState().name, "Swipe");
    EXPECT_NEAR(paw.transform().localPosition().z, 2.f, 1e-4f);
    // At full weight nothing of the rest pose is left, so the height of 1 has given way to the
    // keys' 0.
    EXPECT_NEAR(paw.transform().localPosition().y, 0.f, 1e-5f);
    // The head's keys go from 0 to 90 degrees over one second, and the clip is at 0.5 s.
    EXPECT_NEAR(head.transform().localEulerAngles().y, 45.f, 0.05f);
    frames(2);  // 0.75 s: on its way back
    EXPECT_NEAR(paw.transform().localPosition().z, 1.f, 1e-4f);
    // The second of these frames reaches the exit time 1 and switches straight to Idle, as that
    // transition has no duration; the third runs in Idle.
    frames(3);  // the clip ended at its exit time: back to rest
    EXPECT_EQ(a.getCurrentState().name, "Idle");
    // Compared exactly, unlike the blended positions above: the rest pose must be restored and not
    // merely approached.
    EXPECT_EQ(paw.transform().localPosition(), Vec3(0.5f, 1, 0));
    EXPECT_NEAR(head.transform().localEulerAngles().y, 0.f, 0.05f);

    // A controller given up leaves its objects at rest.
    a.setTrigger("Go");
    // One frame starts the crossfade and four more bring the swipe to 0.5 s at full weight, where
    // the paw is at 2. It must be away from rest here, or the check after the controller is given
    // up would prove nothing.
    frames(5);
    EXPECT_GT(paw.transform().localPosition().z, 1.f);
    a.controller = ControllerRef{};
    a.setController("");
    EXPECT_EQ(paw.transform().localPosition(), Vec3(0.5f, 1, 0));
}

TEST_F(AnimationTest, CurveForAMissingObjectIsReportedAndSkipped) {
    std::vector<std::string> lines;
    // Captures the local vector by reference, so the sink has to be reset before this test
    // returns.
    log::setSink([&](log::Level, std::string_view l) { lines.emplace_back(l); });
    // An object without children, so neither curve of the swipe finds its target.
    Animator& a = animated("swipe", kSwipe, "Lonely");
    a.setTrigger("Go");
    // Enough frames for the crossfade to end, so the curves are looked at several times; the count
    // below shows that the complaint is not repeated.
    frames(6);
    log::resetSink();
    int reported = 0;
    // The comparison adds 1 for a matching line and 0 otherwise. The missing head may be reported
    // as well, so lines are picked by path.
    for (const auto& l : lines) reported += l.find("no object \"Body/Paw\"") != std::string::npos;
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(a.getCurrentState().name, "Swipe");
}

// While the animator or its object is off, its time and state stand still, yet parameters can
// still be written and act in the first frame after it is back on.
TEST_F(AnimationTest, DisabledAnimatorStandsStillButTakesParameters) {
    Animator& a = animated("locomotion", kLocomotion);
    frames(2);
    const float t = a.getCurrentState().normalizedTime;
    a.setEnabled(false);
    a.setFloat("Speed", 3);
    frames(4);
    // A whole second passed in directly must have no effect, so the check for being enabled cannot
    // sit solely in the code that runs the frames.
    a.update(1);  // called by hand, too
    EXPECT_EQ(a.getCurrentState().name, "Idle");
    EXPECT_FLOAT_EQ(a.getCurrentState().normalizedTime, t);
    EXPECT_FLOAT_EQ(a.getFloat("Speed"), 3);
    a.setEnabled(true);
    frames(1);
    EXPECT_EQ(a.getCurrentState().name, "Walk");

    // The same for an inactive object.
    a.object().setActive(false);
    a.setFloat("Speed", 0);
    frames(3);
    EXPECT_EQ(a.getCurrentState().name, "Walk");
    a.object().setActive(true);
    frames(1);
    EXPECT_EQ(a.getCurrentState().name, "Idle");
}

// Two animators play the same controller with a behaviour that counts. With separate instances
// both go 2, 4 and so on; a shared one would hand out 2 and 4 already in the first counted frame.
TEST_F(AnimationTest, EveryAnimatorHasItsOwnBehaviours) {
    const char* counter = R"({
      "parameters": {},
      "states": [{"name": "Count", "behaviours": [{"type": "AnimCounter", "step": 2}]}]
    })";
    // Both calls write the same file with the same text, so the second write changes nothing for
    // the first animator.
    animated("counter", counter, "W1");
    Animator& w2 = animated("counter", counter, "W2");
    frames(1);  // entries
    frames(2);
    w2.setEnabled(false);
    frames(2);
    // The entry frame logs nothing, as the counter has no entry hook. Two frames then log both
    // animators in order of creation, and the last two just W1.
    EXPECT_EQ(take(), (std::vector<std::string>{"W1:2", "W2:2", "W1:4", "W2:4", "W1:6", "W1:8"}));
}

// A jump by play() changes the reported state and time at once but leaves the exit and entry hooks
// to the next frame, so none of them runs inside the caller's own call.
TEST_F(AnimationTest, PlayJumpsAndHooksFollowInTheNextFrame) {
    Animator& a = animated("fade", R"({
      "parameters": {},
      "states": [
        {"name": "A", "behaviours": [{"type": "AnimRec", "label": "A"}]},
        {"name": "B", "behaviours": [{"type": "AnimRec", "label": "B"}]}
      ]
    })");
    frames(2);
    // Discards the hooks of getting into A, so the lists below start from the jump.
    take();
    EXPECT_TRUE(a.play("B", 0.5f));
    EXPECT_EQ(a.getCurrentState().name, "B");
    EXPECT_FLOAT_EQ(a.getCurrentState().normalizedTime, 0.5f);
    EXPECT_EQ(take(), (std::vector<std::string>{}));
    frames(2);
    EXPECT_EQ(take(), (std::vector<std::string>{"A:exit", "B:enter", "B:update"}));
    // An unknown name is answered with false and leaves the current state alone.
    EXPECT_FALSE(a.play("Nowhere"));
    EXPECT_EQ(a.getCurrentState().name, "B");
}

// Runs the meddling behaviour in its four modes, placed ahead of a recording one in the same
// state, so the log shows whether the hooks after it were still called. The blocks share one world
// and clean up after themselves.
TEST_F(AnimationTest, HooksMayChangeTheAnimatorUnderThem) {
    const char* meddle = R"({
      "parameters": {},
      "states": [
        {"name": "A", "behaviours": [{"type": "AnimMeddler", "mode": %d},
                                     {"type": "AnimRec", "label": "A"}]},
        {"name": "B", "behaviours": [{"type": "AnimRec", "label": "B"}]}
      ]
    })";
    // Fills the mode into the controller text, which is a printf format; a literal percent sign in
    // it would have to be doubled.
    auto with = [&](int mode) {
        char buf[512];
        std::snprintf(buf, sizeof buf, meddle, mode);
        return std::string(buf);
    };
    {
        // A jump from an update hook: the state's other behaviours still get theirs, then the
        // frame ends.
        Animator& a = animated("jump", with(1), "J");
        frames(2);
        EXPECT_EQ(take(), (std::vector<std::string>{"meddler:enter", "A:enter", "meddler:update",
                                                    "A:update"}));
        // The jump already shows in the state, while the hooks of A's exit and B's entry have not
        // run yet.
        EXPECT_EQ(a.getCurrentState().name, "B");
        frames(1);
        EXPECT_EQ(take(), (std::vector<std::string>{"A:exit", "B:enter"}));
        // Takes the object out of the world, so it adds nothing to the log in the following blocks
        // and is not counted in the animator check further down.
        world->destroy(a.object());
    }
    {
        // Turned off on entry: the state's behaviours are all entered, then nothing happens
        // until it is on again.
        Animator& a = animated("off", with(2), "O");
        frames(2);
        EXPECT_EQ(take(), (std::vector<std::string>{"meddler:enter", "A:enter"}));
        a.setEnabled(true);
        // Switching on again goes on with updates; the state was entered before and is not entered
        // a second time.
        frames(1);
        EXPECT_EQ(take(), (std::vector<std::string>{"meddler:update", "A:update"}));
        world->destroy(a.object());
    }
    {
        // Its object destroyed on entry: the animator goes with it.
        animated("gone", with(3), "G");
        frames(2);
        // The recording behaviour next to the meddler gets no entry here, unlike when the animator
        // is merely turned off.
        EXPECT_EQ(take(), (std::vector<std::string>{"meddler:enter"}));
        // Zero holds only because the earlier blocks destroyed their objects as well.
        EXPECT_EQ(world->system<AnimationSystem>()->animatorCount(), 0u);
    }
    {
        // A hook that throws is reported; the others still run.
        std::vector<std::string> errors;
        // Keeps errors and drops other levels, so that the count below is not upset by ordinary
        // messages.
        log::setSink([&](log::Level l, std::string_view s) {
            if (l == log::Level::Error) errors.emplace_back(s);
        });
        animated("throws", with(4), "T");
        frames(2);
        log::resetSink();
        // After the throw the state still counts as entered: its other behaviour gets its entry,
        // and the next frame updates both.
        EXPECT_EQ(take(), (std::vector<std::string>{"meddler:enter", "A:enter", "meddler:update",
                                                    "A:update"}));
        // The entry hook runs once, so two frames give a single report.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("onStateEnter of AnimMeddler in state A on /T: boom"),
                  std::string::npos)
            << errors[0];
    }
}

// Checks that names and ids reach the same parameter, which mismatches of kind are accepted or
// refused, and what the probe reports.
TEST_F(AnimationTest, ParametersByNameAndById) {
    Animator& a = animated("locomotion", kLocomotion);
    // Fixed numbers, because the calls below would pass with any hash that is consistent with
    // itself. Ids are signed and can be negative.
    EXPECT_EQ(Animator::stringToHash("Speed"), 174817312);
    EXPECT_EQ(Animator::stringToHash(""), -2128831035);
    EXPECT_EQ(Animator::stringToHash("Hitget"), 1836602854);

    const int speed = Animator::stringToHash("Speed");
    // Written by id and read by name, then the other way round for Mode.
    a.setFloat(speed, 2.5f);
    EXPECT_FLOAT_EQ(a.getFloat("Speed"), 2.5f);
    a.setInteger("Mode", 3);
    EXPECT_EQ(a.getInteger(Animator::stringToHash("Mode")), 3);

    // Bools and triggers take either kind of call.
    a.setBool("Hit", true);
    EXPECT_TRUE(a.getBool("Hit"));
    frames(1);
    EXPECT_EQ(a.getCurrentState().name, "Hurt");
    EXPECT_FALSE(a.getBool("Hit"));
    a.setTrigger("Jump");
    EXPECT_TRUE(a.getBool("Jump"));

    // A wrong kind or an unknown name changes nothing and is reported once.
    std::vector<std::string> warnings;
    log::setSink([&](log::Level, std::string_view s) { warnings.emplace_back(s); });
    // The same mistake is made twice, and the unknown name is used in a write and a read: four
    // calls in total, two warnings expected.
    a.setFloat("Mode", 9);
    a.setFloat("Mode", 9);
    a.setFloat("Sped", 1);
    // Reading an unknown parameter gives 0.
    EXPECT_FLOAT_EQ(a.getFloat("Sped"), 0);
    log::resetSink();
    EXPECT_EQ(a.getInteger("Mode"), 3);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"Mode\" is not a float"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"Sped\" does not exist"), std::string::npos) << warnings[1];

    EXPECT_EQ(animatorProbe(a, "Speed"), json(2.5));
    EXPECT_EQ(animatorProbe(a, "Mode"), json(3));
    EXPECT_EQ(animatorProbe(a, "Jump"), json(true));
    EXPECT_EQ(animatorProbe(a, "state"), json("Hurt"));
    EXPECT_EQ(animatorProbe(a, "inTransition"), json(false));
    // Hurt was entered in the last frame that ran, so its time is still 0.
    EXPECT_EQ(animatorProbe(a, "normalizedTime"), json(0));
    // A name that is neither a parameter nor one of the built-in entries gives an empty result.
    EXPECT_FALSE(animatorProbe(a, "Nothing"));
}

// --- Checking controllers ---

struct BadController {
    const char* what;
    const char* text;
    // JSON pointer to the offending place, compared exactly. Where a key is missing it names the
    // enclosing object: a condition without "value" is reported at the condition itself.
    const char* pointer;
    // A fragment that must occur in the message, so the rest of the wording is free to change.
    const char* message;
};

// The order matters in one place: the scene test takes entry 5, the transition to an unknown
// state, as its broken controller. Add new entries at the end, or adjust that index.
const BadController kBad[] = {
    {"unknown parameter",
     R"({"parameters": {"Speed": "float"}, "states": [{"name": "A", "transitions": [
        {"to": "A", "conditions": [{"parameter": "Sped", "mode": "greater", "value": 1}]}]}]})",
     "/states/0/transitions/0/conditions/0/parameter", "unknown parameter \"Sped\""},
    {"condition of the wrong kind",
     R"({"parameters": {"Jump": "bool"}, "states": [{"name": "A", "transitions": [
        {"to": "A", "conditions": [{"parameter": "Jump", "mode": "greater", "value": 1}]}]}]})",
     "/states/0/transitions/0/conditions/0/mode", "\"Jump\" is a bool parameter"},
    {"trigger tested as a bool",
     R"({"parameters": {"Hit": "trigger"}, "states": [{"name": "A", "transitions": [
        {"to": "A", "conditions": [{"parameter": "Hit", "mode": "true"}]}]}]})",
     "/states/0/transitions/0/conditions/0/mode", "its conditions are \"set\""},
    {"number condition without a value",
     R"({"parameters": {"Speed": "float"}, "states": [{"name": "A", "transitions": [
        {"to": "A", "conditions": [{"parameter": "Speed", "mode": "less"}]}]}]})",
     "/states/0/transitions/0/conditions/0", "needs a \"value\""},
    {"int condition with a fraction",
     R"({"parameters": {"Mode": "int"}, "states": [{"name": "A", "transitions": [
        {"to": "A", "conditions": [{"parameter": "Mode", "mode": "equals", "value": 1.5}]}]}]})",
     "/states/0/transitions/0/conditions/0/value", "expected an integer"},
    {"unknown state in a transition",
     R"({"parameters": {}, "states": [{"name": "A", "transitions": [
        {"to": "Rnu", "exitTime": 1}]}]})",
     "/states/0/transitions/0/to", "unknown state \"Rnu\""},
    {"unknown default state", R"({"parameters": {}, "default": "B", "states": [{"name": "A"}]})",
     "/default", "unknown state \"B\""},
    {"transition that could never wait",
     R"({"parameters": {}, "states": [{"name": "A", "transitions": [{"to": "A"}]}]})",
     "/states/0/transitions/0", "needs a condition or an exit time"},
    {"exit time on an any-state transition",
     R"({"parameters": {"T": "trigger"}, "states": [{"name": "A"}], "anyState": [
        {"to": "A", "exitTime": 1, "conditions": [{"parameter": "T"}]}]})",
     "/anyState/0/exitTime", "unknown key \"exitTime\""},
    {"two states of one name", R"({"parameters": {}, "states": [{"name": "A"}, {"name": "A"}]})",
     "/states/1/name", "a second state named \"A\""},
    {"unknown behaviour type",
     R"({"parameters": {}, "states": [{"name": "A", "behaviours": [{"type": "Idel"}]}]})",
     "/states/0/behaviours/0/type", "unknown state behaviour type \"Idel\""},
    {"component used as a behaviour",
     R"({"parameters": {}, "states": [{"name": "A", "behaviours": [{"type": "AnimSink"}]}]})",
     "/states/0/behaviours/0/type", "is a component type, not a state behaviour"},
    {"unknown behaviour field",
     R"({"parameters": {}, "states": [{"name": "A", "behaviours": [
        {"type": "AnimRec", "lable": "x"}]}]})",
     "/states/0/behaviours/0/lable", "AnimRec has no field \"lable\""},
    {"behaviour field of the wrong type",
     R"({"parameters": {}, "states": [{"name": "A", "behaviours": [
        {"type": "AnimRec", "label": 3}]}]})",
     "/states/0/behaviours/0/label", "expected a string"},
    {"event nobody can receive",
     R"({"parameters": {}, "clips": {"Walk": {"length": 1, "events": [
        {"time": 0.5, "call": "OnFootstpe"}]}}, "states": [{"name": "A", "clip": "Walk"}]})",
     "/clips/Walk/events/0/call", "no component type has an operation \"OnFootstpe\""},
    {"event after the clip's end",
     R"({"parameters": {}, "clips": {"Walk": {"length": 1, "events": [
        {"time": 1.5, "call": "Ping"}]}}, "states": [{"name": "A", "clip": "Walk"}]})",
     "/clips/Walk/events/0/time", "after the end of the clip"},
    {"clip of no length", R"({"parameters": {}, "states": [{"name": "A", "clip": {"length": 0}}]})",
     "/states/0/clip/length", "above 0"},
    // Once passed by validate, then the first frame never returned.
    {"looping clip of 1e-30 s with an event",
     R"({"parameters": {}, "clips": {"Blink": {"length": 1e-30, "loop": true, "events": [
        {"time": 0, "call": "Ping"}]}}, "states": [{"name": "A", "clip": "Blink"}]})",
     "/clips/Blink/length", "at least 0.001"},
    {"unknown clip", R"({"parameters": {}, "states": [{"name": "A", "clip": "Wlak"}]})",
     "/states/0/clip", "unknown clip \"Wlak\""},
    {"blend thresholds out of order",
     R"({"parameters": {"Speed": "float"}, "clips": {"I": {"length": 1}},
        "states": [{"name": "A", "blend": {"parameter": "Speed", "clips": [
          {"clip": "I", "threshold": 1}, {"clip": "I", "threshold": 1}]}}]})",
     "/states/0/blend/clips/1/threshold", "thresholds must increase"},
    {"blend over a bool",
     R"({"parameters": {"On": "bool"}, "clips": {"I": {"length": 1}},
        "states": [{"name": "A", "blend": {"parameter": "On", "clips": [
          {"clip": "I", "threshold": 0}]}}]})",
     "/states/0/blend/parameter", "is a bool parameter, not a float"},
    {"parameter of no known type",
     R"({"parameters": {"Speed": "double"}, "states": [{"name": "A"}]})", "/parameters/Speed",
     "\"float\", \"int\", \"bool\" or \"trigger\""},
    {"curve without a path",
     R"({"parameters": {}, "clips": {"C": {"length": 1, "curves": [{"position": [[0, 0, 0, 0]]}]}},
        "states": [{"name": "A", "clip": "C"}]})",
     "/clips/C/curves/0", "a curve is {\"path\""},
    {"curve key of three numbers",
     R"({"parameters": {}, "clips": {"C": {"length": 1, "curves": [
        {"path": "Paw", "position": [[0, 0, 0]]}]}}, "states": [{"name": "A", "clip": "C"}]})",
     "/clips/C/curves/0/position/0", "four numbers"},
    {"curve keys out of order",
     R"({"parameters": {}, "clips": {"C": {"length": 1, "curves": [
        {"path": "Paw", "rotation": [[0.5, 0, 0, 0], [0.5, 0, 90, 0]]}]}},
        "states": [{"name": "A", "clip": "C"}]})",
     "/clips/C/curves/0/rotation/1", "increasing time order"},
    {"curve key after the clip's end",
     R"({"parameters": {}, "clips": {"C": {"length": 1, "curves": [
        {"path": "Paw", "position": [[2, 0, 0, 0]]}]}}, "states": [{"name": "A", "clip": "C"}]})",
     "/clips/C/curves/0/position/0", "outside the clip"},
    {"misspelt key", R"({"parameters": {}, "states": [{"name": "A", "clp": "x"}]})",
     "/states/0/clp", "unknown key \"clp\""},
    {"no states", R"({"parameters": {}, "states": []})", "/states", "non-empty \"states\""},
};

TEST_F(AnimationTest, BrokenControllersAreReportedWithTheirPlace) {
    for (const BadController& c : kBad) {
        // The same file is rewritten for every entry, so a result can only come from the text just
        // written.
        auto file = assets.write("controllers/bad.json", c.text);
        auto errors = validateFile(file, assets.dir());
        // Must stop the test here, because the failure message below calls front() on the list.
        ASSERT_FALSE(errors.empty()) << c.what;
        bool found = false;
        // One error has to match in file, place and message together; further errors beside it are
        // allowed.
        for (const auto& e : errors)
            found |= e.file == file.string() && e.pointer == c.pointer &&
                     e.message.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": got " << errors.front().toString();
    }
    // The good one of the tests is good.
    auto good = assets.write("controllers/good.json", kLocomotion);
    EXPECT_EQ(validateFile(good, assets.dir()).size(), 0u);
    // The value after "name" is missing on the second line of the text. As this is not valid JSON,
    // the place is looked for as a line number in the message.
    auto syntax = assets.write("controllers/syntax.json", "{\"states\": [\n  {\"name\": }]}");
    auto errors = validateFile(syntax, assets.dir());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("line 2"), std::string::npos) << errors[0].toString();
}

// Checks a controller fault from the scene's side: the error points at the component that names
// the controller. It then loads a good scene and drives its animator through the probe and the
// scenario step.
TEST_F(AnimationTest, SceneNamingAMissingOrBrokenControllerDoesNotLoad) {
    assets.write("controllers/wolf.json", kLocomotion);
    // Entry 5 is the transition to an unknown state, matching the pointer expected further down.
    assets.write("controllers/broken.json", kBad[5].text);
    const char* scene = R"({"objects": [{"name": "Wolf", "components": [
        {"type": "AnimSink"}, {"type": "Animator", "controller": "%s"}]}]})";
    // Puts the controller name into the scene text, writes the scene and passes on its path for
    // comparing with the reported file.
    auto sceneWith = [&](const char* name, const char* controller) {
        char buf[512];
        std::snprintf(buf, sizeof buf, scene, controller);
        return assets.scene(name, buf);
    };
    auto missing = sceneWith("missing", "wolff");
    auto broken = sceneWith("broken", "broken");
    sceneWith("good", "wolf");

    World w(WorldConfig{assets.dir(), 1});
    auto errors = w.loadSceneNow("missing");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].file, missing.string());
    // The Animator is the second component, after AnimSink, hence index 1.
    EXPECT_EQ(errors[0].pointer, "/objects/0/components/1/controller");
    EXPECT_NE(errors[0].message.find("no such controller"), std::string::npos);
    EXPECT_NE(errors[0].message.find("wolff.json"), std::string::npos);

    errors = w.loadSceneNow("broken");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].pointer, "/objects/0/components/1/controller");
    // The outer pointer stays in the scene, so the message has to carry the controller's own file
    // and pointer.
    EXPECT_NE(errors[0].message.find("broken.json:/states/0/transitions/0/to"), std::string::npos)
        << errors[0].message;
    EXPECT_EQ(validateFile(broken, assets.dir()).size(), 1u) << "validate says the same";

    ASSERT_EQ(w.loadSceneNow("good").size(), 0u);
    w.step(0.125f);
    std::string err;
    EXPECT_EQ(cli::probe(w, "/Wolf:Animator.state", err), json("Idle")) << err;
    auto* a = w.findByPath("/Wolf")->getComponent<Animator>();
    a->setFloat("Speed", 1.5f);
    // Visible to the probe before a frame has run; the state follows with the step below.
    EXPECT_EQ(cli::probe(w, "/Wolf:Animator.Speed", err), json(1.5)) << err;
    EXPECT_EQ(cli::probe(w, "/Wolf:Animator.controller", err), json("wolf")) << err;
    w.step(0.125f);
    EXPECT_EQ(cli::probe(w, "/Wolf:Animator.state", err), json("Walk")) << err;

    // The scenario step that writes parameters names what it cannot do.
    const ScenarioStepFn* step = findScenarioStep("animator");
    // The pointer is dereferenced for the cases below, so the test must stop if the step is not
    // registered.
    ASSERT_NE(step, nullptr);
    struct Case {
        json step;
        const char* error;  // nullptr: it works
    };
    // Run in order on the same world, and their effects add up. The whole number 0 for Speed also
    // shows that a float parameter accepts an integer from JSON.
    const Case cases[] = {
        {{{"animator", "/Wolf"}, {"params", {{"Speed", 0}, {"Hit", "trigger"}}}}, nullptr},
        {{{"animator", ":Animator"}, {"play", "Run"}}, nullptr},
        {{{"animator", "/Nobody"}}, "no Animator at \"/Nobody\""},
        {{{"animator", "/Wolf"}, {"params", {{"Sped", 0}}}}, "no parameter \"Sped\""},
        {{{"animator", "/Wolf"}, {"params", {{"Speed", "fast"}}}}, "a float parameter"},
        {{{"animator", "/Wolf"}, {"play", "Fly"}}, "no state \"Fly\""},
    };
    for (const Case& c : cases) {
        // The step writes its complaint into err, so text from an earlier case could otherwise
        // satisfy the search below.
        err.clear();
        EXPECT_EQ((*step)(w, c.step, err), c.error == nullptr) << c.step.dump() << ": " << err;
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        }
    }
    // No frame runs between the cases, so the jump to Run from the second one still stands: Speed
    // 0 has not led on to Walk, and the trigger from the first has not been taken. The failed
    // cases changed neither.
    EXPECT_EQ(a->getCurrentState().name, "Run");
    EXPECT_TRUE(a->getBool("Hit"));
}

}  // namespace
