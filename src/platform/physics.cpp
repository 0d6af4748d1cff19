// The physics system: layers, the registration of colliders and bodies, the Bullet world and
// its step, contact notifications, and the sphere and ray queries. The mover is in
// physics_mover.cpp, the shapes in physics_shapes.cpp.
//
// Sections: === Layers and codecs, === Components, === Registration, === Structure,
// === The step, === Contacts, === Queries, === System.
//
// Why not Bullet's ghost objects for triggers: their overlap lists are bounding boxes only.
// Every trigger here is an ordinary collision object without contact response, so Bullet's
// narrow phase keeps real contact manifolds for it; after each step the manifolds are read,
// reduced to touching collider pairs, sorted and compared with the previous step's.
#include "platform/physics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/block_pool.h"
#include "platform/physics_internal.h"

namespace wh {

using namespace physics_detail;

// === Layers and codecs ======================================================================

int layerByName(const json& settings, std::string_view name) {
    if (name == "Default") return 0;
    auto it = settings.find("layers");
    if (it == settings.end() || !it->is_array()) return -1;
    for (size_t i = 0; i < it->size() && i < static_cast<size_t>(kLayerCount); ++i)
        if ((*it)[i].is_string() && (*it)[i].get<std::string>() == name) return static_cast<int>(i);
    return -1;
}

int layerByName(const World& world, std::string_view name) {
    return layerByName(world.sceneSettings(), name);
}

LayerMask layerMask(const World& world, std::initializer_list<std::string_view> names) {
    LayerMask m;
    for (auto n : names) {
        int l = layerByName(world, n);
        if (l < 0)
            log::warning("layerMask: no layer named \"" + std::string(n) + "\"");
        else
            m.bits |= 1u << l;
    }
    return m;
}

namespace {

const json& settingsOf(const LoadContext& ctx) {
    static const json empty = json::object();
    return ctx.world ? ctx.world->sceneSettings() : empty;
}

// A layer written as a name or a number; -1 (with an error) when it is neither.
int readLayerRef(const json& j, const json& settings, LoadContext& ctx) {
    if (j.is_number_integer()) {
        auto v = j.get<int64_t>();
        if (v >= 0 && v < kLayerCount) return static_cast<int>(v);
        ctx.error("a layer number is 0 to 31");
        return -1;
    }
    if (j.is_string()) {
        int l = layerByName(settings, j.get<std::string>());
        if (l < 0)
            ctx.error("unknown layer \"" + j.get<std::string>() +
                      "\" (settings.layers lists the layers)");
        return l;
    }
    ctx.error(std::string("expected a layer name or number, found ") + detail::jsonTypeName(j));
    return -1;
}

}  // namespace

void FieldCodec<LayerMask>::read(LayerMask& m, const json& j, LoadContext& ctx) {
    const json& settings = settingsOf(ctx);
    if (j.is_number_integer()) {
        // Read as signed, 2^64 - 1 would pass for -1 (every layer).
        if (j.is_number_unsigned() && j.get<uint64_t>() > 0xffffffffull)
            return ctx.error("a layer mask as a number holds 32 bits");
        auto v = j.get<int64_t>();
        if (v == -1)
            m = LayerMask::everything();
        else if (v >= 0 && v <= 0xffffffffll)
            m.bits = static_cast<uint32_t>(v);
        else
            ctx.error("a layer mask as a number holds 32 bits");
        return;
    }
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "Everything") {
            m = LayerMask::everything();
        } else if (s == "Nothing") {
            m = LayerMask::nothing();
        } else {
            int l = readLayerRef(j, settings, ctx);
            if (l >= 0) m = LayerMask::of(l);
        }
        return;
    }
    if (j.is_array()) {
        LayerMask out;
        for (size_t i = 0; i < j.size(); ++i) {
            LoadContext::Push p(ctx, std::to_string(i));
            int l = readLayerRef(j[i], settings, ctx);
            if (l >= 0) out.bits |= 1u << l;
        }
        m = out;
        return;
    }
    ctx.error(
        "expected a layer mask: a layer name, a list of names, \"Everything\", "
        "\"Nothing\" or an integer");
}

json FieldCodec<NavArea>::write(NavArea a) {
    switch (a) {
        case NavArea::Auto:
            return "auto";
        case NavArea::Walkable:
            return "walkable";
        case NavArea::Obstacle:
            return "obstacle";
        case NavArea::None:
            return "none";
    }
    return "auto";
}

void FieldCodec<NavArea>::read(NavArea& a, const json& j, LoadContext& ctx) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "auto") return void(a = NavArea::Auto);
        if (s == "walkable") return void(a = NavArea::Walkable);
        if (s == "obstacle") return void(a = NavArea::Obstacle);
        if (s == "none") return void(a = NavArea::None);
    }
    ctx.error("expected \"auto\", \"walkable\", \"obstacle\" or \"none\"");
}

// === Components =============================================================================

namespace {

PhysicsSystem* systemOf(const Component& c) {
    return c.world().system<PhysicsSystem>();
}

}  // namespace

Component* Collider::owner() const {
    if (slot_ && slot_->mover) return physics_detail::controllerOf(*slot_);
    if (auto* self = dynamic_cast<const CharacterController*>(this))
        return const_cast<CharacterController*>(self);
    // The nearest registered body or mover; on one object a Rigidbody comes before a mover.
    for (const SceneObject* o = &object(); o; o = o->parent()) {
        CharacterController* mover = nullptr;
        for (const auto& c : o->components()) {
            if (c->destroyed()) continue;
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->slot_) return rb;
            if (auto* cc = dynamic_cast<CharacterController*>(c.get()); cc && cc->slot_ && !mover)
                mover = cc;
        }
        if (mover) return mover;
    }
    return nullptr;
}

Rigidbody* Collider::attachedRigidbody() const {
    return dynamic_cast<Rigidbody*>(owner());
}

void Collider::onEnable() {
    if (auto* s = systemOf(*this)) s->impl_->addCollider(*this);
}

void Collider::onDisable() {
    if (auto* s = systemOf(*this)) s->impl_->removeCollider(*this);
}

void Collider::markChanged() {
    if (!slot_) return;
    if (auto* s = systemOf(*this)) {
        s->impl_->unplace(*slot_);
        s->impl_->ownershipDirty = true;
    }
}

void Rigidbody::onEnable() {
    if (auto* s = systemOf(*this)) s->impl_->addBody(*this);
}

void Rigidbody::onDisable() {
    if (auto* s = systemOf(*this)) s->impl_->removeBody(*this);
}

void Rigidbody::addForce(Vec3 force, ForceMode mode) {
    float dt = world().time().fixedDeltaTime;
    float m = std::max(mass, 1e-4f);
    switch (mode) {
        case ForceMode::Force:
            pendingImpulse_ += force * dt;
            break;
        case ForceMode::Acceleration:
            pendingImpulse_ += force * dt * m;
            break;
        case ForceMode::Impulse:
            pendingImpulse_ += force;
            break;
        case ForceMode::VelocityChange:
            pendingImpulse_ += force * m;
            break;
    }
    pending_ = true;
}

void Rigidbody::addForceAtPosition(Vec3 force, Vec3 worldPoint, ForceMode mode) {
    Vec3 before = pendingImpulse_;
    addForce(force, mode);
    Vec3 impulse = pendingImpulse_ - before;
    pendingAngularImpulse_ += glm::cross(worldPoint - worldCenterOfMass(), impulse);
}

void Rigidbody::addTorque(Vec3 torque, ForceMode mode) {
    // Torque is applied as an angular impulse; the modes that ignore mass keep the same
    // factor for simplicity (inertia differs per axis).
    float dt = world().time().fixedDeltaTime;
    pendingAngularImpulse_ +=
        (mode == ForceMode::Force || mode == ForceMode::Acceleration) ? torque * dt : torque;
    pending_ = true;
}

bool Rigidbody::isSleeping() const {
    return slot_ && slot_->body && !slot_->body->isActive();
}

void Rigidbody::wakeUp() {
    if (slot_ && slot_->body) slot_->body->activate(true);
}

Vec3 Rigidbody::worldCenterOfMass() const {
    Pose p = worldPose(object());
    return p.pos + p.rot * (slot_ ? slot_->comOffset : Vec3(0));
}

void ContactCounter::onTriggerEnter(Collider& other) {
    ++enters;
    lastOther = other.object().name();
}
void ContactCounter::onTriggerExit(Collider& other) {
    ++exits;
    lastOther = other.object().name();
}
void ContactCounter::onCollision(const Collision& c) {
    ++collisions;
    lastOther = c.collider->object().name();
}
void ContactCounter::onMoverHit(const MoverHit& h) {
    ++moverHits;
    lastOther = h.collider->object().name();
}

// === Registration ===========================================================================

void Collider::describe(TypeBuilder<Collider>& t) {
    t.field("isTrigger", &Collider::isTrigger);
    t.field("center", &Collider::center);
    t.field("navArea", &Collider::navArea);
}

void BoxCollider::describe(TypeBuilder<BoxCollider>& t) {
    t.base<Collider>();
    t.field("size", &BoxCollider::size);
}

void SphereCollider::describe(TypeBuilder<SphereCollider>& t) {
    t.base<Collider>();
    t.field("radius", &SphereCollider::radius);
}

