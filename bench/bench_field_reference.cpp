// The hunting field twice: once on the runtime (tests/support/hunting_field.h) and once as a
// program would drive Bullet and Detour by hand for the same workload, with no runtime around
// them. The two are built side by side and their counted frames run in alternating blocks of
// 600 (A, B, B, A, ...), so that whatever else the machine does falls on both alike; they must
// count the same enters, exits and arrivals and leave the wolf and every animal in the same
// place, to the bit.
//
//   bench_field_reference            N = 15, 100 and 1000
//   bench_field_reference --n N      one size
//   bench_field_reference --pairs P  P pairs of runs per N (5 unless told)
//   bench_field_reference --reference-only   the reference alone, once per N (for a profiler)
//
// One JSON line per N: n, frames, runs_per_pair (a small field runs several times a side in
// each pair, so that a side's share lasts half a second), the runtime's and the reference's ms
// per frame of the thread's CPU time (medians of the pairs), ratio (the median of the pairs'
// runtime / reference ratios) and pair_ratios, the same by the wall clock (runtime_wall_ms,
// reference_wall_ms, wall_ratio), both sides' counts, same (counts and places equal), both
// sides' phases (ms per frame in physics, the frame's rules and navigation, by the wall clock,
// the mean of every run), and both sides' allocations per counted frame (operator new, Bullet's and
// Detour's allocators). Counts or places that differ are reported on stderr and the run ends with
// status 1.
//
// What the reference does, frame by frame, in the runtime's order:
//   1. Fixed physics steps of 0.02 s (the runtime's accumulator): the wolf's sense sphere
//      and the animals' capsules and spheres are put where their objects stand, the Bullet
//      world steps, and the sense sphere's ghost object lists the spheres whose boxes touch
//      it; each is tested exactly (the distance of the centres against the radii), and the
//      list is compared with the last step's for enters and exits. The animals' spheres
//      meet nothing else: nothing listens to them.
//   2. The wolf: the ground probe (a sphere contact test), gravity and the walk along the
//      circle's tangent, moved by a port of the runtime's capsule mover (the same sweeps,
//      skin, step offset, slope limit and iterations), without its hit reports, which no one
//      in the workload reads.
//   3. Each animal, in order: at its stopping distance with no path pending, an arrival and
//      the next waypoint from the shared draw.
//   4. The crowd: the runtime's braking toward the stopping distance and its resting agents
//      taken out of the crowd's steering, one dtCrowd update, then each agent's remaining
//      distance along its string-pulled path, arrival, and its position written to the
//      capsule (a capsule standing up does not turn with its heading, so no yaw).
// Paths are planned at once with a query of our own, at most 32 a frame; past that, by the
// crowd's queue; the remaining distance follows the path's corners, as the runtime does.
// The mesh is built once per N with the runtime's own mesh builder from the scene's colliders
// (the same Recast settings and input triangles), so that both sides walk the same polygons;
// its build is not timed.
#include <time.h>
#include <unistd.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "bench/support/alloc_counter.h"
#include "bench/support/args.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/navigation_build.h"
#include "platform/physics.h"
#include "tests/support/hunting_field.h"

namespace {

using glm::vec3;
using wh::test::FieldLayout;

constexpr float kFrame = 1.f / 60;
constexpr int kWarmUp = 60;
constexpr int kCounted = 3600;

// Bullet's and Detour's own allocations, counted beside operator new's.
std::atomic<long long> g_libraryAllocations{0};
void* countedAlloc(size_t n) {
    g_libraryAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n);
}
void* countedDetourAlloc(size_t n, dtAllocHint) {
    return countedAlloc(n);
}
void* countedAlignedAlloc(size_t n, int alignment) {
    g_libraryAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    size_t a = std::max<size_t>(static_cast<size_t>(alignment), sizeof(void*));
    return posix_memalign(&p, a, n ? n : 1) == 0 ? p : nullptr;
}
void countedFree(void* p) {
    std::free(p);
}
long long allAllocations() {
    return wh::bench::allocations() + g_libraryAllocations.load(std::memory_order_relaxed);
}

struct Counts {
    long enters = 0, exits = 0, arrivals = 0;
    bool operator==(const Counts&) const = default;
};

// Where everything stands after the last frame, as one hash of the positions' bits (the wolf's
// feet, then each animal's): the two sides walk the same paths only if these are equal.
struct PlaceHash {
    uint64_t h = 1469598103934665603ull;
    void add(vec3 p) {
        for (float f : {p.x, p.y, p.z}) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    }
};

// The counted frames' time: the thread's CPU time, which a machine shared with other work
// disturbs far less than the wall clock, and the wall clock beside it.
struct Timer {
    timespec cpu0{};
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    Timer() { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0); }
    double cpuSeconds() const {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec - cpu0.tv_sec) +
               static_cast<double>(now.tv_nsec - cpu0.tv_nsec) * 1e-9;
    }
    double wallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
};

struct RunResult {
    double msPerFrame = 0;  // CPU
    double wallMsPerFrame = 0;
    double allocsPerFrame = 0;
    Counts counts;
    uint64_t places = 0;
    // Mean ms per frame in the physics steps, the frame hooks (the wolf's and the animals'
    // rules) and the navigation.
    std::array<double, 3> phaseMs{};
};

// === The runtime ============================================================================

