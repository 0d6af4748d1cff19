// The capsule character mover: CharacterController::Move.
//
// A move is done at once against the world as the last step (and later changes) left it:
//   1. push the capsule out of anything it sinks into (a contact test of the inner capsule);
//   2. the horizontal part: sweep, stop short of what blocks, slide along it, at most four
//      times; a wall met while standing on the ground is first tried as a step (up by
//      stepOffset, forward, down onto walkable ground);
//   3. the vertical part: up until a ceiling, or down until the ground; a mover that stood
//      on the ground looks stepOffset further down and follows the ground there (walking
//      down a slope or a step), so it does not hop.
// Sweeps use a capsule `skinWidth` thinner than the configured one and stop that far from the
// surface along its normal, so the configured capsule ends up touching it. A hit whose normal
// does not oppose the motion (a surface the capsule starts against and moves along or away
// from) does not block. On flat ground a move costs one contact test and two sweeps.
//
// Bullet's own kinematic character controller is not used: it assumes Z up, rests inside the
// floor, moves per substep and tells of no hits.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/physics_internal.h"

namespace wh {

using namespace physics_detail;

namespace {

struct Blocker {
    bool blocked = false;
    float travel = 0;  // how far it may go along the sweep
    Vec3 push{0};      // then out along the normal, when it starts closer than the skin
    Vec3 normal{0};
    Vec3 point{0};
    ColliderSlot* slot = nullptr;
};

// Solid, not the mover's own, on a layer that meets the mover's; terrains only, or all but
// terrains, when the sweep is split.
struct MoverFilter {
    enum class Terrain : uint8_t { Include, Exclude, Only };
    const Impl* impl = nullptr;
    const void* owner = nullptr;
    int layer = 0;
    Terrain terrain = Terrain::Include;
    bool acceptsProxy(const btBroadphaseProxy* proxy) const {
        const Proxy* p = proxyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!p || p->inert || p->trigger) return false;
        if ((terrain == Terrain::Exclude && p->terrain) ||
            (terrain == Terrain::Only && !p->terrain))
            return false;
        if (p->owner && p->owner == owner) return false;
        return impl->layersMeet(layer, p->layer);
    }
    bool accepts(const ColliderSlot* s) const {
        return s && !s->trigger && impl->layersMeet(layer, s->layer);
    }
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    MoverFilter filter;
    btVector3 dir;
    Blocker best;
    float fraction = 1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.acceptsProxy(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                    : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                          r.m_hitNormalLocal;
        if (n.length2() < 0.25f) return m_closestHitFraction;
        n.normalize();
        if (n.dot(dir) > -1e-3f) return m_closestHitFraction;  // not against the motion
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderSlot* s = filter.impl->colliderOf(r.m_hitCollisionObject, index);
        if (!filter.accepts(s)) return m_closestHitFraction;
        if (r.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = r.m_hitFraction;
            fraction = r.m_hitFraction;
            best.blocked = true;
            best.normal = glmv(n);
            best.point = glmv(r.m_hitPointLocal);  // world space, despite the name
            best.slot = s;
        }
        return m_closestHitFraction;
    }
};

struct DepthCallback : btCollisionWorld::ContactResultCallback {
    MoverFilter filter;
    const btCollisionObject* self = nullptr;
    float depth = 0;  // deepest penetration found, positive
    Vec3 push{0};     // the direction out of it
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.acceptsProxy(proxy);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        bool selfFirst = w0->getCollisionObject() == self;
        const btCollisionObjectWrapper* other = selfFirst ? w1 : w0;
        ColliderSlot* s = filter.impl->colliderOf(other->getCollisionObject(), selfFirst ? i1 : i0);
        if (!filter.accepts(s)) return 0;
        float d = -cp.getDistance();
        if (d > depth) {
            depth = d;
            // The normal on B points from B toward A.
            push = selfFirst ? glmv(cp.m_normalWorldOnB) : -glmv(cp.m_normalWorldOnB);
        }
        return 0;
    }
};

struct DownRay : btCollisionWorld::ClosestRayResultCallback {
    DownRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    MoverFilter filter;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.acceptsProxy(proxy);
    }
};

