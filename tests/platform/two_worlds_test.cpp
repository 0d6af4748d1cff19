// Worlds share nothing but the type registries: two of them step on two threads at once, each
// with its own save, and play exactly as one alone does.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"
#include "platform/prefs.h"
#include "tests/support/hunting_field.h"
#include "tests/support/temp_assets.h"

namespace {

using namespace wh;

// Where everything is after `frames` frames, printed exactly, with what the save holds.
std::string playField(const std::filesystem::path& assets, const std::filesystem::path& saveDir,
                      int frames) {
    auto store = PrefsStore::open(saveDir);
    std::vector<LoadError> errors;
    auto f = test::buildHuntingField(15, assets, errors, store.get());
    if (!f) return "load failed: " + errors.front().toString();
    for (int i = 0; i < frames; ++i) f->world->step(1.f / 60);
    std::ostringstream out;
    char buf[96];
    auto put = [&](Vec3 p) {
        std::snprintf(buf, sizeof buf, "%a %a %a\n", static_cast<double>(p.x),
                      static_cast<double>(p.y), static_cast<double>(p.z));
        out << buf;
    };
    put(f->wolf->transform().position());
    for (auto* a : f->animals) put(a->transform().position());
    out << f->counts.enters << " " << f->counts.exits << " " << f->counts.arrivals << "\n";
    f->world.reset();
    out << "saved arrivals " << PrefsStore::open(saveDir)->getInt("arrivals", -1) << "\n";
    return out.str();
}

TEST(TwoWorlds, StepOnTwoThreadsAtOnceAsOneDoesAlone) {
    test::TempAssets assets, saveA, saveB, saveAlone;
    test::writeHuntingFieldScene(assets.dir());
    constexpr int kFrames = 240;
    const std::string alone = playField(assets.dir(), saveAlone.dir(), kFrames);
    ASSERT_EQ(alone.find("load failed"), std::string::npos) << alone;
    ASSERT_EQ(alone.find("saved arrivals -1"), std::string::npos)
        << "the field must write to its save for the test to mean anything:\n"
        << alone;

    std::string a, b;
    std::thread ta([&] { a = playField(assets.dir(), saveA.dir(), kFrames); });
    std::thread tb([&] { b = playField(assets.dir(), saveB.dir(), kFrames); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
}

// A reference names the table of its own world, so it resolves wherever it is used; a handle
// read as the wrong kind, or as another component type, reads as none.
TEST(TwoWorlds, ReferencesResolveInTheirOwnWorldAndCheckTheirKind) {
    World one, two;
    SceneObject& a = one.createObject("A");
    SceneObject& b = two.createObject("B");
    auto& timeline = a.addComponent<test::FieldPatrol>();
    ObjectRef ra(&a), rb(&b);
    EXPECT_EQ(ra.get(), &a);
    EXPECT_EQ(rb.get(), &b);
    EXPECT_NE(ra.handle().table, rb.handle().table);

    Ref<Component> c(&timeline);
    EXPECT_EQ(Ref<test::FieldPatrol>::fromHandle(c.handle()).get(), &timeline);
    EXPECT_EQ(Ref<test::FieldWolfWalk>::fromHandle(c.handle()).get(), nullptr);
    EXPECT_EQ(Ref<Component>::fromHandle(ra.handle()).get(), nullptr)
        << "an object is no component";
    EXPECT_EQ(detail::resolveHandle(c.handle(), HandleKind::Object), nullptr);

    const size_t live = one.handles().live();
    one.destroy(a);
    one.step(0.01f);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(c);
    EXPECT_EQ(one.handles().live(), live - 2);
    EXPECT_EQ(rb.get(), &b) << "the other world is untouched";
}

}  // namespace

namespace {

// A game's static singleton keeps its reference after its world is gone; it must read as none,
// in the next world too, whose table may be the same one.
TEST(TwoWorlds, AReferenceOutlivingItsWorldReadsAsNone) {
    wh::ObjectRef kept;
    {
        wh::World gone;
        kept = &gone.createObject("Gone");
        ASSERT_TRUE(kept);
    }
    EXPECT_FALSE(kept);
    wh::World next;
    for (int i = 0; i < 8; ++i) next.createObject("New");
    EXPECT_FALSE(kept);
}

}  // namespace