void CapsuleCollider::describe(TypeBuilder<CapsuleCollider>& t) {
    t.base<Collider>();
    t.field("radius", &CapsuleCollider::radius);
    t.field("height", &CapsuleCollider::height);
}

void MeshCollider::describe(TypeBuilder<MeshCollider>& t) {
    t.base<Collider>();
    t.field("mesh", &MeshCollider::mesh);
}

void TerrainCollider::describe(TypeBuilder<TerrainCollider>& t) {
    t.base<Collider>();
    t.field("terrain", &TerrainCollider::terrain);
}

void CharacterController::describe(TypeBuilder<CharacterController>& t) {
    t.base<Collider>();
    t.field("radius", &CharacterController::radius);
    t.field("height", &CharacterController::height);
    t.field("skinWidth", &CharacterController::skinWidth);
    t.field("stepOffset", &CharacterController::stepOffset);
    t.field("slopeLimit", &CharacterController::slopeLimit);
    t.field("minMoveDistance", &CharacterController::minMoveDistance);
    t.field("velocity", &CharacterController::velocity);
    t.field("isGrounded", &CharacterController::isGrounded);
    t.field("collisionFlags", &CharacterController::collisionFlags);
}

void Rigidbody::describe(TypeBuilder<Rigidbody>& t) {
    t.field("mass", &Rigidbody::mass);
    t.field("drag", &Rigidbody::drag);
    t.field("angularDrag", &Rigidbody::angularDrag);
    t.field("useGravity", &Rigidbody::useGravity);
    t.field("isKinematic", &Rigidbody::isKinematic);
    t.field("freezeRotation", &Rigidbody::freezeRotation);
    t.field("velocity", &Rigidbody::velocity);
    t.field("angularVelocity", &Rigidbody::angularVelocity);
}

void ContactCounter::describe(TypeBuilder<ContactCounter>& t) {
    t.field("enters", &ContactCounter::enters);
    t.field("exits", &ContactCounter::exits);
    t.field("collisions", &ContactCounter::collisions);
    t.field("moverHits", &ContactCounter::moverHits);
    t.field("lastOther", &ContactCounter::lastOther);
}

namespace {

const bool kRegistered = [] {
    registerType<Collider>("Collider", &Collider::describe);
    registerType<BoxCollider>("BoxCollider", &BoxCollider::describe);
    registerType<SphereCollider>("SphereCollider", &SphereCollider::describe);
    registerType<CapsuleCollider>("CapsuleCollider", &CapsuleCollider::describe);
    registerType<MeshCollider>("MeshCollider", &MeshCollider::describe);
    registerType<TerrainCollider>("TerrainCollider", &TerrainCollider::describe);
    registerType<CharacterController>("CharacterController", &CharacterController::describe);
    registerType<Rigidbody>("Rigidbody", &Rigidbody::describe);
    registerType<ContactCounter>("ContactCounter", &ContactCounter::describe);
    return true;
}();

// Physics runs early among the systems of its phase; it is the only one in fixedStep today.
const SystemRegistration<PhysicsSystem> kSystem(SystemOrder::Physics);

}  // namespace

namespace physics_detail {

Pose worldPose(const SceneObject& obj) {
    constexpr int kMaxDepth = 32;
    const SceneObject* chain[kMaxDepth];
    int n = 0;
    for (const SceneObject* o = &obj; o; o = o->parent()) {
        if (n == kMaxDepth) {
            const Transform& t = obj.transform();
            return {t.position(), t.rotation(), t.lossyScale()};
        }
        chain[n++] = o;
    }
    const Transform& root = chain[n - 1]->transform();
    Pose p{root.localPosition(), root.localRotation(), root.localScale()};
    for (int i = n - 2; i >= 0; --i) composeChild(p, chain[i]->transform());
    return p;
}

// === Structure ==============================================================================

namespace {

// A proxy's class for the filter bits: its kind, whether it is a trigger and whether it is
// heard; inert proxies have no class and meet nothing.
int filterClass(Kind kind, bool trigger, bool heard) {
    return static_cast<int>(kind) * 4 + (trigger ? 2 : 0) + (heard ? 1 : 0);
}

// Whether proxies of two classes may meet, owners and layers aside: the rules of proxiesMeet
// and of the trigger hearing in the pair filter.
bool classesMeet(Kind ka, bool ta, bool ha, Kind kb, bool tb, bool hb) {
    if (ka == Kind::Static && kb == Kind::Static) return false;
    if (ta || tb) return ha || hb;
    return ka == Kind::Dynamic || kb == Kind::Dynamic;
}

}  // namespace

FilterBits filterBits(const Proxy& p) {
    if (p.inert) return {};
    FilterBits f;
    f.group = 1 << filterClass(p.kind, p.trigger, p.heard);
    for (Kind k : {Kind::Static, Kind::Kinematic, Kind::Dynamic})
        for (int t = 0; t < 2; ++t)
            for (int h = 0; h < 2; ++h)
                if (classesMeet(p.kind, p.trigger, p.heard, k, t != 0, h != 0))
                    f.mask |= 1 << filterClass(k, t != 0, h != 0);
    return f;
}

void refreshFilterBits(btCollisionObject& o) {
    btBroadphaseProxy* handle = o.getBroadphaseHandle();
    const Proxy* p = proxyOf(&o);
    if (!handle || !p) return;
    FilterBits f = filterBits(*p);
    handle->m_collisionFilterGroup = f.group;
    handle->m_collisionFilterMask = f.mask;
}

bool proxiesMeet(const Proxy& a, const Proxy& b, const std::array<uint32_t, kLayerCount>& ignore) {
    if (a.inert || b.inert) return false;
    if (a.owner && a.owner == b.owner) return false;
    if (a.layer >= 0 && a.layer < kLayerCount && b.layer >= 0 && b.layer < kLayerCount &&
        ((ignore[a.layer] >> b.layer) & 1u))
        return false;
    if (a.kind == Kind::Static && b.kind == Kind::Static) return false;
    if (a.trigger || b.trigger) return true;
    // Solid pairs: only where a dynamic body is involved; kinematic and static solids pass
    // through each other unnoticed.
    return a.kind == Kind::Dynamic || b.kind == Kind::Dynamic;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    // The classes' rule is symmetric: one side's mask answers for both.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask)) return false;
    const Proxy* a = proxyOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const Proxy* b = proxyOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;
    if (!proxiesMeet(*a, *b, *ignore)) return false;
    // A trigger pair that no one would hear of is not tested at all.
    return !(a->trigger || b->trigger) || a->heard || b->heard;
}

namespace {

// Trigger pairs of spheres, capsules, a sphere with a box and a sphere with a mesh or terrain
// need no contact manifold: their overlap is worked out here, which is several times cheaper
// than Bullet's general convex test and keeps the common pairs (detection spheres against
// bodies and the ground) cheap.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
    auto& disp = static_cast<Dispatcher&>(d);
    auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (disp.impl->quickTrigger(o0, o1)) return;
    btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

struct Segment {
    btVector3 a, b;
    btScalar radius;
};

// A sphere is a segment of no length.
bool roundShape(const btCollisionObject& o, Segment& out) {
    const btCollisionShape* s = o.getCollisionShape();
    const btTransform& t = o.getWorldTransform();
    if (s->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        out = {t.getOrigin(), t.getOrigin(), static_cast<const btSphereShape*>(s)->getRadius()};
        return true;
    }
    if (s->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        auto* c = static_cast<const btCapsuleShape*>(s);
        if (c->getUpAxis() != 1) return false;
        btVector3 axis = t.getBasis().getColumn(1) * c->getHalfHeight();
        out = {t.getOrigin() - axis, t.getOrigin() + axis, c->getRadius()};
        return true;
    }
    return false;
}

// Closest points of two segments (the usual clamped solution).
void closestSegments(const Segment& s, const Segment& t, btVector3& p, btVector3& q) {
    btVector3 d1 = s.b - s.a, d2 = t.b - t.a, r = s.a - t.a;
    btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
    btScalar u = 0, v = 0;
    if (a < SIMD_EPSILON && e < SIMD_EPSILON) {
    } else if (a < SIMD_EPSILON) {
        v = btClamped(f / e, btScalar(0), btScalar(1));
    } else {
        btScalar c = d1.dot(r);
        if (e < SIMD_EPSILON) {
            u = btClamped(-c / a, btScalar(0), btScalar(1));
        } else {
            btScalar b = d1.dot(d2), den = a * e - b * b;
            u = den > SIMD_EPSILON ? btClamped((b * f - c * e) / den, btScalar(0), btScalar(1)) : 0;
            v = (b * u + f) / e;
            if (v < 0) {
                v = 0;
                u = btClamped(-c / a, btScalar(0), btScalar(1));
            } else if (v > 1) {
                v = 1;
                u = btClamped((b - c) / a, btScalar(0), btScalar(1));
            }
        }
    }
    p = s.a + d1 * u;
    q = t.a + d2 * v;
}

// The point of triangle (a, b, c) nearest to p, by the region of the triangle's plane p lies
// over: a corner, an edge or the face.
btVector3 closestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b,
                            const btVector3& c) {
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const btScalar den = va + vb + vc;
    if (!(std::abs(den) > SIMD_EPSILON)) return a;  // no area: its corner will do
    return a + ab * (vb / den) + ac * (vc / den);
}

// Whether a sphere touches any triangle of a mesh or terrain, in the shape's own space: the
// shape hands over the triangles under the sphere's box, each tested for its nearest point.
struct SphereOnTriangles : btTriangleCallback {
    btVector3 centre;
    btScalar radius = 0;
    bool touching = false;
    btVector3 nearest;
    void processTriangle(btVector3* t, int, int) override {
        if (touching) return;  // a trigger needs one touch, not the deepest
        btVector3 mn = t[0], mx = t[0];
        mn.setMin(t[1]);
        mn.setMin(t[2]);
        mx.setMax(t[1]);
        mx.setMax(t[2]);
        // The triangle's box first: most triangles under a large sphere's box are far off.
        btVector3 clamped = centre;
        clamped.setMax(mn);
        clamped.setMin(mx);
        if ((clamped - centre).length2() > radius * radius) return;
        btVector3 q = closestOnTriangle(centre, t[0], t[1], t[2]);
        if ((q - centre).length2() <= radius * radius) {
            touching = true;
            nearest = q;
        }
    }
};

bool isConcave(const btCollisionShape* s) {
    return s->getShapeType() == TERRAIN_SHAPE_PROXYTYPE ||
           s->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

}  // namespace

Impl::PairTest Impl::testOwnPair(const btCollisionObject* o0, const btCollisionObject* o1,
                                 PairEntry& e) const {
    const Proxy* p0 = proxyOf(o0);
    const Proxy* p1 = proxyOf(o1);
    if (!p0 || !p1 || !(p0->trigger || p1->trigger)) return PairTest::Bullet;
    if (p0->type != Proxy::Type::Collider || p1->type != Proxy::Type::Collider)
        return PairTest::Bullet;
    Segment s0, s1;
    bool round0 = roundShape(*o0, s0), round1 = roundShape(*o1, s1);
    btVector3 c0, c1;    // closest points, on the cores
    btScalar reach = 0;  // what the shapes add to their cores
    if (round0 && round1) {
        closestSegments(s0, s1, c0, c1);
        reach = s0.radius + s1.radius;
    } else if (round0 != round1) {
        const Segment& sp = round0 ? s0 : s1;
        if (!(sp.a == sp.b)) return PairTest::Bullet;  // a capsule and the rest: Bullet's test
        const btCollisionObject* other = round0 ? o1 : o0;
        const btCollisionShape* shape = other->getCollisionShape();
        const btTransform& t = other->getWorldTransform();
        btVector3 onOther;
        if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
            btVector3 local = t.invXform(sp.a);
            btVector3 clamped(btClamped(local.x(), -half.x(), half.x()),
                              btClamped(local.y(), -half.y(), half.y()),
                              btClamped(local.z(), -half.z(), half.z()));
            onOther = t(clamped);
        } else if (isConcave(shape)) {
            SphereOnTriangles cb;
            cb.centre = t.invXform(sp.a);
            cb.radius = sp.radius;
            const btVector3 r(sp.radius, sp.radius, sp.radius);
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&cb, cb.centre - r,
                                                                           cb.centre + r);
            if (!cb.touching) return PairTest::Apart;
            onOther = t(cb.nearest);
        } else {
            return PairTest::Bullet;
        }
        (round0 ? c0 : c1) = sp.a;
        (round0 ? c1 : c0) = onOther;
        reach = sp.radius;
    } else {
        return PairTest::Bullet;
    }
    auto* a = const_cast<ColliderSlot*>(static_cast<const ColliderSlot*>(p0));
    auto* b = const_cast<ColliderSlot*>(static_cast<const ColliderSlot*>(p1));
    if (!layersMeet(a->layer, b->layer)) return PairTest::Apart;
    btVector3 between = c0 - c1;
    btScalar dist = between.length() - reach;
    if (dist > 0) return PairTest::Apart;
    e.a = a;
    e.b = b;
    e.distance = dist;
    e.point = glmv((c0 + c1) * 0.5f);
    e.normal = between.length2() > SIMD_EPSILON ? glmv(between.normalized()) : kUp;
    if (a->order > b->order) {
        std::swap(e.a, e.b);
        e.normal = -e.normal;
    }
    e.key = (static_cast<uint64_t>(e.a->order) << 32) | e.b->order;
    e.trigger = true;
    return PairTest::Touching;
}

