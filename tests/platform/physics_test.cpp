#include "platform/physics.h"

#include "platform/navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

constexpr float kDt = 1.f / 60;

std::vector<std::string> g_log;

// Writes every physics notification it receives as "Self:kind:Other".
class ContactLog : public Component {
  public:
    void onTriggerEnter(Collider& other) override { add("enter", other); }
    void onTriggerExit(Collider& other) override { add("exit", other); }
    void onCollision(const Collision& c) override { add("collision", *c.collider); }
    void onMoverHit(const MoverHit& h) override {
        add("hit", *h.collider);
        lastHit = h;
    }
    MoverHit lastHit;

  private:
    void add(const char* kind, Collider& other) {
        g_log.push_back(object().name() + ":" + kind + ":" + other.object().name());
    }
};

// Shoves bodies it runs into, as the wolf's push component does.
class Pusher : public Component {
  public:
    float strength = 1.1f;
    int pushes = 0;
    void onMoverHit(const MoverHit& h) override {
        Rigidbody* rb = h.rigidbody();
        if (!rb || rb->isKinematic || h.moveDirection.y < -0.3f) return;
        rb->addForce(Vec3(h.moveDirection.x, 0, h.moveDirection.z) * strength, ForceMode::Impulse);
        ++pushes;
    }
};

// Keeps the direction of every mover hit, by the name of the object met.
class HitDirections : public Component {
  public:
    std::vector<std::pair<std::string, Vec3>> hits;
    void onMoverHit(const MoverHit& h) override {
        hits.emplace_back(h.collider->object().name(), h.moveDirection);
    }
};

// Destroys what enters it, as a kill box would.
class DestroyOnEnter : public Component {
  public:
    void onTriggerEnter(Collider& other) override { world().destroy(other.object()); }
};

// Switches a collider off from inside a trigger hook.
class SwitchOffOnEnter : public Component {
  public:
    Collider* target = nullptr;
    void onTriggerEnter(Collider&) override {
        if (target) target->setEnabled(false);
    }
};

const bool kRegistered = [] {
    registerType<ContactLog>("ContactLog");
    registerType<Pusher>("Pusher");
    registerType<HitDirections>("HitDirections");
    registerType<SwitchOffOnEnter>("SwitchOffOnEnter");
    registerType<DestroyOnEnter>("DestroyOnEnter");
    return true;
}();

std::vector<std::string> take() {
    auto v = std::move(g_log);
    g_log.clear();
    return v;
}

void run(World& w, int frames, float dt = kDt) {
    for (int i = 0; i < frames; ++i) w.step(dt);
}

SceneObject& boxAt(World& w, const std::string& name, Vec3 pos, Vec3 size, bool trigger = false) {
    SceneObject& o = w.createObject(name);
    o.transform().setPosition(pos);
    auto& b = o.addComponent<BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    return o;
}

SceneObject& ground(World& w) {
    return boxAt(w, "Ground", {0, -0.5f, 0}, {60, 1, 60});
}

// The wolf's set-up: a capsule standing on its pivot.
CharacterController& mover(World& w, Vec3 pos, const std::string& name = "Wolf") {
    SceneObject& o = w.createObject(name);
    o.transform().setPosition(pos);
    auto& cc = o.addComponent<CharacterController>();
    cc.radius = 0.5f;
    cc.height = 2;
    cc.center = {0, 1, 0};
    return cc;
}

// Lets a mover come to rest on what is under it.
void settle(CharacterController& cc) {
    for (int i = 0; i < 10; ++i) cc.Move({0, -0.1f, 0});
}

// A ramp rising toward +z from the ground line z = z0, at `degrees`.
SceneObject& ramp(World& w, float z0, float degrees, float length = 12) {
    float a = glm::radians(degrees);
    Vec3 up(0, std::cos(a), -std::sin(a)), along(0, std::sin(a), std::cos(a));
    Vec3 c = Vec3(0, 0, z0) - up * 0.1f + along * (length * 0.5f);
    SceneObject& o = boxAt(w, "Ramp", c, {6, 0.2f, length});
    o.transform().setLocalEulerAngles({-degrees, 0, 0});
    return o;
}

float rampHeight(float z, float z0, float degrees) {
    return std::max(0.f, (z - z0) * std::tan(glm::radians(degrees)));
}

// Where a mover's pivot (the bottom of its capsule) rests over a ramp: the round end touches
// the slope above the point under the pivot.
float restHeight(float z, float z0, float degrees, float radius = 0.5f) {
    if (z < z0) return 0;
    return rampHeight(z, z0, degrees) + radius * (1 / std::cos(glm::radians(degrees)) - 1);
}

}  // namespace

// --- The mover ---------------------------------------------------------------------------------

TEST(PhysicsMover, SlidesAlongAWallItRunsIntoAtAnAngle) {
    World w;
    ground(w);
    boxAt(w, "Wall", {0, 1.5f, 3.5f}, {20, 3, 1});  // its face at z = 3
    auto& cc = mover(w, {0, 0, 0});
    cc.object().addComponent<ContactLog>();
    settle(cc);
    take();
    Vec3 dir = glm::normalize(Vec3(1, 0, 1));
    for (int i = 0; i < 80; ++i) cc.Move(dir * 0.1f + Vec3(0, -0.05f, 0));
    Vec3 p = cc.transform().position();
    // Held off the wall by its radius, and carried along it.
    EXPECT_NEAR(p.z, 3 - 0.5f, 0.02f);
    EXPECT_GT(p.x, 4.f);
    EXPECT_NEAR(p.y, 0, 0.02f);
    auto log = take();
    EXPECT_NE(std::find(log.begin(), log.end(), "Wolf:hit:Wall"), log.end());
    EXPECT_TRUE(cc.collisionFlags & kCollidedSides);
    EXPECT_TRUE(cc.isGrounded);
}

TEST(PhysicsMover, ComesToRestInCornersWithoutSinkingIntoTheWalls) {
    // Two walls meeting at the origin, opening toward -z, `spread` degrees apart.
    for (float spread : {90.f, 60.f, 120.f}) {
        SCOPED_TRACE("corner of " + std::to_string(spread));
        World w;
        ground(w);
        for (int k = 0; k < 2; ++k) {
            float yaw = (k ? 1 : -1) * (90 - spread * 0.5f);  // turns the wall about the corner
            SceneObject& wall = boxAt(w, "Wall", {0, 1.5f, 0}, {0.4f, 3, 12});
            Quat q = quatFromEuler({0, yaw, 0});
            wall.transform().setRotation(q);
            // Centre the wall so that one end is at the corner.
            Vec3 along = q * Vec3(0, 0, -1);
            Vec3 side = q * Vec3(k ? -1 : 1, 0, 0);
            wall.transform().setPosition(Vec3(0, 1.5f, 0) + along * 6.f + side * 0.2f);
        }
        auto& cc = mover(w, {0, 0, -6});
        settle(cc);
        Vec3 before(0);
        for (int i = 0; i < 120; ++i) {
            if (i == 110) before = cc.transform().position();
            cc.Move({0.02f, -0.05f, 0.1f});
        }
        Vec3 p = cc.transform().position();
        EXPECT_LT(glm::length(p - before), 0.01f) << "still creeping";
        // Pressed into the corner, held off both walls by about its radius: the nearest wall
        // in any direction (rays from the capsule's axis; the mover's own capsule is not hit
        // from inside) is at least its radius away, and within 2 m ahead.
        EXPECT_GT(p.z, -3.f);
        RaycastHit hit;
        auto& ps = physics(w);
        float nearest = 100;
        for (float a = 0; a < 360; a += 5) {
            Vec3 d(std::sin(glm::radians(a)), 0, std::cos(glm::radians(a)));
            if (ps.raycast(p + Vec3(0, 1, 0), d, 5, hit)) nearest = std::min(nearest, hit.distance);
        }
        EXPECT_GT(nearest, 0.49f);
        EXPECT_LT(nearest, 0.6f);
    }
}