// The runtime's field, built and warmed up.
class RuntimeSide {
  public:
    RuntimeSide(int n, const std::filesystem::path& assets) {
        std::vector<wh::LoadError> errors;
        f_ = wh::test::buildHuntingField(n, assets, errors);
        if (!f_) {
            for (auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
            std::exit(2);
        }
        for (int i = 0; i < kWarmUp; ++i) f_->world->step(kFrame);
        f_->counts = {};
    }
    void frame() {
        f_->world->step(kFrame);
        const auto& p = f_->world->lastProfile();
        phaseMs[0] += p.physics;
        phaseMs[1] += p.frame;
        phaseMs[2] += p.navigation;
    }
    Counts counts() const { return {f_->counts.enters, f_->counts.exits, f_->counts.arrivals}; }
    uint64_t places() const {
        PlaceHash h;
        h.add(f_->wolf->transform().position());
        for (const wh::SceneObject* a : f_->animals) h.add(a->transform().position());
        return h.h;
    }
    std::array<double, 3> phaseMs{};

  private:
    std::unique_ptr<wh::test::Field> f_;
};

// === The reference: Bullet ==================================================================

// Collision groups: the field's layers, and one for this program's own queries.
enum Group : int {
    kGround = 1 << 0,  // the ground and the boxes
    kWolf = 1 << 1,
    kAnimal = 1 << 2,
    kSense = 1 << 3,      // the animals' spheres
    kWolfSense = 1 << 4,  // the wolf's sphere
    kQuery = 1 << 5,
};

btVector3 bt(vec3 v) {
    return {v.x, v.y, v.z};
}
vec3 gl(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btTransform at(vec3 p) {
    return btTransform(btQuaternion::getIdentity(), bt(p));
}

constexpr vec3 kUp{0, 1, 0};

// The wolf's capsule mover: the runtime's steps (push out, the horizontal part with slides and
// steps, the vertical part with the ground followed down), on the ground and the boxes.
class Mover {
  public:
    Mover(btCollisionWorld& world, float radius, float height, float skinWidth, float stepOffset,
          float slopeLimit)
        : world_(world),
          skin_(std::clamp(skinWidth, 0.001f, radius * 0.5f)),
          inner_(radius - skin_, std::max(height - 2 * radius, 0.f)),
          innerHalf_(height * 0.5f - skin_),
          slopeCos_(std::cos(glm::radians(std::clamp(slopeLimit, 0.f, 90.f)))),
          step_(std::max(stepOffset, 0.f)) {
        probe_.setCollisionShape(&inner_);
    }

    bool isGrounded = false;

    // Moves the capsule centred at `pos` by `displacement`.
    void move(vec3& pos, vec3 displacement) {
        const bool wasGrounded = isGrounded;
        grounded_ = false;
        depenetrate(pos);
        horizontal(pos, vec3(displacement.x, 0, displacement.z), wasGrounded);
        vertical(pos, displacement.y, wasGrounded && displacement.y <= 0);
        isGrounded = grounded_;
    }

  private:
    struct Blocker {
        bool blocked = false;
        float travel = 0;
        vec3 push{0};
        vec3 normal{0};
        vec3 point{0};
    };

    template <class Callback>
    static void solidOnly(Callback& cb) {
        cb.m_collisionFilterGroup = kQuery;
        cb.m_collisionFilterMask = kGround;
    }

    struct SweepCallback : btCollisionWorld::ConvexResultCallback {
        btVector3 dir;
        Blocker best;
        float fraction = 1;
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                                 bool normalInWorld) override {
            btVector3 nrm = normalInWorld ? r.m_hitNormalLocal
                                          : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                r.m_hitNormalLocal;
            if (nrm.length2() < 0.25f) return m_closestHitFraction;
            nrm.normalize();
            if (nrm.dot(dir) > -1e-3f) return m_closestHitFraction;  // not against the motion
            if (r.m_hitFraction < m_closestHitFraction) {
                m_closestHitFraction = r.m_hitFraction;
                fraction = r.m_hitFraction;
                best.blocked = true;
                best.normal = gl(nrm);
                best.point = gl(r.m_hitPointLocal);  // world space
            }
            return m_closestHitFraction;
        }
    };

    struct DepthCallback : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* self = nullptr;
        float depth = 0;
        vec3 push{0};
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            const bool selfFirst = w0->getCollisionObject() == self;
            const float d = -cp.getDistance();
            if (d > depth) {
                depth = d;
                push = selfFirst ? gl(cp.m_normalWorldOnB) : -gl(cp.m_normalWorldOnB);
            }
            return 0;
        }
    };

    bool walkable(vec3 n) const { return n.y >= slopeCos_ - 1e-4f && n.y > 0.01f; }

    void depenetrate(vec3& pos) {
        for (int i = 0; i < 4; ++i) {
            probe_.setWorldTransform(at(pos));
            DepthCallback cb;
            solidOnly(cb);
            cb.self = &probe_;
            world_.contactTest(&probe_, cb);
            if (cb.depth < 1e-4f || glm::dot(cb.push, cb.push) < 0.25f) break;
            pos += glm::normalize(cb.push) * (cb.depth + skin_ * 0.5f);
        }
    }

    Blocker sweep(vec3 from, vec3 delta) {
        Blocker out;
        const float len = glm::length(delta);
        out.travel = len;
        if (len < 1e-7f) return out;
        const vec3 dir = delta / len;
        const vec3 to = from + dir * (len + skin_);
        SweepCallback cb;
        solidOnly(cb);
        cb.dir = bt(dir);
        world_.convexSweepTest(&inner_, at(from), at(to), cb, 0);
        if (!cb.best.blocked) return out;
        const float t = cb.fraction * (len + skin_);
        const float cosine = -glm::dot(dir, cb.best.normal);
        const float travel = t - skin_ / std::max(cosine, 0.1f);
        if (travel >= len) return out;
        out = cb.best;
        if (travel > 0) {
            out.travel = travel;
        } else {
            out.travel = 0;
            out.push = cb.best.normal * std::clamp(skin_ - t * cosine, 0.f, skin_);
        }
        return out;
    }

    vec3 faceBelow(vec3 point, vec3 nudge) const {
        const vec3 p = point + nudge * 0.01f + kUp * 0.05f;
        const btVector3 from = bt(p), to = bt(p - kUp * 0.15f);
        btCollisionWorld::ClosestRayResultCallback ray(from, to);
        solidOnly(ray);
        world_.rayTest(from, to, ray);
        if (!ray.hasHit()) return vec3(0);
        return gl(ray.m_hitNormalWorld.normalized());
    }

    static vec3 toward(vec3 point, vec3 capsule) {
        const vec3 in(capsule.x - point.x, 0, capsule.z - point.z);
        const float l = glm::length(in);
        return l > 1e-5f ? in / l : vec3(0);
    }

    bool tryStep(vec3& pos, vec3 left, vec3& leftover) {
        const vec3 fwd(left.x, 0, left.z);
        const float flen = glm::length(fwd);
        if (flen < 1e-5f || step_ <= 0) return false;
        const Blocker up = sweep(pos, kUp * step_);
        if (up.travel < 1e-3f) return false;
        const vec3 p1 = pos + kUp * up.travel;
        const Blocker f = sweep(p1, fwd);
        if (f.travel < 1e-4f) return false;
        const vec3 p2 = p1 + fwd / flen * f.travel;
        const Blocker d = sweep(p2, -kUp * (up.travel + skin_));
        if (!d.blocked) return false;
        if (!walkable(d.normal) && !walkable(faceBelow(d.point, fwd / flen))) return false;
        if (d.point.y - (pos.y - innerHalf_) > step_ + 1e-3f) return false;
        const vec3 p3 = p2 - kUp * d.travel + d.push;
        if (p3.y < pos.y - 1e-3f) return false;
        pos = p3;
        grounded_ = true;
        leftover = fwd / flen * (flen - f.travel);
        return true;
    }

    void horizontal(vec3& pos, vec3 move, bool canStep) {
        vec3 rem = move;
        vec3 firstNormal(0);
        bool stepped = false;
        for (int iter = 0; iter < 4; ++iter) {
            const float len = glm::length(rem);
            if (len < 1e-6f) break;
            const vec3 dir = rem / len;
            const Blocker b = sweep(pos, rem);
            pos += dir * b.travel + b.push;
            if (!b.blocked) break;
            const vec3 left = dir * (len - b.travel);
            const vec3 n = b.normal;
            if (walkable(n)) {
                rem = left - n * glm::dot(left, n);
            } else {
                if (canStep && !stepped) {
                    stepped = true;
                    vec3 leftover;
                    if (tryStep(pos, left, leftover)) {
                        rem = leftover;
                        continue;
                    }
                }
                vec3 nh(n.x, 0, n.z);
                nh = glm::dot(nh, nh) > 1e-8f ? glm::normalize(nh) : n;
                rem = left - nh * glm::dot(left, nh);
                rem.y = 0;
            }
            if (iter == 0) {
                firstNormal = n;
            } else if (glm::dot(rem, firstNormal) < 0) {
                const vec3 crease = glm::cross(firstNormal, n);
                const float cl = glm::length(crease);
                rem = cl > 1e-4f ? crease / cl * glm::dot(rem, crease / cl) : vec3(0);
                if (!walkable(firstNormal) || !walkable(n)) rem.y = 0;
            }
        }
    }

    void vertical(vec3& pos, float vy, bool snap) {
        if (vy > 0) {
            const Blocker b = sweep(pos, kUp * vy);
            pos += kUp * b.travel + b.push;
            return;
        }
        const float fall = -vy;
        const float reach = fall + (snap ? step_ : 0.f);
        if (reach < 1e-6f) return;
        const Blocker b = sweep(pos, -kUp * reach);
        if (!b.blocked) {
            pos -= kUp * fall;
            return;
        }
        const bool flat = walkable(b.normal) || walkable(faceBelow(b.point, toward(b.point, pos)));
        if (b.travel <= fall + 1e-6f) {
            pos += b.push - kUp * b.travel;
            if (flat) {
                grounded_ = true;
                return;
            }
            vec3 left = -kUp * (fall - b.travel);
            left -= b.normal * glm::dot(left, b.normal);
            if (glm::length(left) < 1e-6f) return;
            const Blocker s = sweep(pos, left);
            pos += glm::normalize(left) * s.travel + s.push;
            if (s.blocked) grounded_ = walkable(s.normal);
            return;
        }
        if (flat) {
            pos += b.push - kUp * b.travel;
            grounded_ = true;
        } else {
            pos -= kUp * fall;
        }
    }

    btCollisionWorld& world_;
    float skin_;
    btCapsuleShape inner_;
    float innerHalf_;
    float slopeCos_;
    float step_;
    btCollisionObject probe_;
    bool grounded_ = false;
};