bool Impl::quickTrigger(const btCollisionObject* o0, const btCollisionObject* o1) {
    PairEntry e;
    PairTest r = testOwnPair(o0, o1, e);
    if (r == PairTest::Touching) current.push_back(e);
    return r != PairTest::Bullet;
}

void Impl::createWorld() {
    if (!config) {
        // Pools for a few thousand touching pairs (a thousand animals resting on the ground),
        // so that steps do not allocate; Bullet takes from the heap beyond them. The pools
        // are built once per system and outlive scene loads: filling them costs more than
        // the rest of a start (16,384 each took ~28 ms and 17 MB; 4,096 take ~7 ms and 4.5 MB).
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        config = std::make_unique<btDefaultCollisionConfiguration>(info);
    }
    dispatcher = std::make_unique<Dispatcher>(config.get());
    dispatcher->impl = this;
    dispatcher->setNearCallback(&nearCallback);
    broadphase = std::make_unique<btDbvtBroadphase>();
    // The broadphase re-pairs a moving object each time it leaves its fattened box. Bullet's
    // 5 cm makes a walking animal do that every other step; 20 cm measured fastest for a
    // field of a thousand (0.61 ms a frame against 0.91). The setting is Bullet's, for the
    // whole process: set once, by the first world made, whatever thread it is on.
    [[maybe_unused]] static const bool kMarginSet = (gDbvtMargin = 0.2f, true);
    solver = std::make_unique<Solver>();
    solver->impl = this;
    dynamics =
        std::make_unique<Dynamics>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    bulletSteps = 0;
    dynamics->setGravity(bt(gravity));
    // Static objects are asleep and moved by hand (with updateSingleAabb) when their object
    // moves, so the step need not refresh every box.
    dynamics->setForceUpdateAllAabbs(false);
    filter.ignore = &ignore;
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    if (!querySphere) {
        querySphere = std::make_unique<btSphereShape>(1.f);
        queryObject = std::make_unique<btCollisionObject>();
        queryObject->setCollisionShape(querySphere.get());
    }
}

void Impl::clearBullet() {
    // Bodies first: their compounds hold their colliders' shapes.
    for (auto& b : bodies) {
        if (b->body) dynamics->removeRigidBody(b->body.get());
        b->body.reset();
        b->compound.reset();
        b->emptyShape.reset();
        b->children.clear();
        b->retired.clear();
        b->dynamic = false;
        b->dirty = true;
        b->builtMass = b->builtDrag = b->builtAngularDrag = -1;
        b->builtGravity = b->builtFreeze = -1;
    }
    for (auto& s : slots) {
        if (s->object) dynamics->removeCollisionObject(s->object.get());
        s->object.reset();
        s->shape.reset();
        s->terrain = false;
        s->placed = false;
        s->inCompound = false;
        s->childIndex = -1;
    }
    terrains.clear();
    structureDirty = true;
    ownershipDirty = true;
}

void Impl::destroyWorld() {
    if (!dynamics) return;
    clearBullet();
    dynamics.reset();
    solver.reset();
    broadphase.reset();
    dispatcher.reset();
}

void Impl::addCollider(Collider& c) {
    auto s = std::make_unique<ColliderSlot>();
    s->collider = &c;
    s->host = &c.object();
    s->shapeKind = c.shape();
    s->mover = dynamic_cast<CharacterController*>(&c) != nullptr;
    s->order = static_cast<uint32_t>(c.creationIndex());
    s->registration = ++c.registration_;
    c.slot_ = s.get();
    slots.push_back(std::move(s));
    structureDirty = true;
    // A new mover owns the colliders below it.
    if (c.slot_->mover) ownershipDirty = true;
}

// Leaving is cheap (a scene unloads all its colliders at once): the slot is taken out of
// Bullet now and freed, with its pairs, at the next flush. Its contacts end silently.
void Impl::removeCollider(Collider& c) {
    ColliderSlot* s = c.slot_;
    if (!s) return;
    unplace(*s);
    s->dead = true;
    c.slot_ = nullptr;
    deadSlots = true;
    // The colliders a mover owned are found new owners at the next flush.
    if (s->mover) ownershipDirty = true;
}

void Impl::addBody(Rigidbody& rb) {
    auto b = std::make_unique<BodySlot>();
    b->rb = &rb;
    b->object = &rb.object();
    b->order = static_cast<uint32_t>(rb.creationIndex());
    b->owner = b.get();
    rb.slot_ = b.get();
    bodies.push_back(std::move(b));
    structureDirty = true;
    ownershipDirty = true;
}

void Impl::removeBody(Rigidbody& rb) {
    BodySlot* b = rb.slot_;
    if (!b) return;
    // Its compound goes with it; its colliders are placed anew, as static or under another
    // owner, at the next flush.
    while (!b->children.empty()) unplace(*b->children.back());
    dropBody(*b);
    b->dead = true;
    rb.slot_ = nullptr;
    deadBodies = true;
    structureDirty = true;
    ownershipDirty = true;
}