TEST(PhysicsMover, ClimbsStepsUpToItsStepOffsetOnly) {
    struct Case {
        float step;
        bool climbs;
    };
    for (Case c : {Case{0.1f, true}, Case{0.25f, true}, Case{0.45f, false}}) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        World w;
        ground(w);
        boxAt(w, "Step", {0, c.step * 0.5f, 3}, {6, c.step, 2});  // from z = 2 to 4
        auto& cc = mover(w, {0, 0, 0});
        cc.stepOffset = 0.3f;
        settle(cc);
        for (int i = 0; i < 30; ++i) cc.Move({0, -0.05f, 0.1f});
        Vec3 p = cc.transform().position();
        if (c.climbs) {
            EXPECT_NEAR(p.y, c.step, 0.02f);
            EXPECT_GT(p.z, 2.5f);
        } else {
            EXPECT_NEAR(p.y, 0, 0.02f);
            EXPECT_NEAR(p.z, 2 - 0.5f, 0.02f);
        }
        EXPECT_TRUE(cc.isGrounded);
    }
}

TEST(PhysicsMover, WalksUpWalkableSlopesAndStopsAtSteeperOnes) {
    struct Case {
        float degrees;
        bool climbs;
    };
    for (Case c : {Case{20, true}, Case{40, true}, Case{60, false}}) {
        SCOPED_TRACE("slope " + std::to_string(c.degrees));
        World w;
        ground(w);
        ramp(w, 2, c.degrees);
        auto& cc = mover(w, {0, 0, 0});
        cc.slopeLimit = 45;
        settle(cc);
        for (int i = 0; i < 60; ++i) cc.Move({0, -0.05f, 0.1f});
        Vec3 p = cc.transform().position();
        if (c.climbs) {
            EXPECT_GT(p.z, 4.f);
            EXPECT_NEAR(p.y, restHeight(p.z, 2, c.degrees), 0.02f);
            EXPECT_TRUE(cc.isGrounded);
        } else {
            EXPECT_LT(p.z, 2.f);
            EXPECT_NEAR(p.y, 0, 0.05f);
        }
    }
}

TEST(PhysicsMover, StaysGroundedWalkingDownASlope) {
    World w;
    ground(w);
    ramp(w, 0, 25);
    const float z0 = 7;
    auto& cc = mover(w, {0, restHeight(z0, 0, 25) + 0.05f, z0});
    settle(cc);
    ASSERT_TRUE(cc.isGrounded);
    // As the wolf walks: 5.3 m/s along the ground, pressed down by -2 m/s plus gravity.
    float vy = -2;
    for (int i = 0; i < 60; ++i) {
        Vec3 p0 = cc.transform().position();
        cc.Move(Vec3(0, 0, -5.3f) * kDt + Vec3(0, vy + -15 * kDt, 0) * kDt);
        Vec3 p = cc.transform().position();
        EXPECT_TRUE(cc.isGrounded) << "frame " << i;
        EXPECT_NEAR(p.y, restHeight(p.z, 0, 25), 0.01f) << "frame " << i;
        EXPECT_LE(p.y, p0.y + 1e-4f) << "hopped up at frame " << i;
        if (p.z < 0.5f) break;
    }
}

TEST(PhysicsMover, VelocityIsTheDisplacementOverTheFrameAndTeleportsJustWork) {
    World w;
    ground(w);
    auto& cc = mover(w, {0, 0, 0});
    settle(cc);
    w.step(0.05f);  // the mover's frame time is the world's
    cc.Move({0.1f, -0.01f, 0});
    EXPECT_NEAR(cc.velocity.x, 2.f, 1e-3f);
    EXPECT_NEAR(cc.velocity.y, 0.f, 1e-3f);  // the ground held it
    // Put somewhere else by code: the next move starts there.
    cc.transform().setPosition({10, 0, 10});
    cc.Move({0, -0.01f, 0.1f});
    EXPECT_NEAR(cc.transform().position().x, 10, 1e-4f);
    EXPECT_NEAR(cc.transform().position().z, 10.1f, 1e-4f);
    // Moves below minMoveDistance do nothing.
    cc.Move({0.0005f, 0, 0});
    EXPECT_EQ(cc.velocity, Vec3(0));
}

TEST(PhysicsMover, FallsFreelyAndLandsOnTheGround) {
    World w;
    ground(w);
    auto& cc = mover(w, {0, 3, 0});
    float vy = 0;
    bool landed = false;
    for (int i = 0; i < 120 && !landed; ++i) {
        vy += -15 * kDt;
        cc.Move({0, vy * kDt, 0});
        landed = cc.isGrounded;
    }
    ASSERT_TRUE(landed);
    EXPECT_NEAR(cc.transform().position().y, 0, 0.01f);
    EXPECT_TRUE(cc.collisionFlags & kCollidedBelow);
}

TEST(PhysicsMover, AJumpStopsUnderACeiling) {
    World w;
    ground(w);
    boxAt(w, "Roof", {0, 3.5f, 0}, {4, 1, 4});  // its underside at 3
    auto& cc = mover(w, {0, 0, 0});
    settle(cc);
    int flags = cc.Move({0, 2.5f, 0});
    EXPECT_TRUE(flags & kCollidedAbove);
    EXPECT_FALSE(cc.isGrounded);
    EXPECT_NEAR(cc.transform().position().y, 1, 0.01f);  // the capsule's top against the roof
}