// === The reference: Detour ==================================================================

constexpr int kMaxPath = 256;
constexpr int kQueryNodes = 4096;
constexpr float kPlacement[3] = {2, 4, 2};
constexpr float kWidePlacement[3] = {20, 50, 20};
constexpr float kArriveTolerance = 0.05f;
constexpr float kMinBrakeSpeed = 0.1f;
constexpr int kPlansPerFrame = 32;

constexpr float kAgentRadius = 0.4f, kAgentHeight = 2, kAgentSpeed = 2, kAgentAccel = 8,
                kStoppingDistance = 0.5f;

bool isPending(const dtCrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
           ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

struct Animal {
    enum class Phase : uint8_t { Idle, Moving, Arrived };
    int crowdIndex = -1;
    std::array<vec3, 4> points;
    Phase phase = Phase::Idle;
    bool wantsPath = false, hasPath = false, pathPending = false;
    vec3 destination{0};
    float remaining = 0;
    std::vector<vec3> corners;
    std::vector<float> lengthToEnd;
    size_t nextCorner = 0;
    dtPolyRef pathLastPoly = 0;
    vec3 pathTarget{0};
    vec3 position{0};  // where the animal's capsule stands (its foot)
    btCollisionObject* capsule = nullptr;
    btCollisionObject* sphere = nullptr;
};

struct MeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};
struct CrowdDeleter {
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

class Reference {
  public:
    Reference(const FieldLayout& layout, dtNavMesh* mesh, float lift)
        : layout_(layout), mesh_(mesh), lift_(lift) {
        buildPhysics();
        buildNavigation();
        current_.reserve(static_cast<size_t>(layout.animals));
        previous_.reserve(static_cast<size_t>(layout.animals));
    }
    ~Reference() {
        for (auto& o : objects_) world_->removeCollisionObject(o.get());
        world_->removeCollisionObject(&ghost_);
    }

    Counts counts;

    uint64_t places() const {
        PlaceHash h;
        h.add(wolfFeet_);
        for (const Animal& a : animals_) h.add(a.position);
        return h.h;
    }

    // ms spent in the physics steps, the frame's rules and the navigation, summed over frames.
    std::array<double, 3> phaseMs{};