void Impl::findOwner(ColliderSlot& s) {
    BodySlot* body = nullptr;
    CharacterController* mover = nullptr;
    if (s.mover) {
        mover = controllerOf(s);
    } else if (Component* o = s.collider->owner()) {
        if (auto* rb = dynamic_cast<Rigidbody*>(o))
            body = rb->slot_;
        else
            mover = static_cast<CharacterController*>(o);
    }
    if (body != s.body || mover != s.moverOwner) {
        unplace(s);
        s.body = body;
        s.moverOwner = mover;
    }
}

void Impl::unplace(ColliderSlot& s) {
    if (!s.placed) return;
    if (s.inCompound && s.body) {
        auto& ch = s.body->children;
        ch.erase(std::remove(ch.begin(), ch.end(), &s), ch.end());
        // The compound still holds the shape until the body is rebuilt.
        s.body->retired.push_back(std::move(s.shape));
        s.body->dirty = true;
    } else if (s.object) {
        dynamics->removeCollisionObject(s.object.get());
        s.object.reset();
    }
    if (s.terrain)
        terrains.erase(std::remove(terrains.begin(), terrains.end(), &s), terrains.end());
    s.terrain = false;
    s.shape.reset();
    s.placed = false;
    s.inCompound = false;
    s.childIndex = -1;
    structureDirty = true;
}

void Impl::recordBuild(ColliderSlot& s, Vec3 scale) {
    const Collider& c = *s.collider;
    s.key = currentKey(s);  // the same call the step compares with
    s.builtCenter = c.center;
    s.builtScale = scale;
    s.builtLayer = c.object().layer();
    s.builtTrigger = c.isTrigger;
}

CharacterController* controllerOf(const ColliderSlot& s) {
    return s.mover ? static_cast<CharacterController*>(s.collider) : nullptr;
}

// The concrete classes' own keys, called without the vtable (see ColliderSlot).
ShapeKey Impl::currentKey(const ColliderSlot& s) {
    const Collider* c = s.collider;
    if (s.mover) return static_cast<const CharacterController*>(c)->CharacterController::shapeKey();
    switch (s.shapeKind) {
        case Collider::Shape::Box:
            return static_cast<const BoxCollider*>(c)->BoxCollider::shapeKey();
        case Collider::Shape::Sphere:
            return static_cast<const SphereCollider*>(c)->SphereCollider::shapeKey();
        case Collider::Shape::Capsule:
            return static_cast<const CapsuleCollider*>(c)->CapsuleCollider::shapeKey();
        default:
            return c->shapeKey();
    }
}

bool Impl::fieldsChanged(const ColliderSlot& s) const {
    const Collider& c = *s.collider;
    return !(currentKey(s) == s.key) || c.center != s.builtCenter ||
           (layersChanged && s.host->layer() != s.builtLayer) || c.isTrigger != s.builtTrigger;
}

bool Impl::changedSinceBuild(const ColliderSlot& s, Vec3 scale) const {
    return scale != s.builtScale || fieldsChanged(s);
}

void Impl::place(ColliderSlot& s) {
    Collider& c = *s.collider;
    Pose pose = worldPose(c.object());
    s.layer = c.object().layer();
    s.trigger = c.isTrigger && !s.mover;
    s.heard = hearsTriggers(c.object());
    s.shape = buildShape(c, pose.scale);
    recordBuild(s, pose.scale);
    s.placed = true;

    if (s.body && s.body->dynamic && !s.trigger && c.convex()) {
        // A child of the body's compound, placed relative to the body's object.
        Pose bp = worldPose(s.body->rb->object());
        Quat inv = glm::inverse(bp.rot);
        s.relPose = {inv * (pose.pos - bp.pos), glm::normalize(inv * pose.rot), pose.scale};
        s.kind = Kind::Dynamic;
        s.owner = s.body;
        s.inCompound = true;
        s.body->children.push_back(&s);
        s.body->dirty = true;
        return;
    }

    s.kind = (s.body || s.moverOwner) ? Kind::Kinematic : Kind::Static;
    s.terrain = c.shape() == Collider::Shape::Terrain;
    if (s.terrain) terrains.push_back(&s);
    s.owner = s.body ? static_cast<const void*>(s.body) : static_cast<const void*>(s.moverOwner);
    btTransform t = standaloneTransform(s, pose);
    s.pose = pose;
    int flags = s.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
    if (isRigidSolid(s)) {
        // A kinematic body's collider is a rigid body, so that dynamic bodies it runs into
        // feel its velocity. A mover's colliders are not: it pushes nothing by moving (the
        // game pushes bodies from onMoverHit).
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, s.shape->shape.get());
        auto body = std::make_unique<btRigidBody>(info);
        body->setCollisionFlags(body->getCollisionFlags() | flags |
                                btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setWorldTransform(t);
        body->setInterpolationWorldTransform(t);
        // A kinematic body left still would fall asleep and stop meeting anything.
        body->setActivationState(DISABLE_DEACTIVATION);
        body->setUserPointer(static_cast<Proxy*>(&s));
        FilterBits f = filterBits(s);
        dynamics->addRigidBody(body.get(), f.group, f.mask);
        s.object = std::move(body);
        s.rigid = true;
        s.movedStep = s.velocityStep = 0;
        return;
    }
    s.rigid = false;
    auto obj = std::make_unique<btCollisionObject>();
    obj->setCollisionShape(s.shape->shape.get());
    obj->setWorldTransform(t);
    obj->setInterpolationWorldTransform(t);
    if (s.kind == Kind::Kinematic) {
        obj->setCollisionFlags(obj->getCollisionFlags() | flags |
                               btCollisionObject::CF_KINEMATIC_OBJECT);
        obj->setActivationState(DISABLE_DEACTIVATION);
    } else {
        obj->setCollisionFlags(obj->getCollisionFlags() | flags |
                               btCollisionObject::CF_STATIC_OBJECT);
        obj->setActivationState(ISLAND_SLEEPING);
    }
    obj->setUserPointer(static_cast<Proxy*>(&s));
    FilterBits f = filterBits(s);
    dynamics->addCollisionObject(obj.get(), f.group, f.mask);
    s.object = std::move(obj);
}

void Impl::dropBody(BodySlot& b) {
    if (b.body) {
        b.rb->velocity = glmv(b.body->getLinearVelocity());
        b.rb->angularVelocity = glmv(b.body->getAngularVelocity());
        dynamics->removeRigidBody(b.body.get());
    }
    b.body.reset();
    b.compound.reset();
    b.emptyShape.reset();
    b.retired.clear();
    b.children.clear();
}

