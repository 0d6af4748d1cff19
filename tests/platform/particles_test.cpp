/*
 * Checks when particle effects play, emit, die out and remove themselves, by stepping a small
 * world to chosen moments and reading the effect's flags there. Each test gets a fresh fixture
 * with its own world, sets up one or more effects, then alternates calls such as Play, Stop or
 * playCopyAt with runs up to an absolute world time. Because the clock only goes forward, the
 * moments within a test must be in ascending order. Most expected times follow from one sum: the
 * moment of playing, plus the duration, plus the particle lifetime.
 */
#include "platform/particles.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/camera.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// An eighth of a second is exact in binary, and the times the tests run to are multiples of it, so
// steps add up without rounding drift.
constexpr float kDt = 0.125f;

class ParticlesTest : public ::testing::Test {
  protected:
    ParticleSystem& effect(const char* name, float duration, bool looping, float rate,
                           float lifetime, int burst = 0) {
        auto& e = w.createObject(name).addComponent<ParticleSystem>();
        e.Stop();  // it played on being added; start each test from a known state
        e.Clear();
        e.duration = duration;
        e.looping = looping;
        e.emission.rate = rate;
        e.emission.lifetime = lifetime;
        e.emission.burst = burst;
        return e;
    }
    // Takes an absolute world time, not a span: after runUntil(5), runUntil(5.625) makes five
    // steps. A time already reached makes none. The small margin keeps a rounding error in the
    // clock from causing an extra step.
    void runUntil(double t) {
        while (w.time().time + 1e-9 < t) w.step(kDt);
    }
    test::TempAssets assets;
    // Must stay below assets: members are built in declaration order and this one reads
    // assets.dir(). It is also destroyed first, while the assets still exist.
    World w{WorldConfig{assets.dir(), 1}};
};

struct State {
    bool playing, emitting, alive;
};
// The time only labels a failure; the caller must already have run the world to it.
void expectState(const ParticleSystem& e, State s, double t) {
    SCOPED_TRACE("at " + std::to_string(t));
    EXPECT_EQ(e.isPlaying, s.playing);
    EXPECT_EQ(e.isEmitting, s.emitting);
    EXPECT_EQ(e.isAlive, s.alive);
}

}  // namespace

TEST_F(ParticlesTest, ASinglePlayEmitsForItsDurationThenLivesOutItsParticles) {
    ParticleSystem& e = effect("Puff", 1, false, 10, 0.5f);
    e.Play();
    const struct {
        double t;
        State s;
    } timeline[] = {
        {0.5, {true, true, true}},
        {1.0, {true, false, true}},  // emission over; particles still about
        {1.375, {true, false, true}},
        {1.5, {false, false, false}},  // the last one has died: the play is over
        {3.0, {false, false, false}},
    };
    for (const auto& k : timeline) {
        runUntil(k.t);
        expectState(e, k.s, k.t);
    }
    // Duration plus lifetime: 1 + 0.5.
    EXPECT_FLOAT_EQ(e.totalTime(), 1.5f);
}

TEST_F(ParticlesTest, StopEndsPlayingAtOnceAndParticlesFadeOut) {
    ParticleSystem& e = effect("Rain", 2, true, 100, 0.75f);
    e.Play();
    runUntil(5);
    expectState(e, {true, true, true}, 5);
    // Two full cycles take 4 s, which leaves 1 s of the third.
    EXPECT_FLOAT_EQ(e.time, 1.f);  // within the 2 s cycle
    e.Stop();
    // No step lies between Stop and this check, so the flags must change inside the call itself.
    expectState(e, {false, false, true}, 5);
    // The youngest particles date from about 5 s and live 0.75 s, so they are still there one step
    // before 5.75 and gone at it.
    runUntil(5.625);
    EXPECT_TRUE(e.isAlive);
    runUntil(5.75);
    EXPECT_FALSE(e.isAlive);

    // Clear takes the emitted particles away at once.
    e.Play();
    // Only 0.25 s of a 0.75 s lifetime: without Clear these particles would still be alive at the
    // check below.
    runUntil(6);
    e.Stop();
    e.Clear();
    expectState(e, {false, false, false}, 6);
}

