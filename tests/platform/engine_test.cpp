/*
 * Runs a World through small scenes in fixed steps and checks the order of component hooks, timed
 * calls, coroutines, scene loading, references and transforms. The components defined here append
 * "label:hook" strings to one global log. A typical test sets up a scene, drains the log with
 * take(), acts or steps, then compares what was logged since. Draining just before the act
 * matters, because creating and enabling components also logs. Component types are registered
 * during static initialisation, so scene text can name them by the time a test loads it.
 */
#include "platform/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Global because hooks have no other way to reach the running test. It outlives each test's World,
// so entries stay until something drains them.
std::vector<std::string> g_calls;

// Records every hook it receives as "name:hook".
class Recorder : public Component {
  public:
    // Scene and template data set this before onCreate runs, which is why a loaded component logs
    // "a:create". One added with addComponent has "r" until the test assigns another label.
    std::string label = "r";
    // From here to spawn the fields differ in type on purpose: together with label they take the
    // loader through text, numbers, a flag, a vector, object and component references, a list and
    // a template.
    int count = 0;
    float speed = 1.5f;
    bool flag = false;
    Vec3 offset{0};
    ObjectRef other;
    Ref<Recorder> peer;
    std::vector<int> list;
    TemplateRef spawn;

    void onCreate() override { g_calls.push_back(label + ":create"); }
    void onEnable() override { g_calls.push_back(label + ":enable"); }
    void onStart() override { g_calls.push_back(label + ":start"); }
    void onFrame() override { g_calls.push_back(label + ":frame"); }
    void onLateFrame() override { g_calls.push_back(label + ":late"); }
    void onDisable() override { g_calls.push_back(label + ":disable"); }
    void onDestroy() override { g_calls.push_back(label + ":destroy"); }

    void Ping() { g_calls.push_back(label + ":ping"); }
    void Add(int n) { count += n; }
    void Fail() { peer->Ping(); }  // throws when peer is none
    // The part before co_await runs inside startRoutine, so "wait-begin" is logged at once and
    // only "wait-end" depends on stepping the world.
    Routine Waiter() {
        g_calls.push_back(label + ":wait-begin");
        co_await WaitSeconds{0.5f};
        g_calls.push_back(label + ":wait-end");
    }
    // Starting it logs tick0 immediately; tick1 and tick2 each need another frame. Tests therefore
    // look for tick1 to learn whether a sequence was resumed.
    Routine Ticker() {
        for (int i = 0; i < 3; ++i) {
            g_calls.push_back(label + ":tick" + std::to_string(i));
            co_await NextFrame{};
        }
    }
};

// Only frame hooks, to see that the others are not called for it.
class Quiet : public Component {
  public:
    void onFrame() override { g_calls.push_back("quiet:frame"); }
};

// The bool exists so that its initialiser runs the registration before main. The strings are the
// keys used by scene JSON, "set" overrides, invoke, call and startRoutine, so renaming one means
// changing the scene text in the tests too.
const bool kRegistered = registerType<Recorder>("Recorder", [](TypeBuilder<Recorder>& t) {
    t.field("label", &Recorder::label);
    t.field("count", &Recorder::count);
    t.field("speed", &Recorder::speed);
    t.field("flag", &Recorder::flag);
    t.field("offset", &Recorder::offset);
    t.field("other", &Recorder::other);
    t.field("peer", &Recorder::peer);
    t.field("list", &Recorder::list);
    t.field("spawn", &Recorder::spawn);
    t.op("Ping", &Recorder::Ping);
    t.op("Add", &Recorder::Add);
    t.op("Fail", &Recorder::Fail);
    // Coroutines are registered like plain operations, which lets startRoutine and stopRoutine
    // find them by name.
    t.op("Waiter", &Recorder::Waiter);
    t.op("Ticker", &Recorder::Ticker);
});
const bool kQuiet = registerType<Quiet>("Quiet");

// Records its frame and late-frame hooks and does, in its frame hook, what the test asks.
class Actor : public Component {
  public:
    std::string label;
    // Runs in the middle of the frame walk. The lambdas stored here capture a test's locals by
    // reference, so they must not be called after those locals are gone.
    std::function<void()> act;
    void onFrame() override {
        // Logged before act runs, so the entry stands even when act switches this or other
        // components.
        g_calls.push_back(label + ":frame");
        if (act) act();
    }
    void onLateFrame() override { g_calls.push_back(label + ":late"); }
};
const bool kActor = registerType<Actor>("EngineTestActor");