TEST(PhysicsMover, ReportsHitsAndPushesBodiesItWalksInto) {
    World w;
    ground(w);
    SceneObject& crate = boxAt(w, "Crate", {0, 0.5f, 2}, {1, 1, 1});
    crate.addComponent<Rigidbody>();
    crate.addComponent<ContactLog>();
    auto& cc = mover(w, {0, 0, 0});
    cc.object().addComponent<ContactLog>();
    auto& push = cc.object().addComponent<Pusher>();
    run(w, 30);  // the crate settles
    settle(cc);
    take();
    float z0 = crate.transform().position().z;
    for (int i = 0; i < 30; ++i) {
        cc.Move({0, -0.01f, 0.05f});
        w.step(kDt);
    }
    EXPECT_GT(push.pushes, 0);
    EXPECT_GT(crate.transform().position().z, z0 + 0.05f);
    auto log = take();
    auto& h = cc.object().getComponent<ContactLog>()->lastHit;
    EXPECT_NEAR(glm::length(h.moveDirection), 1, 1e-5f);
    EXPECT_NEAR(h.moveLength, glm::length(Vec3(0, -0.01f, 0.05f)), 1e-5f);
    EXPECT_NE(std::find(log.begin(), log.end(), "Wolf:hit:Crate"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Wolf:hit:Ground"), log.end());
    // The body heard of the mover once per contact start, not every frame it was pushed.
    long starts = std::count(log.begin(), log.end(), "Crate:collision:Wolf");
    EXPECT_GE(starts, 1);
    EXPECT_LT(starts, push.pushes);
}

// Walking while pressed to the ground, more down than forward as the wolf's controller moves
// it: the crate is met going forward and the ground going down, so a push rule that skips what
// is met on the way down still shoves the crate.
TEST(PhysicsMover, HitsCarryTheDirectionOfThePartOfTheMoveThatMetThem) {
    World w;
    ground(w);
    boxAt(w, "Crate", {0, 0.5f, 1.2f}, {1, 1, 1}).addComponent<Rigidbody>();
    auto& cc = mover(w, {0, 0, 0});
    auto& rec = cc.object().addComponent<HitDirections>();
    run(w, 30);
    settle(cc);
    for (int i = 0; i < 20; ++i) {
        cc.Move({0, -0.04f, 0.03f});
        w.step(kDt);
    }
    int crateHits = 0, groundHits = 0;
    for (const auto& [name, dir] : rec.hits) {
        if (name == "Crate") {
            ++crateHits;
            EXPECT_NEAR(glm::length(dir - Vec3(0, 0, 1)), 0, 1e-4f);
        } else if (name == "Ground") {
            ++groundHits;
            EXPECT_NEAR(glm::length(dir - Vec3(0, -1, 0)), 0, 1e-4f);
        }
    }
    EXPECT_GT(crateHits, 0);
    EXPECT_GT(groundHits, 0);
}

TEST(PhysicsMover, IgnoresItsOwnCollidersTriggersAndIgnoredLayers) {
    World w;
    auto& ps = physics(w);
    ground(w);
    auto& cc = mover(w, {0, 0, 0});
    // A solid child collider of the mover (its body) does not block it.
    SceneObject& body = w.createObject("Body", &cc.object());
    body.transform().setLocalPosition({0, 1, 0.8f});
    body.addComponent<BoxCollider>().size = {1, 1, 1};
    boxAt(w, "Zone", {0, 1, 3}, {4, 2, 1}, true);
    SceneObject& ghost = boxAt(w, "Ghost", {0, 1, 5}, {4, 2, 1});
    ghost.setLayer(3);
    cc.object().setLayer(2);
    ps.setLayersCollide(2, 3, false);
    settle(cc);
    for (int i = 0; i < 80; ++i) cc.Move({0, -0.02f, 0.1f});
    EXPECT_GT(cc.transform().position().z, 7.5f);
}

// --- Triggers ----------------------------------------------------------------------------------

namespace {

enum class Visitor {
    KinematicBody,
    DynamicBodyNoGravity,
    Mover,
    TriggerOnBody,
    MoverChildTrigger,
    StaticCollider,
    StaticTrigger
};

// Makes a visitor whose object (named "Visitor") carries the collider that meets the zone.
SceneObject& makeVisitor(World& w, Visitor v, Vec3 pos) {
    SceneObject& root = w.createObject(v == Visitor::MoverChildTrigger ? "Carrier" : "Visitor");
    root.transform().setPosition(pos);
    switch (v) {
        case Visitor::KinematicBody:
            root.addComponent<SphereCollider>();
            root.addComponent<Rigidbody>().isKinematic = true;
            return root;
        case Visitor::DynamicBodyNoGravity: {
            root.addComponent<SphereCollider>();
            root.addComponent<Rigidbody>().useGravity = false;
            return root;
        }
        case Visitor::Mover: {
            auto& cc = root.addComponent<CharacterController>();
            cc.radius = 0.4f;
            cc.height = 1;
            return root;
        }
        case Visitor::TriggerOnBody:
            root.addComponent<SphereCollider>().isTrigger = true;
            root.addComponent<Rigidbody>().isKinematic = true;
            return root;
        case Visitor::MoverChildTrigger: {
            auto& cc = root.addComponent<CharacterController>();
            cc.radius = 0.2f;
            cc.height = 0.4f;
            // Its capsule stays well away; only the child meets the zone.
            SceneObject& child = w.createObject("Visitor", &root);
            child.transform().setLocalPosition({3, 0, 0});
            child.addComponent<SphereCollider>().isTrigger = true;
            return root;
        }
        case Visitor::StaticCollider:
            root.addComponent<SphereCollider>();
            return root;
        case Visitor::StaticTrigger:
            root.addComponent<SphereCollider>().isTrigger = true;
            return root;
    }
    return root;
}

}  // namespace

TEST(PhysicsTriggers, EnterAndExitForEveryKindOfPairThatHasABodyOrAMover) {
    struct Case {
        const char* name;
        Visitor visitor;
        bool zoneIsTrigger;
        bool notifies;
    };
    const Case cases[] = {
        {"kinematic body in a trigger", Visitor::KinematicBody, true, true},
        {"dynamic body in a trigger", Visitor::DynamicBodyNoGravity, true, true},
        {"mover in a trigger", Visitor::Mover, true, true},
        {"trigger of a body in a trigger", Visitor::TriggerOnBody, true, true},
        {"trigger of a body around a solid", Visitor::TriggerOnBody, false, true},
        {"trigger below a mover in a trigger", Visitor::MoverChildTrigger, true, true},
        {"static collider in a trigger", Visitor::StaticCollider, true, false},
        {"static trigger in a trigger", Visitor::StaticTrigger, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {2, 2, 2}, c.zoneIsTrigger);
        zone.addComponent<ContactLog>();
        SceneObject& root = makeVisitor(w, c.visitor, {0, 0, -5});
        SceneObject& visitor = root.name() == "Visitor" ? root : *root.find("Visitor");
        Vec3 offset = visitor.transform().position() - root.transform().position();
        visitor.addComponent<ContactLog>();
        run(w, 3);
        EXPECT_TRUE(take().empty());
        root.transform().setPosition(Vec3(0, 0, 0.5f) - offset);
        run(w, 3);
        auto entered = take();
        root.transform().setPosition(Vec3(0, 0, 5) - offset);
        run(w, 3);
        auto left = take();
        if (c.notifies) {
            // The zone was made first, so it is told first.
            EXPECT_EQ(entered,
                      (std::vector<std::string>{"Zone:enter:Visitor", "Visitor:enter:Zone"}));
            EXPECT_EQ(left, (std::vector<std::string>{"Zone:exit:Visitor", "Visitor:exit:Zone"}));
        } else {
            EXPECT_TRUE(entered.empty());
            EXPECT_TRUE(left.empty());
        }
    }
}

TEST(PhysicsTriggers, TouchingMeansRealContactNotOverlappingBoxes) {
    // A sphere in the corner of a box's bounds, outside the box itself.
    World w;
    SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {2, 2, 2}, true);
    zone.transform().setLocalEulerAngles({0, 45, 0});
    zone.addComponent<ContactLog>();
    SceneObject& v = makeVisitor(w, Visitor::KinematicBody, {1.25f, 0, 1.25f});
    v.getComponent<SphereCollider>()->radius = 0.2f;
    run(w, 3);
    EXPECT_TRUE(take().empty());
    v.transform().setPosition({0.6f, 0, 0.6f});
    run(w, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"Zone:enter:Visitor"}));
}

TEST(PhysicsTriggers, SwitchingOffOrDeactivatingEndsContactWithoutAnExit) {
    for (bool deactivate : {false, true}) {
        SCOPED_TRACE(deactivate ? "object deactivated" : "collider switched off");
        World w;
        SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {2, 2, 2}, true);
        zone.addComponent<ContactLog>();
        SceneObject& v = makeVisitor(w, Visitor::KinematicBody, {0, 0, 0});
        v.addComponent<ContactLog>();
        run(w, 2);
        EXPECT_EQ(take().size(), 2u);
        if (deactivate)
            v.setActive(false);
        else
            v.getComponent<SphereCollider>()->setEnabled(false);
        run(w, 2);
        EXPECT_TRUE(take().empty());
        // Back on while still inside: a new contact.
        if (deactivate)
            v.setActive(true);
        else
            v.getComponent<SphereCollider>()->setEnabled(true);
        run(w, 2);
        EXPECT_EQ(take(), (std::vector<std::string>{"Zone:enter:Visitor", "Visitor:enter:Zone"}));
    }
}

TEST(PhysicsTriggers, AColliderSwitchedOffByAHookHearsNothingMoreThatStep) {
    World w;
    SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {4, 2, 2}, true);
    zone.addComponent<ContactLog>();
    SceneObject& a = makeVisitor(w, Visitor::KinematicBody, {-1, 0, 0});
    a.setName("A");
    SceneObject& b = makeVisitor(w, Visitor::KinematicBody, {1, 0, 0});
    b.setName("B");
    b.addComponent<ContactLog>();
    // The zone's first enter (from A) switches B's collider off before B's enter is told.
    zone.addComponent<SwitchOffOnEnter>().target = b.getComponent<SphereCollider>();
    run(w, 2);
    EXPECT_EQ(take(), (std::vector<std::string>{"Zone:enter:A"}));
}

TEST(PhysicsTriggers, AHookMayDestroyWhatEnteredAndTheRestGoesOn) {
    World w;
    SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {4, 2, 2}, true);
    zone.addComponent<DestroyOnEnter>();
    zone.addComponent<ContactLog>();
    for (float x : {-1.f, 1.f}) makeVisitor(w, Visitor::KinematicBody, {x, 0, 0});
    run(w, 3);
    // Each visitor's enter was told to the zone, which destroyed it; neither lived to hear its
    // own enter, and no exit followed.
    EXPECT_EQ(take(), (std::vector<std::string>{"Zone:enter:Visitor", "Zone:enter:Visitor"}));
    EXPECT_EQ(w.findByName("Visitor"), nullptr);
    run(w, 3);
    EXPECT_TRUE(take().empty());
}

TEST(PhysicsTriggers, EntersAndExitsOfOneStepComeInCreationOrder) {
    World w;
    SceneObject& z1 = boxAt(w, "Z1", {-3, 0, 0}, {2, 2, 2}, true);
    SceneObject& z2 = boxAt(w, "Z2", {3, 0, 0}, {2, 2, 2}, true);
    z1.addComponent<ContactLog>();
    z2.addComponent<ContactLog>();
    SceneObject& v = makeVisitor(w, Visitor::TriggerOnBody, {-3, 0, 0});
    v.addComponent<ContactLog>();
    run(w, 2);
    take();
    v.transform().setPosition({3, 0, 0});  // leaves Z1 and enters Z2 in the same step
    run(w, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"Z1:exit:Visitor", "Visitor:exit:Z1",
                                                "Z2:enter:Visitor", "Visitor:enter:Z2"}));
}