    void frame(float dt) {
        using Clock = std::chrono::steady_clock;
        auto mark = Clock::now();
        auto lap = [&mark](double& into) {
            const auto now = Clock::now();
            into += std::chrono::duration<double, std::milli>(now - mark).count();
            mark = now;
        };
        ++frameCount_;
        accumulator_ += dt;
        const double fixed = 0.02f;
        int steps = 0;
        while (accumulator_ + 1e-9 >= fixed && steps < 8) {
            physicsStep(static_cast<float>(fixed));
            accumulator_ -= fixed;
            ++steps;
        }
        if (steps == 8 && accumulator_ > fixed) accumulator_ = 0;
        lap(phaseMs[0]);
        wolfWalk(dt);
        for (Animal& a : animals_)
            if (a.remaining <= kStoppingDistance && !a.pathPending) {
                ++counts.arrivals;
                savedArrivals_ = counts.arrivals;  // the game's progress
                setDestination(a, a.points[static_cast<size_t>(wh::test::nextWaypoint(choices_))]);
            }
        lap(phaseMs[1]);
        navigate(dt);
        lap(phaseMs[2]);
    }

  private:
    // --- Physics ---

    void buildPhysics() {
        config_ = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
        broadphase_ = std::make_unique<btDbvtBroadphase>();
        gDbvtMargin = 0.2f;  // a walking animal leaves a 5 cm fattened box every other step
        solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
        world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(),
                                                           solver_.get(), config_.get());
        world_->setForceUpdateAllAabbs(false);
        broadphase_->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs_);

        auto addStatic = [&](btCollisionShape& shape, vec3 p) {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(&shape);
            o->setWorldTransform(at(p));
            o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
            world_->addCollisionObject(o.get(), kGround, kQuery);
            objects_.push_back(std::move(o));
        };
        const float half = layout_.side / 2;
        groundShape_ = std::make_unique<btBoxShape>(btVector3(half, 0.5f, half));
        groundShape_->setMargin(0.04f);
        addStatic(*groundShape_, vec3(0, -0.5f, 0));
        boxShape_ = std::make_unique<btBoxShape>(btVector3(1, 1, 1));
        boxShape_->setMargin(0.04f);
        for (const vec3& b : layout_.boxes) addStatic(*boxShape_, b);

        auto addMoving = [&](btCollisionShape& shape, vec3 p, int group, int mask, int flags) {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(&shape);
            o->setWorldTransform(at(p));
            o->setCollisionFlags(o->getCollisionFlags() | flags |
                                 btCollisionObject::CF_KINEMATIC_OBJECT);
            o->setActivationState(DISABLE_DEACTIVATION);
            world_->addCollisionObject(o.get(), group, mask);
            objects_.push_back(std::move(o));
            return objects_.back().get();
        };
        wolfShape_ = std::make_unique<btCapsuleShape>(0.5f, 1.f);
        wolfFeet_ = vec3(30, 0, 0);
        wolfCapsule_ = addMoving(*wolfShape_, wolfFeet_ + kWolfCenter, kWolf, 0, 0);
        mover_ = std::make_unique<Mover>(*world_, 0.5f, 2.f, 0.08f, 0.3f, 45.f);
        probeShape_ = std::make_unique<btSphereShape>(0.28f);
        probe_.setCollisionShape(probeShape_.get());

        senseShape_ = std::make_unique<btSphereShape>(5.f);
        ghost_.setCollisionShape(senseShape_.get());
        ghost_.setWorldTransform(at(wolfFeet_));
        ghost_.setCollisionFlags(ghost_.getCollisionFlags() |
                                 btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                 btCollisionObject::CF_KINEMATIC_OBJECT);
        ghost_.setActivationState(DISABLE_DEACTIVATION);
        world_->addCollisionObject(&ghost_, kWolfSense, kSense);