std::vector<std::string> take() {
    auto v = std::move(g_calls);
    // A moved-from vector is valid but its contents are unspecified; clear() makes sure the next
    // test step starts from an empty log.
    g_calls.clear();
    return v;
}

// Keeps the entries that begin with prefix, in their order. Passing the colon too, as in "c:",
// keeps "c:start" and drops "a:frame".
std::vector<std::string> only(const std::vector<std::string>& v, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& s : v)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

using Strings = std::vector<std::string>;

class EngineTest : public ::testing::Test {
  protected:
    // Drops whatever an earlier test left in the global log. Each World is a local of its test
    // body, so it is gone before the fixture's assets are.
    void SetUp() override { take(); }
    test::TempAssets assets;
};

constexpr float kDt = 1.f / 60.f;

}  // namespace

TEST_F(EngineTest, LifecycleOrderThroughRealFrames) {
    assets.scene("life", R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"}]},
        {"name": "B", "active": false, "components": [{"type": "Recorder", "label": "b"}]},
        {"name": "C", "components": [{"type": "Recorder", "label": "c", "enabled": false}]}
    ]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("life").empty());
    // Creation hooks at load for active objects, enabled or not; enable for enabled ones.
    EXPECT_EQ(take(), (Strings{"a:create", "a:enable", "c:create"}));

    w.step(kDt);
    // C's component was created at load but is disabled, so it gets neither a start nor frame
    // hooks here. B is inactive and has not even been created.
    EXPECT_EQ(take(), (Strings{"a:start", "a:frame", "a:late"}));

    // An inactive object is created when first activated; it starts in the next frame.
    w.findByPath("/B")->setActive(true);
    EXPECT_EQ(take(), (Strings{"b:create", "b:enable"}));
    w.step(kDt);
    // b:start precedes a:frame although A comes first in the scene: pending starts are finished
    // before the frame walk begins.
    EXPECT_EQ(take(), (Strings{"b:start", "a:frame", "b:frame", "a:late", "b:late"}));

    // A disabled component starts once it is enabled; creation does not repeat.
    w.findByPath("/C")->getComponent<Recorder>()->setEnabled(true);
    // Off and on again within one frame gives a disable and an enable, with no second create.
    w.findByPath("/B")->setActive(false);
    w.findByPath("/B")->setActive(true);
    EXPECT_EQ(take(), (Strings{"c:enable", "b:disable", "b:enable"}));
    w.step(kDt);
    EXPECT_EQ(only(take(), "c:"), (Strings{"c:start", "c:frame", "c:late"}));

    w.destroy(*w.findByPath("/A"));
    // Destruction calls the hooks inside destroy(), disable before destroy, without waiting for
    // the next step.
    EXPECT_EQ(take(), (Strings{"a:disable", "a:destroy"}));
    w.step(kDt);
    EXPECT_TRUE(only(take(), "a:").empty());
}

TEST_F(EngineTest, FramePhasesRunInOrder) {
    World w({assets.dir()});
    auto& o = w.createObject("O");
    auto& r = o.addComponent<Recorder>();
    r.label = "r";
    take();
    w.step(kDt);  // starts it
    take();
    // A delay of 0 does not mean now: the call waits for the next step, as the log checked two
    // lines below still has no ping.
    r.invoke("Ping", 0);
    r.startRoutine(r.Ticker());  // runs to its first wait now
    EXPECT_EQ(take(), (Strings{"r:tick0"}));
    w.step(kDt);
    // The order within a step is frame hooks, due calls, resumed sequences, then late hooks. Only
    // tick1 appears because one step carries the sequence past one NextFrame.
    EXPECT_EQ(take(), (Strings{"r:frame", "r:ping", "r:tick1", "r:late"}));
}

