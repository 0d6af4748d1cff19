/*
 * Runs tweens from small inline JSON scenes and checks what they do to their targets, frame by
 * frame. A test writes its scene into a temporary asset folder, loads it into a new world and
 * steps that world with fixed frame lengths. Operations reach a tween through TweenSystem, by id
 * or target object, or through the component itself. Results are read from the target's property,
 * the tween's state name and counters, and the "tween" probe. The helper component types must be
 * registered before a scene that names them loads, and the log sink that the warning tests replace
 * is shared by the process.
 */
#include "platform/tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Counts the completions bound to it.
class CompletionCounter : public Component {
  public:
    // Raised through the scene's onComplete binding, so it counts what a tween announces to other
    // components and not what its own state says.
    int completions = 0;
    void Done() { ++completions; }
};

// Restarts the tweens of an id from its frame hook, in a chosen frame.
class FrameStarter : public Component {
  public:
    std::string id;
    int frame = 1;
    void onFrame() override {
        // The test for equality makes this fire in a single frame; with >= the tween would be
        // restarted in every later frame and never get anywhere.
        if (world().time().frameCount == static_cast<uint64_t>(frame))
            world().system<TweenSystem>()->restart(id);
    }
};

// The lambda runs while this file's globals are initialised, so both types are known by name
// before a test loads a scene. The constant exists only to trigger that call.
const bool kRegistered = [] {
    registerType<CompletionCounter>("CompletionCounter", [](TypeBuilder<CompletionCounter>& t) {
        t.field("completions", &CompletionCounter::completions);
        // Scenes bind to this name with "call": "Done", so it must match the text in the JSON
        // exactly.
        t.op("Done", &CompletionCounter::Done);
    });
    registerType<FrameStarter>("FrameStarter", [](TypeBuilder<FrameStarter>& t) {
        t.field("id", &FrameStarter::id);
        t.field("frame", &FrameStarter::frame);
    });
    return true;
}();

// A loaded scene of a throw-away asset folder.
struct Scene {
    // Writes the scene file first, since the load reads it back by name. Load errors are kept
    // instead of thrown, and each test decides whether they are expected.
    explicit Scene(const std::string& json) {
        assets.scene("tweens", json);
        errors = w.loadSceneNow("tweens");
    }
    // Dereferences both lookups at once, so the path must name an object that holds a Tween. Check
    // that errors is empty before relying on it.
    Tween& tween(const char* path) { return *w.findByPath(path)->getComponent<Tween>(); }
    TweenSystem& tweens() { return *w.system<TweenSystem>(); }
    // With n = 0 no frame runs, which lets a caller look at what an operation does at once, before
    // time moves on.
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) w.step(dt);
    }

    // Must stay declared before w: the world's initialiser reads assets.dir(), and in the reverse
    // order of destruction the world goes before the folder it was loaded from.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
    std::vector<LoadError> errors;
};

// Captures warnings while it lives.
struct Warnings {
    // The sink holds this object's address, so a Warnings must stay where it was built. Use one at
    // a time: the destructor resets the sink whoever installed it.
    Warnings() {
        log::setSink([this](log::Level l, std::string_view text) {
            // Other levels are dropped, so tests can count lines exactly. The text is copied
            // because a string_view need not outlive the call.
            if (l == log::Level::Warning) lines.emplace_back(text);
        });
    }
    // Runs before lines is destroyed, so no later message is written into a dead vector.
    ~Warnings() { log::resetSink(); }
    std::vector<std::string> lines;
};