        animalShape_ = std::make_unique<btCapsuleShape>(0.4f, 0.4f);
        eyeShape_ = std::make_unique<btSphereShape>(1.f);
        animals_.resize(static_cast<size_t>(layout_.animals));
        for (size_t i = 0; i < animals_.size(); ++i) {
            Animal& a = animals_[i];
            a.points = layout_.points[i];
            a.position = a.points[0];
            a.capsule = addMoving(*animalShape_, a.position + kAnimalCenter, kAnimal, 0, 0);
            a.sphere = addMoving(*eyeShape_, a.position + kAnimalCenter, kSense, kWolfSense,
                                 btCollisionObject::CF_NO_CONTACT_RESPONSE);
            a.sphere->setUserIndex(static_cast<int>(i));
        }
    }

    void physicsStep(float dt) {
        // Every moving object where its owner stands.
        ghost_.setWorldTransform(at(wolfFeet_));
        wolfCapsule_->setWorldTransform(at(wolfFeet_ + kWolfCenter));
        for (Animal& a : animals_) {
            const btTransform t = at(a.position + kAnimalCenter);
            a.capsule->setWorldTransform(t);
            a.sphere->setWorldTransform(t);
        }
        world_->stepSimulation(dt, 0, dt);
        // The ghost's candidates, tested exactly; then compared with the last step's.
        current_.clear();
        const btVector3 c0 = ghost_.getWorldTransform().getOrigin();
        const btScalar reach = senseShape_->getRadius() + eyeShape_->getRadius();
        for (int i = 0; i < ghost_.getNumOverlappingObjects(); ++i) {
            const btCollisionObject* o = ghost_.getOverlappingObject(i);
            const btVector3 between = c0 - o->getWorldTransform().getOrigin();
            if (between.length() - reach <= 0) current_.push_back(o->getUserIndex());
        }
        std::sort(current_.begin(), current_.end());
        size_t i = 0, j = 0;
        while (i < previous_.size() || j < current_.size()) {
            if (j == current_.size() || (i < previous_.size() && previous_[i] < current_[j])) {
                ++counts.exits;
                ++i;
            } else if (i == previous_.size() || current_[j] < previous_[i]) {
                ++counts.enters;
                ++j;
            } else {
                ++i;
                ++j;
            }
        }
        previous_.swap(current_);
    }

    struct GroundProbe : btCollisionWorld::ContactResultCallback {
        bool found = false;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return !found && ContactResultCallback::needsCollision(proxy);
        }
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            found = true;
            return 0;
        }
    };

    void wolfWalk(float dt) {
        const vec3 p = wolfFeet_;
        probe_.setWorldTransform(at(p + vec3(0, 0.14f, 0)));
        GroundProbe ground;
        ground.m_collisionFilterGroup = kQuery;
        ground.m_collisionFilterMask = kGround;
        world_->contactTest(&probe_, ground);
        if (ground.found && vertical_ < 0) vertical_ = -2;
        vertical_ += -15 * dt;
        vec3 radial(p.x, 0, p.z);
        if (glm::dot(radial, radial) < 1e-6f) radial = vec3(1, 0, 0);
        const vec3 tangent = glm::normalize(glm::cross(kUp, glm::normalize(radial)));
        vec3 centre = wolfFeet_ + kWolfCenter;
        mover_->move(centre, tangent * 5.f * dt + vec3(0, vertical_ * dt, 0));
        wolfFeet_ = centre - kWolfCenter;
        wolfCapsule_->setWorldTransform(at(wolfFeet_ + kWolfCenter));
        world_->updateSingleAabb(wolfCapsule_);
    }

    // --- Navigation ---

    void buildNavigation() {
        query_.reset(dtAllocNavMeshQuery());
        query_->init(mesh_, kQueryNodes);
        path_.resize(kMaxPath);
        straight_.resize((kMaxPath + 1) * 3);
        straightFlags_.resize(kMaxPath + 1);
        straightRefs_.resize(kMaxPath + 1);
        around_.resize(kQueryNodes);
        crowd_.reset(dtAllocCrowd());
        crowd_->init(std::max(layout_.maxAgents, layout_.animals), std::max(1.0f, kAgentRadius),
                     mesh_);
        dtObstacleAvoidanceParams p = *crowd_->getObstacleAvoidanceParams(0);
        p.velBias = 0.5f;
        p.adaptiveDivs = 5;
        p.adaptiveRings = 2;
        p.adaptiveDepth = 1;
        crowd_->setObstacleAvoidanceParams(0, &p);
        updateFlags_ = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;

        dtCrowdAgentParams params;
        std::memset(&params, 0, sizeof(params));
        params.radius = kAgentRadius;
        params.height = kAgentHeight;
        params.maxAcceleration = kAgentAccel;
        params.maxSpeed = kAgentSpeed;
        params.collisionQueryRange = std::max(kAgentRadius * 4, 1.5f);
        params.pathOptimizationRange = std::max(kAgentRadius * 20, 5.0f);
        params.updateFlags = updateFlags_;
        for (Animal& a : animals_) {
            a.corners.reserve(64);
            a.lengthToEnd.reserve(64);
            dtPolyRef ref;
            float p3[3];
            if (!nearest(a.position, kPlacement, ref, p3)) {
                std::fprintf(stderr, "bench_field_reference: an animal is off the mesh\n");
                std::exit(2);
            }
            a.crowdIndex = crowd_->addAgent(p3, &params);
        }
    }

    vec3 out(const float* p) const { return {p[0], p[1] - lift_, p[2]}; }

    bool nearest(vec3 p, const float* extents, dtPolyRef& ref, float onMesh[3]) {
        const float c[3] = {p.x, p.y + lift_, p.z};
        ref = 0;
        if (dtStatusFailed(query_->findNearestPoly(c, extents, &filter_, &ref, onMesh)))
            return false;
        return ref != 0;
    }

    // A path into path_ and its polygon count; an end out of reach becomes the nearest
    // reachable point.
    int plan(dtPolyRef startRef, const float* startPos, dtPolyRef endRef, float* end) {
        int n = 0;
        query_->findPath(startRef, endRef, startPos, end, &filter_, path_.data(), &n, kMaxPath);
        const bool partial = n > 0 && path_[static_cast<size_t>(n - 1)] != endRef;
        if (!partial) return n;
        const dtPolyRef gaveUp = path_[static_cast<size_t>(n - 1)];
        float best[3];
        query_->closestPointOnPoly(gaveUp, end, best, nullptr);
        float bestDistance = dtVdist(best, end);
        dtPolyRef bestRef = gaveUp;
        int found = 0;
        query_->findPolysAroundCircle(startRef, startPos, dtVdist(startPos, end) + bestDistance,
                                      &filter_, around_.data(), nullptr, nullptr, &found,
                                      static_cast<int>(around_.size()));
        for (int i = 0; i < found; ++i) {
            float p[3];
            query_->closestPointOnPoly(around_[static_cast<size_t>(i)], end, p, nullptr);
            const float d = dtVdist(p, end);
            if (d < bestDistance - 1e-3f) {
                bestDistance = d;
                bestRef = around_[static_cast<size_t>(i)];
                dtVcopy(best, p);
            }
        }
        if (bestRef != gaveUp) {
            query_->findPath(startRef, bestRef, startPos, best, &filter_, path_.data(), &n,
                             kMaxPath);
            if (n == 0 || path_[static_cast<size_t>(n - 1)] != bestRef) {
                query_->findPath(startRef, endRef, startPos, end, &filter_, path_.data(), &n,
                                 kMaxPath);
                if (n == 0) return 0;
                query_->closestPointOnPoly(path_[static_cast<size_t>(n - 1)], end, best, nullptr);
            }
        }
        dtVcopy(end, best);
        return n;
    }

    void setDestination(Animal& a, vec3 target) {
        const bool same = a.destination == target && a.wantsPath;
        a.destination = target;
        a.wantsPath = true;
        dtCrowdAgent* ag = crowd_->getEditableAgent(a.crowdIndex);
        if (same && (a.hasPath || a.pathPending)) return;
        dtPolyRef endRef;
        float end[3];
        if (!nearest(target, kPlacement, endRef, end) &&
            !nearest(target, kWidePlacement, endRef, end))
            return;
        // A target within a metre of the corridor's end drags the end along.
        bool dragged = false;
        if (a.phase != Animal::Phase::Idle && !isPending(*ag) && ag->corridor.getPathCount() &&
            dtVdistSqr(end, ag->corridor.getTarget()) < 1.0f) {
            ag->corridor.moveTargetPosition(end, query_.get(), &filter_);
            if (dtVdistSqr(end, ag->corridor.getTarget()) < 1e-4f) {
                ag->targetRef = ag->corridor.getLastPoly();
                dtVcopy(ag->targetPos, ag->corridor.getTarget());
                ag->targetState = DT_CROWDAGENT_TARGET_VALID;
                dragged = true;
            }
        }
        if (planFrame_ != frameCount_) {
            planFrame_ = frameCount_;
            plansThisFrame_ = 0;
        }
        if (dragged) {
        } else if (plansThisFrame_ < kPlansPerFrame) {
            ++plansThisFrame_;
            const int n = plan(ag->corridor.getFirstPoly(), ag->npos, endRef, end);
            if (n == 0) return;
            ag->corridor.setCorridor(end, path_.data(), n);
            ag->boundary.reset();
            ag->partial = false;
            ag->targetRef = path_[static_cast<size_t>(n - 1)];
            dtVcopy(ag->targetPos, end);
            ag->targetState = DT_CROWDAGENT_TARGET_VALID;
            ag->targetReplan = false;
            ag->targetPathqRef = DT_PATHQ_INVALID;
            ag->targetReplanTime = 0;
        } else {
            crowd_->requestMoveTarget(a.crowdIndex, endRef, end);
        }
        a.phase = Animal::Phase::Moving;
        a.hasPath = true;
        a.pathPending = isPending(*ag);
        refreshCorners(a, *ag);
        updateRemaining(a, *ag);
        if (!a.pathPending && a.remaining <= std::max(kStoppingDistance, kArriveTolerance))
            arrive(a, *ag);
    }

    void resetPath(Animal& a, dtCrowdAgent& ag) {
        crowd_->resetMoveTarget(a.crowdIndex);
        dtVset(ag.vel, 0, 0, 0);
        dtVset(ag.nvel, 0, 0, 0);
        a.phase = Animal::Phase::Idle;
        a.wantsPath = a.hasPath = a.pathPending = false;
        a.remaining = 0;
        a.corners.clear();
        a.lengthToEnd.clear();
        a.nextCorner = 0;
    }

    void arrive(Animal& a, dtCrowdAgent& ag) {
        crowd_->resetMoveTarget(a.crowdIndex);
        dtVset(ag.vel, 0, 0, 0);
        dtVset(ag.nvel, 0, 0, 0);
        ag.desiredSpeed = 0;
        a.phase = Animal::Phase::Arrived;
        a.pathPending = false;
        a.position = out(ag.npos);
    }

    void refreshCorners(Animal& a, const dtCrowdAgent& ag) {
        a.corners.clear();
        a.lengthToEnd.clear();
        a.nextCorner = 0;
        if (ag.corridor.getPathCount() == 0) return;
        const dtPathCorridor& c = ag.corridor;
        a.pathLastPoly = c.getLastPoly();
        a.pathTarget = out(c.getTarget());
        int ns = 0;
        query_->findStraightPath(ag.npos, c.getTarget(), c.getPath(), c.getPathCount(),
                                 straight_.data(), straightFlags_.data(), straightRefs_.data(), &ns,
                                 kMaxPath + 1, 0);
        for (int i = 1; i < ns; ++i)
            a.corners.push_back(out(&straight_[static_cast<size_t>(i) * 3]));
        if (a.corners.empty()) a.corners.push_back(a.pathTarget);
        a.lengthToEnd.resize(a.corners.size());
        float sum = 0;
        for (size_t i = a.corners.size(); i-- > 0;) {
            a.lengthToEnd[i] = sum;
            if (i > 0) sum += glm::distance(a.corners[i], a.corners[i - 1]);
        }
    }

    void updateRemaining(Animal& a, const dtCrowdAgent& ag) {
        const dtPathCorridor& c = ag.corridor;
        if (a.corners.empty() || c.getLastPoly() != a.pathLastPoly ||
            glm::distance(out(c.getTarget()), a.pathTarget) > 1e-3f)
            refreshCorners(a, ag);
        if (a.corners.empty()) {
            a.remaining = 0;
            return;
        }
        if (ag.ncorners > 0 && ag.targetState == DT_CROWDAGENT_TARGET_VALID) {
            const vec3 next = out(ag.cornerVerts);
            size_t k = a.nextCorner;
            while (k < a.corners.size() && glm::distance(a.corners[k], next) > 1e-3f) ++k;
            if (k < a.corners.size())
                a.nextCorner = k;
            else
                refreshCorners(a, ag);
        }
        const size_t k = std::min(a.nextCorner, a.corners.size() - 1);
        float d = glm::distance(out(ag.npos), a.corners[k]) + a.lengthToEnd[k];
        if (isPending(ag))
            d += glm::distance(vec3(c.getTarget()[0], c.getTarget()[1], c.getTarget()[2]),
                               vec3(ag.targetPos[0], ag.targetPos[1], ag.targetPos[2]));
        a.remaining = d;
    }

    void navigate(float dt) {
        using Phase = Animal::Phase;
        for (Animal& a : animals_) {
            dtCrowdAgent* ag = crowd_->getEditableAgent(a.crowdIndex);
            float top = kAgentSpeed;
            if (a.phase == Phase::Moving && !a.pathPending) {
                // Brake so as to come to rest where the stopping distance begins.
                const float room = std::max(a.remaining - kStoppingDistance, 0.0f);
                const float decel = kAgentAccel;
                const float brake = decel * (std::sqrt(dt * dt + 2 * room / decel) - dt);
                top = std::min(top, std::max(brake, std::min(kMinBrakeSpeed, top)));
            }
            ag->params.maxSpeed = top;
            // At rest: out of the crowd's steering, still a neighbour.
            const bool rest = a.phase != Phase::Moving && !a.pathPending;
            if (rest && ag->state == DT_CROWDAGENT_STATE_WALKING) {
                ag->state = DT_CROWDAGENT_STATE_INVALID;
                dtVset(ag->vel, 0, 0, 0);
                dtVset(ag->nvel, 0, 0, 0);
                dtVset(ag->dvel, 0, 0, 0);
            } else if (!rest && ag->state == DT_CROWDAGENT_STATE_INVALID) {
                ag->state = DT_CROWDAGENT_STATE_WALKING;
                ag->boundary.reset();
            }
        }
        crowd_->update(dt, nullptr);
        for (Animal& a : animals_) {
            if (a.phase != Phase::Moving) continue;
            dtCrowdAgent& ag = *crowd_->getEditableAgent(a.crowdIndex);
            if (ag.targetState == DT_CROWDAGENT_TARGET_FAILED) {
                resetPath(a, ag);
                continue;
            }
            const bool wasPending = a.pathPending;
            a.pathPending = isPending(ag);
            if (wasPending && !a.pathPending && ag.corridor.getLastPoly() != ag.targetRef) {
                ag.targetRef = ag.corridor.getLastPoly();
                dtVcopy(ag.targetPos, ag.corridor.getTarget());
            }
            updateRemaining(a, ag);
            if (!a.pathPending && a.remaining <= std::max(kStoppingDistance, kArriveTolerance))
                arrive(a, ag);
            a.position = out(ag.npos);
        }
    }

    static constexpr vec3 kWolfCenter{0, 1, 0};
    static constexpr vec3 kAnimalCenter{0, 0.6f, 0};

    const FieldLayout& layout_;
    dtNavMesh* mesh_;
    float lift_;

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    btGhostPairCallback ghostPairs_;
    std::unique_ptr<btBoxShape> groundShape_, boxShape_;
    std::unique_ptr<btCapsuleShape> wolfShape_, animalShape_;
    std::unique_ptr<btSphereShape> probeShape_, senseShape_, eyeShape_;
    std::vector<std::unique_ptr<btCollisionObject>> objects_;
    btGhostObject ghost_;
    btCollisionObject probe_;
    btCollisionObject* wolfCapsule_ = nullptr;
    std::unique_ptr<Mover> mover_;
    vec3 wolfFeet_{0};
    float vertical_ = 0;
    std::vector<int> current_, previous_;

    std::unique_ptr<dtNavMeshQuery, QueryDeleter> query_;
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd_;
    dtQueryFilter filter_;
    unsigned char updateFlags_ = 0;
    std::vector<dtPolyRef> path_, straightRefs_, around_;
    std::vector<float> straight_;
    std::vector<unsigned char> straightFlags_;
    std::vector<Animal> animals_;
    wh::test::Lcg choices_{wh::test::kFieldChoiceSeed};
    long savedArrivals_ = 0;
    uint64_t frameCount_ = 0, planFrame_ = ~0ull;
    int plansThisFrame_ = 0;
    double accumulator_ = 0;
};