TEST(PhysicsTriggers, ListenersAddedLaterHearWhatTheyWouldHaveHeardAllAlong) {
    // Pairs whose objects have no trigger hooks are not tested at all; a listener that comes
    // later must still hear the rest of the story: no enter for what already touched, then
    // its exit. A sphere meets the zone by our own test, a capsule by Bullet's.
    for (bool sphere : {true, false}) {
        SCOPED_TRACE(sphere ? "sphere" : "capsule");
        World w;
        auto& ps = physics(w);
        SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {2, 2, 2}, true);
        SceneObject& v = w.createObject("Visitor");
        v.transform().setPosition({0, 0, -5});
        if (sphere) {
            v.addComponent<SphereCollider>();
        } else {
            auto& c = v.addComponent<CapsuleCollider>();
            c.radius = 0.4f;
            c.height = 1.5f;
        }
        v.addComponent<Rigidbody>().isKinematic = true;
        run(w, 2);
        v.transform().setPosition({0, 0, 0.5f});
        run(w, 2);
        EXPECT_EQ(ps.lastProfile().touchingPairs, 0) << "no one listens";
        auto& log = zone.addComponent<ContactLog>();
        run(w, 2);
        EXPECT_TRUE(take().empty()) << "it was inside before anyone listened";
        v.transform().setPosition({0, 0, 5});
        run(w, 2);
        EXPECT_EQ(take(), (std::vector<std::string>{"Zone:exit:Visitor"}));
        v.transform().setPosition({0, 0, 0.5f});
        run(w, 2);
        EXPECT_EQ(take(), (std::vector<std::string>{"Zone:enter:Visitor"}));
        // The listener goes while the visitor is inside, the visitor leaves and comes back
        // unheard, and a listener on the visitor's side arrives while it is inside.
        w.destroy(log);
        run(w, 2);
        v.transform().setPosition({0, 0, 5});
        run(w, 2);
        v.transform().setPosition({0, 0, 0.5f});
        run(w, 2);
        EXPECT_EQ(ps.lastProfile().touchingPairs, 0);
        v.addComponent<ContactLog>();
        run(w, 2);
        EXPECT_TRUE(take().empty());
        v.transform().setPosition({0, 0, 5});
        run(w, 2);
        EXPECT_EQ(take(), (std::vector<std::string>{"Visitor:exit:Zone"}));
    }
}

TEST(PhysicsTriggers, ASphereTouchesTerrainsAndMeshesWhereBulletsOwnTestSaysSo) {
    // Spheres against height fields and meshes are worked out over the shapes' triangles;
    // the sphere query, Bullet's own test, must agree with every enter and exit.
    enum class Ground { Terrain, Mesh };
    for (Ground g : {Ground::Terrain, Ground::Mesh}) {
        SCOPED_TRACE(g == Ground::Terrain ? "terrain" : "mesh");
        World w;
        w.time().fixedDeltaTime = kDt;  // a step every frame
        auto& ps = physics(w);
        SceneObject& ground = w.createObject("Ground");
        ground.setLayer(1);
        if (g == Ground::Terrain) {
            auto& t = ground.addComponent<TerrainCollider>();
            t.terrain.size = {20, 20};
            t.terrain.resolution = 11;
            t.terrain.hills = {{{2, -3}, 6, 3}};
            t.terrain.noise = {0.8f, 4, 5, 2};
        } else {
            // A bumpy sheet, turned and raised, so that its triangles face every way.
            ground.transform().setPosition({0, 1, 0});
            ground.transform().setLocalEulerAngles({10, 30, 0});
            auto& m = ground.addComponent<MeshCollider>();
            Random r(3);
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i)
                    m.mesh.vertices.push_back(
                        Vec3(-10 + 4.f * i, r.range(-1.5f, 1.5f), -10 + 4.f * j));
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    int a = j * 6 + i;
                    m.mesh.triangles.insert(m.mesh.triangles.end(),
                                            {a, a + 6, a + 1, a + 1, a + 6, a + 7});
                }
        }
        SceneObject& ball = makeVisitor(w, Visitor::TriggerOnBody, {0, 20, 0});
        ball.getComponent<SphereCollider>()->radius = 0.7f;
        ball.addComponent<ContactLog>();
        run(w, 2);
        take();
        Random r(11);
        bool inside = false;
        int enters = 0, exits = 0, decided = 0;
        for (int i = 0; i < 1000; ++i) {
            Vec3 p(r.range(-6.f, 6.f), 0, r.range(-6.f, 6.f));
            RaycastHit below;
            ASSERT_TRUE(ps.raycast(p + Vec3(0, 30, 0), {0, -1, 0}, 60, below));
            p.y = below.point.y + r.range(0.3f, 1.f);  // mostly near touching
            ball.transform().setPosition(p);
            run(w, 1);
            for (const auto& e : take()) {
                if (e == "Visitor:enter:Ground") inside = true, ++enters;
                if (e == "Visitor:exit:Ground") inside = false, ++exits;
            }
            // The query counts contacts a little short of touching too (Bullet's contact
            // threshold, under 3 cm): a sphere 3 cm smaller that it finds does touch, and a
            // sphere it does not find does not.
            if (ps.checkSphere(p, 0.67f, LayerMask::of(1))) {
                EXPECT_TRUE(inside) << i;
                ++decided;
            } else if (!ps.checkSphere(p, 0.7f, LayerMask::of(1))) {
                EXPECT_FALSE(inside) << i;
                ++decided;
            }
        }
        EXPECT_GT(decided, 850);
        EXPECT_GT(enters, 20);
        EXPECT_GT(exits, 20);
    }
}

TEST(PhysicsSync, CollidersFollowEveryWayTheirObjectsMove) {
    // A long shape under a parent under a grandparent, static or of a kinematic body: after
    // each kind of change, a step later, rays find it where its object now is. Spheres and
    // upright capsules go into Bullet unturned; a capsule laid on its side and a sphere off
    // its object's centre show that what a turn does to them is kept.
    struct Shape {
        const char* name;
        Collider& (*build)(SceneObject& target);
        std::vector<float> along;  // where rays look for it, along the target's x
        bool turnedChild = false;  // on a child turned against the target
    };
    const Shape shapes[] = {
        {"long box",
         [](SceneObject& t) -> Collider& {
             auto& c = t.addComponent<BoxCollider>();
             c.size = {4, 1, 0.5f};
             return c;
         },
         {-1.6f, 0.f, 1.6f}},
        {"capsule on its side",
         [](SceneObject& t) -> Collider& {
             SceneObject& lying = t.world().createObject("Lying", &t);
             lying.transform().setLocalRotation(glm::angleAxis(glm::radians(90.f), kForward));
             auto& c = lying.addComponent<CapsuleCollider>();
             c.radius = 0.25f;
             c.height = 4;
             return c;
         },
         {-1.6f, 0.f, 1.6f},
         true},
        {"sphere off centre",
         [](SceneObject& t) -> Collider& {
             auto& c = t.addComponent<SphereCollider>();
             c.radius = 0.3f;
             c.center = {1.6f, 0, 0};
             return c;
         },
         {1.6f}},
    };
    struct Case {
        const char* name;
        void (*change)(SceneObject& grand, SceneObject& parent, SceneObject& target,
                       SceneObject& other);
    };
    const Case cases[] = {
        {"own position",
         [](auto&, auto&, SceneObject& t, auto&) {
             t.transform().setPosition({7, 0, 3});
         }},
        {"own local position",
         [](auto&, auto&, SceneObject& t, auto&) {
             t.transform().setLocalPosition({-4, 0, 2});
         }},
        {"own turn",
         [](auto&, auto&, SceneObject& t, auto&) {
             t.transform().setLocalEulerAngles({0, 90, 0});
         }},
        {"own rotate",
         [](auto&, auto&, SceneObject& t, auto&) {
             t.transform().rotate({0, 60, 0});
         }},
        {"look at", [](auto&, auto&, SceneObject& t,
                       auto&) { t.transform().lookAt(t.transform().position() + Vec3(1, 0, 0)); }},
        {"parent moved",
         [](auto&, SceneObject& p, auto&, auto&) {
             p.transform().translate({0, 0, 6});
         }},
        {"grandparent turned",
         [](SceneObject& g, auto&, auto&, auto&) {
             g.transform().setLocalRotation(glm::angleAxis(glm::radians(45.f), kUp));
         }},
        {"parent scaled",
         [](auto&, SceneObject& p, auto&, auto&) {
             p.transform().setLocalScale({2, 1, 2});
         }},
        {"new parent, local place kept",
         [](auto&, auto&, SceneObject& t, SceneObject& o) { t.setParent(&o, false); }},
    };
    for (const Shape& shape : shapes)
        for (bool kinematic : {false, true})
            for (const Case& c : cases) {
                // Under a parent scaled unevenly, a turned child keeps only a lossy scale.
                if (shape.turnedChild && std::string(c.name) == "parent scaled") continue;
                SCOPED_TRACE(std::string(shape.name) + ", " + c.name +
                             (kinematic ? ", kinematic" : ", static"));
                World w;
                auto& ps = physics(w);
                SceneObject& grand = w.createObject("Grand");
                grand.transform().setPosition({1, 0, 1});
                SceneObject& parent = w.createObject("Parent", &grand);
                parent.transform().setLocalPosition({2, 0, 0});
                SceneObject& target = w.createObject("Target", &parent);
                const Collider& made = shape.build(target);
                if (kinematic) target.addComponent<Rigidbody>().isKinematic = true;
                SceneObject& other = w.createObject("Other");
                other.transform().setPosition({-6, 0, -6});
                run(w, 2);
                c.change(grand, parent, target, other);
                run(w, 1);
                // Points along the shape's long axis, where its object now puts them.
                for (float along : shape.along) {
                    Vec3 p = target.transform().transformPoint({along, 0, 0});
                    RaycastHit hit;
                    ASSERT_TRUE(ps.raycast(p + Vec3(0, 5, 0), {0, -1, 0}, 10, hit)) << along;
                    EXPECT_EQ(hit.collider, &made);
                }
            }
}