// The earliest touch of a sphere (centre c, radius r) moving along the unit `dir` for up to
// `len` with triangle (a, b, d): the distance, the normal from the triangle toward the centre
// and the point on the triangle. A sphere already touching counts at 0 when moving further in.
bool sweepSphereTriangle(Vec3 c, float r, Vec3 dir, float len, Vec3 a, Vec3 b, Vec3 d, float& tOut,
                         Vec3& nOut, Vec3& pOut) {
    Vec3 n = glm::cross(b - a, d - a);
    float nl = glm::length(n);
    if (nl < 1e-12f) return false;
    n /= nl;
    float dist = glm::dot(c - a, n);
    if (dist < 0) {
        n = -n;
        dist = -dist;
    }
    bool found = false;
    float best = len;
    // The face.
    float vn = glm::dot(dir, n);
    if (vn < 0) {
        float t = std::max((dist - r) / -vn, 0.f);
        if (t <= best) {
            Vec3 p = c + dir * t - n * std::min(dist, r);
            // Inside the triangle: on the inner side of each edge.
            Vec3 e0 = b - a, e1 = d - b, e2 = a - d;
            if (glm::dot(glm::cross(e0, p - a), n) >= 0 &&
                glm::dot(glm::cross(e1, p - b), n) >= 0 &&
                glm::dot(glm::cross(e2, p - d), n) >= 0) {
                best = t;
                nOut = n;
                pOut = p;
                found = true;
            }
        }
    }
    if (found && best == 0) {
        tOut = 0;
        return true;
    }
    // The edges: the moving centre reaching distance r of the edge's line within the edge.
    const Vec3 v[3] = {a, b, d};
    for (int k = 0; k < 3; ++k) {
        Vec3 p0 = v[k], e = v[(k + 1) % 3] - p0;
        float ee = glm::dot(e, e);
        if (ee < 1e-12f) continue;
        Vec3 m = c - p0;
        Vec3 dp = dir - e * (glm::dot(dir, e) / ee);
        Vec3 mp = m - e * (glm::dot(m, e) / ee);
        float A = glm::dot(dp, dp), B = 2 * glm::dot(mp, dp), C = glm::dot(mp, mp) - r * r;
        float t;
        if (C < 0) {
            if (B >= 0) continue;  // inside the edge's reach and moving out
            t = 0;
        } else {
            float disc = B * B - 4 * A * C;
            if (A < 1e-12f || disc < 0) continue;
            t = (-B - std::sqrt(disc)) / (2 * A);
            if (t < 0) continue;
        }
        if (t > best || (found && t == best)) continue;
        float s = glm::dot(m + dir * t, e) / ee;
        if (s < 0 || s > 1) continue;
        Vec3 q = p0 + e * s;
        Vec3 off = c + dir * t - q;
        float ol = glm::length(off);
        if (ol < 1e-9f) continue;
        best = t;
        nOut = off / ol;
        pOut = q;
        found = true;
    }
    // The corners.
    for (const Vec3& q : v) {
        Vec3 m = c - q;
        float B = 2 * glm::dot(m, dir), C = glm::dot(m, m) - r * r;
        float t;
        if (C < 0) {
            if (B >= 0) continue;
            t = 0;
        } else {
            float disc = B * B - 4 * C;
            if (disc < 0) continue;
            t = (-B - std::sqrt(disc)) * 0.5f;
            if (t < 0) continue;
        }
        if (t > best || (found && t == best)) continue;
        Vec3 off = c + dir * t - q;
        float ol = glm::length(off);
        if (ol < 1e-9f) continue;
        best = t;
        nOut = off / ol;
        pOut = q;
        found = true;
    }
    if (found) tOut = best;
    return found;
}

class Mover {
  public:
    Mover(Impl& m, CharacterController& cc, float radius, float height)
        : m_(m),
          skin_(std::clamp(cc.skinWidth, 0.001f, radius * 0.5f)),
          inner_(radius - skin_, std::max(height - 2 * radius, 0.f)),
          foot_(radius - skin_),
          footDrop_(std::max(height * 0.5f - radius, 0.f)),
          innerHalf_(height * 0.5f - skin_),
          slopeCos_(std::cos(glm::radians(std::clamp(cc.slopeLimit, 0.f, 90.f)))),
          step_(std::max(cc.stepOffset, 0.f)) {
        filter_.impl = &m;
        filter_.owner = &cc;
        filter_.layer = cc.object().layer();
    }