// A hook's walk goes in creation order and sees what earlier hooks of the same walk did: a
// component switched off is passed over, one switched on is visited if its place is still
// ahead, one made during the walk waits; none is visited twice.
TEST_F(EngineTest, HookWalksFollowWhatEarlierHooksSwitch) {
    World w({assets.dir()});
    // References rather than pointers, because one case destroys b; its entry then reads as none
    // and the loop below can skip it.
    std::vector<Ref<Actor>> all;
    auto make = [&](const std::string& label, SceneObject& on) -> Actor& {
        auto& x = on.addComponent<Actor>();
        x.label = label;
        all.emplace_back(&x);
        return x;
    };
    Actor& a = make("a", w.createObject("A"));
    Actor& b = make("b", w.createObject("B"));
    Actor& c = make("c", w.createObject("C"));
    Actor& d = make("d", w.createObject("D"));
    Actor& e = make("e", w.createObject("E"));
    make("f", w.createObject("F"));
    // Gets the first-frame starts out of the way, so the cases see settled components.
    w.step(kDt);
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Strings calls;
    };
    // The cases build on each other: each begins with the switches, additions and destructions
    // left by the one before, so they can't be reordered or run alone.
    const Case cases[] = {
        {"off ahead, on ahead, on behind (the walk moves along), made during the walk",
         [&] {
             // With b and e off, a's hook turns c off and e on. The walk then skips b and c,
             // visits d, and finds e on when it gets there. d turns b on too late for this walk,
             // so b shows up only among the late hooks.
             b.setEnabled(false);
             e.setEnabled(false);
             a.act = [&] {
                 c.setEnabled(false);
                 e.setEnabled(true);
             };
             d.act = [&] {
                 b.setEnabled(true);
                 make("g", d.object());
             };
         },
         // g is made before the late walk and has no start of its own to wait for.
         {"a:frame", "d:frame", "e:frame", "f:frame", "a:late", "b:late", "d:late", "e:late",
          "f:late", "g:late"}},
        {"all on again",
         [&] { c.setEnabled(true); },
         {"a:frame", "b:frame", "c:frame", "d:frame", "e:frame", "f:frame", "g:frame", "a:late",
          "b:late", "c:late", "d:late", "e:late", "f:late", "g:late"}},
        {"destroyed ahead; off and on again ahead; off and on again behind",
         [&] {
             // b is gone before its turn. e goes off in a's hook and on again in c's, still ahead
             // of the walk, so it is visited once. a is switched off and on after its own visit
             // and does not get a second one.
             a.act = [&] {
                 w.destroy(b);
                 e.setEnabled(false);
             };
             c.act = [&] {
                 e.setEnabled(true);
                 a.setEnabled(false);
                 a.setEnabled(true);
             };
         },
         {"a:frame", "c:frame", "d:frame", "e:frame", "f:frame", "g:frame", "a:late", "c:late",
          "d:late", "e:late", "f:late", "g:late"}},
        {"nothing switched",
         [] {},
         {"a:frame", "c:frame", "d:frame", "e:frame", "f:frame", "g:frame", "a:late", "c:late",
          "d:late", "e:late", "f:late", "g:late"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Old actions must be cleared before setUp installs new ones. Otherwise the last case
        // would run a's earlier action again and use the destroyed b.
        for (auto& x : all)
            if (x) x->act = nullptr;
        k.setUp();
        take();
        w.step(kDt);
        EXPECT_EQ(take(), k.calls);
    }
}

TEST_F(EngineTest, WaitsResumeOnTheFirstFrameAtOrAfterTheirTime) {
    World w({assets.dir()});
    auto& r = w.createObject("O").addComponent<Recorder>();
    w.step(kDt);
    take();
    double started = w.time().time;
    r.startRoutine("Waiter");
    // Stays negative if the sequence is not resumed within the 60 steps, and the assertion after
    // the loop then stops the test.
    double resumedAt = -1;
    for (int i = 0; i < 60 && resumedAt < 0; ++i) {
        w.step(kDt);
        for (auto& c : take())
            if (c == "r:wait-end") resumedAt = w.time().time;
    }
    ASSERT_GT(resumedAt, 0);
    // The 1e-9 absorbs rounding in the summed frame times. With the next check this allows a
    // window of one frame: half a second is about 30 steps, and resuming a whole step later fails.
    EXPECT_GE(resumedAt + 1e-9, started + 0.5);
    EXPECT_LT(resumedAt, started + 0.5 + kDt);
}

TEST_F(EngineTest, SequencesAndCallsEndWithTheirOwnersObjectNotItsSwitch) {
    World w({assets.dir()});
    auto& o = w.createObject("O");
    auto& r = o.addComponent<Recorder>();
    w.step(kDt);
    r.startRoutine("Ticker");
    r.invokeRepeating("Ping", 0.1f, 0.1f);
    EXPECT_TRUE(r.isInvoking("Ping"));
    o.setActive(false);  // deactivation ends both
    EXPECT_FALSE(r.isInvoking("Ping"));
    o.setActive(true);
    take();
    // Half a second, enough for several pings 0.1 s apart if deactivation had left the repeating
    // call alive.
    for (int i = 0; i < 30; ++i) w.step(kDt);
    auto calls = take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "r:tick1"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "r:ping"), 0);

    // Stopping by name, and repeating calls with cancel.
    r.startRoutine("Ticker");
    // Stopped before its first resume. tick0 was already logged by the start and is drained below,
    // so a tick1 in the log would mean the stop failed.
    r.stopRoutine("Ticker");
    r.invokeRepeating("Ping", 0, 0.25f);
    take();
    for (int i = 0; i < 60; ++i) w.step(kDt);  // one second: at 0, .25, .5, .75 (and 1.0)
    auto pings = take();
    auto n = std::count(pings.begin(), pings.end(), "r:ping");
    // Four or five, because the ping due at 1.0 s falls on the edge of the 60 steps and rounding
    // decides whether it is included.
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 5);
    EXPECT_EQ(std::count(pings.begin(), pings.end(), "r:tick1"), 0);
    r.cancelInvoke("Ping");
    for (int i = 0; i < 30; ++i) w.step(kDt);
    EXPECT_TRUE(only(take(), "r:ping").empty());

    // Switching the component off ends neither: a sequence resumes and a call comes while it
    // is off, as long as its object stays active.
    r.startRoutine("Ticker");
    r.invoke("Ping", 0.1f);
    r.setEnabled(false);
    EXPECT_TRUE(r.isInvoking("Ping"));
    take();
    for (int i = 0; i < 30; ++i) w.step(kDt);
    auto whileOff = take();
    // Exactly one, since invoke without repeating fires once even though the steps run well past
    // its 0.1 s.
    EXPECT_EQ(std::count(whileOff.begin(), whileOff.end(), "r:ping"), 1);
    EXPECT_GE(std::count(whileOff.begin(), whileOff.end(), "r:tick1"), 1);
    r.setEnabled(true);
    r.stopAllRoutines();

    // Destruction ends them too, without touching the destroyed component.
    r.startRoutine("Waiter");
    r.invoke("Ping", 0.1f);
    // From here o and r refer to destroyed objects and must not be used. The 60 steps pass both
    // the ping at 0.1 s and the wait's end at 0.5 s.
    w.destroy(o);
    take();
    for (int i = 0; i < 60; ++i) w.step(kDt);
    EXPECT_TRUE(take().empty());
}