// --- Queries -----------------------------------------------------------------------------------

TEST(PhysicsQueries, SphereProbeByLayerWithTriggersIgnoredOrIncluded) {
    World w;
    auto& ps = physics(w);
    SceneObject& ground = boxAt(w, "Ground", {0, -0.5f, 0}, {10, 1, 10});
    ground.setLayer(1);
    SceneObject& rock = boxAt(w, "Rock", {0.5f, 0.2f, 0}, {0.4f, 0.4f, 0.4f});
    rock.setLayer(2);
    SceneObject& zone = boxAt(w, "Zone", {0, 0, 0}, {3, 3, 3}, true);
    zone.setLayer(1);

    std::vector<Collider*> found;
    auto names = [&] {
        std::vector<std::string> n;
        for (auto* c : found) n.push_back(c->object().name());
        return n;
    };
    // The wolf's ground probe: a sphere a little above its feet.
    Vec3 probe(0, 0.14f, 0);
    EXPECT_EQ(ps.overlapSphere(probe, 0.28f, LayerMask::of(1), found), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{"Ground"});
    ps.overlapSphere(probe, 0.28f, LayerMask::of(1), found, QueryTriggers::Collide);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ground", "Zone"}));
    ps.overlapSphere(probe, 0.5f, LayerMask::of(1) | LayerMask::of(2), found);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ground", "Rock"}));
    EXPECT_TRUE(ps.checkSphere(probe, 0.28f, LayerMask::of(1)));
    EXPECT_FALSE(ps.checkSphere(probe, 0.28f, LayerMask::of(2)));
    EXPECT_FALSE(ps.checkSphere({0, 0.5f, 0}, 0.28f, LayerMask::of(1)));  // above the ground
    EXPECT_TRUE(ps.checkSphere({0, 0.5f, 0}, 0.28f, LayerMask::of(1), QueryTriggers::Collide));
    EXPECT_FALSE(ps.checkSphere(probe, 0.28f, LayerMask::nothing()));
    // A switched-off collider is not found.
    ground.getComponent<BoxCollider>()->setEnabled(false);
    EXPECT_FALSE(ps.checkSphere(probe, 0.28f, LayerMask::of(1)));
}

TEST(PhysicsQueries, QueriesSeeNewCollidersAtOnceAndMovedOnesAfterASync) {
    World w;
    auto& ps = physics(w);
    SceneObject& rock = boxAt(w, "Rock", {0, 0, 0}, {1, 1, 1});
    SceneObject& deer = makeVisitor(w, Visitor::KinematicBody, {5, 0, 0});
    EXPECT_TRUE(ps.checkSphere({0, 0, 0}, 0.1f, LayerMask::everything()));
    EXPECT_TRUE(ps.checkSphere({5, 0, 0}, 0.1f, LayerMask::everything()));
    rock.transform().setPosition({0, 0, 10});
    deer.transform().setPosition({5, 0, 10});
    ps.syncTransforms();
    for (float x : {0.f, 5.f}) {
        EXPECT_FALSE(ps.checkSphere({x, 0, 0}, 0.1f, LayerMask::everything())) << x;
        EXPECT_TRUE(ps.checkSphere({x, 0, 10}, 0.1f, LayerMask::everything())) << x;
    }
}

// The step reads objects' layers only when some layer changed: a change after placing, with the
// object standing still or moved, and a second change after a sync that saw the first.
TEST(PhysicsQueries, ALayerChangedAfterPlacingCountsFromTheNextSync) {
    World w;
    auto& ps = physics(w);
    SceneObject& still = boxAt(w, "Still", {0, 0, 0}, {1, 1, 1});
    SceneObject& moved = boxAt(w, "Moved", {5, 0, 0}, {1, 1, 1});
    ps.syncTransforms();
    auto onLayer = [&](float x, int layer) {
        return ps.checkSphere({x, 0, 0}, 0.1f, LayerMask::of(layer));
    };
    ASSERT_TRUE(onLayer(0, 0) && onLayer(5, 0));
    still.setLayer(2);
    moved.setLayer(3);
    moved.transform().setPosition({5, 0.01f, 0});
    ps.syncTransforms();
    EXPECT_TRUE(onLayer(0, 2));
    EXPECT_FALSE(onLayer(0, 0));
    EXPECT_TRUE(onLayer(5, 3));
    EXPECT_FALSE(onLayer(5, 0));
    still.setLayer(4);
    ps.syncTransforms();
    EXPECT_TRUE(onLayer(0, 4));
    EXPECT_FALSE(onLayer(0, 2));
}

// Colliders of the same kind and size share one Bullet shape: a change to one of them makes it
// a shape of its own and leaves the others as they were, in every kind of placement.
TEST(PhysicsQueries, TwinCollidersKeepTheirOwnSizesWhenOneChanges) {
    World w;
    auto& ps = physics(w);
    std::vector<SceneObject*> boxes, spheres;
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(&boxAt(w, "Box", {10.f * i, 0, 0}, {1, 1, 1}));
        SceneObject& o = w.createObject("Ball");
        o.transform().setPosition({10.f * i, 0, 10});
        o.addComponent<SphereCollider>().radius = 1;
        if (i == 1) o.addComponent<Rigidbody>().isKinematic = true;
        spheres.push_back(&o);
    }
    ps.syncTransforms();
    boxes[1]->getComponent<BoxCollider>()->size = {4, 4, 4};
    spheres[0]->getComponent<SphereCollider>()->radius = 3;
    spheres[1]->transform().setLocalScale(Vec3(2));  // the scale makes a size of its own too
    ps.syncTransforms();
    auto hits = [&](Vec3 at) { return ps.checkSphere(at, 0.05f, LayerMask::everything()); };
    // 1.5 m from each centre: only the grown ones reach so far.
    EXPECT_FALSE(hits({0, 1.5f, 0}));
    EXPECT_TRUE(hits({10, 1.5f, 0}));
    EXPECT_FALSE(hits({20, 1.5f, 0}));
    EXPECT_TRUE(hits({0, 1.5f, 10}));
    EXPECT_TRUE(hits({10, 1.5f, 10}));
    EXPECT_FALSE(hits({20, 1.5f, 10}));
    EXPECT_TRUE(hits({20, 0.9f, 10}));
    // Back to the first size: all alike again.
    spheres[0]->getComponent<SphereCollider>()->radius = 1;
    ps.syncTransforms();
    EXPECT_FALSE(hits({0, 1.5f, 10}));
    EXPECT_TRUE(hits({0, 0.9f, 10}));
}