TEST(TweenEase, EveryEaseStartsAtZeroEndsAtOneAndHasItsShape) {
    // The middle values pin the curve. InQuad at 0.5 is 0.5 * 0.5 = 0.25 and OutQuad mirrors it to
    // 0.75. OutBounce at 0.5 is 0.765625, InBounce is 1 - 0.765625 = 0.234375, and InOutBounce at
    // 0.25 is half of that, 0.1171875. The Back eases leave the range 0 to 1 on purpose.
    struct Case {
        Ease ease;
        float t, value;
    } cases[] = {
        {Ease::Linear, 0.5f, 0.5f},          {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},    {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},      {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InSine, 0.5f, 0.29289f},      {Ease::OutSine, 0.5f, 0.70711f},
        {Ease::InOutSine, 0.5f, 0.5f},       {Ease::InOutSine, 0.25f, 0.14645f},
        {Ease::InBack, 0.5f, -0.08770f},     {Ease::OutBack, 0.5f, 1.08770f},
        {Ease::InOutBack, 0.25f, -0.09968f}, {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f},   {Ease::InOutBounce, 0.25f, 0.1171875f},
    };
    for (const auto& k : cases) {
        // The enum value is the index, so kEaseNames must keep the order of Ease.
        const char* name = kEaseNames[static_cast<int>(k.ease)];
        EXPECT_NEAR(evaluateEase(k.ease, k.t), k.value, 1e-4) << name << " at " << k.t;
    }
    // Walks the name table instead of the cases above, so an ease added to the table has its ends
    // checked even without a row of its own.
    for (size_t e = 0; e < std::size(kEaseNames); ++e) {
        // The ends are compared exactly, not nearly, so that a finished tween lands on its target
        // value. Times outside 0 to 1 are clamped: -2 gives 0 and 3 gives 1.
        EXPECT_EQ(evaluateEase(static_cast<Ease>(e), 0), 0) << kEaseNames[e];
        EXPECT_EQ(evaluateEase(static_cast<Ease>(e), 1), 1) << kEaseNames[e];
        EXPECT_EQ(evaluateEase(static_cast<Ease>(e), -2), 0) << kEaseNames[e];
        EXPECT_EQ(evaluateEase(static_cast<Ease>(e), 3), 1) << kEaseNames[e];
    }
}

// One tween taken through every operation, frame by frame (0.1 s frames): a panel that comes in
// from 500 below over 1 s after a delay of 0.5 s.
TEST(Tween, OperationsByIdMoveItThroughItsStates) {
    // The panel stands at y = 40, which is neither the tween's start (-500) nor its end (0), so a
    // tween that touches it too early shows up in the first row.
    Scene s(R"({"objects": [
      {"name": "Counter", "components": [{"type": "CompletionCounter"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Rain", "components": [
          {"type": "RectTransform", "anchoredPosition": [0, 40]}, {"type": "Image"},
          {"type": "Tween", "id": "Rainpanel", "property": "anchoredPosition",
           "from": [0, -500], "to": [0, 0], "duration": 1, "delay": 0.5, "ease": "linear",
           "autoPlay": false, "onComplete": [{"target": "/Counter:CompletionCounter", "call": "Done"}]}]}]}]})");
    // The streamed text is evaluated only when the assertion fails, so errors[0] is not read from
    // an empty list.
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& rt = *s.w.findByPath("/Canvas/Rain")->getComponent<RectTransform>();
    auto& counter = *s.w.findComponent<CompletionCounter>();
    auto& tween = s.tween("/Canvas/Rain");
    using Act = std::function<void(TweenSystem&)>;
    const Act none = [](TweenSystem&) {};
    // The rows are one continuous story: each starts from the state the row before left, so
    // inserting or reordering one shifts the expected values of all that follow. Turning round
    // keeps the position: at 0.5, two frames forward give 0.7, so y = -500 + 500 * 0.7 = -150.
    // Eight frames back then pass the start and finish at -500.
    struct Step {
        const char* what;
        Act act;
        int frames;
        float y;
        const char* state;
        // The counts run over the whole table. Only a start from idle or a restart raises starts;
        // pausing, resuming and turning round do not. Reaching either end counts as a completion,
        // backwards as well, and so does complete().
        int starts, completions;
    } steps[] = {
        {"loaded, not playing by itself", none, 1, 40, "idle", 0, 0},
        {"play from idle: the start value at once", [](auto& t) { t.play("Rainpanel"); }, 0, -500,
         "playing", 1, 0},
        {"the delay holds it", none, 5, -500, "playing", 1, 0},
        {"halfway", none, 5, -250, "playing", 1, 0},
        {"paused", [](auto& t) { t.pause("Rainpanel"); }, 3, -250, "paused", 1, 0},
        {"play goes on to the end", [](auto& t) { t.play("Rainpanel"); }, 5, 0, "finished", 1, 1},
        {"play on a finished tween leaves it", [](auto& t) { t.play("Rainpanel"); }, 2, 0,
         "finished", 1, 1},
        {"backwards, halfway", [](auto& t) { t.playBackwards("Rainpanel"); }, 5, -250, "playing", 1,
         1},
        {"forward again", [](auto& t) { t.playForward("Rainpanel"); }, 2, -150, "playing", 1, 1},
        {"backwards to the start", [](auto& t) { t.playBackwards("Rainpanel"); }, 8, -500,
         "finished", 1, 2},
        {"restart: start value, then the delay", [](auto& t) { t.restart("Rainpanel"); }, 5, -500,
         "playing", 2, 2},
        {"restart without the delay moves at once", [](auto& t) { t.restart("Rainpanel", false); },
         2, -400, "playing", 3, 2},
        {"complete jumps to the end", [](auto& t) { t.complete("Rainpanel"); }, 0, 0, "finished", 3,
         3},
        {"kill leaves it idle where it stands", [](auto& t) { t.kill("Rainpanel"); }, 1, 0, "idle",
         3, 3},
        {"play after kill starts afresh", [](auto& t) { t.play("Rainpanel"); }, 0, -500, "playing",
         4, 3},
    };
    for (const auto& k : steps) {
        // The operation comes between frames and the frames follow, so a row with 0 frames checks
        // its immediate effect: play from idle puts y at -500 before time moves.
        k.act(s.tweens());
        s.frames(k.frames, 0.1f);
        // Frames of 0.1 s add up with rounding errors, which a travel of 500 units magnifies;
        // hence the wide tolerance.
        EXPECT_NEAR(rt.anchoredPosition.y, k.y, 1e-2) << k.what;
        EXPECT_EQ(rt.anchoredPosition.x, 0) << k.what;
        EXPECT_STREQ(tween.stateName(), k.state) << k.what;
        EXPECT_EQ(tween.starts(), k.starts) << k.what;
        EXPECT_EQ(counter.completions, k.completions) << k.what;
    }

    std::string error;
    // The probe takes an id and returns the tween's data, or nothing with the reason in error. It
    // reads the state the last row left: started for the fourth time, with no frame run since, so
    // position is 0.
    auto probed = (*findProbeRoot("tween"))(s.w, "Rainpanel", error);
    ASSERT_TRUE(probed) << error;
    EXPECT_EQ((*probed)["state"], "playing");
    EXPECT_EQ((*probed)["starts"], 4);
    EXPECT_EQ((*probed)["position"], 0);
    EXPECT_EQ((*probed)["count"], 1);
    // A dot after the id picks a single field out of the same data.
    EXPECT_EQ(*(*findProbeRoot("tween"))(s.w, "Rainpanel.starts", error), 4);
}