TEST_F(EngineTest, SceneChangeDestroysTheOldSceneButKeepsKeptObjects) {
    assets.scene("one", R"({"objects": [
        {"name": "Keeper", "keep": true, "components": [{"type": "Recorder", "label": "k"}]},
        {"name": "Local", "components": [{"type": "Recorder", "label": "l"}]}
    ]})");
    assets.scene("two", R"({"objects": [
        {"name": "New", "components": [{"type": "Recorder", "label": "n"}]}]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("one").empty());
    w.step(kDt);
    ObjectRef local = w.findByPath("/Local");
    auto* keeper = w.findByPath("/Keeper")->getComponent<Recorder>();
    Ref<Recorder> keeperRef(keeper);
    auto* localRec = local->getComponent<Recorder>();
    // Leaves a sequence and a call pending on the object about to go, to show that neither carries
    // over into the new scene.
    localRec->startRoutine("Ticker");
    localRec->invoke("Ping", 1);
    take();
    w.loadScene("two");
    // loadScene, unlike loadSceneNow, is checked only after a step, which carries out the change.
    w.step(kDt);
    auto calls = take();
    EXPECT_FALSE(local);
    EXPECT_TRUE(keeperRef);
    EXPECT_EQ(w.sceneName(), "two");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "l:destroy"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "k:destroy"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "n:create"), calls.end());
    EXPECT_NE(w.findByPath("/Keeper"), nullptr);
    // 1.5 seconds, past the 1 s delay of the call left pending on the old object.
    for (int i = 0; i < 90; ++i) w.step(kDt);
    EXPECT_TRUE(only(take(), "l:").empty());
}

