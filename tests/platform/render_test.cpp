/*
 * Checks what renderers report about themselves: their world bounds, whether a camera saw them,
 * and the materials, lighting and fog that scene files give them. Each test gets a fresh world
 * over a temporary asset folder. The bounds tests ask a renderer directly, with no frame run. The
 * visibility tests change the scene, step the world so that the cameras look again, then read
 * isVisible() and the hook counts, so a step must come between a change and its check. The data
 * tests write JSON into the folder first, then load or validate it and compare values or error
 * pointers.
 */
#include "platform/render.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// An eighth of a second is exact in binary floating point.
constexpr float kDt = 0.125f;

void expectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Counts the became-invisible hooks of its object.
class InvisibleCounter : public Component {
  public:
    // Nothing sets it back to zero, so the expected values in the tests are running totals, not
    // hooks since the last check.
    int count = 0;
    void onBecameInvisible() override { ++count; }
};
// Runs during static initialisation, so the type is registered before a test adds the component;
// the constant exists just to trigger the call.
const bool kCounter = registerType<InvisibleCounter>(
    "InvisibleCounter",
    [](TypeBuilder<InvisibleCounter>& t) { t.field("count", &InvisibleCounter::count); });

class RenderTest : public ::testing::Test {
  protected:
    // The body runs after both members are built, so the world already exists when this table is
    // written. The material tests work because the table is read later than the world's
    // construction.
    RenderTest() {
        assets.write("materials.json", R"({"materials": {
            "fur1": {"color": "#808080", "texture": "fur"},
            "fur2": {"color": [0.1, 0.1, 0.1], "smoothness": 0.5}}})");
    }
    // A camera at the origin looking along +Z.
    Camera& camera(const char* name = "Cam") {
        auto& o = w.createObject(name);
        o.setTag("MainCamera");
        return o.addComponent<Camera>();
    }
    // An object with a unit box at `pos`, watched for the hook.
    InvisibleCounter& boxAt(Vec3 pos, const char* name = "Box") {
        auto& o = w.createObject(name);
        o.transform().setPosition(pos);
        o.addComponent<MeshRenderer>();
        return o.addComponent<InvisibleCounter>();
    }
    // Must stay declared before the world: the world's initialiser calls assets.dir(), and members
    // are destroyed in reverse order, so the folder outlives the world that uses it.
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1}};
};

}  // namespace

