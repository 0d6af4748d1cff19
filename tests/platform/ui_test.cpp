/*
 * Tests the UI layer: layout of rects, routing of pointer events, the controls, event bindings
 * from scene data, image fill, rich text and the scenario steps that act as pointers. Pointer
 * tests build their elements in code through UiWorld, queue events and step the world, which is
 * when handlers hear them. PointerLog components write what they hear to one shared list, and a
 * test compares the text taken from it, order included. Control tests load JSON scenes instead and
 * read the effect of bindings from a Sink component. Helper types have to be registered before a
 * scene names them.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Shared by the PointerLogs of this file, so one list shows the order of events across elements.
// It outlives a test; building a UiWorld or calling take() empties it.
std::vector<std::string> g_events;

// %g drops trailing zeros, so (640.0, 360.0) prints as "(640,360)" and the expected texts can be
// written by hand.
std::string fmt(Vec2 v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%g,%g)", v.x, v.y);
    return buf;
}

// Records the pointer notifications it takes as "label:kind#id(x,y)", with "d(dx,dy)" on drags.
class PointerLog : public Component, public PointerHandler {
  public:
    std::string label = "?";
    // The kinds of events this component accepts. A kind left out passes on to a handler further
    // up, which is how tests make one element take drags and another clicks.
    uint32_t mask = kAllPointerEvents;

    uint32_t pointerEvents() const override { return mask; }
    void onPointerDown(const PointerEventData& e) override { rec("down", e); }
    void onPointerUp(const PointerEventData& e) override { rec("up", e); }
    void onPointerClick(const PointerEventData& e) override { rec("click", e); }
    void onBeginDrag(const PointerEventData& e) override { rec("begin", e); }
    void onDrag(const PointerEventData& e) override {
        rec("drag", e);
        // Extends the entry rec() has just added, so it must follow that call directly.
        g_events.back() += "d" + fmt(e.delta);
    }
    void onEndDrag(const PointerEventData& e) override { rec("end", e); }

  private:
    void rec(const char* kind, const PointerEventData& e) {
        EXPECT_EQ(e.pressEventCamera, nullptr);
        g_events.push_back(label + ":" + kind + "#" + std::to_string(e.pointerId) +
                           fmt(e.position));
    }
};

// Operations of each argument kind, for bindings.
class Sink : public Component {
  public:
    int pings = 0;
    // Starts outside what the tests send, so a binding that never ran cannot pass for one that
    // did.
    float lastFloat = -1;
    bool lastBool = false;
    Vec2 lastVec{-1};
    // A sum and not the last value, so a binding that ran twice shows as 10 instead of 5.
    int total = 0;
    void Ping() { ++pings; }
    void SetFloat(float v) { lastFloat = v; }
    void SetBool(bool v) { lastBool = v; }
    void SetVec(Vec2 v) { lastVec = v; }
    void Add(int n) { total += n; }
};

// A component that raises an event carrying a 2D vector, as an on-screen stick does.
class Stick : public Component {
  public:
    // Registered as a field below, which lets a scene attach bindings to it under "output" just as
    // it does to a built-in control's event.
    UIEvent<Vec2> output;
};

// Runs while globals are initialised, before the first test, so that scenes can name these types
// and bindings can find their operations.
const bool kRegistered = [] {
    registerType<PointerLog>(
        "PointerLog", [](TypeBuilder<PointerLog>& t) { t.field("label", &PointerLog::label); });
    registerType<Sink>("Sink", [](TypeBuilder<Sink>& t) {
        t.field("pings", &Sink::pings);
        t.field("lastFloat", &Sink::lastFloat);
        t.field("lastBool", &Sink::lastBool);
        t.field("lastVec", &Sink::lastVec);
        t.field("total", &Sink::total);
        // Scenes call operations by these names, and the load error test expects the same names
        // and their argument types in its messages, such as "Add takes int".
        t.op("Ping", &Sink::Ping);
        t.op("SetFloat", &Sink::SetFloat);
        t.op("SetBool", &Sink::SetBool);
        t.op("SetVec", &Sink::SetVec);
        t.op("Add", &Sink::Add);
    });
    registerType<Stick>("Stick", [](TypeBuilder<Stick>& t) { t.field("output", &Stick::output); });
    return true;
}();

std::vector<std::string> take() {
    // A moved-from vector is valid but its content is unspecified, so the clear() after it is what
    // makes the list surely empty for the next events.
    auto v = std::move(g_events);
    g_events.clear();
    return v;
}

void expectNear(Vec2 got, Vec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

// A world and helpers to lay out UI elements by their bottom-left corner in screen pixels
// (canvases at 1920x1080 have scale 1).
struct UiWorld {
    // Drops what an earlier test left in the shared list.
    UiWorld() { g_events.clear(); }

    // Numbered names keep the paths distinct: the first canvas is "/Canvas0", which the scenario
    // test uses as text.
    SceneObject& canvas(int sortOrder = 0) {
        auto& c = w.createObject("Canvas" + std::to_string(canvases++));
        c.addComponent<Canvas>().sortOrder = sortOrder;
        return c;
    }
    SceneObject& element(SceneObject& parent, const std::string& name, Vec2 corner, Vec2 size,
                         bool image = true) {
        auto& o = w.createObject(name, &parent);
        auto& rt = o.addComponent<RectTransform>();
        // With anchors and pivot all at the parent's bottom-left, anchoredPosition is the
        // element's own corner and sizeDelta its full size. Any other anchors would make both mean
        // something else.
        rt.anchorMin = rt.anchorMax = rt.pivot = Vec2(0);
        rt.anchoredPosition = corner;
        rt.sizeDelta = size;
        // The image is what a press can hit. Without one the element only groups its children and
        // lets presses through.
        if (image) o.addComponent<Image>();
        return o;
    }
    PointerLog& log(SceneObject& o, const std::string& label, uint32_t mask = kAllPointerEvents) {
        auto& l = o.addComponent<PointerLog>();
        l.label = label;
        l.mask = mask;
        return l;
    }
    void frame() { w.step(1.f / 60.f); }
    // This and the next two only queue an event; nothing is delivered until frame() runs.
    void down(Vec2 p, int id = 0) { ui.queuePointer(id, PointerPhase::Down, p); }
    void move(Vec2 p, int id = 0) { ui.queuePointer(id, PointerPhase::Move, p); }
    void up(Vec2 p, int id = 0) { ui.queuePointer(id, PointerPhase::Up, p); }
    // Press and release both fall into one frame, which is enough for a click.
    void tap(Vec2 p, int id = 0) {
        down(p, id);
        up(p, id);
        frame();
    }

    World w;
    // Initialised from w, so it must stay declared after it.
    UISystem& ui = *w.system<UISystem>();
    int canvases = 0;
};

using Events = std::vector<std::string>;

// === Layout =================================================================================

TEST(UiLayout, CanvasScaleFollowsTheScreenBetweenWidthAndHeight) {
    struct Case {
        Vec2 screen;
        float match;
        float scale;
    } cases[] = {
        {{1920, 1080}, 0.5f, 1},       {{1280, 720}, 0, 2.f / 3}, {{1280, 720}, 1, 2.f / 3},
        {{2560, 1080}, 0, 4.f / 3},    {{2560, 1080}, 1, 1},      {{2560, 1080}, 0.5f, 1.1547f},
        {{960, 1080}, 0.5f, 0.70711f}, {{3840, 540}, 0.5f, 1},
    };
    UiWorld u;
    auto& c = *u.canvas().getComponent<Canvas>();
    // The two ratios are blended as powers, not averaged: 3840x540 is twice the reference width
    // and half its height, and a match of 0.5 gives sqrt(2 * 0.5) = 1, where a plain mean would
    // give 1.25. Likewise 2560x1080 gives sqrt(4/3) = 1.1547.
    for (const auto& k : cases) {
        u.ui.setScreenSize(k.screen);
        c.matchWidthOrHeight = k.match;
        // Read without stepping a frame: the scale follows the screen size and the match value at
        // once.
        EXPECT_NEAR(c.scale(), k.scale, 1e-4) << fmt(k.screen) << " match " << k.match;
    }
    // With scaling off the factor counts alone; the last screen size set above no longer matters.
    c.scaleWithScreenSize = false;
    c.scaleFactor = 2;
    EXPECT_EQ(c.scale(), 2);
}

TEST(UiLayout, RectsNestThroughAnchorsPivotsAndScaleAtANonReferenceScreen) {
    UiWorld u;
    u.ui.setScreenSize({1280, 720});  // canvas scale 2/3
    auto& hud = u.w.createObject("HUD");
    auto& cv = u.w.createObject("Canvas", &hud);
    cv.addComponent<Canvas>();
    // Stretched over the canvas less 50 units on every side.
    auto& panel = u.w.createObject("Panel", &cv);
    auto& prt = panel.addComponent<RectTransform>();
    prt.anchorMin = Vec2(0);
    prt.anchorMax = Vec2(1);
    // With stretched anchors sizeDelta is added to the parent's size: 1920 - 100 by 1080 - 100
    // units, centred, which leaves 50 on each side.
    prt.sizeDelta = Vec2(-100);
    // Held in the panel's bottom-right corner, 10 units in, drawn at twice its size.
    auto& box = u.w.createObject("Box", &panel);
    auto& brt = box.addComponent<RectTransform>();
    brt.anchorMin = brt.anchorMax = Vec2(1, 0);
    brt.pivot = Vec2(1, 0);
    brt.anchoredPosition = Vec2(-10, 10);
    brt.sizeDelta = Vec2(200, 100);
    // Scales about the pivot, so the bottom-right corner stays in place and the box grows to the
    // left and upwards.
    box.transform().setLocalScale(Vec3(2));
    // No RectTransform: takes its parent's rect.
    auto& plain = u.w.createObject("Plain", &box);

    // Local rects are in canvas units around the pivot: 1820x980 about its middle runs from -910,
    // -490 to 910, 490. On the screen the 50 unit margin becomes 50 * 2/3 = 33.33 pixels.
    expectNear(prt.rect().min, {-910, -490}, "panel local min");
    expectNear(prt.rect().max, {910, 490}, "panel local max");
    expectNear(prt.screenRect().min, {33.3333f, 33.3333f}, "panel screen min");
    expectNear(prt.screenRect().max, {1246.6667f, 686.6667f}, "panel screen max");
    // The box's pivot is at (1870 - 10, 50 + 10) = (1860, 60) units, or (1240, 40) pixels. Its
    // 200x100 units, doubled and times 2/3, cover 266.67x133.33 pixels to the left of and above
    // that point.
    expectNear(brt.screenRect().min, {973.3333f, 40}, "box screen min");
    expectNear(brt.screenRect().max, {1240, 173.3333f}, "box screen max");
    expectNear(frameOf(plain).screen().min, brt.screenRect().min, "plain follows its parent");

    Vec2 local;
    // Undoes both scales: the point is (-40, 20) pixels from the pivot, which is (-60, 30) canvas
    // units, and half of that inside the doubled box.
    ASSERT_TRUE(screenPointToLocalPointInRectangle(brt, {1200, 60}, nullptr, local));
    expectNear(local, {-30, 15}, "box local point");
    ASSERT_TRUE(screenPointToLocalPointInRectangle(prt, {640, 360}, nullptr, local));
    expectNear(local, {0, 0}, "the panel's pivot is the screen centre");
    // A point outside the rectangle still converts and returns true; the result simply lies beyond
    // the rect.
    ASSERT_TRUE(screenPointToLocalPointInRectangle(prt, {0, 0}, nullptr, local));
    expectNear(local, {-960, -540}, "the screen corner in canvas units");
}

// === Pointer routing ========================================================================

TEST(UiPointer, APressGoesToTheTopmostTargetThatCanTakeIt) {
    // B lies over A where they overlap; each case changes B so that the press falls through.
    struct Case {
        const char* what;
        // Applied after the layout is complete and before the press. The lambdas capture nothing,
        // so they fit a plain function pointer.
        void (*change)(SceneObject& b);
        const char* expected;
    } cases[] = {
        {"B is on top", [](SceneObject&) {}, "B:down#0(150,150)"},
        {"B is no raycast target",
         [](SceneObject& b) { b.getComponent<Image>()->raycastTarget = false; },
         "A:down#0(150,150)"},
        {"B's image is switched off",
         [](SceneObject& b) { b.getComponent<Image>()->setEnabled(false); }, "A:down#0(150,150)"},
        {"B is inactive", [](SceneObject& b) { b.setActive(false); }, "A:down#0(150,150)"},
        {"a group over B blocks no raycasts",
         [](SceneObject& b) { b.parent()->addComponent<CanvasGroup>().blocksRaycasts = false; },
         "A:down#0(150,150)"},
        {"B's handler is disabled",
         [](SceneObject& b) { b.getComponent<PointerLog>()->setEnabled(false); }, ""},
    };
    for (const auto& k : cases) {
        // A new world for each case, as the changes are not undone.
        UiWorld u;
        auto& c = u.canvas();
        u.log(u.element(c, "A", {0, 0}, {200, 200}), "A");
        // Has no image, so it cannot take the press itself. It gives B a parent apart from A, to
        // which one case adds a CanvasGroup that must not affect A.
        auto& holder = u.element(c, "Holder", {0, 0}, {1920, 1080}, false);
        auto& b = u.element(holder, "B", {100, 100}, {200, 200});
        u.log(b, "B");
        k.change(b);
        u.down({150, 150});
        u.frame();
        // An empty expected text stands for a press nobody hears, and is turned into an empty list
        // instead of a list with one empty entry.
        EXPECT_EQ(take(), k.expected[0] ? Events{k.expected} : Events{}) << k.what;
    }
}

TEST(UiPointer, PressesBubbleToTheFirstHandlerOfEachKind) {
    UiWorld u;
    auto& c = u.canvas();
    auto& panel = u.element(c, "Panel", {0, 0}, {400, 400});
    u.log(panel, "Panel");
    auto& area = u.element(panel, "Area", {0, 0}, {200, 200});
    // Takes drags only: presses and clicks go on up to the panel.
    u.log(area, "Area", kDrag | kEndDrag);
    u.element(area, "Label", {0, 0}, {100, 100});  // an image without a handler

    u.down({50, 50});
    u.frame();
    u.move({60, 50});
    u.up({60, 50});
    u.frame();
    // The press hits Label, and each kind of event climbs from there on its own: down, up and
    // click to Panel, drags to Area. On release the order is up, click, then the end of the drag.
    EXPECT_EQ(take(), (Events{"Panel:down#0(50,50)", "Area:drag#0(60,50)d(10,0)",
                              "Panel:up#0(60,50)", "Panel:click#0(60,50)", "Area:end#0(60,50)"}));

    // Outside every image: nobody hears of it.
    u.tap({1000, 1000});
    EXPECT_EQ(take(), Events{});
}

TEST(UiPointer, HigherCanvasSortOrderIsOnTopWhateverTheCreationOrder) {
    UiWorld u;
    // Created first but sorted higher, so creation order and sort order disagree and the test can
    // tell which one decides.
    auto& front = u.canvas(5);
    auto& back = u.canvas(0);
    u.log(u.element(front, "Front", {0, 0}, {100, 100}), "Front");
    u.log(u.element(back, "Back", {0, 0}, {100, 100}), "Back");
    u.tap({10, 10});
    EXPECT_EQ(take(), (Events{"Front:down#0(10,10)", "Front:up#0(10,10)", "Front:click#0(10,10)"}));

    std::vector<std::string> drawn;
    u.ui.forEachGraphic(
        [&](Graphic& g, const Rect&, float) { drawn.push_back(g.object().name()); });
    // Graphics are visited in drawing order, from back to front, the reverse of the order in which
    // a press looks for its target.
    EXPECT_EQ(drawn, (std::vector<std::string>{"Back", "Front"}));

    // A changed sort order counts from the next press; the canvases need not be made again.
    front.getComponent<Canvas>()->sortOrder = -1;
    u.tap({10, 10});
    EXPECT_EQ(take().front(), "Back:down#0(10,10)");
}

TEST(UiPointer, DragsReportPositionAndDeltaSinceThePreviousEvent) {
    UiWorld u;
    auto& c = u.canvas();
    u.log(u.element(c, "Pad", {0, 0}, {500, 500}), "Pad");
    u.down({100, 100});
    u.move({110, 105});
    // Two moves in one frame are both delivered, each with its own delta, and not merged into one.
    u.move({130, 105});
    u.frame();
    u.move({900, 900});  // dragged out of the pad: drags still go to it
    u.up({900, 900});
    u.frame();
    // The first move gives both the beginning of the drag and a drag at the same place. Deltas
    // count from the previous event even across frames: (900 - 130, 900 - 105) = (770, 795). No
    // click follows, as the release is outside the pad.
    EXPECT_EQ(take(),
              (Events{"Pad:down#0(100,100)", "Pad:begin#0(110,105)", "Pad:drag#0(110,105)d(10,5)",
                      "Pad:drag#0(130,105)d(20,0)", "Pad:drag#0(900,900)d(770,795)",
                      "Pad:up#0(900,900)", "Pad:end#0(900,900)"}));
    // A move with no pointer down is nothing (there is no hover).
    u.move({120, 120});
    u.frame();
    EXPECT_EQ(take(), Events{});
}

TEST(UiPointer, TwoPointersDriveTwoControlsAtOnce) {
    UiWorld u;
    auto& c = u.canvas();
    u.log(u.element(c, "Left", {0, 0}, {900, 1080}), "L");
    u.log(u.element(c, "Right", {1000, 0}, {920, 1080}), "R");
    u.down({100, 100}, 1);
    u.down({1500, 100}, 2);
    u.frame();
    // The second pointer moves first, so the expected order shows that events arrive as queued and
    // are not sorted by pointer number.
    u.move({1490, 120}, 2);
    u.move({130, 100}, 1);
    u.frame();
    u.up({130, 100}, 1);
    u.move({1480, 140}, 2);
    u.frame();
    u.up({1480, 140}, 2);
    u.frame();
    // Each delta is taken from the same pointer's last position: the first pointer moves by 130 -
    // 100 = 30 whatever the second did in between. Both clicks arrive although the pointers were
    // dragged, since each release is over the element pressed.
    EXPECT_EQ(take(), (Events{"L:down#1(100,100)", "R:down#2(1500,100)", "R:begin#2(1490,120)",
                              "R:drag#2(1490,120)d(-10,20)", "L:begin#1(130,100)",
                              "L:drag#1(130,100)d(30,0)", "L:up#1(130,100)", "L:click#1(130,100)",
                              "L:end#1(130,100)", "R:drag#2(1480,140)d(-10,20)", "R:up#2(1480,140)",
                              "R:click#2(1480,140)", "R:end#2(1480,140)"}));
    EXPECT_FALSE(u.ui.isPointerDown(1));
    EXPECT_FALSE(u.ui.isPointerDown(2));
}

TEST(UiPointer, AClickNeedsTheReleaseOverThePressedElement) {
    struct Case {
        const char* what;
        // Queued between press and release, so that the release ends a real drag and not a jump.
        std::vector<Vec2> moves;
        Vec2 release;
        bool clickA;
    } cases[] = {
        {"released where pressed", {}, {50, 50}, true},
        {"released elsewhere on A", {{90, 20}}, {90, 20}, true},
        {"released over B", {{250, 50}}, {250, 50}, false},
        {"released over nothing", {{800, 800}}, {800, 800}, false},
        {"dragged out and back", {{250, 50}, {60, 60}}, {60, 60}, true},
    };
    for (const auto& k : cases) {
        UiWorld u;
        auto& c = u.canvas();
        // Listens for clicks only, so the list holds nothing but the answer to the question asked.
        u.log(u.element(c, "A", {0, 0}, {100, 100}), "A", kPointerClick);
        u.log(u.element(c, "B", {200, 0}, {100, 100}), "B", kPointerClick);
        u.down({50, 50});
        for (Vec2 m : k.moves) u.move(m);
        u.up(k.release);
        u.frame();
        // B is never expected to be clicked: a release over it does not make a click of a press
        // that began on A.
        Events want;
        if (k.clickA) want.push_back("A:click#0" + fmt(k.release));
        EXPECT_EQ(take(), want) << k.what;
    }
}

TEST(UiPointer, QueuedEventsWaitForTheirFramesInputPhase) {
    UiWorld u;
    auto& c = u.canvas();
    u.log(u.element(c, "A", {0, 0}, {100, 100}), "A", kPointerDown | kPointerUp);
    u.ui.queuePointer(0, PointerPhase::Down, {10, 10});
    // The last argument holds the event back by that many frames, so press and release land in
    // successive frames though both are queued now.
    u.ui.queuePointer(0, PointerPhase::Up, {10, 10}, 1);
    // Queuing calls no handler; the events wait for the step.
    EXPECT_EQ(take(), Events{});
    u.frame();
    EXPECT_EQ(take(), Events{"A:down#0(10,10)"});
    EXPECT_TRUE(u.ui.isPointerDown(0));
    u.frame();
    EXPECT_EQ(take(), Events{"A:up#0(10,10)"});
}

TEST(UiPointer, AHandlerDestroyedMidPressHearsNoMore) {
    UiWorld u;
    auto& c = u.canvas();
    auto& a = u.element(c, "A", {0, 0}, {100, 100});
    u.log(a, "A");
    u.down({10, 10});
    u.frame();
    // Destroyed between two frames while its press is still held, so the system must not go on
    // using the handler it remembered from the press.
    u.w.destroy(a);
    u.move({20, 20});
    u.up({20, 20});
    u.frame();
    // No drag, release or click follows the press.
    EXPECT_EQ(take(), Events{"A:down#0(10,10)"});
}

// === Controls and bindings from scene data ==================================================

// A scene with a Sink at /Sink and the given components on /HUD/Canvas/Play, a 200x80 element
// whose corner is at (100, 100).
std::string playScene(const std::string& components, const std::string& children = "[]") {
    // The given components come after the RectTransform and the Image, so the first of them has
    // index 2. Children default to none; those given lie over the element.
    return R"({"objects": [
      {"name": "Sink", "components": [{"type": "Sink"}]},
      {"name": "HUD", "children": [
        {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
          {"name": "Play", "components": [
            {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
             "anchoredPosition": [100, 100], "sizeDelta": [200, 80]},
            {"type": "Image"}, )" +
           components + R"(], "children": )" + children + R"(}]}]}]})";
}
// Where playScene() puts the first given component: HUD is object 1, Canvas its child 0, Play the
// child 0 of that. Change it together with that scene.
constexpr const char* kPlay = "/objects/1/children/0/children/0/components/2";

// Writes the scene under the name "ui", which the error test looks for as "ui.json". An empty
// result means that the scene loaded.
std::vector<LoadError> load(World& w, const test::TempAssets& assets, const std::string& json) {
    assets.scene("ui", json);
    return w.loadSceneNow("ui");
}

// Runs a scenario step the way a script would, by its kind, and fails the test with the step's own
// error text.
bool runStep(World& w, const char* kind, const json& step) {
    std::string error;
    const auto* fn = findScenarioStep(kind);
    EXPECT_NE(fn, nullptr);
    // The check for null keeps an unknown kind from being called; the test then fails on the lines
    // around it instead of crashing.
    bool ok = fn && (*fn)(w, step, error);
    EXPECT_TRUE(ok) << step.dump() << ": " << error;
    return ok;
}

TEST(UiControls, AButtonClickRunsItsBindingsThenItsListeners) {
    test::TempAssets assets;
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(load(w, assets,
                     playScene(R"({"type": "Button", "onClick": [
        {"target": "/Sink:Sink", "call": "Ping"},
        {"target": "/Sink", "call": "Add", "arg": 5}]})",
                               R"([{"name": "Label", "components": [
        {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        {"type": "Text", "text": "<color=#ff0000>Play</color>", "raycastTarget": true}]}])"))
                    .empty());
    // Pointers to the objects of the loaded scene, which exist only if the load above had no
    // errors.
    auto& sink = *w.findComponent<Sink>();
    auto& button = *w.findByPath("/HUD/Canvas/Play")->getComponent<Button>();
    // The listener notes how many pings there were when it ran, so 1 proves that the Ping binding
    // came before it and 0 would show the opposite order.
    std::vector<int> order;
    button.onClick.addListener([&] { order.push_back(sink.pings); });

    // Pressed on the next frame, released (and clicked) on the one after.
    runStep(w, "click", {{"click", "/HUD/Canvas/Play"}});
    w.step(0.1f);
    EXPECT_EQ(sink.pings, 0);
    w.step(0.1f);
    EXPECT_EQ(sink.pings, 1);
    EXPECT_EQ(sink.total, 5);
    EXPECT_EQ(order, std::vector<int>{1});  // the listener ran after the bindings

    // The label over the button takes the press and bubbles it to the button.
    runStep(w, "pointer", {{"pointer", "down"}, {"pos", {110, 110}}});
    // Unlike the click step, these two are queued for the same frame, so a single step below
    // completes the click.
    runStep(w, "pointer", {{"pointer", "up"}, {"pos", {110, 110}}});
    w.step(0.1f);
    // Label is stretched over the whole button and its text is a raycast target, so the point
    // (110, 110) hits the label first.
    EXPECT_EQ(sink.pings, 2);

    struct Case {
        const char* what;
        void (*lock)(SceneObject& play);
        // Undoes the lock, so the cases can share one world. The group added by one case stays on
        // the canvas but accepts input again.
        void (*unlock)(SceneObject& play);
    } locks[] = {
        {"not interactable", [](SceneObject& p) { p.getComponent<Button>()->interactable = false; },
         [](SceneObject& p) { p.getComponent<Button>()->interactable = true; }},
        {"under a group that refuses input",
         [](SceneObject& p) { p.parent()->addComponent<CanvasGroup>().interactable = false; },
         [](SceneObject& p) { p.parent()->getComponent<CanvasGroup>()->interactable = true; }},
        {"button disabled", [](SceneObject& p) { p.getComponent<Button>()->setEnabled(false); },
         [](SceneObject& p) { p.getComponent<Button>()->setEnabled(true); }},
    };
    for (const auto& k : locks) {
        SceneObject& play = button.object();
        k.lock(play);
        // The count goes on from case to case, so each is judged by the difference.
        int before = sink.pings;
        runStep(w, "click", {{"click", "/HUD/Canvas/Play"}});
        // Two steps, because the click step releases one frame after it presses. With one step the
        // check would pass before a click could have happened.
        w.step(0.1f);
        w.step(0.1f);
        EXPECT_EQ(sink.pings, before) << k.what;
        k.unlock(play);
        // Presses the button from code, which proves that it works again and that the silence
        // above came from the lock.
        button.press();
        EXPECT_EQ(sink.pings, before + 1) << k.what << ", unlocked";
    }
}

TEST(UiControls, BadBindingsAndValuesStopTheLoadWithTheirPlace) {
    struct Case {
        const char* component;
        const char* pointer;  // after the component's own pointer
        const char* message;
    } cases[] = {
        {R"({"type": "Button", "onClick": [{"target": "/Sink:Sink", "call": "Nope"}]})",
         "/onClick/0/call", "no operation \"Nope\""},
        {R"({"type": "Button", "onClick": [{"target": "/Nowhere", "call": "Ping"}]})",
         "/onClick/0/target", "Nowhere"},
        {R"({"type": "Button", "onClick": [{"target": "/Sink:Sink", "call": "Add"}]})",
         "/onClick/0/call", "Add takes int and this event carries no value"},
        {R"({"type": "Slider", "onValueChanged": [{"target": "/Sink:Sink", "call": "SetBool"}]})",
         "/onValueChanged/0/call", "SetBool takes bool but this event carries float"},
        {R"({"type": "Toggle", "onValueChanged": [{"target": "/Sink:Sink", "call": "SetVec"}]})",
         "/onValueChanged/0/call", "SetVec takes vec2 but this event carries bool"},
        {R"({"type": "Toggle", "graphic": "/Sink"})", "/graphic", ""},
        {R"({"type": "Slider", "direction": "sideways"})", "/direction",
         "expected one of: leftToRight, rightToLeft, bottomToTop, topToBottom"},
        {R"({"type": "Image", "fillMethod": "diagonal"})", "/fillMethod",
         "expected one of: horizontal, vertical, radial360"},
    };
    for (const auto& k : cases) {
        // Fresh for each case, so a failed load cannot influence the next.
        test::TempAssets assets;
        World w(WorldConfig{assets.dir(), 1});
        auto errors = load(w, assets, playScene(k.component));
        // Stops the test unless there is exactly one error, which also guards the errors[0] below.
        ASSERT_EQ(errors.size(), 1u) << k.component;
        // The pointer goes down to the entry and field at fault, as in "/onClick/0/call", so the
        // author of a scene can find the place.
        EXPECT_EQ(errors[0].pointer, std::string(kPlay) + k.pointer) << k.component;
        EXPECT_NE(errors[0].message.find(k.message), std::string::npos)
            << k.component << ": " << errors[0].message;
        EXPECT_NE(errors[0].file.find("ui.json"), std::string::npos);
        EXPECT_EQ(w.sceneName(), "") << "a scene with errors does not load";
    }
}

TEST(UiControls, BindingsWithoutArgGetTheEventsValue) {
    test::TempAssets assets;
    World w(WorldConfig{assets.dir(), 1});
    auto errors = load(w, assets, R"({"objects": [
      {"name": "Sink", "components": [{"type": "Sink"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Volume", "components": [{"type": "Slider", "onValueChanged": [
            {"target": "/Sink:Sink", "call": "SetFloat"}, {"target": "/Sink", "call": "Ping"}]}]},
        {"name": "Fixed", "components": [{"type": "Slider", "onValueChanged": [
            {"target": "/Sink:Sink", "call": "SetFloat", "arg": 0.25}]}]},
        {"name": "Sound", "components": [{"type": "Toggle", "onValueChanged": [
            {"target": "/Sink:Sink", "call": "SetBool"}]}]},
        {"name": "Stick", "components": [{"type": "Stick", "output": [
            {"target": "/Sink:Sink", "call": "SetVec"}]}]}]}]})");
    ASSERT_TRUE(errors.empty()) << errors[0].toString();
    // One Sink serves all four controls and keeps only the last value, so each check has to come
    // right after the change that caused it.
    auto& sink = *w.findComponent<Sink>();
    w.findByPath("/Canvas/Volume")->getComponent<Slider>()->setValue(0.7f);
    EXPECT_FLOAT_EQ(sink.lastFloat, 0.7f);
    EXPECT_EQ(sink.pings, 1);  // an operation without argument ignores the value
    w.findByPath("/Canvas/Fixed")->getComponent<Slider>()->setValue(0.9f);
    // The fixed "arg" wins over the value the event carries, 0.9.
    EXPECT_FLOAT_EQ(sink.lastFloat, 0.25f);
    w.findByPath("/Canvas/Sound")->getComponent<Toggle>()->setIsOn(true);
    EXPECT_TRUE(sink.lastBool);
    // Raises the event directly, as the type has no control logic of its own, and the binding
    // receives the whole vector.
    w.findByPath("/Canvas/Stick")->getComponent<Stick>()->output.invoke(Vec2(0.5f, -1));
    EXPECT_EQ(sink.lastVec, Vec2(0.5f, -1));
}

TEST(UiControls, SliderValuesAreClampedAndRoundedAndChangesAreHeard) {
    // For whole numbers the value is rounded as well as clamped: 42.4 becomes 42 and 42.6 becomes
    // 43. A NaN is not a value at all, so the slider keeps the 0.25 it had.
    struct Case {
        float min, max;
        bool whole;
        float in, out;
    } cases[] = {
        {0, 1, false, 0.5f, 0.5f},   {0, 1, false, -3, 0},       {0, 1, false, 7, 1},
        {0, 100, true, 42.4f, 42},   {0, 100, true, 42.6f, 43},  {0, 100, true, -15, 0},
        {0.5f, 9.5f, true, 9.4f, 9}, {-1, 1, false, NAN, 0.25f},
    };
    UiWorld u;
    auto& s = u.w.createObject("S").addComponent<Slider>();
    int heard = 0;
    float last = 0;
    s.onValueChanged.addListener([&](float v) {
        ++heard;
        last = v;
    });
    for (const auto& k : cases) {
        s.minValue = k.min;
        s.maxValue = k.max;
        s.wholeNumbers = k.whole;
        // Gives each case the same starting point without calling the listener.
        s.setValueWithoutNotify(0.25f);
        // Read back instead of taken as 0.25, since the range and the rounding of the case may
        // have altered it. The expected number of calls depends on it.
        const float before = s.value();
        heard = 0;
        s.setValue(k.in);
        EXPECT_FLOAT_EQ(s.value(), k.out) << k.in << " in " << k.min << ".." << k.max;
        EXPECT_EQ(heard, s.value() != before ? 1 : 0) << k.in;
        if (heard) {
            // The listener gets the value after clamping and rounding, not the input.
            EXPECT_FLOAT_EQ(last, k.out);
        }
        s.setValue(k.in);  // the same value again: nothing new to hear
        // heard is not reset after the first call, so at most 1 covers both calls together.
        EXPECT_LE(heard, 1);
    }
}

TEST(UiControls, ASliderFollowsThePointerAlongItsTrack) {
    UiWorld u;
    auto& c = u.canvas();
    auto& so = u.element(c, "Slider", {100, 100}, {400, 40});
    auto& s = so.addComponent<Slider>();
    auto& track = u.w.createObject("Track", &so);
    auto& trt = track.addComponent<RectTransform>();
    // Stretched over the slider, so the track runs from x = 100 to x = 500 and a value is (x -
    // 100) / 400.
    trt.anchorMin = Vec2(0);
    trt.anchorMax = Vec2(1);
    trt.sizeDelta = Vec2(0);
    auto& handle = u.w.createObject("Handle", &track);
    auto& hrt = handle.addComponent<RectTransform>();
    hrt.sizeDelta = Vec2(20, 40);
    handle.addComponent<Image>();
    // Linked by code, as no scene data does it. The slider positions this rect through its
    // anchors, which the checks on anchorMin read.
    s.handleRect = Ref<RectTransform>(&hrt);

    u.down({200, 120});  // a quarter along
    u.frame();
    EXPECT_FLOAT_EQ(s.value(), 0.25f);
    EXPECT_FLOAT_EQ(hrt.anchorMin.x, 0.25f);
    u.move({400, 300});  // off the slider: the value still follows along the track
    u.frame();
    // (400 - 100) / 400 = 0.75. Only the distance along the track counts, so the y of 300 has no
    // effect.
    EXPECT_FLOAT_EQ(s.value(), 0.75f);
    u.move({900, 120});
    u.up({900, 120});
    u.frame();
    // The pointer is past the end of the track, so the value stops at 1.
    EXPECT_FLOAT_EQ(s.value(), 1);

    // Grabbing the handle off its centre does not make the value jump.
    s.setValue(0.5f);  // the handle's centre is at x = 300
    // The handle covers x = 290 to 310, so this grabs it 5 pixels right of its centre. That offset
    // is kept for the drag: at 405 the centre is at 400, which is 0.75.
    u.down({305, 120});
    u.frame();
    EXPECT_FLOAT_EQ(s.value(), 0.5f);
    u.move({405, 120});
    u.up({405, 120});
    u.frame();
    EXPECT_FLOAT_EQ(s.value(), 0.75f);

    s.minValue = 0;
    s.maxValue = 10;
    s.wholeNumbers = true;
    s.direction = Slider::Direction::RightToLeft;
    u.tap({220, 120});  // 30% from the left: 70% from the right
    EXPECT_FLOAT_EQ(s.value(), 7);
    // The value grows to the left but the anchor still counts from the left: 1 - 7 / 10 = 0.3.
    EXPECT_FLOAT_EQ(hrt.anchorMin.x, 0.3f);

    s.interactable = false;
    // This tap would give 97.5% of 10, rounded to 10, if the slider took it.
    u.tap({110, 120});
    EXPECT_FLOAT_EQ(s.value(), 7);
}

TEST(UiControls, ATogglesCheckFollowsItAndItsListenersHearEachChange) {
    UiWorld u;
    auto& c = u.canvas();
    auto& to = u.element(c, "Toggle", {0, 0}, {100, 100});
    // Lies inside the toggle and has an image of its own, so a tap in the middle hits the check
    // and not the toggle.
    auto& check = u.element(to, "Check", {10, 10}, {80, 80});
    auto& t = to.addComponent<Toggle>();
    t.graphic = Ref<Graphic>(check.getComponent<Image>());
    t.onCreate();  // a toggle made in code picks its graphic up after its creation hook
    // The toggle starts off, so picking up its graphic hides it at once.
    EXPECT_FALSE(check.getComponent<Image>()->enabled());
    std::vector<bool> heard;
    t.onValueChanged.addListener([&](bool on) { heard.push_back(on); });

    t.setIsOn(true);  // switched by code: heard as a tap is
    // Already on: no change, so nothing for the listeners.
    t.setIsOn(true);
    EXPECT_TRUE(check.getComponent<Image>()->enabled());
    u.tap({50, 50});  // on the check, which bubbles to the toggle
    EXPECT_FALSE(t.isOn());
    EXPECT_FALSE(check.getComponent<Image>()->enabled());
    t.setIsOnWithoutNotify(true);
    EXPECT_TRUE(check.getComponent<Image>()->enabled());
    // Two entries from four changes asked for: the repeated switch changed nothing, and the last
    // one was told not to notify, though it still updates the check.
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    t.interactable = false;
    u.tap({50, 50});
    EXPECT_TRUE(t.isOn());
}

TEST(UiControls, TogglesOfAGroupExcludeEachOther) {
    UiWorld u;
    auto& c = u.canvas();
    auto& group = c.addComponent<ToggleGroup>();
    std::vector<Toggle*> ts;
    std::vector<std::string> heard;
    for (int i = 0; i < 3; ++i) {
        // Toggles stand 200 apart and are 100 wide, so x = 250 is inside the second one only.
        auto& o = u.element(c, "T" + std::to_string(i), {i * 200.f, 0}, {100, 100});
        auto& t = o.addComponent<Toggle>();
        t.group = Ref<ToggleGroup>(&group);
        t.onEnable();  // made in code: join the group set after the enable hook
        // The index is captured by value, because the loop variable is gone when the listener
        // runs; the list is shared by reference.
        t.onValueChanged.addListener(
            [&heard, i](bool on) { heard.push_back(std::to_string(i) + (on ? "+" : "-")); });
        ts.push_back(&t);
    }
    ts[0]->setIsOn(true);
    u.tap({250, 50});  // T1
    // The toggle that was on goes off, and says so, before the new one reports that it is on, so a
    // listener does not hear of two being on.
    EXPECT_EQ(heard, (std::vector<std::string>{"0+", "0-", "1+"}));
    EXPECT_FALSE(ts[0]->isOn());
    EXPECT_TRUE(ts[1]->isOn());
    EXPECT_TRUE(group.anyTogglesOn());

    u.tap({250, 50});  // the one that is on stays on
    EXPECT_TRUE(ts[1]->isOn());
    // Lifts the rule that one toggle has to stay on; the same tap as before now switches it off.
    group.allowSwitchOff = true;
    u.tap({250, 50});
    EXPECT_FALSE(ts[1]->isOn());
    EXPECT_FALSE(group.anyTogglesOn());

    // A disabled toggle leaves its group: switching another on does not touch it.
    ts[2]->setIsOn(true);
    ts[2]->setEnabled(false);
    ts[0]->setIsOn(true);
    // Two toggles are now on, which the group would not allow if the disabled one still belonged
    // to it.
    EXPECT_TRUE(ts[2]->isOn());
}

TEST(UiGraphics, FillAmountStaysBetweenZeroAndOne) {
    struct Case {
        float in, out;
    } cases[] = {{0.3f, 0.3f}, {-0.5f, 0}, {1.7f, 1}, {NAN, 0.6f}, {INFINITY, 1}};
    UiWorld u;
    auto& img = u.w.createObject("Bar").addComponent<Image>();
    for (const auto& k : cases) {
        // A known amount before each case: NaN is ignored and must leave exactly this 0.6, while
        // infinity is clamped to 1.
        img.setFillAmount(0.6f);
        img.setFillAmount(k.in);
        EXPECT_FLOAT_EQ(img.fillAmount(), k.out) << k.in;
    }

    test::TempAssets assets;
    World w(WorldConfig{assets.dir(), 1});
    assets.scene("bar", R"({"objects": [{"name": "Bar", "components": [
        {"type": "Image", "imageType": "filled", "fillMethod": "radial360", "fillAmount": 2.5}]}]})");
    ASSERT_TRUE(w.loadSceneNow("bar").empty());
    // This world holds a single Image, so looking it up by type finds the one from the scene.
    const auto& bar = *w.findComponent<Image>();
    EXPECT_FLOAT_EQ(bar.fillAmount(), 1);  // scene data is clamped as code is
    EXPECT_EQ(bar.type, Image::Type::Filled);
    EXPECT_EQ(bar.fillMethod, Image::FillMethod::Radial360);
}

TEST(UiGraphics, RichTextSplitsIntoRunsAndKeepsWhatIsNotMarkup) {
    struct Case {
        const char* text;
        const char* runs;  // text|#rrggbb|b|i|size per run, ';' between runs
    } cases[] = {
        {"plain", "plain|ffffff|||30"},
        {"a <color=#ff0000>red</color> b", "a |ffffff|||30;red|ff0000|||30; b|ffffff|||30"},
        {"<color=yellow><b>x</b>y</color>", "x|ffff00|b||30;y|ffff00|||30"},
        {"<size=50><i>big</i></size>", "big|ffffff||i|50"},
        {"1 < 2 and <unknown>", "1 < 2 and <unknown>|ffffff|||30"},
        {"<color=nope>x</color>", "<color=nope>x</color>|ffffff|||30"},
        {"<b>open", "open|ffffff|b||30"},
        {"<b>x</i>", "x</i>|ffffff|b||30"},
    };
    std::vector<TextRun> runs;
    for (const auto& k : cases) {
        // White and size 30 are the base style, which is why a run without tags ends in
        // "ffffff|||30". The list is reused from case to case, so the parser has to replace what
        // the last text left in it.
        parseRichText(k.text, Color(1), 30, runs);
        std::string got;
        for (const auto& r : runs) {
            // Room for six hex digits and the closing zero.
            char hex[8];
            // Channels go from 0..1 to 0..255 and are rounded, not cut off, so a tiny float error
            // does not turn ff into fe.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", int(std::lround(r.color.r * 255)),
                          int(std::lround(r.color.g * 255)), int(std::lround(r.color.b * 255)));
            got += (got.empty() ? "" : ";") + std::string(r.text) + "|" + hex + "|" +
                   (r.bold ? "b" : "") + "|" + (r.italic ? "i" : "") + "|" + std::to_string(r.size);
        }
        // A tag counts only if it is known and makes sense where it stands. "</i>" without an open
        // "<i>" stays as text, a bad colour leaves both of its tags as text, and an unclosed "<b>"
        // lasts to the end.
        EXPECT_EQ(got, k.runs) << k.text;
    }
    EXPECT_EQ(plainText("<color=#00ff00>Mission</color> 3/15"), "Mission 3/15");
}

// === Scenario steps =========================================================================

TEST(UiScenario, PointerStepsSpeakInPixelsOfTheReferenceScreen) {
    UiWorld u;
    std::string error;
    // Scenario positions are given for a 1920x1080 screen and converted to the real one: (960,
    // 540) * 2/3 = (640, 360).
    ASSERT_TRUE((*findScenarioSetting("screen"))(u.w, json::array({1280, 720}), error));
    EXPECT_EQ(u.ui.screenSize(), Vec2(1280, 720));
    auto& c = u.canvas();
    u.log(u.element(c, "Pad", {0, 0}, {1920, 1080}), "Pad");  // the whole canvas

    runStep(u.w, "pointer", {{"pointer", "down"}, {"pos", {960, 540}}, {"id", 3}});
    runStep(u.w, "pointer",
            {{"pointer", "drag"}, {"on", "/Canvas0/Pad"}, {"offset", {30, -60}}, {"id", 3}});
    // "on" means the centre of the element, and an offset is scaled like a position: (30, -60) *
    // 2/3 = (20, -40), which put the drag before this at (660, 320).
    runStep(u.w, "pointer", {{"pointer", "up"}, {"on", "/Canvas0/Pad"}, {"id", 3}});
    // The three steps have only queued their events, so this one frame delivers them all, in
    // order.
    u.frame();
    EXPECT_EQ(take(),
              (Events{"Pad:down#3(640,360)", "Pad:begin#3(660,320)", "Pad:drag#3(660,320)d(20,-40)",
                      "Pad:up#3(640,360)", "Pad:click#3(640,360)", "Pad:end#3(640,360)"}));

    struct Bad {
        const char* kind;
        json step;
        const char* error;
    } bad[] = {
        {"click", {{"click", "/Nowhere"}}, "no object at \"/Nowhere\""},
        {"click", {{"click", "/Canvas0/Pad"}, {"id", "x"}}, "pointer number"},
        {"pointer", {{"pointer", "hover"}, {"pos", {0, 0}}}, "\"down\", \"drag\" or \"up\""},
        {"pointer", {{"pointer", "down"}}, "needs \"pos\""},
        {"pointer", {{"pointer", "down"}, {"pos", {1}}}, "[x, y]"},
    };
    // Exists but has no Canvas above it, so the last check gets past the path lookup and fails for
    // the reason it is after.
    auto& plain = u.w.createObject("Plain");
    (void)plain;
    for (const auto& k : bad) {
        std::string e;
        // A step that cannot run returns false and puts the reason in e, so a script stops with a
        // message instead of going on.
        EXPECT_FALSE((*findScenarioStep(k.kind))(u.w, k.step, e)) << k.step.dump();
        EXPECT_NE(e.find(k.error), std::string::npos) << k.step.dump() << ": " << e;
    }
    std::string e;
    EXPECT_FALSE((*findScenarioStep("click"))(u.w, {{"click", "/Plain"}}, e));
    EXPECT_NE(e.find("not under a Canvas"), std::string::npos) << e;
}

}  // namespace
