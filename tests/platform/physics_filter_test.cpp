// The pair filter's quick rejection on the class bits in Bullet's proxies must turn away exactly
// the pairs the full rules turn away for kind, trigger, hearing and inertness, and never one
// they accept.
#include "platform/physics_internal.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace wh::physics_detail {
namespace {

struct Case {
    Kind kind;
    bool trigger;
    bool heard;
    bool inert;
};

std::vector<Case> allCases() {
    std::vector<Case> out;
    for (Kind k : {Kind::Static, Kind::Kinematic, Kind::Dynamic})
        for (bool t : {false, true})
            for (bool h : {false, true})
                for (bool i : {false, true}) out.push_back({k, t, h, i});
    return out;
}

// The rules as the game states them, written out on their own.
bool shouldMeet(const Case& a, const Case& b) {
    if (a.inert || b.inert) return false;
    if (a.kind == Kind::Static && b.kind == Kind::Static) return false;
    if (a.trigger || b.trigger) return a.heard || b.heard;
    return a.kind == Kind::Dynamic || b.kind == Kind::Dynamic;
}

TEST(PhysicsPairFilter, ClassBitsAgreeWithTheRulesForEveryPairOfClasses) {
    std::array<uint32_t, kLayerCount> ignore{};
    PairFilter filter;
    filter.ignore = &ignore;
    const std::vector<Case> cases = allCases();
    int owners[2];
    for (const Case& ca : cases) {
        for (const Case& cb : cases) {
            Proxy pa(Proxy::Type::Collider), pb(Proxy::Type::Collider);
            for (auto [p, c, owner] : {std::tuple{&pa, &ca, &owners[0]}, {&pb, &cb, &owners[1]}}) {
                p->kind = c->kind;
                p->trigger = c->trigger;
                p->heard = c->heard;
                p->inert = c->inert;
                p->owner = c->kind == Kind::Static ? nullptr : owner;
            }
            btCollisionObject oa, ob;
            oa.setUserPointer(&pa);
            ob.setUserPointer(&pb);
            FilterBits fa = filterBits(pa), fb = filterBits(pb);
            btBroadphaseProxy xa({}, {}, &oa, fa.group, fa.mask);
            btBroadphaseProxy xb({}, {}, &ob, fb.group, fb.mask);
            const bool want = shouldMeet(ca, cb);
            SCOPED_TRACE(testing::Message()
                         << "kinds " << int(ca.kind) << "/" << int(cb.kind) << " trigger "
                         << ca.trigger << "/" << cb.trigger << " heard " << ca.heard << "/"
                         << cb.heard << " inert " << ca.inert << "/" << cb.inert);
            EXPECT_EQ(bool(fa.group & fb.mask), want);
            EXPECT_EQ(bool(fb.group & fa.mask), want);
            EXPECT_EQ(filter.needBroadphaseCollision(&xa, &xb), want);
            // Ownership still parts a pair the classes would let meet.
            pb.owner = pa.owner = &owners[0];
            EXPECT_FALSE(filter.needBroadphaseCollision(&xa, &xb));
            // And so do layers that ignore each other.
            pa.owner = nullptr;
            pb.owner = nullptr;
            pa.layer = 1;
            pb.layer = 2;
            ignore[1] = 1u << 2;
            EXPECT_FALSE(filter.needBroadphaseCollision(&xa, &xb));
            ignore[1] = 0;
        }
    }
}

}  // namespace
}  // namespace wh::physics_detail