void Impl::rebuildBody(BodySlot& b) {
    Rigidbody& rb = *b.rb;
    Pose p = worldPose(rb.object());
    Vec3 lin = rb.velocity, ang = rb.angularVelocity;
    bool wasAsleep = false;
    if (b.body) {
        lin = glmv(b.body->getLinearVelocity());
        ang = glmv(b.body->getAngularVelocity());
        wasAsleep = !b.body->isActive();
        dynamics->removeRigidBody(b.body.get());
    }
    std::sort(b.children.begin(), b.children.end(),
              [](const ColliderSlot* x, const ColliderSlot* y) { return x->order < y->order; });

    // Centre of mass: the volume-weighted centre of the solid shapes.
    Vec3 com(0);
    float volume = 0;
    for (ColliderSlot* s : b.children) {
        Vec3 c = s->relPose.pos + s->relPose.rot * (s->collider->center * s->relPose.scale);
        com += c * s->shape->volume;
        volume += s->shape->volume;
    }
    b.comOffset = volume > 0 ? com / volume : Vec3(0);

    std::unique_ptr<btCompoundShape> compound;
    btCollisionShape* shape = nullptr;
    b.inert = b.children.empty();
    if (b.children.empty()) {
        // A body with no solid collider still falls; it meets nothing.
        if (!b.emptyShape) b.emptyShape = std::make_unique<btSphereShape>(0.01f);
        shape = b.emptyShape.get();
    } else {
        compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
        for (size_t i = 0; i < b.children.size(); ++i) {
            ColliderSlot* s = b.children[i];
            Vec3 c = s->relPose.pos + s->relPose.rot * (s->collider->center * s->relPose.scale);
            compound->addChildShape(bt(c - b.comOffset, s->relPose.rot), s->shape->shape.get());
            s->childIndex = static_cast<int>(i);
        }
        shape = compound.get();
    }
    float mass = std::max(rb.mass, 1e-4f);
    btVector3 inertia(mass * 0.1f, mass * 0.1f, mass * 0.1f);
    if (compound) compound->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    auto body = std::make_unique<btRigidBody>(info);
    btTransform t = bt(p.pos + p.rot * b.comOffset, p.rot);
    body->setWorldTransform(t);
    body->setInterpolationWorldTransform(t);
    body->setLinearVelocity(bt(lin));
    body->setAngularVelocity(bt(ang));
    body->setUserPointer(static_cast<Proxy*>(&b));
    if (b.inert)
        body->setCollisionFlags(body->getCollisionFlags() |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
    b.kind = Kind::Dynamic;
    b.layer = rb.object().layer();
    b.owner = &b;
    b.heard = std::any_of(b.children.begin(), b.children.end(),
                          [](const ColliderSlot* c) { return c->heard; });
    FilterBits f = filterBits(b);
    dynamics->addRigidBody(body.get(), f.group, f.mask);
    if (wasAsleep) body->setActivationState(ISLAND_SLEEPING);

    b.body = std::move(body);
    b.compound = std::move(compound);  // the old compound goes, then the shapes it held
    b.retired.clear();
    b.builtMass = mass;
    b.builtGravity = b.builtFreeze = -1;
    b.builtDrag = b.builtAngularDrag = -1;
    applyBodyParams(b);
    b.written = p;
    b.writtenStamp = system.world().transformClock();
    b.writtenVelocity = lin;
    b.writtenAngularVelocity = ang;
    rb.velocity = lin;
    rb.angularVelocity = ang;
    b.dirty = false;
}

void Impl::applyBodyParams(BodySlot& b) {
    Rigidbody& rb = *b.rb;
    btRigidBody& body = *b.body;
    float mass = std::max(rb.mass, 1e-4f);
    if (mass != b.builtMass) {
        btVector3 inertia(mass * 0.1f, mass * 0.1f, mass * 0.1f);
        if (b.compound) b.compound->calculateLocalInertia(mass, inertia);
        body.setMassProps(mass, inertia);
        body.updateInertiaTensor();
        b.builtMass = mass;
    }
    int g = rb.useGravity ? 1 : 0;
    if (g != b.builtGravity || (g && b.gravityUsed != gravity)) {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(g ? bt(gravity) : btVector3(0, 0, 0));
        b.builtGravity = g;
        b.gravityUsed = gravity;
    }
    if (rb.drag != b.builtDrag || rb.angularDrag != b.builtAngularDrag) {
        // Bullet damps by (1 − d)^dt; this makes velocity fall by about drag × dt per step.
        body.setDamping(1 - std::exp(-std::max(rb.drag, 0.f)),
                        1 - std::exp(-std::max(rb.angularDrag, 0.f)));
        b.builtDrag = rb.drag;
        b.builtAngularDrag = rb.angularDrag;
    }
    int f = rb.freezeRotation ? 1 : 0;
    if (f != b.builtFreeze) {
        body.setAngularFactor(f ? 0.f : 1.f);
        if (f) body.setAngularVelocity(btVector3(0, 0, 0));
        b.builtFreeze = f;
    }
}

void Impl::flush() {
    const bool hearing = system.world().triggerListenerChanges() != seenListenerChanges;
    if (!structureDirty && !ownershipDirty && !deadSlots && !deadBodies && !hearing) return;
    if (ownershipDirty) {
        ownershipDirty = false;
        for (auto& s : slots)
            if (!s->dead) findOwner(*s);
    }
    compact();
    for (auto& b : bodies) {
        bool wantDynamic = !b->rb->isKinematic;
        if (wantDynamic == b->dynamic) continue;
        for (auto& s : slots)
            if (s->body == b.get()) unplace(*s);
        dropBody(*b);
        b->dynamic = wantDynamic;
        b->dirty = true;
        b->hasKinematicPos = false;
    }
    for (auto& s : slots)
        if (!s->placed) {
            findOwner(*s);
            place(*s);
        }
    dynamicBodies.clear();
    for (auto& b : bodies)
        if (b->dynamic) {
            if (b->dirty) rebuildBody(*b);
            dynamicBodies.push_back(b.get());
        }
    structureDirty = false;
    if (hearing) refreshHearing();
    // Room for a touching pair per collider, so that a step does not grow the lists when
    // a few more pairs than ever before touch.
    const size_t room = slots.size() + 16;
    if (current.capacity() < room) current.reserve(room);
    if (touching.capacity() < room) touching.reserve(room);
    constexpr size_t kEventRoom = 64;
    if (events.capacity() < kEventRoom) {
        events.reserve(kEventRoom);
        enters.reserve(kEventRoom);
        collisions.reserve(kEventRoom);
    }
}

// --- Who hears of trigger pairs ---
//
// A trigger pair is told only to the components of its two colliders' objects, so a pair
// whose objects have no component with trigger hooks is not tested at all (the pair filter
// leaves it out): a thousand animals' detection spheres resting on the ground cost nothing.
// When such a component comes or goes, every collider's hearing is looked at again: pairs no
// one hears any more are dropped with their contacts, silently, and pairs newly heard are
// made at once. A newly heard pair that already touches is taken as touching since the last
// step, as it would have been had it been tested all along: it is told of its exit, not of
// an enter.

bool hearsTriggers(const SceneObject& obj) {
    for (const auto& c : obj.components())
        if (!c->destroyed() && (c->type().hooks & kHookTrigger)) return true;
    return false;
}

void Impl::refreshHearing() {
    seenListenerChanges = system.world().triggerListenerChanges();
    bool lost = false;
    newlyHeard.clear();
    for (auto& sp : slots) {
        ColliderSlot& s = *sp;
        if (s.dead) continue;
        const bool h = hearsTriggers(s.collider->object());
        if (h == s.heard) continue;
        s.heard = h;
        if (!s.placed || !s.object) continue;  // a body's child: the body's hearing, below
        refreshFilterBits(*s.object);
        if (h)
            newlyHeard.push_back(s.object.get());
        else
            lost = true;
    }
    for (auto& bp : bodies) {
        BodySlot& b = *bp;
        if (b.dead || !b.body) continue;
        const bool h = std::any_of(b.children.begin(), b.children.end(),
                                   [](const ColliderSlot* c) { return c->heard; });
        if (h == b.heard) continue;
        b.heard = h;
        refreshFilterBits(*b.body);
        if (h)
            newlyHeard.push_back(b.body.get());
        else
            lost = true;
    }
    if (lost) {
        struct Unheard : btOverlapCallback {
            const PairFilter* filter = nullptr;
            bool processOverlap(btBroadphasePair& p) override {
                return !filter->needBroadphaseCollision(p.m_pProxy0, p.m_pProxy1);
            }
        } unheard;
        unheard.filter = &filter;
        broadphase->getOverlappingPairCache()->processAllOverlappingPairs(&unheard,
                                                                          dispatcher.get());
        auto proxyOfSlot = [](const ColliderSlot* s) -> const Proxy* {
            return s->inCompound ? static_cast<const Proxy*>(s->body) : s;
        };
        touching.erase(std::remove_if(touching.begin(), touching.end(),
                                      [&](const PairEntry& e) {
                                          return e.trigger && !proxyOfSlot(e.a)->heard &&
                                                 !proxyOfSlot(e.b)->heard;
                                      }),
                       touching.end());
    }
    for (btCollisionObject* o : newlyHeard) addHeardPairs(*o);
}

void Impl::addHeardPairs(btCollisionObject& obj) {
    btBroadphaseProxy* self = obj.getBroadphaseHandle();
    if (!self) return;
    // The pairs the broadphase would have made: whatever its fattened box overlaps.
    struct Near : btBroadphaseAabbCallback {
        std::vector<btBroadphaseProxy*>* out = nullptr;
        bool process(const btBroadphaseProxy* p) override {
            out->push_back(const_cast<btBroadphaseProxy*>(p));
            return true;
        }
    } near;
    nearProxies.clear();
    near.out = &nearProxies;
    const btDbvtVolume& box = static_cast<btDbvtProxy*>(self)->leaf->volume;
    broadphase->aabbTest(box.Mins(), box.Maxs(), near);
    btOverlappingPairCache* cache = broadphase->getOverlappingPairCache();
    for (btBroadphaseProxy* other : nearProxies) {
        if (other == self || cache->findPair(self, other)) continue;
        if (!filter.needBroadphaseCollision(self, other)) continue;
        cache->addOverlappingPair(self, other);
        seedTouching(obj, *static_cast<btCollisionObject*>(other->m_clientObject));
    }
}

void Impl::seedTouching(const btCollisionObject& o0, const btCollisionObject& o1) {
    seeds.clear();
    PairEntry e;
    switch (testOwnPair(&o0, &o1, e)) {
        case PairTest::Touching:
            seeds.push_back(e);
            break;
        case PairTest::Apart:
            break;
        case PairTest::Bullet: {
            struct Points : btCollisionWorld::ContactResultCallback {
                Impl* impl = nullptr;
                btScalar addSingleResult(btManifoldPoint& pt, const btCollisionObjectWrapper* w0,
                                         int, int i0, const btCollisionObjectWrapper* w1, int,
                                         int i1) override {
                    PairEntry pe;
                    if (impl->entryFromPoint(impl->colliderOf(w0->getCollisionObject(), i0),
                                             impl->colliderOf(w1->getCollisionObject(), i1), pt,
                                             pe))
                        impl->seeds.push_back(pe);
                    return 0;
                }
            } points;
            points.impl = this;
            dynamics->contactPairTest(const_cast<btCollisionObject*>(&o0),
                                      const_cast<btCollisionObject*>(&o1), points);
            break;
        }
    }
    for (const PairEntry& p : seeds) {
        if (!p.trigger) continue;
        auto at = std::lower_bound(touching.begin(), touching.end(), p.key,
                                   [](const PairEntry& x, uint64_t key) { return x.key < key; });
        if (at == touching.end() || at->key != p.key) touching.insert(at, p);
    }
}

// Frees the slots and bodies that left, and drops their pairs without telling anyone. Runs
// after owners were found again, so nothing placed still points at a dead body.
void Impl::compact() {
    if (deadSlots) {
        touching.erase(std::remove_if(touching.begin(), touching.end(),
                                      [](const PairEntry& e) { return e.a->dead || e.b->dead; }),
                       touching.end());
        slots.erase(std::remove_if(slots.begin(), slots.end(), [](auto& s) { return s->dead; }),
                    slots.end());
        deadSlots = false;
    }
    if (deadBodies) {
        bodies.erase(std::remove_if(bodies.begin(), bodies.end(), [](auto& b) { return b->dead; }),
                     bodies.end());
        deadBodies = false;
    }
}

// === The step ===============================================================================

void Impl::sync(float dt, bool stepping) {
    flush();
    ++syncCount;
    layersChanged = system.world().layerChanges() != seenLayerChanges;
    seenLayerChanges = system.world().layerChanges();
    // Only what moved since the last sync is placed again (a transform's change stamp, or an
    // ancestor's, above the one the last sync saw); the fields a shape is built from are read
    // every time, as nothing tells of their changes. A static collider whose object moved is
    // moved; kinematic ones follow their objects. Colliders come in registration order, which
    // mostly walks objects parent before child: the last pose is reused for the same object
    // and composed on for its children.
    const uint64_t since = syncedStamp;
    const uint64_t sinceStep = stepSyncedStamp;
    syncedStamp = system.world().transformClock();
    if (stepping) stepSyncedStamp = syncedStamp;
    const SceneObject* lastObj = nullptr;
    Pose pose;
    // The slots lie in order, but each leads to its object, its collider and its Bullet object
    // elsewhere: a slot's lines are asked for well ahead; once they are in, the lines it leads
    // to; and once its object is in, the Bullet object, if the object moved.
    // A few hundred slots and what they lead to stay in the core's cache from one frame to the
    // next: there, asking ahead would only cost instructions.
    constexpr size_t kSlotAhead = 12, kTargetAhead = 8, kBulletAhead = 4, kAskAheadFrom = 512;
    const size_t count = slots.size();
    const bool askAhead = count >= kAskAheadFrom;
    for (size_t i = 0; i < count; ++i) {
        if (askAhead) {
            if (i + kSlotAhead < count)
                detail::prefetch(slots[i + kSlotAhead].get(), ColliderSlot::kSyncedBytes);
            if (i + kTargetAhead < count) {
                const ColliderSlot& ahead = *slots[i + kTargetAhead];
                detail::prefetch(ahead.host);
                detail::prefetch(&ahead.collider->center);  // the line of the fields compared
                if (ahead.body) detail::prefetch(ahead.body);
            }
            if (i + kBulletAhead < count) {
                const ColliderSlot& ahead = *slots[i + kBulletAhead];
                if (ahead.object && ahead.placed && movedSince(*ahead.host, since))
                    detail::prefetch(ahead.object.get(), sizeof(btCollisionObject));
            }
        }
        ColliderSlot& s = *slots[i];
        if (!s.placed) continue;
        const SceneObject& obj = *s.host;
        if (!movedSince(obj, since)) {
            if (fieldsChanged(s)) unplace(s);
            continue;
        }
        if (&obj != lastObj) {
            if (lastObj && obj.parent() == lastObj) {
                composeChild(pose, obj.transform());
            } else {
                pose = worldPose(obj);
            }
            lastObj = &obj;
        }
        if (s.body && s.body->object == &obj) {
            s.body->framePose = pose;
            s.body->framePoseSync = syncCount;
        }
        if (changedSinceBuild(s, pose.scale)) {
            unplace(s);
            continue;
        }
        if (s.inCompound) {
            // A collider on another object than its body's: rebuild when it moved on the body.
            const SceneObject& bobj = s.body->rb->object();
            if (&bobj != &obj) {
                Pose bp = worldPose(bobj);
                Quat inv = glm::inverse(bp.rot);
                Vec3 rel = inv * (pose.pos - bp.pos);
                if (glm::length(rel - s.relPose.pos) > 1e-4f ||
                    std::abs(glm::dot(glm::normalize(inv * pose.rot), s.relPose.rot)) < 0.99999f)
                    unplace(s);
            }
            continue;
        }
        if (pose == s.pose) continue;
        if (s.rigid && s.movedStep != bulletSteps + 1) {
            // Where it was before the next step, for its velocity (see Solver).
            s.object->setInterpolationWorldTransform(s.object->getWorldTransform());
            s.movedStep = bulletSteps + 1;
        }
        s.object->setWorldTransform(standaloneTransform(s, pose));
        // The step refreshes the boxes of moving objects; static ones, and anything moved
        // between steps, are refreshed here.
        if (s.kind == Kind::Static || !stepping) dynamics->updateSingleAabb(s.object.get());
        s.pose = pose;
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i + kBulletAhead < bodies.size()) detail::prefetch(bodies[i + kBulletAhead]->rb);
        if (!bodies[i]->rb->isKinematic != bodies[i]->dynamic) structureDirty = true;
    }
    flush();

    for (auto& bp : bodies) {
        BodySlot& b = *bp;
        Rigidbody& rb = *b.rb;
        if (b.dynamic && b.body) {
            applyBodyParams(b);
            if (movedSince(*b.object, b.writtenStamp)) {
                Pose p = worldPose(*b.object);
                if (p.pos != b.written.pos || p.rot != b.written.rot) {
                    // Moved by code: teleported, keeping its velocity.
                    btTransform t = bt(p.pos + p.rot * b.comOffset, p.rot);
                    b.body->setWorldTransform(t);
                    b.body->setInterpolationWorldTransform(t);
                    b.body->activate(true);
                    b.written = p;
                }
                b.writtenStamp = syncedStamp;
            }
            if (rb.velocity != b.writtenVelocity) {
                b.body->setLinearVelocity(bt(rb.velocity));
                b.body->activate(true);
                b.writtenVelocity = rb.velocity;
            }
            if (rb.angularVelocity != b.writtenAngularVelocity) {
                b.body->setAngularVelocity(bt(rb.angularVelocity));
                b.body->activate(true);
                b.writtenAngularVelocity = rb.angularVelocity;
            }
            if (rb.pending_ && stepping) {
                // Impulses on a sleeping body would do nothing: wake it first.
                b.body->activate(true);
                b.body->applyCentralImpulse(bt(rb.pendingImpulse_));
                b.body->applyTorqueImpulse(bt(rb.pendingAngularImpulse_));
            }
        } else if (stepping) {
            // A kinematic body's velocity is how far its object went since the last step.
            if (!b.hasKinematicPos || movedSince(*b.object, sinceStep)) {
                Vec3 p = b.framePoseSync == syncCount ? b.framePose.pos : worldPose(*b.object).pos;
                rb.velocity = b.hasKinematicPos && dt > 0 ? (p - b.lastKinematicPos) / dt : Vec3(0);
                b.lastKinematicPos = p;
                b.hasKinematicPos = true;
            } else {
                rb.velocity = Vec3(0);
            }
            rb.angularVelocity = Vec3(0);
        }
        if (stepping) {
            rb.pending_ = false;
            rb.pendingImpulse_ = Vec3(0);
            rb.pendingAngularImpulse_ = Vec3(0);
        }
    }
}