TEST_F(RenderTest, WorldBoundsFollowTheTransform) {
    auto& parent = w.createObject("P");
    parent.transform().setPosition({10, 0, 0});
    parent.transform().setLocalScale({2, 2, 2});
    // Expected corners are the parent's position plus its scale times the child's box. In the
    // second case the half sizes (0.5, 0.25, 1) turn into (1, 0.25, 0.5) and double to (2, 0.5,
    // 1), so x runs from 8 to 12. The capsule's local x of 1 becomes 10 + 2 = 12, plus or minus 1.
    // At 45 degrees the half width is 0.5 × 1.41421 = 0.70711, doubled to 1.41421.
    const struct {
        const char* mesh;
        Vec3 pos, euler, scale;
        Vec3 min, max;
    } cases[] = {
        {"box", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {9, -1, -1}, {11, 1, 1}},
        // Scale (1, 0.5, 2), then a quarter turn: x and z trade places.
        {"box", {0, 0, 0}, {0, 90, 0}, {1, 0.5f, 2}, {8, -0.5f, -1}, {12, 0.5f, 1}},
        {"capsule", {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {11, -2, -1}, {13, 2, 1}},
        // An eighth of a turn widens the box by the diagonal.
        {"box",
         {0, 0, 0},
         {0, 45, 0},
         {1, 1, 1},
         {8.585786f, -1, -1.414214f},
         {11.414214f, 1, 1.414214f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mesh) + " " + std::to_string(c.euler.y));
        auto& o = w.createObject("O", &parent);
        o.transform().setLocalPosition(c.pos);
        o.transform().setLocalEulerAngles(c.euler);
        o.transform().setLocalScale(c.scale);
        auto& r = o.addComponent<MeshRenderer>();
        r.mesh = MeshRef(std::string(c.mesh));
        Vec3 mn, mx;
        ASSERT_TRUE(r.worldBounds(mn, mx));
        expectNear(mn, c.min);
        expectNear(mx, c.max);
        w.destroy(o);
    }
}

// A renderer keeps its world box between frames; every change above it or of its mesh must
// show, as a renderer made afresh sees it.
TEST_F(RenderTest, AKeptBoxFollowsEveryChangeAboveIt) {
    auto& top = w.createObject("Top");
    auto& mid = w.createObject("Mid", &top);
    auto& other = w.createObject("Other");
    // Stands away from the origin so that hanging the middle object under it, local values kept,
    // really moves the box.
    other.transform().setPosition({0, 5, 0});
    auto& o = w.createObject("O", &mid);
    o.transform().setLocalPosition({1, 0, 0});
    auto& kept = o.addComponent<MeshRenderer>();
    Vec3 mn, mx;
    // This first call gives the renderer a box to keep; without it the first case could not catch
    // a stale one.
    ASSERT_TRUE(kept.worldBounds(mn, mx));
    // The changes pile up: each starts from the state the one before left, so the order matters.
    // The last case moves the new parent and works only after the reparenting.
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"top moved",
         [&] {
             top.transform().setPosition({3, 0, 0});
         }},
        {"mid turned",
         [&] {
             mid.transform().setLocalEulerAngles({0, 30, 0});
         }},
        {"mid turned again",
         [&] {
             mid.transform().rotate({10, 0, 0});
         }},
        {"top placed and turned",
         [&] {
             top.transform().setPositionAndRotation({0, 1, 2}, quatFromEuler({0, 0, 45}));
         }},
        {"own scale",
         [&] {
             o.transform().setLocalScale({1, 3, 1});
         }},
        {"mid under another parent, local values kept", [&] { mid.setParent(&other, false); }},
        {"another mesh", [&] { kept.mesh = MeshRef(std::string("capsule")); }},
        {"a parent's parent moved",
         [&] {
             other.transform().translate({0, 0, 7});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied before the change, because the next worldBounds call overwrites the corner.
        const Vec3 before = mn;
        c.change();
        ASSERT_TRUE(kept.worldBounds(mn, mx));
        // Added to the same object, so both renderers stand under the same transforms; the mesh
        // has to be copied too, since one case changes it.
        auto& fresh = o.addComponent<MeshRenderer>();
        fresh.mesh = kept.mesh;
        Vec3 fmn, fmx;
        ASSERT_TRUE(fresh.worldBounds(fmn, fmx));
        // Compared exactly, not within a tolerance: a kept box and a fresh one must come out of
        // the same arithmetic.
        EXPECT_EQ(mn, fmn);
        EXPECT_EQ(mx, fmx);
        // Guards the test itself: a change that left the lower corner in place would let a stale
        // box pass.
        EXPECT_NE(mn, before);
        w.destroy(fresh);
    }
}

TEST_F(RenderTest, ALineIsBoundedByItsPointsAndWidth) {
    auto& o = w.createObject("L");
    o.transform().setPosition({0, 5, 0});
    auto& line = o.addComponent<LineRenderer>();
    Vec3 mn, mx;
    EXPECT_FALSE(line.worldBounds(mn, mx));  // no points, nothing to draw
    line.positions = {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}};
    line.startWidth = 1;
    line.endWidth = 3;
    // The larger width counts at every point: half of 3 is 1.5, so x runs from 0 - 1.5 to 10 + 1.5
    // and y up to 2 + 1.5. The object's own height of 5 plays no part while the points are in
    // world space.
    ASSERT_TRUE(line.worldBounds(mn, mx));
    expectNear(mn, {-1.5f, -1.5f, -1.5f});
    expectNear(mx, {11.5f, 3.5f, 1.5f});
    line.useWorldSpace = false;  // the points move with the object
    ASSERT_TRUE(line.worldBounds(mn, mx));
    // The object's height now counts: 5 + 0 - 1.5 = 3.5.
    expectNear(mn, {-1.5f, 3.5f, -1.5f});
    expectNear(line.worldPoint(2), {10, 7, 0});
}