TEST(Tween, AStartDuringAFrameCountsFromTheNextFrame) {
    // Started by a frame hook in frame 1 (game time 0.25): a 1 s tween ends in the first frame
    // whose time is at least 1.25, as a 1 s wait would.
    Scene s(R"({"objects": [{"name": "Fader", "components": [
        {"type": "Image", "color": [1, 1, 1, 0]},
        {"type": "Tween", "id": "Fade", "property": "alpha", "to": 1, "duration": 1,
         "ease": "linear", "autoPlay": false},
        {"type": "FrameStarter", "id": "Fade", "frame": 1}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& img = *s.w.findComponent<Image>();
    auto& tween = s.tween("/Fader");
    // Frame 1 starts the tween and adds nothing to it, so alpha is still 0 there. Frames 2 to 5
    // add 0.25 each and reach 1 at game time 1.25. Were the starting frame counted, every value
    // would come one frame early.
    const float expected[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int f = 0; f < 5; ++f) {
        s.w.step(0.25f);
        EXPECT_FLOAT_EQ(img.color.a, expected[f]) << "after frame " << f + 1;
        EXPECT_STREQ(tween.stateName(), f < 4 ? "playing" : "finished") << "frame " << f + 1;
    }
}

TEST(Tween, LoopsRestartOrGoBackAndForth) {
    struct Case {
        int loops;
        const char* type;
        // Game time since the load, with the tween playing by itself from the start. It must be a
        // multiple of 0.25, as the frame count below is cut down to a whole number.
        float time;
        float alpha;
        const char* state;
    } cases[] = {
        {2, "yoyo", 0.5f, 0.5f, "playing"},
        {2, "yoyo", 1.5f, 0.5f, "playing"},
        {2, "yoyo", 1.75f, 0.25f, "playing"},
        {2, "yoyo", 2, 0, "finished"},
        {2, "yoyo", 3, 0, "finished"},
        {3, "restart", 1.25f, 0.25f, "playing"},
        {3, "restart", 2.5f, 0.5f, "playing"},
        {3, "restart", 3, 1, "finished"},
        {-1, "yoyo", 10, 0, "playing"},
        {-1, "yoyo", 10.25f, 0.25f, "playing"},
        {-1, "restart", 7.75f, 0.75f, "playing"},
    };
    // In a yoyo the odd loops run forward and the even ones back: at 1.75 the second loop is 0.75
    // along, so alpha is 1 - 0.75 = 0.25. After 10 whole loops it is back at 0. With "restart" a
    // finished tween stays at 1 instead of wrapping to 0.
    for (const auto& k : cases) {
        Scene s(R"({"objects": [{"name": "Fader", "components": [
            {"type": "Image", "color": [1, 1, 1, 0]},
            {"type": "Tween", "property": "alpha", "from": 0, "to": 1, "duration": 1,
             "ease": "linear", "loops": )" +
                std::to_string(k.loops) + R"(, "loopType": ")" + k.type + R"("}]}]})");
        ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
        s.frames(static_cast<int>(k.time / 0.25f), 0.25f);
        // The rows have no names, so the label tells which one failed.
        const auto label = std::to_string(k.loops) + " " + k.type + " at " + std::to_string(k.time);
        EXPECT_NEAR(s.w.findComponent<Image>()->color.a, k.alpha, 1e-5) << label;
        EXPECT_STREQ(s.tween("/Fader").stateName(), k.state) << label;
    }

    // Completing an endless tween ends it at the end of the loop it is in.
    Scene s(R"({"objects": [{"name": "Spin", "components": [
        {"type": "Tween", "property": "localRotation", "from": [0, 0, 0], "to": [0, 360, 0],
         "ease": "linear", "loops": -1}]}]})");
    // 2.25 s in. The check below reads position() and not the angle, because turns of 0 and 360
    // degrees look the same.
    s.frames(9, 0.25f);
    s.tween("/Spin").complete();
    EXPECT_STREQ(s.tween("/Spin").stateName(), "finished");
    EXPECT_NEAR(s.tween("/Spin").position(), 1, 1e-6);
}