// The mesh of the field's scene, built with the runtime's mesh builder from the colliders the
// scene loads, with the scene's navigation settings; and the height the mesh floats by.
std::unique_ptr<dtNavMesh, MeshDeleter> buildMesh(const FieldLayout& layout,
                                                  const std::filesystem::path& assets,
                                                  float& lift) {
    wh::World w(wh::WorldConfig{assets, 1, nullptr});
    auto errors = w.loadSceneNow(layout.scene);
    if (!errors.empty()) {
        for (auto& e : errors) std::fprintf(stderr, "%s\n", e.toString().c_str());
        std::exit(2);
    }
    wh::NavGeometry g;
    wh::collectNavGeometry(w, g.verts, g.tris, g.walkable);
    const wh::NavMeshSettings settings = w.system<wh::NavigationSystem>()->settings();
    wh::navbuild::BuildStats stats;
    std::string error;
    std::unique_ptr<dtNavMesh, MeshDeleter> mesh(wh::navbuild::build(g, settings, stats, error));
    if (!mesh) {
        std::fprintf(stderr, "bench_field_reference: no mesh: %s\n", error.c_str());
        std::exit(2);
    }
    lift = settings.cellHeight;
    return mesh;
}

// The reference's field, built and warmed up.
class ReferenceSide {
  public:
    ReferenceSide(const FieldLayout& layout, dtNavMesh* mesh, float lift) : r_(layout, mesh, lift) {
        for (int i = 0; i < kWarmUp; ++i) r_.frame(kFrame);
        r_.counts = {};
        r_.phaseMs = {};
    }
    void frame() { r_.frame(kFrame); }
    Counts counts() const { return r_.counts; }
    uint64_t places() const { return r_.places(); }
    const std::array<double, 3>& phaseMs() const { return r_.phaseMs; }