TEST_F(RenderTest, LeavingEveryCameraCallsBecameInvisibleOnce) {
    camera();
    InvisibleCounter& box = boxAt({0, 0, 10});
    auto* r = box.object().getComponent<MeshRenderer>();
    w.step(kDt);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(box.count, 0);

    box.transform().setPosition({0, 0, -10});  // behind the camera
    w.step(kDt);
    EXPECT_FALSE(r->isVisible());
    EXPECT_EQ(box.count, 1);
    // The hook marks the change from seen to unseen, so further frames out of view add nothing.
    for (int i = 0; i < 5; ++i) w.step(kDt);
    EXPECT_EQ(box.count, 1);

    // The box has to be seen for a frame before it can leave again; going from behind straight to
    // the side would be unseen to unseen.
    box.transform().setPosition({0, 0, 10});
    w.step(kDt);
    box.transform().setPosition({500, 0, 10});  // far out to the side
    w.step(kDt);
    EXPECT_EQ(box.count, 2);

    // Never seen: leaving is no news.
    InvisibleCounter& hidden = boxAt({0, 0, -50}, "Hidden");
    for (int i = 0; i < 3; ++i) w.step(kDt);
    EXPECT_EQ(hidden.count, 0);
}

TEST_F(RenderTest, AnObjectStaysVisibleWhileAnyRendererOrCameraSeesIt) {
    camera();
    InvisibleCounter& box = boxAt({0, 0, 10});
    auto& line = box.object().addComponent<LineRenderer>();
    line.positions = {{0, 0, 20}, {1, 0, 20}};
    w.step(kDt);
    box.transform().setPosition({0, 0, -10});  // the box goes, the line (world points) stays
    w.step(kDt);
    EXPECT_EQ(box.count, 0);
    // Now the last renderer in view goes as well, and the object as a whole gets one hook, not one
    // per renderer.
    line.positions = {{0, 0, -20}, {1, 0, -20}};
    w.step(kDt);
    EXPECT_EQ(box.count, 1);

    // A second camera looking back sees it: still visible.
    auto& back = w.createObject("Back").addComponent<Camera>();
    // Half a turn makes it look along -Z from the origin, so between them the two cameras cover
    // both places the box is put.
    back.transform().setEulerAngles({0, 180, 0});
    box.transform().setPosition({0, 0, 10});
    w.step(kDt);
    // The first camera loses the box in the same frame that the second finds it, so the count
    // stays at 1.
    box.transform().setPosition({0, 0, -10});
    w.step(kDt);
    EXPECT_EQ(box.count, 1);
    // Switching that camera off leaves nobody to see it.
    back.setEnabled(false);
    w.step(kDt);
    EXPECT_EQ(box.count, 2);
}

TEST_F(RenderTest, SwitchingASeenRendererOffCountsAsLeaving) {
    camera();
    InvisibleCounter& box = boxAt({0, 0, 10});
    auto* r = box.object().getComponent<MeshRenderer>();
    w.step(kDt);
    // The box stays in front of the camera; the switch alone makes it unseen.
    r->setEnabled(false);
    w.step(kDt);
    EXPECT_EQ(box.count, 1);
    EXPECT_FALSE(r->isVisible());

    // A hidden object gets no hooks.
    r->setEnabled(true);
    w.step(kDt);
    box.object().setActive(false);
    w.step(kDt);
    box.object().setActive(true);
    EXPECT_EQ(box.count, 1);
    // Nor does a disabled component.
    w.step(kDt);
    // This disables the counter, not the renderer: the object does leave the view, but its
    // listener is off.
    box.setEnabled(false);
    box.transform().setPosition({0, 0, -10});
    w.step(kDt);
    EXPECT_EQ(box.count, 1);
}