TEST(Tween, EachPropertyLandsOnItsTarget) {
    struct Case {
        const char* property;
        // JSON text pasted into the scene as it is, so a string value has to bring its own quotes.
        const char* to;
        std::function<void(SceneObject&)> check;
    } cases[] = {
        {"localPosition", "[1, 2, 3]",
         [](SceneObject& o) { EXPECT_EQ(o.transform().localPosition(), Vec3(1, 2, 3)); }},
        {"localScale", "2", [](SceneObject& o) { EXPECT_EQ(o.transform().localScale(), Vec3(2)); }},
        {"localRotation", "[0, 90, 0]",
         [](SceneObject& o) { EXPECT_NEAR(o.transform().localEulerAngles().y, 90, 1e-3); }},
        {"anchoredPosition", "[10, 20]",
         [](SceneObject& o) {
             EXPECT_EQ(o.getComponent<RectTransform>()->anchoredPosition, Vec2(10, 20));
         }},
        {"color", "\"#ff000080\"",
         [](SceneObject& o) {
             // The last two hex digits are alpha: 0x80 is 128, hence 128 / 255.
             Color c = o.getComponent<Image>()->color;
             EXPECT_EQ(Vec3(c), Vec3(1, 0, 0));
             EXPECT_NEAR(c.a, 128 / 255.f, 1e-6);
         }},
        {"color", "[0, 1, 0]",
         [](SceneObject& o) { EXPECT_EQ(o.getComponent<Image>()->color, Color(0, 1, 0, 1)); }},
        {"alpha", "0.5",
         [](SceneObject& o) {
             // The first three numbers are the image's own colour from the scene; an alpha tween
             // must leave them alone.
             EXPECT_EQ(o.getComponent<Image>()->color, Color(0.2f, 0.4f, 0.6f, 0.5f));
         }},
        {"canvasGroupAlpha", "0.25",
         [](SceneObject& o) { EXPECT_EQ(o.getComponent<CanvasGroup>()->alpha, 0.25f); }},
    };
    for (const auto& k : cases) {
        // The tween sits on Driver and acts on Box, which holds the components the listed
        // properties need. A tween that wrote to its own object would fail these checks.
        Scene s(std::string(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
          "children": [{"name": "Box", "components": [
            {"type": "RectTransform"}, {"type": "Image", "color": [0.2, 0.4, 0.6, 1]},
            {"type": "CanvasGroup"}]}]},
          {"name": "Driver", "components": [{"type": "Tween", "target": "/Canvas/Box",
            "property": ")") +
                k.property + R"(", "to": )" + k.to + "}]}]}");
        ASSERT_TRUE(s.errors.empty()) << k.property << ": " << s.errors[0].toString();
        // Jumps straight to the end, so no row depends on a duration or an ease.
        s.tween("/Driver").complete();
        k.check(*s.w.findByPath("/Canvas/Box"));
    }

    // Changed by code after creation: the new property finds its own target component.
    Scene s(R"({"objects": [{"name": "Box", "components": [{"type": "RectTransform"},
        {"type": "Image"}, {"type": "Tween", "property": "anchoredPosition", "to": [5, 5]}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& t = s.tween("/Box");
    t.property = TweenProperty::Alpha;
    // Alpha takes one number, carried in the first slot of the vector; the other slots play no
    // part.
    t.to = TweenValue{Vec4(0.5f, 0, 0, 0), 1};
    // A fresh start after the change, so that the jump to the end works on alpha and no longer on
    // the position the scene asked for.
    t.restart(false);
    t.complete();
    EXPECT_EQ(s.w.findComponent<Image>()->color.a, 0.5f);
}