TEST_F(EngineTest, FieldsAndReferencesComeFromSceneData) {
    assets.scene("fields", R"({"objects": [
        {"name": "A", "tag": "Player", "position": [1, 2, 3], "rotation": [0, 90, 0],
         "components": [{"type": "Recorder", "label": "a", "count": 4, "speed": 2,
                         "flag": true, "offset": [1, 0, 0], "other": "/B/Child",
                         "peer": "/B", "list": [1, 2, 3]}]},
        {"name": "B", "components": [{"type": "Recorder", "label": "b", "peer": "./Child"}],
         "children": [{"name": "Child", "components": [{"type": "Recorder", "label": "c"}]}]}
    ]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("fields").empty());
    auto* a = w.findWithTag("Player")->getComponent<Recorder>();
    EXPECT_EQ(a->count, 4);
    EXPECT_FLOAT_EQ(a->speed, 2.f);
    EXPECT_TRUE(a->flag);
    // A names B before B appears in the scene, so references can be resolved only once the objects
    // exist.
    EXPECT_EQ(a->other.get(), w.findByPath("/B/Child"));
    // The path names an object, but the field's type picks the Recorder on it. B's own "./Child"
    // is relative to B.
    EXPECT_EQ(a->peer->label, "b");
    EXPECT_EQ(w.findByPath("/B")->getComponent<Recorder>()->peer->label, "c");
    EXPECT_EQ(a->list, (std::vector<int>{1, 2, 3}));
    // A yaw of 90 degrees turns the forward axis from +Z to +X.
    EXPECT_NEAR(a->transform().forward().x, 1.f, 1e-5f);
    // Fields read back through the registry, for probes.
    const FieldInfo* f = a->type().field("other");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get(a), "/B/Child");
    // A component reference reads back with its type added, although the scene text said just
    // "/B".
    EXPECT_EQ(a->type().field("peer")->get(a), "/B:Recorder");
}

TEST_F(EngineTest, LoadErrorsNameFileAndPointerAndKeepTheOldScene) {
    struct Case {
        const char* json;
        const char* pointer;
        const char* words;
    };
    // Each row gives the scene text, the JSON path expected in the first error and words from its
    // message. The last row is cut off mid-array, so its message gives a text line as well.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "/objects/0/components/0/type", "unknown component type"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "cnt": 1}]}]})",
         "/objects/0/components/0/cnt", "no field"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "count": "x"}]}]})",
         "/objects/0/components/0/count", "expected an integer"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "other": "/Z"}]}]})",
         "/objects/0/components/0/other", "no object"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "spawn": "T"}]}]})",
         "/objects/0/components/0/spawn", "no template"},
        {R"({"objects": [{"name": "A/B"}]})", "/objects/0/name", "must not"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "/objects/0/colour", "unknown key"},
        {R"({"objects": [{"name": "A"}], "setings": {}})", "/setings", "unknown key"},
        {R"({"objects": [{"name": "A", "layer": "Water"}]})", "/objects/0/layer", "unknown layer"},
        {R"({"objects": [)", "/objects/0", "line 1"},
    };
    assets.scene("good", R"({"objects": [{"name": "Good"}]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("good").empty());
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A separate name for each case, bad0, bad1 and so on, so that the file check can't be met
        // by an error about another scene.
        std::string name = "bad" + std::to_string(i++);
        assets.scene(name, c.json);
        auto errors = w.loadSceneNow(name);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].pointer, c.pointer);
        EXPECT_NE(errors[0].message.find(c.words), std::string::npos) << errors[0].message;
        EXPECT_NE(errors[0].file.find(name + ".json"), std::string::npos);
        // Checked after each failure: a scene with errors must not replace or damage the one
        // already loaded.
        EXPECT_EQ(w.sceneName(), "good");
        EXPECT_NE(w.findByPath("/Good"), nullptr);
    }
    auto errors = w.loadSceneNow("missing");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("cannot open"), std::string::npos);
}