    int flags = 0;
    bool grounded = false;
    struct Hit {
        ColliderSlot* slot;
        Vec3 point, normal;
        Vec3 dir;  // unit direction of the sweep that met it
    };
    std::array<Hit, 8> hits{};
    int hitCount = 0;

    void depenetrate(Vec3& pos) {
        btCollisionObject& probe = *m_.moverProbe;
        probe.setCollisionShape(&inner_);
        for (int i = 0; i < 4; ++i) {
            probe.setWorldTransform(unturned(pos));
            DepthCallback cb;
            cb.filter = filter_;
            cb.self = &probe;
            m_.dynamics->contactTest(&probe, cb);
            if (cb.depth < 1e-4f || glm::dot(cb.push, cb.push) < 0.25f) break;
            pos += glm::normalize(cb.push) * (cb.depth + skin_ * 0.5f);
        }
        probe.setCollisionShape(nullptr);
    }

    void horizontal(Vec3& pos, Vec3 move, bool canStep) {
        Vec3 rem = move;
        Vec3 firstNormal(0);
        bool stepped = false;
        for (int iter = 0; iter < 4; ++iter) {
            float len = glm::length(rem);
            if (len < 1e-6f) break;
            Vec3 dir = rem / len;
            Blocker b = sweep(pos, rem);
            pos += dir * b.travel + b.push;
            if (!b.blocked) break;
            record(b, dir);
            Vec3 left = dir * (len - b.travel);
            Vec3 n = b.normal;
            if (walkable(n)) {
                rem = left - n * glm::dot(left, n);  // up or along the slope
            } else {
                if (canStep && !stepped) {
                    stepped = true;
                    Vec3 leftover;
                    if (tryStep(pos, left, leftover)) {
                        rem = leftover;
                        continue;
                    }
                }
                // A wall, or a slope too steep: slide along it without climbing.
                Vec3 nh(n.x, 0, n.z);
                nh = glm::dot(nh, nh) > 1e-8f ? glm::normalize(nh) : n;
                rem = left - nh * glm::dot(left, nh);
                rem.y = 0;
            }
            if (iter == 0) {
                firstNormal = n;
            } else if (glm::dot(rem, firstNormal) < 0) {
                // Into a corner: go along the crease, or stop.
                Vec3 crease = glm::cross(firstNormal, n);
                float cl = glm::length(crease);
                rem = cl > 1e-4f ? crease / cl * glm::dot(rem, crease / cl) : Vec3(0);
                if (!walkable(firstNormal) || !walkable(n)) rem.y = 0;
            }
        }
    }

    void vertical(Vec3& pos, float vy, bool snap) {
        if (vy > 0) {
            Blocker b = sweep(pos, kUp * vy);
            pos += kUp * b.travel + b.push;
            if (b.blocked) {
                record(b, kUp);
                flags |= b.normal.y < -0.5f ? kCollidedAbove : kCollidedSides;
            }
            return;
        }
        float fall = -vy;
        float reach = fall + (snap ? step_ : 0.f);
        if (reach < 1e-6f) return;
        Blocker b = sweep(pos, -kUp * reach);
        if (!b.blocked) {
            pos -= kUp * fall;
            return;
        }
        bool flat = walkable(b.normal) || walkable(faceBelow(b.point, toward(b.point, pos)));
        if (b.travel <= fall + 1e-6f) {
            pos += b.push - kUp * b.travel;
            record(b, -kUp);
            flags |= kCollidedBelow;
            if (flat) {
                grounded = true;
                return;
            }
            // Too steep to stand on: slide down along it.
            Vec3 left = -kUp * (fall - b.travel);
            left -= b.normal * glm::dot(left, b.normal);
            if (glm::length(left) < 1e-6f) return;
            Blocker s = sweep(pos, left);
            pos += glm::normalize(left) * s.travel + s.push;
            if (s.blocked) {
                record(s, glm::normalize(left));
                grounded = walkable(s.normal);
            }
            return;
        }
        // Ground below the move but within the step: follow it down when one can stand there.
        if (flat) {
            pos += b.push - kUp * b.travel;
            record(b, -kUp);
            flags |= kCollidedBelow;
            grounded = true;
        } else {
            pos -= kUp * fall;
        }
    }