void Impl::writeBack() {
    for (BodySlot* bp : dynamicBodies) {
        BodySlot& b = *bp;
        if (!b.dynamic || !b.body) continue;  // dropped since the flush
        Rigidbody& rb = *b.rb;
        const btTransform& t = b.body->getWorldTransform();
        Quat rot = glm::normalize(glmq(t.getRotation()));
        Vec3 pos = glmv(t.getOrigin()) - rot * b.comOffset;
        Transform& tr = rb.object().transform();
        tr.setPosition(pos);
        tr.setRotation(rot);
        b.written = worldPose(rb.object());
        b.writtenStamp = system.world().transformClock();
        rb.velocity = glmv(b.body->getLinearVelocity());
        rb.angularVelocity = glmv(b.body->getAngularVelocity());
        b.writtenVelocity = rb.velocity;
        b.writtenAngularVelocity = rb.angularVelocity;
    }
}

// A kinematic body's velocity, as Bullet would have saved it before the step: how far it went
// since the step before, over the step; nothing when it stood still.
void Solver::convertContacts(btPersistentManifold** manifolds, int count,
                             const btContactSolverInfo& info) {
    const uint64_t step = impl->bulletSteps + 1;
    for (int i = 0; i < count; ++i)
        for (const btCollisionObject* o : {manifolds[i]->getBody0(), manifolds[i]->getBody1()}) {
            auto* rb = btRigidBody::upcast(const_cast<btCollisionObject*>(o));
            const Proxy* p = proxyOf(o);
            if (!rb || !rb->isKinematicObject() || !p || p->type != Proxy::Type::Collider) continue;
            auto& s = *const_cast<ColliderSlot*>(static_cast<const ColliderSlot*>(p));
            if (s.velocityStep == step) continue;
            s.velocityStep = step;
            btVector3 lin(0, 0, 0), ang(0, 0, 0);
            if (s.movedStep == step)
                btTransformUtil::calculateVelocity(rb->getInterpolationWorldTransform(),
                                                   rb->getWorldTransform(), info.m_timeStep, lin,
                                                   ang);
            rb->setLinearVelocity(lin);
            rb->setAngularVelocity(ang);
        }
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
}