TEST_F(EngineTest, TemplatesWithOverridesAndInstantiation) {
    // In "set", the part before the colon is a path inside the copy: empty for its root, "Leaf"
    // for the child. The rest names a component and its field.
    assets.scene("tpl", R"({
        "templates": {"Tree": {"name": "Tree", "components": [{"type": "Recorder", "label": "t"}],
                               "children": [{"name": "Leaf", "components": [
                                   {"type": "Recorder", "label": "leaf", "peer": ".."}]}]}},
        "objects": [
            {"template": "Tree", "name": "Oak", "position": [5, 0, 0],
             "set": {":Recorder.count": 7, "Leaf:Recorder.label": "oakleaf"}},
            {"name": "Spawner", "components": [{"type": "Recorder", "label": "s", "spawn": "Tree"}]}
        ]})");
    World w({assets.dir()});
    auto errors = w.loadSceneNow("tpl");
    // The message is evaluated only when the assertion fails, so errors[0] is not read from an
    // empty list.
    ASSERT_TRUE(errors.empty()) << errors[0].toString();
    auto* oak = w.findByPath("/Oak");
    ASSERT_NE(oak, nullptr);
    EXPECT_EQ(oak->getComponent<Recorder>()->count, 7);
    auto* leaf = oak->find("Leaf")->getComponent<Recorder>();
    EXPECT_EQ(leaf->label, "oakleaf");
    EXPECT_EQ(leaf->peer.get(), oak->getComponent<Recorder>());  // relative to the copy
    take();
    auto* s = w.findByPath("/Spawner")->getComponent<Recorder>();
    // glm's Quat takes w first, so this is the identity rotation.
    SceneObject* copy = w.instantiate(s->spawn, Vec3(1, 2, 3), Quat(1, 0, 0, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().position(), Vec3(1, 2, 3));
    // The parent's component is created and enabled before the child's. No start appears, as that
    // waits for a step.
    EXPECT_EQ(take(), (Strings{"t:create", "t:enable", "leaf:create", "leaf:enable"}));
    EXPECT_EQ(copy->find("Leaf")->getComponent<Recorder>()->peer.get(),
              copy->getComponent<Recorder>());
    // The copy keeps the template's name. The template itself is not an object in the scene, so
    // the path finds the copy alone.
    EXPECT_EQ(w.findByPath("/Tree"), copy);
}

TEST_F(EngineTest, DestroyedTargetsReadAsNoneAndHookFaultsAreContained) {
    World w({assets.dir()});
    auto& a = w.createObject("A");
    auto& b = w.createObject("B");
    auto& ra = a.addComponent<Recorder>();
    ra.peer = Ref<Recorder>(&b.addComponent<Recorder>());
    ObjectRef refB(&b);
    w.destroy(b);
    // Both kinds of reference turn to none as soon as destroy() returns, with no step in between.
    EXPECT_FALSE(refB);
    EXPECT_FALSE(ra.peer);
    EXPECT_THROW(ra.peer->Ping(), NullReference);
    std::vector<std::string> errors;
    // The sink captures errors by reference, so it must be reset before that local goes out of
    // scope.
    log::setSink([&](log::Level l, std::string_view t) {
        if (l == log::Level::Error) errors.emplace_back(t);
    });
    // True means the operation was found, not that it succeeded: the exception thrown inside is
    // caught and logged. An unknown name gives false and also logs an error, hence two messages.
    EXPECT_TRUE(ra.call("Fail"));
    EXPECT_FALSE(ra.call("NoSuchOp"));
    log::resetSink();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("null reference"), std::string::npos);
    EXPECT_NE(errors[0].find("/A"), std::string::npos);
    w.step(kDt);  // the freed object is gone, the world goes on
    EXPECT_EQ(w.findByName("B"), nullptr);
}