  private:
    bool walkable(Vec3 n) const { return n.y >= slopeCos_ - 1e-4f && n.y > 0.01f; }

    // Sweeps the inner capsule by `delta` and says how far it may go: up to the point where it
    // stays `skin_` from the first surface against the motion, measured along that surface's
    // normal.
    Blocker sweep(Vec3 from, Vec3 delta) {
        Blocker out;
        float len = glm::length(delta);
        out.travel = len;
        if (len < 1e-7f) return out;
        Vec3 dir = delta / len;
        Vec3 to = from + dir * (len + skin_);
        // A terrain faces up everywhere, so the capsule meets it with its lower round end
        // first: it is swept with that sphere alone, which is several times cheaper than the
        // capsule against each triangle.
        const bool split = !m_.terrains.empty();
        SweepCallback cb;
        cb.filter = filter_;
        cb.filter.terrain = split ? MoverFilter::Terrain::Exclude : MoverFilter::Terrain::Include;
        cb.dir = bt(dir);
        m_.dynamics->convexSweepTest(&inner_, unturned(from), unturned(to), cb, 0);
        if (split) sweepFeetOnTerrains(from - kUp * footDrop_, dir, len + skin_, cb);
        if (!cb.best.blocked) return out;
        float t = cb.fraction * (len + skin_);
        float cosine = -glm::dot(dir, cb.best.normal);
        float travel = t - skin_ / std::max(cosine, 0.1f);
        if (travel >= len) return out;  // the surface stays beyond the skin
        out = cb.best;
        if (travel > 0) {
            out.travel = travel;
        } else {
            // Already within the skin: do not go on, and win the skin back along the normal.
            out.travel = 0;
            out.push = cb.best.normal * std::clamp(skin_ - t * cosine, 0.f, skin_);
        }
        return out;
    }