TEST_F(ParticlesTest, PlayOnAPlayingEffectGoesOnAndRestartStartsOver) {
    ParticleSystem& e = effect("Fire", 4, true, 5, 1);
    e.Play();
    runUntil(1);
    e.Play();
    EXPECT_FLOAT_EQ(e.time, 1.f);
    e.Restart();
    EXPECT_FLOAT_EQ(e.time, 0.f);
    EXPECT_TRUE(e.isPlaying);
}

TEST_F(ParticlesTest, ABurstLivesOnWithoutARate) {
    // Nothing but a burst, stopped at once: its particles are alive for their lifetime.
    ParticleSystem& e = effect("Hit", 0.25f, false, 0, 1, 12);
    e.Play();
    e.Stop();
    // Still at time 0, so the burst has to come out within Play, not at the next step.
    expectState(e, {false, false, true}, 0);
    runUntil(1);
    EXPECT_FALSE(e.isAlive);
    // Too short an emission at a low rate emits nothing, so nothing outlives it.
    ParticleSystem& thin = effect("Thin", 0.05f, false, 10, 1);
    thin.Play();
    runUntil(1.125);
    EXPECT_FALSE(thin.isAlive);
    EXPECT_FALSE(thin.isPlaying);
}

TEST_F(ParticlesTest, HidingStopsAndShowingPlaysAgainFromTheStart) {
    // Made without the effect() helper, which would stop it and hide that it starts by itself.
    auto& e = w.createObject("Dust").addComponent<ParticleSystem>();
    EXPECT_TRUE(e.isPlaying);  // plays on being enabled
    runUntil(1);
    e.object().setActive(false);
    // Unlike Stop, hiding also takes the living particles away at once.
    expectState(e, {false, false, false}, 1);
    runUntil(2);
    e.object().setActive(true);
    EXPECT_TRUE(e.isPlaying);
    EXPECT_FLOAT_EQ(e.time, 0.f);
    // Without playOnAwake showing it again leaves it stopped.
    e.playOnAwake = false;
    e.object().setActive(false);
    e.object().setActive(true);
    EXPECT_FALSE(e.isPlaying);
}

TEST_F(ParticlesTest, ACopyAtAPointPlaysOnceAndRemovesItself) {
    ParticleSystem& src = effect("Bubbles", 2, true, 20, 1);
    src.Play();
    src.emission.shape = EmitterShape::Sphere;
    src.emission.color = Color(1, 0, 0, 1);
    // Turned so that the unrotated copy below proves the source's rotation is not carried over.
    src.transform().setEulerAngles({0, 45, 0});
    auto& sparks = w.createObject("Sparks", &src.object()).addComponent<ParticleSystem>();
    sparks.duration = 3;
    sparks.emission.lifetime = 2;  // the longest part: 5 s
    sparks.transform().setLocalPosition({0, 1, 0});
    w.createObject("Empty", &src.object());  // no effect: not copied

    runUntil(1);
    ParticleSystem* copy = ParticleSystem::playCopyAt(w, src, {10, 0, 5});
    ASSERT_NE(copy, nullptr);
    SceneObject& obj = copy->object();
    EXPECT_EQ(obj.name(), "Bubbles (copy)");
    EXPECT_EQ(obj.transform().position(), Vec3(10, 0, 5));
    EXPECT_EQ(obj.transform().rotation(), Quat(1, 0, 0, 0));  // unrotated
    EXPECT_TRUE(copy->isPlaying);
    EXPECT_FALSE(copy->looping);  // one cycle
    EXPECT_EQ(copy->emission.shape, EmitterShape::Sphere);
    EXPECT_EQ(copy->emission.color, Color(1, 0, 0, 1));
    ASSERT_EQ(obj.children().size(), 1u);
    auto* childCopy = obj.children()[0]->getComponent<ParticleSystem>();
    ASSERT_NE(childCopy, nullptr);
    // The copy's position plus the child's local offset of (0, 1, 0).
    EXPECT_EQ(obj.children()[0]->transform().position(), Vec3(10, 1, 5));
    EXPECT_TRUE(childCopy->isPlaying);

    // Turns false once the object is destroyed. From then on obj, copy and childCopy dangle, so
    // the last checks use only this reference and src.
    ObjectRef ref(&obj);
    runUntil(4.125);
    EXPECT_FALSE(copy->isPlaying);  // the main part is over (2 + 1 s after the copy) ...
    EXPECT_TRUE(ref);               // ... but the sparks still show
    // The copy was made at 1 s and its longest part takes 3 + 2 s, so it ends at 6; the check
    // comes one step later.
    runUntil(6.125);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(src.isPlaying);  // the original was not touched
    EXPECT_TRUE(src.looping);
}