TEST_F(EngineTest, LookUpsFollowSceneOrder) {
    assets.scene("look", R"({"objects": [
        {"name": "Hidden", "tag": "T", "active": false},
        {"name": "P", "children": [
            {"name": "X", "tag": "T", "components": [{"type": "Recorder", "label": "x"}]},
            {"name": "X", "tag": "T", "components": [{"type": "Recorder", "label": "x1"}]}]},
        {"name": "Q", "components": [{"type": "Quiet"}]}
    ]})");
    World w({assets.dir()});
    ASSERT_TRUE(w.loadSceneNow("look").empty());
    // Hidden comes first and has the same tag, but inactive objects are passed over.
    EXPECT_EQ(w.findWithTag("T")->path(), "/P/X");
    std::vector<SceneObject*> all;
    w.findAllWithTag("T", all);
    EXPECT_EQ(all.size(), 2u);
    // The index counts siblings of the same name from 0. The first X needs none, so its path is
    // plain "/P/X".
    EXPECT_EQ(w.findByPath("/P/X[1]")->getComponent<Recorder>()->label, "x1");
    EXPECT_EQ(w.findByPath("/P/X[1]")->path(), "/P/X[1]");
    EXPECT_EQ(w.findByName("Hidden"), nullptr);
    std::vector<Recorder*> recs;
    w.findByPath("/P")->getComponentsInChildren(recs);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->label, "x");
    EXPECT_EQ(w.findComponent<Recorder>()->label, "x");
    EXPECT_NE(w.findComponent<Quiet>(), nullptr);
    take();
    w.step(kDt);
    // Quiet overrides only onFrame, and is called for it.
    EXPECT_EQ(only(take(), "quiet"), (Strings{"quiet:frame"}));
}

TEST_F(EngineTest, TransformsComposeThroughParents) {
    World w({assets.dir()});
    auto& p = w.createObject("P");
    auto& c = w.createObject("C", &p);
    p.transform().setPosition({10, 0, 0});
    p.transform().setEulerAngles({0, 90, 0});
    c.transform().setLocalPosition({0, 0, 1});
    // The parent's yaw of 90 turns the child's local +Z into world +X, giving (10, 0, 0) + (1, 0,
    // 0).
    EXPECT_NEAR(glm::distance(c.transform().position(), Vec3(11, 0, 0)), 0, 1e-5f);
    c.transform().setPosition({10, 0, -2});
    // The way back: the world offset from the parent is (0, 0, -2), and under that yaw local +X
    // points along world -Z, so the local position is (2, 0, 0).
    EXPECT_NEAR(glm::distance(c.transform().localPosition(), Vec3(2, 0, 0)), 0, 1e-5f);
    for (Vec3 e : {Vec3(10, 20, 30), Vec3(350, 0, 5), Vec3(0, 270, 0)}) {
        // Compared as rotations because different angles can describe the same one, such as 350
        // and -10.
        Vec3 back = eulerFromQuat(quatFromEuler(e));
        // Same rotation: |dot| of the two unit quaternions is 1.
        EXPECT_NEAR(std::abs(glm::dot(quatFromEuler(back), quatFromEuler(e))), 1.f, 1e-5f);
    }
    // The signed shorter way round: from 350 to 10 is +20 across zero, not -340.
    EXPECT_FLOAT_EQ(deltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(deltaAngle(10, 350), -20);
    // Re-parenting keeps the world position.
    c.setParent(nullptr);
    EXPECT_NEAR(glm::distance(c.transform().position(), Vec3(10, 0, -2)), 0, 1e-5f);
}

TEST(Random, SameSeedSameSequence) {
    Random a(7), b(7), c(8);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        uint32_t x = a.next();
        EXPECT_EQ(x, b.next());
        // Using |= rather than || draws from c on each pass, even after a difference has been
        // found.
        differs |= x != c.next();
        float f = a.range(2.f, 3.f);
        // b must make the same draws as a, or the two would be at different places in their
        // sequences when next() is compared again.
        b.range(2.f, 3.f);
        EXPECT_GE(f, 2.f);
        EXPECT_LE(f, 3.f);
        // The integer range leaves out its upper end, giving 0 to 4, while the float check above
        // accepts 3.0 itself.
        int k = a.range(0, 5);
        b.range(0, 5);
        EXPECT_GE(k, 0);
        EXPECT_LT(k, 5);
    }
    EXPECT_TRUE(differs);
}