    // The foot sphere against the terrains' triangles under its path, worked out here: Bullet
    // would run its general convex cast on every triangle of the cells around the path.
    void sweepFeetOnTerrains(Vec3 c, Vec3 dir, float len, SweepCallback& cb) const {
        const float r = foot_.getRadius();
        Vec3 end = c + dir * len;
        Vec3 lo = glm::min(c, end) - Vec3(r), hi = glm::max(c, end) + Vec3(r);
        float best = cb.best.blocked ? cb.fraction * len : len;
        for (ColliderSlot* s : m_.terrains) {
            if ((s->owner && s->owner == filter_.owner) || !m_.layersMeet(filter_.layer, s->layer))
                continue;
            const auto& t = static_cast<const TerrainCollider&>(*s->collider);
            const std::vector<float>& h = t.heights();
            const int n = t.resolution();
            const Vec2 cell = t.cell();
            const Vec3 o = t.origin();
            int i0 = std::max(static_cast<int>(std::floor((lo.x - o.x) / cell.x)), 0);
            int i1 = std::min(static_cast<int>(std::floor((hi.x - o.x) / cell.x)), n - 2);
            int j0 = std::max(static_cast<int>(std::floor((lo.z - o.z) / cell.y)), 0);
            int j1 = std::min(static_cast<int>(std::floor((hi.z - o.z) / cell.y)), n - 2);
            auto vert = [&](int i, int j) {
                return Vec3(o.x + static_cast<float>(i) * cell.x,
                            o.y + h[static_cast<size_t>(j) * n + i],
                            o.z + static_cast<float>(j) * cell.y);
            };
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    const Vec3 q00 = vert(i, j), q10 = vert(i + 1, j), q01 = vert(i, j + 1),
                               q11 = vert(i + 1, j + 1);
                    // The cell's two triangles, split as Bullet's height field splits them.
                    const Vec3 tris[2][3] = {{q00, q01, q10}, {q10, q01, q11}};
                    for (const auto& tri : tris) {
                        float ymin = std::min({tri[0].y, tri[1].y, tri[2].y});
                        float ymax = std::max({tri[0].y, tri[1].y, tri[2].y});
                        if (ymax < lo.y || ymin > hi.y) continue;
                        float tt;
                        Vec3 nn, pp;
                        if (!sweepSphereTriangle(c, r, dir, best, tri[0], tri[1], tri[2], tt, nn,
                                                 pp))
                            continue;
                        if (glm::dot(nn, dir) > -1e-3f) continue;  // not against the motion
                        best = tt;
                        cb.fraction = tt / len;
                        cb.best.blocked = true;
                        cb.best.normal = nn;
                        cb.best.point = pp;
                        cb.best.slot = s;
                    }
                }
        }
    }

    // The normal of the face right under a contact point, a centimetre further along `nudge`:
    // at an edge the sweep's normal is the rounded edge's, the face beside it may be flat.
    Vec3 faceBelow(Vec3 point, Vec3 nudge) const {
        Vec3 p = point + nudge * 0.01f + kUp * 0.05f;
        btVector3 from = bt(p), to = bt(p - kUp * 0.15f);
        DownRay ray(from, to);
        ray.filter = filter_;
        m_.dynamics->rayTest(from, to, ray);
        if (!ray.hasHit()) return Vec3(0);
        return glmv(ray.m_hitNormalWorld.normalized());
    }

    // Horizontal unit vector from a point toward the capsule's axis.
    static Vec3 toward(Vec3 point, Vec3 capsule) {
        Vec3 in(capsule.x - point.x, 0, capsule.z - point.z);
        float l = glm::length(in);
        return l > 1e-5f ? in / l : Vec3(0);
    }

    bool tryStep(Vec3& pos, Vec3 left, Vec3& leftover) {
        Vec3 fwd(left.x, 0, left.z);
        float flen = glm::length(fwd);
        if (flen < 1e-5f || step_ <= 0) return false;
        Blocker up = sweep(pos, kUp * step_);
        if (up.travel < 1e-3f) return false;
        Vec3 p1 = pos + kUp * up.travel;
        Blocker f = sweep(p1, fwd);
        if (f.travel < 1e-4f) return false;
        Vec3 p2 = p1 + fwd / flen * f.travel;
        Blocker d = sweep(p2, -kUp * (up.travel + skin_));
        if (!d.blocked) return false;
        if (!walkable(d.normal) && !walkable(faceBelow(d.point, fwd / flen))) return false;
        // Only onto a top no higher than the step offset above the feet (the round end would
        // otherwise roll onto taller edges).
        if (d.point.y - (pos.y - innerHalf_) > step_ + 1e-3f) return false;
        Vec3 p3 = p2 - kUp * d.travel + d.push;
        if (p3.y < pos.y - 1e-3f) return false;
        pos = p3;
        if (f.blocked) record(f, fwd / flen);
        record(d, -kUp);
        flags |= kCollidedBelow;
        grounded = true;
        leftover = fwd / flen * (flen - f.travel);
        return true;
    }

    void record(const Blocker& b, Vec3 dir) {
        if (!b.slot) return;
        if (b.normal.y >= 0.7f)
            flags |= kCollidedBelow;
        else if (b.normal.y <= -0.7f)
            flags |= kCollidedAbove;
        else
            flags |= kCollidedSides;
        for (int i = 0; i < hitCount; ++i)
            if (hits[static_cast<size_t>(i)].slot == b.slot) return;
        if (hitCount < static_cast<int>(hits.size()))
            hits[static_cast<size_t>(hitCount++)] = {b.slot, b.point, b.normal, dir};
    }

    Impl& m_;
    float skin_;
    btCapsuleShape inner_;
    btSphereShape foot_;  // the inner capsule's lower round end
    float footDrop_;      // from the capsule's centre down to the foot sphere's centre
    float innerHalf_;     // from the centre to the inner capsule's lowest point
    float slopeCos_;
    float step_;
    MoverFilter filter_;
};

}  // namespace