TEST(PhysicsQueries, RaycastFindsTheNearestSolidOnTheMask) {
    World w;
    auto& ps = physics(w);
    boxAt(w, "Near", {0, 0, 5}, {2, 2, 1}, true);
    SceneObject& far = boxAt(w, "Far", {0, 0, 10}, {2, 2, 1});
    RaycastHit hit;
    ASSERT_TRUE(ps.raycast({0, 0, 0}, {0, 0, 2}, 50, hit));
    EXPECT_EQ(&hit.collider->object(), &far);
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    ASSERT_TRUE(
        ps.raycast({0, 0, 0}, {0, 0, 1}, 50, hit, LayerMask::everything(), QueryTriggers::Collide));
    EXPECT_EQ(hit.collider->object().name(), "Near");
    EXPECT_FALSE(ps.raycast({0, 0, 0}, {0, 0, 1}, 9, hit));
    EXPECT_FALSE(ps.raycast({0, 0, 0}, {0, 0, 1}, 50, hit, LayerMask::of(5)));
}

// --- Bodies ------------------------------------------------------------------------------------

TEST(PhysicsBodies, ADynamicBodyFallsMovesItsObjectAndComesToRest) {
    World w;
    ground(w);
    SceneObject& crate = boxAt(w, "Crate", {0, 3, 0}, {1, 1, 1});
    auto& rb = crate.addComponent<Rigidbody>();
    crate.addComponent<ContactLog>();
    run(w, 10);
    EXPECT_LT(crate.transform().position().y, 3.f);
    EXPECT_LT(rb.velocity.y, -1.f);
    run(w, 170);
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(rb.velocity.y, 0, 0.05f);
    // One contact start with the ground, however long it rests there.
    EXPECT_EQ(take(), std::vector<std::string>{"Crate:collision:Ground"});
}

TEST(PhysicsBodies, ImpulsesAndImpulsesAtAPoint) {
    World w;
    physics(w).setGravity({0, 0, 0});
    SceneObject& a = boxAt(w, "A", {0, 0, 0}, {1, 1, 1});
    auto& ra = a.addComponent<Rigidbody>();
    ra.mass = 2;
    SceneObject& b = boxAt(w, "B", {10, 0, 0}, {1, 1, 1});
    auto& rbB = b.addComponent<Rigidbody>();
    run(w, 2);

    ra.addImpulse({4, 0, 0});
    EXPECT_EQ(ra.velocity, Vec3(0));  // applied by the next step
    w.step(0.02f);
    EXPECT_NEAR(ra.velocity.x, 2, 1e-4f);
    EXPECT_NEAR(glm::length(ra.angularVelocity), 0, 1e-5f);

    // Off the centre: it moves and turns about the axis of (point - centre) × impulse.
    rbB.addForceAtPosition({0, 0, 1}, b.transform().position() + Vec3(0, 0.5f, 0),
                           ForceMode::Impulse);
    w.step(0.02f);
    EXPECT_NEAR(rbB.velocity.z, 1, 1e-4f);
    EXPECT_GT(rbB.angularVelocity.x, 0.1f);
    EXPECT_NEAR(rbB.angularVelocity.y, 0, 1e-4f);
    EXPECT_NEAR(rbB.angularVelocity.z, 0, 1e-4f);
}

TEST(PhysicsBodies, AKinematicBodyIgnoresImpulsesUntilMadeDynamicInTheSameCall) {
    World w;
    ground(w);
    SceneObject& piece = boxAt(w, "Piece", {0, 2, 0}, {0.5f, 0.5f, 0.5f});
    auto& rb = piece.addComponent<Rigidbody>();
    rb.isKinematic = true;
    run(w, 30);
    EXPECT_EQ(piece.transform().position(), Vec3(0, 2, 0));  // held still
    rb.addImpulse({0, 0, 5});
    run(w, 5);
    EXPECT_EQ(piece.transform().position(), Vec3(0, 2, 0));
    // How a prop breaks: made dynamic and thrown in the same call.
    rb.isKinematic = false;
    rb.addImpulse({0, 0, 5});
    run(w, 10);
    EXPECT_GT(piece.transform().position().z, 0.5f);
    EXPECT_LT(piece.transform().position().y, 2.f);
}

TEST(PhysicsBodies, ASleepingBodyWakesForAnImpulseAndATeleport) {
    World w;
    ground(w);
    SceneObject& crate = boxAt(w, "Crate", {0, 0.5f, 0}, {1, 1, 1});
    auto& rb = crate.addComponent<Rigidbody>();
    run(w, 300);
    ASSERT_TRUE(rb.isSleeping());
    rb.addImpulse({0, 6, 0});
    run(w, 3);
    EXPECT_GT(crate.transform().position().y, 0.6f);
    run(w, 400);
    ASSERT_TRUE(rb.isSleeping());
    crate.transform().setPosition({5, 3, 0});
    run(w, 20);
    EXPECT_NEAR(crate.transform().position().x, 5, 1e-3f);
    EXPECT_LT(crate.transform().position().y, 3.f);
}

TEST(PhysicsBodies, ChildCollidersMakeOneCompoundBody) {
    World w;
    ground(w);
    SceneObject& root = w.createObject("Dumbbell");
    root.transform().setPosition({0, 2, 0});
    auto& rb = root.addComponent<Rigidbody>();
    for (float x : {-1.f, 1.f}) {
        SceneObject& end = w.createObject("End", &root);
        end.transform().setLocalPosition({x, 0, 0});
        end.addComponent<SphereCollider>().radius = 0.3f;
        EXPECT_EQ(end.getComponent<SphereCollider>()->attachedRigidbody(), &rb);
    }
    run(w, 120);
    // It rests on both balls, level, its centre a radius above the ground.
    EXPECT_NEAR(root.transform().position().y, 0.3f, 0.03f);
    EXPECT_NEAR(root.children()[0]->transform().position().y, 0.3f, 0.03f);
    EXPECT_NEAR(root.children()[1]->transform().position().y, 0.3f, 0.03f);
}

TEST(PhysicsBodies, SwitchingABodyOffLeavesItsCollidersStatic) {
    World w;
    ground(w);
    SceneObject& crate = boxAt(w, "Crate", {0, 3, 0}, {1, 1, 1});
    auto& rb = crate.addComponent<Rigidbody>();
    auto* box = crate.getComponent<BoxCollider>();
    run(w, 15);
    EXPECT_EQ(box->attachedRigidbody(), &rb);
    rb.setEnabled(false);
    Vec3 held = crate.transform().position();
    run(w, 30);
    EXPECT_EQ(crate.transform().position(), held);
    EXPECT_EQ(box->attachedRigidbody(), nullptr);
    // Still solid: a mover stands on it.
    auto& cc = mover(w, held + Vec3(0, 1, 0));
    settle(cc);
    EXPECT_NEAR(cc.transform().position().y, held.y + 0.5f, 0.01f);
    rb.setEnabled(true);
    run(w, 90);
    EXPECT_LT(crate.transform().position().y, held.y - 0.5f);
}