// === Contacts ===============================================================================

namespace {
// A solid contact starts when the shapes touch within this distance, and lasts while Bullet
// keeps a contact point for the pair (up to its breaking threshold), so that a body resting
// on the ground does not start a new contact every time it settles.
constexpr float kCollisionStart = 0.005f;
}  // namespace

ColliderSlot* Impl::colliderOf(const btCollisionObject* o, int index) const {
    const Proxy* p = proxyOf(o);
    if (!p) return nullptr;
    if (p->type == Proxy::Type::Collider)
        return const_cast<ColliderSlot*>(static_cast<const ColliderSlot*>(p));
    auto* b = static_cast<const BodySlot*>(p);
    if (index < 0 || index >= static_cast<int>(b->children.size())) return nullptr;
    return b->children[static_cast<size_t>(index)];
}

Vec3 Impl::velocityAt(const ColliderSlot& s, Vec3 point) const {
    if (s.inCompound && s.body && s.body->body) {
        const btRigidBody& rb = *s.body->body;
        return glmv(rb.getVelocityInLocalPoint(bt(point) - rb.getCenterOfMassPosition()));
    }
    if (s.body) return s.body->rb->velocity;
    if (s.moverOwner) return s.moverOwner->velocity;
    return Vec3(0);
}

bool Impl::entryFromPoint(ColliderSlot* a, ColliderSlot* b, const btManifoldPoint& pt,
                          PairEntry& e) const {
    if (!a || !b || a == b) return false;
    if (!layersMeet(a->layer, b->layer)) return false;
    const bool trigger = a->trigger || b->trigger;
    const float d = pt.getDistance();
    if (trigger && d > 0) return false;
    // A mover tells of its own contacts as it moves.
    if (!trigger && (a->mover || b->mover)) return false;
    Vec3 normal = glmv(pt.m_normalWorldOnB);  // from b toward a
    if (a->order > b->order) {
        std::swap(a, b);
        normal = -normal;
    }
    e.key = (static_cast<uint64_t>(a->order) << 32) | b->order;
    e.a = a;
    e.b = b;
    e.distance = d;
    e.point = (glmv(pt.getPositionWorldOnA()) + glmv(pt.getPositionWorldOnB())) * 0.5f;
    e.normal = normal;
    e.trigger = trigger;
    return true;
}

void Impl::gatherContacts() {
    // `current` already holds the trigger pairs the near callback worked out itself.
    const int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        for (int k = 0; k < points; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            PairEntry e;
            if (entryFromPoint(colliderOf(m->getBody0(), pt.m_index0),
                               colliderOf(m->getBody1(), pt.m_index1), pt, e))
                current.push_back(e);
        }
    }
    std::sort(current.begin(), current.end(), [](const PairEntry& x, const PairEntry& y) {
        return x.key != y.key ? x.key < y.key : x.distance < y.distance;
    });
    // One entry per pair: the deepest point, which sorted first.
    current.erase(
        std::unique(current.begin(), current.end(),
                    [](const PairEntry& x, const PairEntry& y) { return x.key == y.key; }),
        current.end());

    // Compare with the previous step: exits, then enters, then collision starts.
    events.clear();
    enters.clear();
    collisions.clear();
    auto make = [](Event::Type type, const PairEntry& e) {
        return Event{type,
                     Ref<Collider>(e.a->collider),
                     Ref<Collider>(e.b->collider),
                     e.a->registration,
                     e.b->registration,
                     e.point,
                     e.normal};
    };
    size_t i = 0, j = 0, kept = 0;
    while (i < touching.size() || j < current.size()) {
        if (j == current.size() || (i < touching.size() && touching[i].key < current[j].key)) {
            if (touching[i].trigger) events.push_back(make(Event::Type::Exit, touching[i]));
            ++i;
            continue;
        }
        PairEntry& e = current[j++];
        if (i < touching.size() && touching[i].key == e.key) {
            ++i;
        } else if (e.trigger) {
            enters.push_back(make(Event::Type::Enter, e));
        } else if (e.distance <= kCollisionStart) {
            collisions.push_back(make(Event::Type::Collision, e));
        } else {
            continue;  // not touching yet
        }
        current[kept++] = e;
    }
    current.resize(kept);
    events.insert(events.end(), enters.begin(), enters.end());
    events.insert(events.end(), collisions.begin(), collisions.end());
    touching.swap(current);
}

void Impl::notify(Collider& self, Collider& other, Event::Type type, const Event& e) {
    Collision col;
    if (type == Event::Type::Collision) {
        col.collider = &other;
        col.thisCollider = &self;
        col.rigidbody = other.attachedRigidbody();
        col.point = e.point;
        col.normal = e.normal;
        col.relativeVelocity = (other.slot_ ? velocityAt(*other.slot_, e.point) : Vec3(0)) -
                               (self.slot_ ? velocityAt(*self.slot_, e.point) : Vec3(0));
    }
    auto tell = [&](SceneObject& obj) {
        const auto& comps = obj.components();
        for (size_t k = 0; k < comps.size(); ++k) {
            Component* c = comps[k].get();
            if (!c->isActiveAndEnabled()) continue;
            switch (type) {
                case Event::Type::Enter:
                    c->world().guarded(*c, "onTriggerEnter", [&] { c->onTriggerEnter(other); });
                    break;
                case Event::Type::Exit:
                    c->world().guarded(*c, "onTriggerExit", [&] { c->onTriggerExit(other); });
                    break;
                case Event::Type::Collision:
                    c->world().guarded(*c, "onCollision", [&] { c->onCollision(col); });
                    break;
            }
        }
    };
    SceneObject& obj = self.object();
    tell(obj);
    if (type == Event::Type::Collision)
        if (Rigidbody* rb = self.attachedRigidbody(); rb && &rb->object() != &obj)
            tell(rb->object());
}

void Impl::dispatchEvents() {
    auto live = [](const Ref<Collider>& r, uint32_t reg) {
        Collider* c = r.get();
        return c && c->slot_ && c->registration_ == reg ? c : nullptr;
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const Event e = events[i];
        Collider* a = live(e.a, e.regA);
        Collider* b = live(e.b, e.regB);
        if (!a || !b) continue;
        notify(*a, *b, e.type, e);
        // The first side's hooks may have switched the other off.
        a = live(e.a, e.regA);
        b = live(e.b, e.regB);
        if (!a || !b) continue;
        Event flipped = e;
        flipped.normal = -e.normal;
        notify(*b, *a, e.type, flipped);
    }
}

}  // namespace physics_detail

// === Queries ================================================================================

namespace {

struct QueryFilter {
    LayerMask mask;
    bool triggers = false;
    bool accepts(const ColliderSlot& s) const {
        return (triggers || !s.trigger) && mask.contains(s.layer);
    }
    bool acceptsProxy(const btBroadphaseProxy* proxy) const {
        const Proxy* p = proxyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!p || p->inert) return false;
        if (p->type == Proxy::Type::Body) return true;  // its children are checked one by one
        return accepts(*static_cast<const ColliderSlot*>(p));
    }
};

struct SphereQuery : btCollisionWorld::ContactResultCallback {
    Impl* impl = nullptr;
    const btCollisionObject* self = nullptr;
    QueryFilter filter;
    bool stopAtFirst = false;
    bool found = false;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return !(stopAtFirst && found) && filter.acceptsProxy(proxy);
    }
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        bool selfFirst = w0->getCollisionObject() == self;
        const btCollisionObjectWrapper* other = selfFirst ? w1 : w0;
        ColliderSlot* s = impl->colliderOf(other->getCollisionObject(), selfFirst ? i1 : i0);
        if (s && filter.accepts(*s)) {
            impl->queryHits.push_back(s);
            found = true;
        }
        return 0;
    }
};

// The nearest accepted collider along a ray or a sweep: Bullet reports each candidate with its
// fraction of the way; the nearest one the filter accepts is kept, with its normal in world
// space.
template <class Callback>
struct NearestQuery : Callback {
    Impl* impl = nullptr;
    QueryFilter filter;
    ColliderSlot* hit = nullptr;
    btVector3 normal;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.acceptsProxy(proxy);
    }
    // True when the candidate is the nearest accepted one so far.
    bool take(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
              btScalar fraction, const btVector3& n, bool normalInWorld) {
        ColliderSlot* s = impl->colliderOf(object, info ? info->m_triangleIndex : -1);
        if (!s || !filter.accepts(*s) || fraction >= this->m_closestHitFraction) return false;
        this->m_closestHitFraction = fraction;
        hit = s;
        normal = normalInWorld ? n : object->getWorldTransform().getBasis() * n;
        return true;
    }
};

struct RayQuery : NearestQuery<btCollisionWorld::RayResultCallback> {
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (take(r.m_collisionObject, r.m_localShapeInfo, r.m_hitFraction, r.m_hitNormalLocal,
                 normalInWorld))
            m_collisionObject = r.m_collisionObject;
        return m_closestHitFraction;
    }
};

struct SweepQuery : NearestQuery<btCollisionWorld::ConvexResultCallback> {
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        take(r.m_hitCollisionObject, r.m_localShapeInfo, r.m_hitFraction, r.m_hitNormalLocal,
             normalInWorld);
        return m_closestHitFraction;
    }
};

}  // namespace