int CharacterController::Move(Vec3 displacement) {
    auto* system = world().system<PhysicsSystem>();
    if (!system || !slot_ || !isActiveAndEnabled()) {
        log::warning("CharacterController.Move on " + object().path() +
                     ": the controller is off or its object inactive");
        return 0;
    }
    if (inMove_) {
        log::warning("CharacterController.Move on " + object().path() +
                     " called from a hook of its own move: ignored");
        return collisionFlags;
    }
    float len = glm::length(displacement);
    if (!(len >= minMoveDistance) || !std::isfinite(len)) {
        velocity = Vec3(0);
        collisionFlags = 0;
        return 0;
    }
    struct Guard {
        bool& f;
        explicit Guard(bool& b) : f(b) { f = true; }
        ~Guard() { f = false; }
    } guard(inMove_);

    Impl& m = *system->impl_;
    m.flush();
    if (!m.moverProbe) m.moverProbe = std::make_unique<btCollisionObject>();
    SceneObject& obj = object();
    Pose p = worldPose(obj);
    float r, h;
    moverDims(*this, p.scale, r, h);
    // The object may have been put anywhere since the last move: start from where it is.
    Vec3 offset = p.rot * (center * p.scale);
    Vec3 start = p.pos + offset;
    Vec3 pos = start;
    const bool wasGrounded = isGrounded;

    Mover mv(m, *this, r, h);
    mv.depenetrate(pos);
    mv.horizontal(pos, Vec3(displacement.x, 0, displacement.z), wasGrounded);
    mv.vertical(pos, displacement.y, wasGrounded && displacement.y <= 0);

    obj.transform().setPosition(pos - offset);
    float dt = world().time().deltaTime;
    velocity = dt > 0 ? (pos - start) / dt : Vec3(0);
    isGrounded = mv.grounded;
    collisionFlags = mv.flags;

    // Keep the capsule in the physics world where the mover now is, for queries and triggers.
    if (slot_->object) {
        Pose np = worldPose(obj);
        slot_->object->setWorldTransform(standaloneTransform(*slot_, np));
        m.dynamics->updateSingleAabb(slot_->object.get());
        slot_->pose = np;
    }

    // Tell of the hits: first this object's components, then each body run into anew.
    std::array<Ref<Collider>, 8> hitRefs;
    std::array<MoverHit, 8> report;
    const int count = mv.hitCount;
    for (int i = 0; i < count; ++i) {
        const auto& hit = mv.hits[static_cast<size_t>(i)];
        hitRefs[static_cast<size_t>(i)] = Ref<Collider>(hit.slot->collider);
        report[static_cast<size_t>(i)] = {this, hit.slot->collider, hit.point, hit.normal, hit.dir,
                                          len};
    }
    Ref<CharacterController> self(this);
    const Vec3 moverVelocity = velocity;
    std::array<Handle, 8> bodyHits;
    int bodyCount = 0;
    for (int i = 0; i < count; ++i) {
        Collider* c = hitRefs[static_cast<size_t>(i)].get();
        if (!c || !self) continue;
        MoverHit hit = report[static_cast<size_t>(i)];
        const auto& comps = obj.components();
        for (size_t k = 0; k < comps.size(); ++k) {
            Component* comp = comps[k].get();
            if (!comp->isActiveAndEnabled()) continue;
            world().guarded(*comp, "onMoverHit", [&] { comp->onMoverHit(hit); });
            if (!hitRefs[static_cast<size_t>(i)] || !self) break;
        }
        c = hitRefs[static_cast<size_t>(i)].get();
        if (!c || !self) continue;
        Rigidbody* rb = c->attachedRigidbody();
        if (!rb) continue;
        Handle hc = c->handle();
        bodyHits[static_cast<size_t>(bodyCount++)] = hc;
        if (std::find(lastHits_.begin(), lastHits_.end(), hc) != lastHits_.end()) continue;
        Collision col;
        col.collider = this;
        col.thisCollider = c;
        col.rigidbody = nullptr;
        col.point = hit.point;
        col.normal = -hit.normal;
        col.relativeVelocity = moverVelocity - rb->velocity;
        auto tell = [&](SceneObject& o) {
            const auto& cs = o.components();
            for (size_t k = 0; k < cs.size(); ++k) {
                Component* comp = cs[k].get();
                if (!comp->isActiveAndEnabled()) continue;
                world().guarded(*comp, "onCollision", [&] { comp->onCollision(col); });
            }
        };
        tell(rb->object());
        if (&c->object() != &rb->object()) tell(c->object());
    }
    if (self) lastHits_.assign(bodyHits.begin(), bodyHits.begin() + bodyCount);
    return self ? collisionFlags : 0;
}

}  // namespace wh