// The pass follows only the renderers of objects that take the hook; the others are tested
// when asked. Both must tell the same, frame after frame; and a hook's component that comes
// later counts from what the frame before saw.
TEST_F(RenderTest, WatchedOrNotARendererTellsWhatThePassSaw) {
    Camera& cam = camera();
    InvisibleCounter& watched = boxAt({0, 0, 10}, "Watched");
    auto& plain = w.createObject("Plain");
    plain.transform().setPosition({0, 0, 10});
    plain.addComponent<MeshRenderer>();
    auto* rw = watched.object().getComponent<MeshRenderer>();
    auto* rp = plain.getComponent<MeshRenderer>();
    const struct {
        const char* what;
        std::function<void()> change;
        bool seen;
    } cases[] = {
        {"in front", [] {}, true},
        {"behind",
         [&] {
             watched.transform().setPosition({0, 0, -10});
             plain.transform().setPosition({0, 0, -10});
         },
         false},
        {"the camera turned round",
         [&] {
             cam.transform().setEulerAngles({0, 180, 0});
         },
         true},
        {"switched off",
         [&] {
             rw->setEnabled(false);
             rp->setEnabled(false);
         },
         false},
        {"on again",
         [&] {
             rw->setEnabled(true);
             rp->setEnabled(true);
         },
         true},
    };
    // Cases build on each other. The watched object's hooks come from going behind (1) and from
    // being switched off (2); the cases between bring it back into view.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        w.step(kDt);
        EXPECT_EQ(rw->isVisible(), c.seen);
        EXPECT_EQ(rp->isVisible(), c.seen);
    }
    // Switched on after the last pass: not seen until the next.
    rp->setEnabled(false);
    // Off and on with no frame between is enough to lose the earlier sighting.
    rp->setEnabled(true);
    EXPECT_FALSE(rp->isVisible());
    w.step(kDt);
    EXPECT_TRUE(rp->isVisible());
    EXPECT_EQ(watched.count, 2);  // gone behind, then switched off while seen

    // A hook's component added to the seen plain object: its leaving is news.
    auto& late = plain.addComponent<InvisibleCounter>();
    plain.transform().setPosition({0, 0, 10});  // behind the turned camera
    w.step(kDt);
    EXPECT_FALSE(rp->isVisible());
    EXPECT_EQ(late.count, 1);
}

TEST_F(RenderTest, ACameraSeesOnlyTheLayersOfItsMask) {
    Camera& cam = camera();
    // Clears bit 3 and leaves the others set, so layer 3 is hidden and layer 0 is seen; the box
    // itself stays in front throughout.
    cam.cullingMask = ~(1 << 3);
    InvisibleCounter& box = boxAt({0, 0, 10});
    auto* r = box.object().getComponent<MeshRenderer>();
    box.object().setLayer(3);
    w.step(kDt);
    EXPECT_FALSE(r->isVisible());
    box.object().setLayer(0);
    w.step(kDt);
    EXPECT_TRUE(r->isVisible());
}