  private:
    Reference r_;
};

// The counted frames of a side, in blocks: the thread's CPU time, the wall clock and the
// allocations of its own frames only.
struct Tally {
    double cpuSeconds = 0, wallSeconds = 0;
    long long allocations = 0;
    template <class Side>
    void block(Side& side, int frames) {
        const long long before = allAllocations();
        const Timer timer;
        for (int i = 0; i < frames; ++i) side.frame();
        cpuSeconds += timer.cpuSeconds();
        wallSeconds += timer.wallSeconds();
        allocations += allAllocations() - before;
    }
    RunResult result(Counts counts, uint64_t places, const std::array<double, 3>& phases) const {
        RunResult r;
        r.msPerFrame = cpuSeconds * 1000 / kCounted;
        r.wallMsPerFrame = wallSeconds * 1000 / kCounted;
        r.allocsPerFrame = static_cast<double>(allocations) / kCounted;
        r.counts = counts;
        r.places = places;
        for (size_t q = 0; q < 3; ++q) r.phaseMs[q] = phases[q] / kCounted;
        return r;
    }
};

// Both sides side by side, their counted frames in alternating blocks of ten seconds of game
// time, so that whatever else the machine does falls on both alike.
constexpr int kBlock = 600;

std::pair<RunResult, RunResult> runPair(int n, const std::filesystem::path& assets,
                                        const FieldLayout& layout, dtNavMesh* mesh, float lift,
                                        bool runtimeFirst) {
    RuntimeSide rt(n, assets);
    ReferenceSide ref(layout, mesh, lift);
    Tally rtTally, refTally;
    for (int done = 0, b = 0; done < kCounted; done += kBlock, ++b) {
        const int frames = std::min(kBlock, kCounted - done);
        if ((b % 2 == 0) == runtimeFirst) {
            rtTally.block(rt, frames);
            refTally.block(ref, frames);
        } else {
            refTally.block(ref, frames);
            rtTally.block(rt, frames);
        }
    }
    return {rtTally.result(rt.counts(), rt.places(), rt.phaseMs),
            refTally.result(ref.counts(), ref.places(), ref.phaseMs())};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The reference alone, once, for a profiler: no ratio and no check.
void runReferenceAlone(int n, const std::filesystem::path& assets) {
    wh::test::writeHuntingFieldScene(assets, n);
    const FieldLayout layout = wh::test::makeFieldLayout(n);
    float lift = 0;
    auto mesh = buildMesh(layout, assets, lift);
    ReferenceSide side(layout, mesh.get(), lift);
    Tally tally;
    tally.block(side, kCounted);
    const RunResult r = tally.result(side.counts(), side.places(), side.phaseMs());
    std::printf(
        "{\"n\": %d, \"frames\": %d, \"reference_ms\": %.4f, \"reference_wall_ms\": %.4f, "
        "\"reference_counts\": [%ld, %ld, %ld], \"reference_phases_ms\": [%.4f, %.4f, "
        "%.4f], \"reference_allocs_per_frame\": %.3f}\n",
        n, kCounted, r.msPerFrame, r.wallMsPerFrame, r.counts.enters, r.counts.exits,
        r.counts.arrivals, r.phaseMs[0], r.phaseMs[1], r.phaseMs[2], r.allocsPerFrame);
    std::fflush(stdout);
}

bool run(int n, int pairs, const std::filesystem::path& assets) {
    wh::test::writeHuntingFieldScene(assets, n);
    const FieldLayout layout = wh::test::makeFieldLayout(n);
    float lift = 0;
    auto mesh = buildMesh(layout, assets, lift);
    std::vector<double> runtimeMs, referenceMs, ratios, runtimeWallMs, referenceWallMs, wallRatios;
    RunResult rt, ref;
    bool same = true;
    // A side's share of a pair lasts half a second at least: a small field's 3,600 frames
    // take well under that, and a pair of them would measure mostly the machine's noise.
    int runs = 1, allRuns = 0;
    std::array<double, 3> rtPhases{}, refPhases{};
    for (int p = 0; p < pairs; ++p) {
        double rtMs = 0, refMs = 0, rtWall = 0, refWall = 0;
        for (int k = 0; k < runs; ++k) {
            // Alternate which goes first.
            std::tie(rt, ref) = runPair(n, assets, layout, mesh.get(), lift, (p + k) % 2 == 0);
            rtMs += rt.msPerFrame;
            refMs += ref.msPerFrame;
            rtWall += rt.wallMsPerFrame;
            refWall += ref.wallMsPerFrame;
            for (size_t q = 0; q < 3; ++q) {
                rtPhases[q] += rt.phaseMs[q];
                refPhases[q] += ref.phaseMs[q];
            }
            ++allRuns;
            if (!(rt.counts == ref.counts) || rt.places != ref.places) {
                same = false;
                std::fprintf(stderr,
                             "bench_field_reference: THE TWO SIDES DIFFER at n=%d, pair %d: "
                             "runtime enters %ld exits %ld arrivals %ld, reference enters %ld "
                             "exits %ld arrivals %ld; the positions at the end %s\n",
                             n, p, rt.counts.enters, rt.counts.exits, rt.counts.arrivals,
                             ref.counts.enters, ref.counts.exits, ref.counts.arrivals,
                             rt.places == ref.places ? "are the same" : "differ");
            }
            if (p == 0 && k == 0)
                runs = std::clamp(static_cast<int>(std::ceil(500 / (rt.msPerFrame * kCounted))), 1,
                                  20);
        }
        runtimeMs.push_back(rtMs / runs);
        referenceMs.push_back(refMs / runs);
        ratios.push_back(rtMs / refMs);
        runtimeWallMs.push_back(rtWall / runs);
        referenceWallMs.push_back(refWall / runs);
        wallRatios.push_back(rtWall / refWall);
    }
    std::string list;
    for (double r : ratios) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.3f", list.empty() ? "" : ", ", r);
        list += buf;
    }
    auto phases = [&](const std::array<double, 3>& sum) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "[%.4f, %.4f, %.4f]", sum[0] / allRuns, sum[1] / allRuns,
                      sum[2] / allRuns);
        return std::string(buf);
    };
    std::printf(
        "{\"n\": %d, \"frames\": %d, \"runs_per_pair\": %d, \"runtime_ms\": %.4f, "
        "\"reference_ms\": %.4f, "
        "\"ratio\": %.3f, \"pair_ratios\": [%s], \"runtime_wall_ms\": %.4f, "
        "\"reference_wall_ms\": %.4f, \"wall_ratio\": %.3f, \"runtime_counts\": [%ld, %ld, %ld], "
        "\"reference_counts\": [%ld, %ld, %ld], \"same\": %s, "
        "\"runtime_phases_ms\": %s, \"reference_phases_ms\": %s, "
        "\"runtime_allocs_per_frame\": %.3f, \"reference_allocs_per_frame\": %.3f}\n",
        n, kCounted, runs, median(runtimeMs), median(referenceMs), median(ratios), list.c_str(),
        median(runtimeWallMs), median(referenceWallMs), median(wallRatios), rt.counts.enters,
        rt.counts.exits, rt.counts.arrivals, ref.counts.enters, ref.counts.exits,
        ref.counts.arrivals, same ? "true" : "false", phases(rtPhases).c_str(),
        phases(refPhases).c_str(), rt.allocsPerFrame, ref.allocsPerFrame);
    std::fflush(stdout);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, so that everything the libraries allocate goes through the counters.
    btAlignedAllocSetCustom(&countedAlloc, &countedFree);
    btAlignedAllocSetCustomAligned(&countedAlignedAlloc, &countedFree);
    dtAllocSetCustom(&countedDetourAlloc, &countedFree);
    std::vector<int> sizes = {15, 100, 1000};
    int pairs = 5;
    bool referenceOnly = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--n") == 0 && hasValue) {
            sizes.assign(1, 0);
            if (!wh::bench::readCount(argv[++i], 100000, sizes[0])) {
                std::fprintf(stderr, "bench_field_reference: --n needs a count from 1 to 100000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--pairs") == 0 && hasValue) {
            if (!wh::bench::readCount(argv[++i], 100, pairs)) {
                std::fprintf(stderr,
                             "bench_field_reference: --pairs needs a count from 1 to 100\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--reference-only") == 0) {
            referenceOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_field_reference [--n N] [--pairs P] [--reference-only]\n");
            return 2;
        }
    }
    wh::log::setEnabled(false);
    auto dir = std::filesystem::temp_directory_path() /
               ("wolfhunt-field-reference-" + std::to_string(::getpid()));
    bool same = true;
    for (int n : sizes) {
        if (referenceOnly)
            runReferenceAlone(n, dir);
        else
            same = run(n, pairs, dir) && same;
    }
    std::filesystem::remove_all(dir);
    return same ? 0 : 1;
}