TEST(Tween, WithoutFromItStartsWhereItsTargetWasAndRelativeAddsToIt) {
    Scene s(R"({"objects": [
      {"name": "Plain", "position": [1, 1, 1], "components": [
        {"type": "Tween", "property": "localPosition", "to": [5, 5, 5], "ease": "linear",
         "autoPlay": false}]},
      {"name": "Nudge", "position": [1, 1, 1], "components": [
        {"type": "Tween", "property": "localPosition", "to": [0, 0, 1], "relative": true,
         "ease": "linear", "autoPlay": false}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& plain = *s.w.findByPath("/Plain");
    auto& nudge = *s.w.findByPath("/Nudge");
    s.tween("/Plain").restart();
    s.tween("/Nudge").restart();
    // Half a second is half way. Plain treats "to" as a place: 1 + (5 - 1) * 0.5 = 3. Nudge treats
    // it as a distance: z = 1 + 1 * 0.5 = 1.5, with x and y unmoved.
    s.frames(2, 0.25f);
    EXPECT_EQ(plain.transform().localPosition(), Vec3(3));
    EXPECT_EQ(nudge.transform().localPosition(), Vec3(1, 1, 1.5f));
    s.frames(2, 0.25f);
    s.tween("/Plain").restart();  // the start is where the object was at creation
    EXPECT_EQ(plain.transform().localPosition(), Vec3(1));
    // Only Plain was restarted, so Nudge still stands at its end, 1 + 1 = 2.
    EXPECT_EQ(nudge.transform().localPosition(), Vec3(1, 1, 2));
}

TEST(Tween, ATweenWithoutIdIsAddressedByItsTargetObject) {
    Scene s(R"({"objects": [
      {"name": "Banner", "components": [{"type": "Image"}]},
      {"name": "Mover", "components": [
        {"type": "Tween", "target": "/Banner", "property": "alpha", "to": 0, "autoPlay": false},
        {"type": "Tween", "id": "Other", "target": "/Banner", "property": "alpha", "to": 0.5,
         "autoPlay": false}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& banner = *s.w.findByPath("/Banner");
    auto& mover = *s.w.findByPath("/Mover");
    // Made after the load, so that only warnings from the operations below are counted.
    Warnings warnings;
    // The result is the number of tweens reached. Two tweens act on the banner, but the one with
    // an id answers to that id alone, so this gives 1.
    EXPECT_EQ(s.tweens().restart(banner), 1);
    EXPECT_EQ(s.tweens().restart("Other"), 1);
    EXPECT_EQ(s.tweens().restart(mover), 0);  // holds tweens, but is not their target
    EXPECT_EQ(s.tweens().restart(""), 0);     // the unnamed ones are not "" either
    // One warning for each of the two calls that reached no tween.
    EXPECT_EQ(warnings.lines.size(), 2u);

    std::string error;
    auto probed = (*findProbeRoot("tween"))(s.w, "/Banner.count", error);
    ASSERT_TRUE(probed) << error;
    EXPECT_EQ(*probed, 1);
    EXPECT_EQ(*(*findProbeRoot("tween"))(s.w, "/Banner.state", error), "playing");
    // An unknown path is an error that names the path, while an unknown id, asked below, is a
    // valid question with the state "none".
    EXPECT_FALSE((*findProbeRoot("tween"))(s.w, "/Nowhere", error));
    EXPECT_NE(error.find("/Nowhere"), std::string::npos);
    EXPECT_EQ(*(*findProbeRoot("tween"))(s.w, "Nobody.state", error), "none");
}

TEST(Tween, AnOperationOnAnIdNobodyDefinesWarnsAndDoesNothing) {
    Scene s(R"({"objects": [{"name": "Box", "components": [
        {"type": "Tween", "id": "Known", "property": "localScale", "to": 2}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    // Lets Known get under way, so that the end of the test can tell whether the failed operations
    // disturbed it.
    s.frames(2, 0.25f);
    const Vec3 scale = s.w.findByPath("/Box")->transform().localScale();
    Warnings warnings;
    for (TweenOp op : {TweenOp::Play, TweenOp::Restart, TweenOp::Pause, TweenOp::PlayBackwards,
                       TweenOp::Complete, TweenOp::Kill})
        EXPECT_EQ(s.tweens().apply("Unknown", op), 0);
    // One warning per operation, in the order of the list above: index 1 belongs to Restart. Keep
    // the two in step.
    ASSERT_EQ(warnings.lines.size(), 6u);
    EXPECT_NE(warnings.lines[1].find("restart \"Unknown\""), std::string::npos)
        << warnings.lines[1];
    s.frames(1, 0.25f);
    EXPECT_STREQ(s.tween("/Box").stateName(), "playing");
    // Still growing after six operations on a different id.
    EXPECT_GT(s.w.findByPath("/Box")->transform().localScale().x, scale.x);
}

TEST(Tween, BadTweensStopTheLoadWithTheirPlace) {
    struct Case {
        const char* fields;
        const char* pointer;  // after the tween component's own pointer
        const char* message;
    } cases[] = {
        {R"("target": "/Nope", "property": "alpha", "to": 1)", "/target", "Nope"},
        {R"("property": "size", "to": 1)", "/property", "expected one of: anchoredPosition"},
        {R"("target": "/Plain", "property": "anchoredPosition", "to": [1, 2])", "/property",
         "anchoredPosition needs a RectTransform on \"Plain\""},
        {R"("target": "/Plain", "property": "color", "to": "#ffffff")", "/property",
         "color needs a Graphic"},
        {R"("property": "anchoredPosition", "to": [1, 2, 3])", "/to", "takes [x, y]"},
        {R"("property": "localPosition", "from": "#ff0000", "to": [1, 2, 3])", "/from",
         "takes [x, y, z]"},
        {R"("property": "alpha")", "", "a tween needs \"to\""},
        {R"("property": "alpha", "to": 1, "loops": 0)", "/loops", "-1 for ever"},
        {R"("property": "alpha", "to": 1, "ease": "wobble")", "/ease", "expected one of"},
        {R"("property": "alpha", "to": 1, "duration": -1)", "/duration", "0 or more"},
        {R"("property": "alpha", "to": {"x": 1})", "/to", "expected a number"},
    };
    for (const auto& k : cases) {
        // Spacer makes Box the second child, and two components stand before the tween, so the
        // expected pointer has indices other than 0 that a loader could get wrong. Plain, which
        // has neither a RectTransform nor a Graphic, comes after the tween: a target may stand
        // later in the scene than the tween that names it.
        Scene s(std::string(R"({"objects": [
          {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
            {"name": "Spacer"},
            {"name": "Box", "components": [{"type": "RectTransform"}, {"type": "Image"},
              {"type": "Tween", )") +
                k.fields + R"(}]}]},
          {"name": "Plain"}]})");
        // One mistake must give one error, with no follow-up errors from the same field.
        ASSERT_EQ(s.errors.size(), 1u) << k.fields;
        EXPECT_EQ(s.errors[0].pointer,
                  std::string("/objects/0/children/1/components/2") + k.pointer)
            << k.fields;
        EXPECT_NE(s.errors[0].message.find(k.message), std::string::npos)
            << k.fields << ": " << s.errors[0].message;
        EXPECT_EQ(s.w.sceneName(), "");
    }
}

TEST(Tween, TheTweenAnimationComponentTakesItsOperationsByName) {
    Scene s(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Status", "components": [{"type": "RectTransform", "anchoredPosition": [0, 0]},
          {"type": "TweenAnimation", "property": "anchoredPosition", "to": [0, 100],
           "duration": 0.5, "ease": "linear", "autoPlay": false}]}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    // Held as a plain Component so that the operations below go by name through call(), the way
    // scene bindings reach them.
    Component& c = s.tween("/Canvas/Status");
    auto& rt = *s.w.findByPath("/Canvas/Status")->getComponent<RectTransform>();
    const auto& probe = *findComponentProbe("Tween");
    // Both names lead to the same type object, so this component is a Tween and the probe
    // registered under "Tween" serves it.
    EXPECT_EQ(findType("TweenAnimation"), &c.type());

    ASSERT_TRUE(c.call("restart"));  // the banner comes in
    s.frames(5, 0.1f);
    EXPECT_NEAR(rt.anchoredPosition.y, 100, 1e-3);
    EXPECT_EQ(*probe(c, "state"), "finished");
    ASSERT_TRUE(c.call("playBackwards"));  // and leaves
    s.frames(2, 0.1f);
    // 0.2 s back out of 0.5 s leaves position 1 - 0.4 = 0.6, so y = 60.
    EXPECT_NEAR(rt.anchoredPosition.y, 60, 1e-3);
    EXPECT_EQ(*probe(c, "state"), "playing");
    EXPECT_EQ(*probe(c, "backwards"), true);
    EXPECT_NEAR(probe(c, "position")->get<float>(), 0.6f, 1e-5);
    ASSERT_TRUE(c.call("playForward"));
    s.frames(2, 0.1f);
    EXPECT_NEAR(rt.anchoredPosition.y, 100, 1e-3);
    // Only the restart counts; the two changes of direction go on with the same run.
    EXPECT_EQ(*probe(c, "starts"), 1);
}

TEST(Tween, OnlyEnabledTweensMoveAndAnswer) {
    Scene s(R"({"objects": [{"name": "Panel", "active": false, "components": [
        {"type": "Tween", "id": "Panel", "property": "localScale", "from": 0, "to": 1,
         "duration": 0.5, "restartOnEnable": true}]}]})");
    ASSERT_TRUE(s.errors.empty()) << s.errors[0].toString();
    auto& panel = *s.w.findByPath("/Panel");
    {
        Warnings warnings;
        // A tween on an inactive object does not answer to its id: nothing is reached and one
        // warning is logged, as for an id nobody has.
        EXPECT_EQ(s.tweens().play("Panel"), 0);
        EXPECT_EQ(warnings.lines.size(), 1u);
    }
    panel.setActive(true);  // shown: starts
    auto& tween = s.tween("/Panel");
    EXPECT_EQ(tween.starts(), 1);
    // Checked before a frame runs: activation itself puts the start value in place, so the panel
    // does not show its full size first.
    EXPECT_EQ(panel.transform().localScale(), Vec3(0));
    s.frames(1, 0.1f);
    // Kept as a copy, since the scene names no ease and the test should not depend on the value
    // after one frame.
    const Vec3 shown = panel.transform().localScale();
    panel.setActive(false);
    s.frames(3, 0.1f);
    EXPECT_EQ(tween.starts(), 1);
    EXPECT_EQ(panel.transform().localScale(), shown);  // hidden: it stood still
    panel.setActive(true);
    EXPECT_EQ(tween.starts(), 2);  // shown again: from the start
    // Five frames of 0.1 s cover the whole 0.5 s, which is enough only because the second
    // activation began again without a delay.
    s.frames(5, 0.1f);
    EXPECT_EQ(panel.transform().localScale(), Vec3(1));
}

}  // namespace