TEST_F(RenderTest, SkinsSwapTheBodyMaterialByName) {
    assets.scene("wolf", R"({"objects": [{"name": "Body", "components": [
        {"type": "SkinnedMeshRenderer", "mesh": "wolf_body", "material": "fur1",
         "sharedMaterials": ["fur2", "default"]}]}]})");
    ASSERT_TRUE(w.loadSceneNow("wolf").empty());
    auto* body = w.findByPath("/Body")->getComponent<SkinnedMeshRenderer>();
    EXPECT_EQ(body->material.name, "fur1");
    EXPECT_TRUE(body->setMaterial(AssetRef{"fur2"}));
    EXPECT_EQ(body->material.name, "fur2");
    EXPECT_EQ(body->type().field("material")->get(body), json("fur2"));
    // No such material is in the table or the shared list, so the call fails and the current one
    // must stay.
    EXPECT_FALSE(body->setMaterial(AssetRef{"fur9"}));
    EXPECT_EQ(body->material.name, "fur2");
    EXPECT_EQ(body->sharedMaterials.size(), 2u);

    const Material* m = w.system<RenderSystem>()->findMaterial("fur2");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->smoothness, 0.5f);
    EXPECT_EQ(m->color, Color(0.1f, 0.1f, 0.1f, 1));
    EXPECT_NE(w.system<RenderSystem>()->findMaterial("default"), nullptr);  // always there
}

TEST_F(RenderTest, BadRenderDataFailsTheLoadWithThePlace) {
    assets.scene("bad", R"({
        "settings": {"render": {"skyColor": "blue", "sunDirection": [0, 0, 0], "fogg": 1}},
        "objects": [{"name": "A", "components": [
            {"type": "MeshRenderer", "mesh": "teapot", "material": "fur1"},
            {"type": "SkinnedMeshRenderer", "material": "gold", "sharedMaterials": ["fur1", "x"]},
            {"type": "LineRenderer", "positions": [[0, 0, 0], [1, 2]]}]}]})");
    auto errors = w.loadSceneNow("bad");
    std::vector<std::string> pointers;
    for (auto& e : errors) pointers.push_back(e.pointer);
    // All seven faults come back from one load, and their order counts: sorted by pointer, so
    // objects precede settings although the file has them the other way round.
    EXPECT_EQ(pointers, (std::vector<std::string>{
                            "/objects/0/components/0/mesh",
                            "/objects/0/components/1/material",
                            "/objects/0/components/1/sharedMaterials/1",
                            "/objects/0/components/2/positions/1",
                            "/settings/render/fogg",
                            "/settings/render/skyColor",
                            "/settings/render/sunDirection",
                        }));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].message.find("wolf_body"), std::string::npos);  // lists the meshes
}

TEST_F(RenderTest, SceneLightingAndFogReachTheFrontEnd) {
    assets.scene("lit", R"({
        "settings": {"render": {"skyColor": "#102030", "sunIntensity": 0.5}},
        "objects": [{"name": "Fog", "active": false, "components": [
            {"type": "Fog", "color": "#aaaaaa", "endDistance": 40}]}]})");
    ASSERT_TRUE(w.loadSceneNow("lit").empty());
    auto* rs = w.system<RenderSystem>();
    EXPECT_FLOAT_EQ(rs->lighting().sunIntensity, 0.5f);
    // The middle pair of hex digits, 20, is 32 of 255.
    EXPECT_NEAR(rs->lighting().skyColor.g, 32 / 255.f, 1e-5f);
    EXPECT_EQ(rs->fog(), nullptr);
    w.findByPath("/Fog")->setActive(true);  // the weather option shows the fog
    // No step in between: switching the object on is enough for the fog to be found.
    ASSERT_NE(rs->fog(), nullptr);
    EXPECT_FLOAT_EQ(rs->fog()->endDistance, 40.f);
}

TEST_F(RenderTest, ABrokenMaterialTableIsReportedWithItsPlace) {
    // Replaces the table the fixture wrote. The empty "default" entry is valid and must add no
    // error.
    auto p = assets.write("materials.json", R"({"materials": {
        "a": {"color": "#zzzzzz"}, "b": {"metallic": 2}, "c": {"shiny": true}, "default": {}}})");
    auto errors = validateFile(p, assets.dir());
    std::vector<std::string> pointers;
    for (auto& e : errors) pointers.push_back(e.pointer);
    EXPECT_EQ(pointers, (std::vector<std::string>{"/materials/a/color", "/materials/b/metallic",
                                                  "/materials/c/shiny"}));
}