TEST(PhysicsBodies, AMovingKinematicBodyShovesADynamicOneAlongAtItsOwnSpeed) {
    World w;
    w.time().fixedDeltaTime = 1.f / 60;
    boxAt(w, "Ground", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& crate = boxAt(w, "Crate", {0, 0.5f, 0}, {1, 1, 1});
    crate.addComponent<Rigidbody>().mass = 1;
    SceneObject& plough = boxAt(w, "Plough", {-3, 0.5f, 0}, {1, 1, 3});
    auto& rb = plough.addComponent<Rigidbody>();
    rb.isKinematic = true;
    run(w, 30);  // the crate settles
    const float speed = 3;
    float contactVelocity = 0;
    for (int i = 0; i < 90; ++i) {
        plough.transform().translate({speed * kDt, 0, 0});
        w.step(kDt);
        if (i > 60) contactVelocity += crate.getComponent<Rigidbody>()->velocity.x / 29;
    }
    // Its own velocity is how far it went per step, and the crate rides ahead of it at that
    // speed rather than being shoved out of it step by step.
    EXPECT_NEAR(rb.velocity.x, speed, 1e-3f);
    EXPECT_NEAR(contactVelocity, speed, 0.15f * speed);
    EXPECT_GT(crate.transform().position().x - plough.transform().position().x, 0.95f);
}

TEST(PhysicsBodies, TheLayerMatrixLetsIgnoredLayersPassThrough) {
    World w;
    auto& ps = physics(w);
    SceneObject& g = ground(w);
    g.setLayer(1);
    SceneObject& a = boxAt(w, "Meets", {-2, 1, 0}, {1, 1, 1});
    a.addComponent<Rigidbody>();
    SceneObject& b = boxAt(w, "Passes", {2, 1, 0}, {1, 1, 1});
    b.setLayer(4);
    b.addComponent<Rigidbody>();
    b.addComponent<ContactLog>();
    SceneObject& zone = boxAt(w, "Zone", {2, -3, 0}, {2, 2, 2}, true);
    zone.setLayer(1);
    ps.setLayersCollide(1, 4, false);
    EXPECT_FALSE(ps.layersCollide(4, 1));
    EXPECT_TRUE(ps.layersCollide(0, 4));
    run(w, 90);
    EXPECT_NEAR(a.transform().position().y, 0.5f, 0.05f);
    EXPECT_LT(b.transform().position().y, -5.f);
    EXPECT_TRUE(take().empty());  // neither the ground nor the zone on layer 1 noticed it
}

// --- Scene data --------------------------------------------------------------------------------

namespace {

const char* kSceneHead = R"({"settings": {"layers": ["Default", "Player", "Ground", "Ghost"],
    "physics": {"gravity": [0, -20, 0], "ignore": [["Player", "Ghost"]]}},
  "objects": [)";

}  // namespace

TEST(PhysicsScene, SettingsLayersAndCollidersComeFromSceneData) {
    test::TempAssets assets;
    assets.scene("field", std::string(kSceneHead) + R"(
    {"name": "Ground", "layer": "Ground", "components": [
      {"type": "TerrainCollider", "terrain": {"size": [40, 40], "resolution": 17,
        "hills": [{"centre": [5, 5], "radius": 8, "height": 3}],
        "noise": {"amplitude": 0.3, "scale": 6, "seed": 4, "octaves": 2}}}]},
    {"name": "Wolf", "layer": "Player", "position": [-10, 1, -10], "components": [
      {"type": "CharacterController", "radius": 0.4, "height": 1.2, "center": [0, 0.6, 0]},
      {"type": "ContactLog"}]},
    {"name": "Crate", "position": [-10, 4, -5], "components": [
      {"type": "BoxCollider", "size": [1, 1, 1]}, {"type": "Rigidbody", "mass": 3}]},
    {"name": "Zone", "position": [-10, 0, -10], "components": [
      {"type": "SphereCollider", "radius": 3, "isTrigger": true, "navArea": "none"}]}
  ]})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("field").empty());
    auto& ps = physics(w);
    EXPECT_EQ(ps.gravity(), Vec3(0, -20, 0));
    EXPECT_FALSE(ps.layersCollide(1, 3));
    EXPECT_TRUE(ps.layersCollide(1, 2));
    EXPECT_EQ(layerByName(w, "Ghost"), 3);
    EXPECT_EQ(layerMask(w, {"Player", "Ground"}).bits, 0b110u);
    run(w, 2);
    EXPECT_EQ(take(), (std::vector<std::string>{"Wolf:enter:Zone"}));
    auto* terrain = w.findByName("Ground")->getComponent<TerrainCollider>();
    auto* cc = w.findByName("Wolf")->getComponent<CharacterController>();
    for (int i = 0; i < 30; ++i) cc->Move({0, -0.2f, 0});
    Vec3 p = cc->transform().position();
    EXPECT_NEAR(p.y, terrain->heightAt(p.x, p.z), 0.03f);
    EXPECT_TRUE(ps.checkSphere(p + Vec3(0, 0.14f, 0), 0.28f, layerMask(w, {"Ground"})));
    // What probes read: the registered fields.
    EXPECT_EQ(cc->type().field("isGrounded")->get(cc), json(true));
    auto* crate = w.findByName("Crate")->getComponent<Rigidbody>();
    EXPECT_EQ(crate->type().field("velocity")->get(crate), toJson(crate->velocity));

    // A second load makes a fresh world: the same contacts start again.
    take();
    ASSERT_TRUE(w.loadSceneNow("field").empty());
    run(w, 2);
    EXPECT_EQ(take(), (std::vector<std::string>{"Wolf:enter:Zone"}));
}

TEST(PhysicsScene, BadPhysicsDataIsAnErrorAtItsPlace) {
    struct Case {
        const char* objects;
        const char* settings;
        const char* pointer;
    };
    const Case cases[] = {
        {"", R"("physics": {"ignore": [["Player", "Nobody"]]})", "/settings/physics/ignore/0/1"},
        {"", R"("physics": {"gravity": [0, 1]})", "/settings/physics/gravity"},
        {"", R"("physics": {"drag": 1})", "/settings/physics/drag"},
        {"", R"("layers": ["Default", 7])", "/settings/layers/1"},
        {R"({"name": "T", "components": [{"type": "TerrainCollider",
            "terrain": {"resolution": 3, "heights": [1, 2, 3]}}]})",
         "", "/objects/0/components/0/terrain/heights"},
        {R"({"name": "T", "components": [{"type": "TerrainCollider",
            "terrain": {"hills": [{"centre": [0, 0], "radius": -1}]}}]})",
         "", "/objects/0/components/0/terrain/hills/0/radius"},
        {R"({"name": "M", "components": [{"type": "MeshCollider",
            "mesh": {"vertices": [[0,0,0], [1,0,0], [0,0,1]], "triangles": [0, 1, 3]}}]})",
         "", "/objects/0/components/0/mesh/triangles/2"},
        {R"({"name": "B", "components": [{"type": "BoxCollider", "navArea": "floor"}]})", "",
         "/objects/0/components/0/navArea"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        test::TempAssets assets;
        std::string settings = R"("layers": ["Default", "Player"])";
        if (*c.settings)
            settings = std::string(c.settings).find("layers") == std::string::npos
                           ? settings + ", " + c.settings
                           : c.settings;
        assets.scene("bad", std::string(R"({"settings": {)") + settings + R"(}, "objects": [)" +
                                c.objects + "]}");
        World w(WorldConfig{assets.dir(), 1});
        auto errors = w.loadSceneNow("bad");
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0].toString());
        EXPECT_EQ(errors[0].pointer, c.pointer) << errors[0].toString();
        EXPECT_NE(errors[0].file.find("bad.json"), std::string::npos);
    }
}

TEST(PhysicsScene, LayerMasksReadNamesListsAndBits) {
    test::TempAssets assets;
    assets.scene("masks", R"({"settings": {"layers": ["Default", "Player", "Ground"]},
      "objects": []})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("masks").empty());
    struct Case {
        const char* json;
        uint32_t bits;
        bool ok;
    };
    for (Case c : {Case{R"("Ground")", 0b100, true}, Case{R"(["Player", "Ground"])", 0b110, true},
                   Case{R"(["Default", 2])", 0b101, true}, Case{R"(6)", 6, true},
                   Case{R"("Everything")", 0xffffffffu, true}, Case{R"("Nothing")", 0, true},
                   Case{R"(["Water"])", 0, false}, Case{R"(true)", 0, false}}) {
        SCOPED_TRACE(c.json);
        std::vector<LoadError> errors;
        LoadContext ctx;
        ctx.world = &w;
        ctx.errors = &errors;
        LayerMask m;
        FieldCodec<LayerMask>::read(m, json::parse(c.json), ctx);
        EXPECT_EQ(errors.empty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(m.bits, c.bits);
        }
    }
}

// --- Terrain and navigation ----------------------------------------------------------------------