// === System =================================================================================

PhysicsSystem::PhysicsSystem() : impl_(std::make_unique<Impl>(*this)) {
    impl_->createWorld();
}

PhysicsSystem::~PhysicsSystem() {
    impl_->destroyWorld();
}

PhysicsSystem& physics(World& world) {
    auto* s = world.system<PhysicsSystem>();
    if (!s) throw std::logic_error("the physics system is not registered");
    return *s;
}

void PhysicsSystem::checkSettings(const json& settings, LoadContext& ctx) {
    if (settings.contains("layers")) {
        LoadContext::Push p(ctx, "layers");
        const json& l = settings["layers"];
        if (!l.is_array()) {
            ctx.error("expected an array of layer names");
        } else {
            if (l.size() > static_cast<size_t>(kLayerCount)) ctx.error("at most 32 layers");
            for (size_t i = 0; i < l.size(); ++i) {
                LoadContext::Push pi(ctx, std::to_string(i));
                if (!l[i].is_string() || l[i].get<std::string>().empty())
                    ctx.error("a layer name is a non-empty string");
                else
                    for (size_t k = 0; k < i; ++k)
                        if (l[k] == l[i])
                            ctx.error("layer \"" + l[i].get<std::string>() + "\" is listed twice");
            }
        }
    }
    if (!settings.contains("physics")) return;
    LoadContext::Push p(ctx, "physics");
    const json& ph = settings["physics"];
    if (!ph.is_object()) return ctx.error("expected {\"gravity\": [x, y, z], \"ignore\": [...]}");
    for (auto it = ph.begin(); it != ph.end(); ++it)
        if (it.key() != "gravity" && it.key() != "ignore") {
            LoadContext::Push pk(ctx, it.key());
            ctx.error("unknown key \"" + it.key() + "\" (expected gravity, ignore)");
        }
    if (ph.contains("gravity")) {
        LoadContext::Push pg(ctx, "gravity");
        Vec3 g;
        FieldCodec<Vec3>::read(g, ph["gravity"], ctx);
    }
    if (ph.contains("ignore")) {
        LoadContext::Push pi(ctx, "ignore");
        const json& ig = ph["ignore"];
        if (!ig.is_array()) return ctx.error("expected a list of layer pairs");
        for (size_t i = 0; i < ig.size(); ++i) {
            LoadContext::Push pe(ctx, std::to_string(i));
            if (!ig[i].is_array() || ig[i].size() != 2) {
                ctx.error("expected a pair of layers: [\"A\", \"B\"]");
                continue;
            }
            for (size_t k = 0; k < 2; ++k) {
                LoadContext::Push pk(ctx, std::to_string(k));
                readLayerRef(ig[i][k], settings, ctx);
            }
        }
    }
}

void PhysicsSystem::onSceneLoaded(const json& settings) {
    Impl& m = *impl_;
    m.gravity = Vec3(0, -9.81f, 0);
    m.ignore.fill(0);
    if (auto ph = settings.find("physics"); ph != settings.end() && ph->is_object()) {
        if (auto g = ph->find("gravity"); g != ph->end()) detail::readVec(*g, &m.gravity[0], 3);
        if (auto ig = ph->find("ignore"); ig != ph->end() && ig->is_array()) {
            std::vector<LoadError> errors;
            LoadContext ctx;
            ctx.errors = &errors;
            for (const auto& pair : *ig) {
                if (!pair.is_array() || pair.size() != 2) continue;
                int a = readLayerRef(pair[0], settings, ctx),
                    b = readLayerRef(pair[1], settings, ctx);
                if (a >= 0 && b >= 0) setLayersCollide(a, b, false);
            }
        }
    }
    // A fresh Bullet world for every scene, so that a run repeats bit for bit whatever came
    // before; colliders kept across the load are placed in it again.
    m.destroyWorld();
    m.createWorld();
}

void PhysicsSystem::onSceneUnloading() {}

void PhysicsSystem::fixedStep(float dt) {
    using Clock = std::chrono::steady_clock;
    Impl& m = *impl_;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    auto t0 = Clock::now();
    m.sync(dt, true);
    m.current.clear();
    auto t1 = Clock::now();
    // One step of exactly dt: no substeps and no interpolation, the frame owns the clock.
    m.dynamics->stepSimulation(dt, 0, dt);
    ++m.bulletSteps;
    auto t2 = Clock::now();
    m.writeBack();
    m.gatherContacts();
    auto t3 = Clock::now();
    m.dispatchEvents();
    auto t4 = Clock::now();
    m.profile.syncMs = ms(t0, t1);
    m.profile.simulateMs = ms(t1, t2);
    m.profile.contactsMs = ms(t2, t3);
    m.profile.notifyMs = ms(t3, t4);
    m.profile.colliders = static_cast<int>(m.slots.size());
    m.profile.bodies = static_cast<int>(m.bodies.size());
    m.profile.touchingPairs = static_cast<int>(m.touching.size());
    ++m.profile.steps;
}

const PhysicsSystem::Profile& PhysicsSystem::lastProfile() const {
    return impl_->profile;
}

Vec3 PhysicsSystem::gravity() const {
    return impl_->gravity;
}

void PhysicsSystem::setGravity(Vec3 g) {
    impl_->gravity = g;
    impl_->dynamics->setGravity(bt(g));
}

bool PhysicsSystem::layersCollide(int a, int b) const {
    return impl_->layersMeet(a, b);
}

void PhysicsSystem::setLayersCollide(int a, int b, bool collide) {
    if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return;
    auto& ig = impl_->ignore;
    if (collide) {
        ig[a] &= ~(1u << b);
        ig[b] &= ~(1u << a);
    } else {
        ig[a] |= 1u << b;
        ig[b] |= 1u << a;
    }
}

void PhysicsSystem::syncTransforms() {
    impl_->sync(0, false);
}

size_t PhysicsSystem::overlapSphere(Vec3 centre, float radius, LayerMask mask,
                                    std::vector<Collider*>& out, QueryTriggers triggers) {
    Impl& m = *impl_;
    out.clear();
    m.flush();
    m.queryHits.clear();
    m.querySphere->setUnscaledRadius(std::max(radius, 1e-4f));
    m.queryObject->setWorldTransform(unturned(centre));
    SphereQuery q;
    q.impl = &m;
    q.self = m.queryObject.get();
    q.filter = {mask, triggers == QueryTriggers::Collide};
    m.dynamics->contactTest(m.queryObject.get(), q);
    std::sort(m.queryHits.begin(), m.queryHits.end(),
              [](const ColliderSlot* a, const ColliderSlot* b) { return a->order < b->order; });
    m.queryHits.erase(std::unique(m.queryHits.begin(), m.queryHits.end()), m.queryHits.end());
    for (ColliderSlot* s : m.queryHits) out.push_back(s->collider);
    return out.size();
}

bool PhysicsSystem::checkSphere(Vec3 centre, float radius, LayerMask mask, QueryTriggers triggers) {
    Impl& m = *impl_;
    m.flush();
    m.queryHits.clear();
    m.querySphere->setUnscaledRadius(std::max(radius, 1e-4f));
    m.queryObject->setWorldTransform(unturned(centre));
    SphereQuery q;
    q.impl = &m;
    q.self = m.queryObject.get();
    q.filter = {mask, triggers == QueryTriggers::Collide};
    q.stopAtFirst = true;
    m.dynamics->contactTest(m.queryObject.get(), q);
    return q.found;
}

bool PhysicsSystem::raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                            LayerMask mask, QueryTriggers triggers) {
    Impl& m = *impl_;
    float len = glm::length(direction);
    if (!(len > 0) || !(maxDistance > 0)) return false;
    m.flush();
    Vec3 to = origin + direction / len * maxDistance;
    RayQuery q;
    q.impl = &m;
    q.filter = {mask, triggers == QueryTriggers::Collide};
    m.dynamics->rayTest(bt(origin), bt(to), q);
    if (!q.hit) return false;
    hit.collider = q.hit->collider;
    hit.distance = q.m_closestHitFraction * maxDistance;
    hit.point = origin + direction / len * hit.distance;
    hit.normal = glm::normalize(glmv(q.normal));
    return true;
}

bool PhysicsSystem::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                               RaycastHit& hit, LayerMask mask, QueryTriggers triggers) {
    Impl& m = *impl_;
    float len = glm::length(direction);
    if (!(len > 0) || !(maxDistance > 0) || !(radius > 0)) return false;
    m.flush();
    const Vec3 dir = direction / len;
    btSphereShape sphere(radius);
    btTransform from(btQuaternion::getIdentity(), bt(origin));
    btTransform to(btQuaternion::getIdentity(), bt(origin + dir * maxDistance));
    SweepQuery q;
    q.impl = &m;
    q.filter = {mask, triggers == QueryTriggers::Collide};
    m.dynamics->convexSweepTest(&sphere, from, to, q);
    if (!q.hit) return false;
    hit.collider = q.hit->collider;
    hit.distance = q.m_closestHitFraction * maxDistance;
    hit.point = origin + dir * hit.distance;
    hit.normal = q.normal.length2() > 0 ? glm::normalize(glmv(q.normal)) : -dir;
    return true;
}

}  // namespace wh