TEST_F(ParticlesTest, ACopyOfATemplatePlaysAllItsEffects) {
    assets.scene("fx", R"({
        "templates": {"Celebration": {"name": "Celebration", "components": [
            {"type": "ParticleSystem", "duration": 1, "looping": true,
             "emission": {"rate": 50, "lifetime": 0.5, "shape": "cone", "angle": 30}}],
            "children": [{"name": "Confetti", "components": [
                {"type": "ParticleSystem", "duration": 2, "playOnAwake": false,
                 "emission": {"rate": 10, "lifetime": 1, "shape": "box",
                              "boxSize": [2, 0.1, 2]}}]}]}},
        "objects": []})");
    ASSERT_TRUE(w.loadSceneNow("fx").empty());
    SceneObject* c = ParticleSystem::playCopyAt(w, TemplateRef{"Celebration"}, {1, 2, 3});
    ASSERT_NE(c, nullptr);
    ObjectRef ref(c);
    auto* confetti = c->find("Confetti")->getComponent<ParticleSystem>();
    EXPECT_TRUE(confetti->isPlaying);  // played even without playOnAwake
    EXPECT_EQ(confetti->emission.shape, EmitterShape::Box);
    // The root ends at 1 + 0.5 s, but Confetti lasts 2 + 1 s and keeps the whole copy until 3. The
    // checks sit one step either side.
    runUntil(2.875);
    EXPECT_TRUE(ref);
    runUntil(3.125);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ParticleSystem::playCopyAt(w, TemplateRef{"Nope"}, {}), nullptr);
}

TEST_F(ParticlesTest, RainFollowsTheMainCameraAfterItMoves) {
    auto& cam = w.createObject("Cam");
    cam.setTag("MainCamera");
    cam.addComponent<Camera>();
    ParticleSystem& rain = effect("Rain", 5, true, 200, 1.5f);
    rain.followMainCamera = true;
    rain.cameraOffset = {0, 10, 0};
    rain.emission.shape = EmitterShape::Box;
    cam.transform().setPosition({3, 1, -4});
    // The position is updated during a step, so one is needed after moving the camera. The effect
    // follows even though it was never played.
    w.step(kDt);
    EXPECT_EQ(rain.transform().position(), Vec3(3, 11, -4));
}

TEST_F(ParticlesTest, SceneDataNamesTheShape) {
    assets.scene("bad", R"({"objects": [{"name": "P", "components": [
        {"type": "ParticleSystem", "emission": {"shape": "torus", "rate": "many"}}]}]})");
    auto errors = w.loadSceneNow("bad");
    // Both bad fields are reported from one load. Rate comes first although the data names shape
    // first, so the order of the errors is not that of the text.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].pointer, "/objects/0/components/0/emission/rate");
    EXPECT_EQ(errors[1].pointer, "/objects/0/components/0/emission/shape");
    EXPECT_NE(errors[1].message.find("\"box\""), std::string::npos);
}