TEST(PhysicsTerrain, HeightAtIsTheGroundPhysicsStandsOn) {
    World w;
    SceneObject& o = w.createObject("Ground");
    o.transform().setPosition({3, -1, 2});
    auto& t = o.addComponent<TerrainCollider>();
    t.terrain.size = {30, 20};
    t.terrain.resolution = 13;
    t.terrain.hills = {{{4, -2}, 7, 4}};
    t.terrain.noise = {0.6f, 5, 9, 3};
    auto& ps = physics(w);
    Random r(7);
    for (int i = 0; i < 200; ++i) {
        float x = r.range(-11.f, 17.f), z = r.range(-7.f, 11.f);
        RaycastHit hit;
        ASSERT_TRUE(ps.raycast({x, 50, z}, {0, -1, 0}, 100, hit));
        EXPECT_NEAR(hit.point.y, t.heightAt(x, z), 2e-3f) << x << ", " << z;
        EXPECT_NEAR(glm::dot(hit.normal, t.normalAt(x, z)), 1, 1e-3f) << x << ", " << z;
    }
    // The same description gives the same ground.
    TerrainCollider& again = w.createObject("Again").addComponent<TerrainCollider>();
    again.terrain = t.terrain;
    EXPECT_EQ(again.heights(), t.heights());
    EXPECT_EQ(t.heights().size(), 13u * 13u);
}

TEST(PhysicsTerrain, AMoverWalksOverGentleHillsAndIsStoppedBySteepOnes) {
    struct Case {
        float radius, height;
        bool crosses;
    };
    // A cosine hill's steepest slope is atan(height·π / (2·radius)): 13° and 72°.
    for (Case c : {Case{20, 3, true}, Case{3, 6, false}}) {
        SCOPED_TRACE("hill of radius " + std::to_string(c.radius));
        World w;
        SceneObject& g = w.createObject("Ground");
        auto& t = g.addComponent<TerrainCollider>();
        t.terrain.size = {60, 60};
        t.terrain.resolution = 121;
        t.terrain.hills = {{{10, 0}, c.radius, c.height}};
        auto& cc = mover(w, {-12, 0.1f, 0});
        settle(cc);
        float highest = 0;
        for (int i = 0; i < 300; ++i) {
            cc.Move({0.08f, -0.05f, 0});
            Vec3 p = cc.transform().position();
            highest = std::max(highest, p.y);
            // Never below the ground, never far above it while walking.
            ASSERT_GE(p.y, t.heightAt(p.x, p.z) - 0.01f) << "frame " << i;
        }
        Vec3 p = cc.transform().position();
        if (c.crosses) {
            EXPECT_GT(p.x, 11.f);
            EXPECT_NEAR(highest, c.height, 0.1f);
            EXPECT_TRUE(cc.isGrounded);
        } else {
            EXPECT_LT(p.x, 10 - 1.f);
            EXPECT_LT(highest, 2.f);
        }
    }
}

TEST(PhysicsNav, GeometryHasWalkableGroundAndObstaclesFacingOut) {
    World w;
    SceneObject& g = w.createObject("Ground");
    auto& t = g.addComponent<TerrainCollider>();
    t.terrain.size = {10, 10};
    t.terrain.resolution = 3;
    boxAt(w, "Rock", {1, 0.5f, 1}, {1, 1, 1});
    boxAt(w, "Zone", {0, 0, 0}, {3, 3, 3}, true);  // triggers are left out
    SceneObject& crate = boxAt(w, "Crate", {-2, 0.5f, 0}, {1, 1, 1});
    crate.addComponent<Rigidbody>();  // so are bodies
    SceneObject& deck = boxAt(w, "Deck", {3, 1, 3}, {2, 0.2f, 2});
    deck.getComponent<BoxCollider>()->navArea = NavArea::Walkable;
    mover(w, {-3, 0, -3});  // and movers

    std::vector<float> v;
    std::vector<int> tris;
    std::vector<unsigned char> walk;
    collectNavGeometry(w, v, tris, walk);
    // Terrain: 2 × 2 cells of 2 triangles; rock and deck: 12 each.
    ASSERT_EQ(walk.size(), 8u + 12u + 12u);
    ASSERT_EQ(tris.size(), walk.size() * 3);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), 1), 8 + 12);
    auto vert = [&](int i) { return Vec3(v[3 * i], v[3 * i + 1], v[3 * i + 2]); };
    for (size_t k = 0; k < walk.size(); ++k) {
        Vec3 a = vert(tris[3 * k]), b = vert(tris[3 * k + 1]), c = vert(tris[3 * k + 2]);
        Vec3 n = glm::cross(b - a, c - a);
        Vec3 mid = (a + b + c) / 3.f;
        if (k < 8) {
            EXPECT_GT(n.y, 0) << "terrain triangle " << k;
        } else {
            Vec3 centre = k < 20 ? Vec3(1, 0.5f, 1) : Vec3(3, 1, 3);
            EXPECT_GT(glm::dot(n, mid - centre), 0) << "box triangle " << k;
        }
    }
}

TEST(PhysicsNav, TheSceneColliderShapeTheNavigationMeshBuiltAtLoad) {
    test::TempAssets assets;
    assets.scene("navfield", R"({"settings": {"navigation": {"cache": false}}, "objects": [
      {"name": "Ground", "components": [
        {"type": "TerrainCollider", "terrain": {"size": [30, 30], "resolution": 16}}]},
      {"name": "Wall", "position": [0, 1, -4], "components": [
        {"type": "BoxCollider", "size": [1, 2, 20]}]},
      {"name": "Crate", "position": [5, 0.5, 5], "components": [
        {"type": "BoxCollider", "size": [2, 1, 2]}, {"type": "Rigidbody"}]},
      {"name": "Zone", "position": [-5, 1, -5], "components": [
        {"type": "SphereCollider", "radius": 2, "isTrigger": true}]}
    ]})");
    World w(WorldConfig{assets.dir(), 1});
    ASSERT_TRUE(w.loadSceneNow("navfield").empty());
    auto* nav = w.system<NavigationSystem>();
    ASSERT_TRUE(nav && nav->hasNavMesh());
    // The wall (z from -14 to 6) is in the way: the path goes round its end.
    std::vector<Vec3> corners;
    ASSERT_TRUE(nav->findPath({-5, 0, -10}, {5, 0, -10}, corners));
    float furthest = -100;
    for (Vec3 c : corners) furthest = std::max(furthest, c.z);
    EXPECT_GT(furthest, 6.f);
    // A body and a trigger are no obstacles: the ground under them is walkable.
    for (Vec3 p : {Vec3(5, 0, 5), Vec3(-5, 0, -5)}) {
        auto on = nav->samplePosition(p, 0.3f);
        ASSERT_TRUE(on.has_value()) << p.x << ", " << p.z;
        EXPECT_NEAR(on->y, 0, 0.3f);
    }
}

// --- Determinism ---------------------------------------------------------------------------------

namespace {

// A small busy scene: bodies tumbling onto boxes and each other, a mover walking through.
std::vector<float> simulate(uint64_t seed) {
    World w(WorldConfig{{}, seed});
    ground(w);
    for (int i = 0; i < 6; ++i) boxAt(w, "Block", {i * 2.f - 5, 0.5f, 3}, {1.5f, 1, 1.5f});
    std::vector<SceneObject*> bodies;
    for (int i = 0; i < 24; ++i) {
        Vec3 p(w.random().range(-5.f, 5.f), w.random().range(2.f, 8.f), w.random().range(1.f, 5.f));
        SceneObject& o = w.createObject("Body");
        o.transform().setPosition(p);
        o.transform().setLocalEulerAngles({w.random().range(0.f, 90.f), 0, 0});
        if (i % 2)
            o.addComponent<SphereCollider>().radius = 0.4f;
        else
            o.addComponent<BoxCollider>().size = {0.7f, 0.5f, 0.9f};
        o.addComponent<Rigidbody>();
        bodies.push_back(&o);
    }
    auto& cc = mover(w, {-6, 0, 2});
    cc.object().addComponent<Pusher>();
    for (int f = 0; f < 240; ++f) {
        cc.Move({0.08f, -0.05f, 0.01f * std::sin(f * 0.1f)});
        w.step(kDt);
    }
    std::vector<float> out;
    for (auto* o : bodies) {
        Vec3 p = o->transform().position();
        Quat q = o->transform().rotation();
        out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    Vec3 m = cc.transform().position();
    out.insert(out.end(), {m.x, m.y, m.z});
    return out;
}

}  // namespace

TEST(PhysicsDeterminism, TheSameInputsGiveTheSameStateBitForBit) {
    auto a = simulate(3);
    auto b = simulate(3);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    auto c = simulate(4);
    EXPECT_NE(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0);
}
