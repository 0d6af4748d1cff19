#include "game/player/ThirdPersonController.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/game/player/wolf_fixture.h"

namespace {

using wolf_test::WolfTest;
using Controller = WolfTest;

// --- Speed: the band around the target and the rounding outside it -------------------------

struct SpeedCase {
    // One frame of speed control: the speed the mover had, the settings and input, and the speed
    // expected after the step.
    const char* what;
    float current;  // horizontal speed the mover had
    float moveSpeed;
    bool sprint;
    wh::Vec2 move;
    bool analog;
    float rate;  // SpeedChangeRate; 100 makes the easing factor 1 at 60 Hz
    float expected;
};

TEST_F(Controller, SpeedSnapsInsideTheBandAndKeepsThreeDecimalsOutside) {
    const SpeedCase cases[] = {
        {"lower bound of the band", 1.9f, 2, false, {0, 1}, false, 10, 2.0f},
        {"upper bound of the band", 2.1f, 2, false, {0, 1}, false, 10, 2.0f},
        {"eased, rounded to 3 decimals", 0.0f, 2, false, {0, 1}, false, 10, 0.333f},
        {"a half goes down to even", 0.0f, 2.0625f, false, {0, 1}, false, 100, 2.062f},
        {"a half goes up to even", 0.0f, 2.1875f, false, {0, 1}, false, 100, 2.188f},
        {"analog: scaled by deflection", 0.0f, 2, false, {0, 0.5f}, true, 100, 1.0f},
        {"analog: full target inside the band", 2.05f, 2, false, {0, 0.5f}, true, 10, 2.0f},
        {"no input: toward 0", 3.0f, 2, false, {0, 0}, false, 30, 1.5f},
        {"sprint ignores MoveSpeed 0", 0.0f, 0, true, {0, 1}, false, 100, 5.335f},
        {"a trace of input is no input", 3.0f, 2, false, {0, 9e-6f}, false, 30, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        tpc->MoveSpeed = c.moveSpeed;
        tpc->SpeedChangeRate = c.rate;
        input->sprint = c.sprint;
        input->move = c.move;
        input->analogMovement = c.analog;
        // The vertical part of the mover's velocity does not count.
        mover->velocity = wh::Vec3{c.current, -3, 0};
        step();
        // Compared exactly, which works because the speed is either the target itself or a rounded
        // value.
        EXPECT_EQ(tpc->_speed, c.expected);
    }
}

TEST_F(Controller, BlendFollowsTheUnscaledTargetAndMotionSpeedTheDeflection) {
    load();
    input->analogMovement = true;
    input->move = {0, 0.5f};
    run(3);
    // At half deflection the blend still goes to the full 2.0; only MotionSpeed carries the 0.5.
    // Three seconds let the easing come within 0.001.
    EXPECT_NEAR(animator->getFloat("Speed"), 2.0f, 1e-3);
    EXPECT_FLOAT_EQ(animator->getFloat("MotionSpeed"), 0.5f);
    input->move = {0, 0};
    run(2);
    EXPECT_EQ(animator->getFloat("Speed"), 0.0f);  // below 0.01 it is written as exactly 0
}

// --- Camera ----------------------------------------------------------------------------------

struct ClampCase {
    float angle, min, max, expected;
};

// An angle beyond 360 either way is moved by one full turn, then clamped: 410 becomes 50, which
// lies inside -30 to 70, while -721 becomes -361 and is not turned again. Exactly 360 and -360 are
// left alone.
TEST(ThirdPersonControllerClampAngle, OneCorrectionEachWayThenTheClamp) {
    const ClampCase cases[] = {
        {-361, -FLT_MAX, FLT_MAX, -1},
        {361, -FLT_MAX, FLT_MAX, 1},
        {-721, -FLT_MAX, FLT_MAX, -361},  // one turn only
        {721, -FLT_MAX, FLT_MAX, 361},
        {360, -FLT_MAX, FLT_MAX, 360},
        {-360, -FLT_MAX, FLT_MAX, -360},
        {100, -30, 70, 70},
        {-400, -30, 70, -30},  // -40 after the turn, then clamped
        {410, -30, 70, 50},
        {-31, -30, 70, -30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThirdPersonController::ClampAngle(c.angle, c.min, c.max), c.expected)
            << "ClampAngle(" << c.angle << ", " << c.min << ", " << c.max << ")";
}

TEST_F(Controller, LookTurnsTheCameraTargetByScheme) {
    struct Case {
        const char* scheme;
        wh::Vec2 look;
        float yawPerFrame;  // expected
    } cases[] = {
        {"KeyboardMouse", {3, 0}, 3.0f},         // mouse deltas as they are
        {"Touch", {60, 0}, 60.0f / 60.0f},       // rates times the frame time
        {"KeyboardMouse", {0.09f, 0.0f}, 0.0f},  // squared length below 0.01
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        load();
        wolf->getComponent<wh::PlayerInput>()->SwitchControlScheme(c.scheme);
        // The yaw need not start at 0, so the turn is measured as a difference.
        const float before = tpc->_vantageTargetYaw;
        input->look = c.look;
        for (int i = 0; i < 10; ++i) step();
        // Over ten frames the mouse turns it 30 degrees. The touch rate of 60 gives 60/60 = 1
        // degree a frame, 10 in all. The small look has a squared length of 0.0081 and is ignored.
        EXPECT_NEAR(tpc->_vantageTargetYaw - before, 10 * c.yawPerFrame, 1e-3);
    }
}

TEST_F(Controller, PitchStaysInsideTheClampAndTheOverrideShiftsIt) {
    load();
    tpc->CameraAngleOverride = 5;
    // Ten frames of 40 would add up to 400, far past the upper limit of 70.
    input->look = {0, 40};
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(tpc->_vantageTargetPitch, 70.0f);
    auto* target = world->findByPath("/Wolf/CameraRoot");
    // The override is added on the camera target only: 70 + 5 = 75, while the stored pitch stays
    // at 70.
    EXPECT_NEAR(target->transform().eulerAngles().x, 75.0f, 1e-3);
    // One frame takes the pitch from 70 to -330, which is clamped to -30.
    input->look = {0, -400};
    step();
    EXPECT_EQ(tpc->_vantageTargetPitch, -30.0f);
}

// --- Moving ----------------------------------------------------------------------------------

TEST_F(Controller, WalksAlongTheStickAsSeenFromTheCamera) {
    load();
    // With the camera turned 90 degrees about y, stick forward means along the world's x axis.
    world->findByPath("/MainCamera")->transform().setEulerAngles({0, 90, 0});
    input->move = {0, 1};
    run(2);
    EXPECT_NEAR(tpc->_targetRotation, 90.0f, 1e-3);
    EXPECT_NEAR(wolf->transform().eulerAngles().y, 90.0f, 0.5);
    EXPECT_NEAR(wolf->transform().eulerAngles().x, 0.0f, 1e-3);
    // At 2 m/s two seconds would cover 4 m; 2.5 leaves room for speeding up and turning.
    EXPECT_GT(wolf->transform().position().x, 2.5f);
    EXPECT_NEAR(wolf->transform().position().z, 0.0f, 0.3);
    EXPECT_EQ(tpc->_speed, 2.0f);

    // Let go: it slows down along the same heading and does not turn.
    input->move = {0, 0};
    const float x = wolf->transform().position().x;
    run(1);
    EXPECT_NEAR(tpc->_targetRotation, 90.0f, 1e-3);
    EXPECT_GT(wolf->transform().position().x, x);
    // Exactly 0, since the speed snaps to its target once it is within the band.
    EXPECT_EQ(tpc->_speed, 0.0f);
}

// --- Jumping and falling ---------------------------------------------------------------------

TEST_F(Controller, JumpWaitsForTheTimeoutAndIsDroppedInTheAir) {
    load();
    // Held from the start: the ground timeout (0.5 s) has to run out first.
    input->jump = true;
    while (tpc->_verticalVelocity <= 0 && world->time().time < 2) step();
    // The loop before this also ends at 2 s, so a jump that never comes fails the checks below
    // instead of hanging the test.
    const double takeoff = world->time().time;
    EXPECT_GE(takeoff, 0.5);
    EXPECT_LT(takeoff, 0.55);
    EXPECT_TRUE(animator->getBool("Jump"));

    // Once airborne the request is cleared, and a new one in the air is dropped too.
    while (tpc->Grounded) step();
    // One more frame, so the controller has run once with the wolf off the ground.
    step();
    EXPECT_FALSE(input->jump);
    run(0.2f);
    EXPECT_TRUE(animator->getBool("FreeFall"));
    // A second jump would raise this value; gravity alone can only lower it.
    const float rising = tpc->_verticalVelocity;
    input->jump = true;
    step();
    EXPECT_FALSE(input->jump);
    EXPECT_LT(tpc->_verticalVelocity, rising);  // no second jump

    // Landing: a request made at once is kept and served when the timeout has run out.
    while (!tpc->Grounded) step();
    // The timeout starts again on landing, so the next takeoff is due about 0.5 s after this
    // moment. The limits of 0.45 and 0.55 leave three frames either way.
    const double landed = world->time().time;
    input->jump = true;
    step();
    EXPECT_FALSE(animator->getBool("Jump"));
    EXPECT_FALSE(animator->getBool("FreeFall"));
    while (tpc->_verticalVelocity <= 0 && world->time().time < landed + 2) step();
    EXPECT_GE(world->time().time, landed + 0.45);
    EXPECT_LT(world->time().time, landed + 0.55);
}

TEST_F(Controller, OnTheGroundTheVerticalSpeedRestartsFromMinusTwo) {
    load();
    run(0.5f);
    // Each frame on the ground starts from -2 and then adds one frame of gravity: -2 - 15/60 =
    // -2.25. The value therefore does not build up while the wolf stands.
    EXPECT_FLOAT_EQ(tpc->_verticalVelocity, -2.0f + tpc->Gravity * kDt);
    EXPECT_TRUE(tpc->Grounded);
    EXPECT_NEAR(wolf->transform().position().y, 0.0f, 0.02);
}

TEST_F(Controller, FallsWithoutLimitAndWithoutGroundLayers) {
    load();
    // With no layer counted as ground the wolf is falling from the first frame, even above the
    // floor.
    tpc->GroundLayers = wh::LayerMask::nothing();
    run(3);
    EXPECT_FALSE(tpc->Grounded);
    EXPECT_TRUE(animator->getBool("FreeFall"));
    // 3 s of -15 m/s² with nothing to stop it: past the 53 m/s bound.
    EXPECT_LT(tpc->_verticalVelocity, -44.0f);
    // Even at this speed a frame still adds its share of gravity: -60 - 0.25 = -60.25.
    tpc->_verticalVelocity = -60;
    step();
    EXPECT_FLOAT_EQ(tpc->_verticalVelocity, -60.0f + tpc->Gravity * kDt);
}

// --- Attacking -------------------------------------------------------------------------------

TEST_F(Controller, AttackIsLockedForOneSecond) {
    // The logged line tells whether an attack went through, and One_time is the lock that holds
    // back the next one.
    load();
    tpc->Attack();
    EXPECT_EQ(linesEqual("enetred_into_attack"), 1);
    EXPECT_TRUE(tpc->One_time);
    EXPECT_TRUE(animator->getBool("attack"));
    // Cleared by hand, so that the check after the second call shows only what that call did.
    animator->resetTrigger("attack");

    run(0.5f);
    tpc->Attack();
    EXPECT_EQ(linesEqual("enetred_into_attack"), 1);
    EXPECT_FALSE(animator->getBool("attack"));

    // 1.05 s after the first attack, just past the lock's one second.
    run(0.55f);
    EXPECT_FALSE(tpc->One_time);
    tpc->Attack();
    EXPECT_EQ(linesEqual("enetred_into_attack"), 2);
    EXPECT_TRUE(animator->getBool("attack"));
}

// The engagement's steering switches the controller off: the lock still ends on time, or the
// wolf could never bite again.
TEST_F(Controller, TheAttackLockEndsWhileTheControllerIsSwitchedOff) {
    load();
    tpc->Attack();
    tpc->setEnabled(false);
    run(1.05f);
    EXPECT_FALSE(tpc->One_time);
    tpc->setEnabled(true);
}

// The running attack needs a speed strictly above 4.1: 4.1 itself still gives the standing one,
// and the next float above it gives the other.
TEST_F(Controller, AttackKindFollowsTheSpeed) {
    struct Case {
        float speed;
        const char* line;
        const char* trigger;
    } cases[] = {
        {0.0f, "enetred_into_attack", "attack"},
        {4.1f, "enetred_into_attack", "attack"},
        {std::nextafter(4.1f, 5.0f), "enetred_into_highattack", "runattack"},
        {5.335f, "enetred_into_highattack", "runattack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        load();
        // Emptied for each case, so the count covers this attack alone.
        lines.clear();
        // Set directly, with no step before the attack, since a step would work the speed out
        // again.
        tpc->_speed = c.speed;
        tpc->Attack();
        EXPECT_EQ(linesEqual(c.line), 1);
        EXPECT_TRUE(animator->getBool(c.trigger));
    }
}

TEST_F(Controller, NoAttackWithAnEmptyHealthBar) {
    load();
    // An empty bar turns the attack away before the lock is taken, so neither the trigger nor the
    // line appears.
    hud->Fillbar->setFillAmount(0);
    tpc->Attack();
    EXPECT_FALSE(tpc->One_time);
    EXPECT_FALSE(animator->getBool("attack"));
    EXPECT_EQ(linesEqual("enetred_into_attack"), 0);
}

TEST_F(Controller, JumpAndJumpNotWriteOnlyAChange) {
    load();
    // Set on the animator itself, so Jump() meets a flag that is already true; Jump_not() is
    // likewise called twice to cover the repeated case.
    animator->setBool("Jump", true);
    tpc->Jump();
    EXPECT_TRUE(animator->getBool("Jump"));
    tpc->Jump_not();
    EXPECT_FALSE(animator->getBool("Jump"));
    tpc->Jump_not();
    EXPECT_FALSE(animator->getBool("Jump"));
    tpc->Jump();
    EXPECT_TRUE(animator->getBool("Jump"));
}

TEST_F(Controller, DamageImpactTakesDamageOffHp) {
    load();
    tpc->Damage = 15;
    tpc->Damage_impact();
    tpc->Damage_impact();
    // Hp starts at 100, and two impacts of 15 leave 70.
    EXPECT_EQ(tpc->Hp, 70);
}

// --- Halting ---------------------------------------------------------------------------------

TEST_F(Controller, HaltingSeries) {
    struct Case {
        const char* op;
        float speed;
        float stopping;
        float moveSpeed;
        bool joystickReleased;
    } cases[] = {
        {"Trigger", 0, 0, 0, true},
        {"UN_Trigger", 5, 3, 5, true},
        {"AfterDealth", 0, 0, 2, false},  // neither the joystick nor MoveSpeed
    };
    // The finger never lifts: a hand-back takes it up again at once (a second output, the
    // knob back under the finger); a freeze and the death leave the stick released.

    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        load();
        // The player holds the stick to the right.
        pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre + wh::Vec2{80, 0});
        run(0.5f);
        ASSERT_EQ(input->move, (wh::Vec2{1, 0}));
        ASSERT_EQ(knob->anchoredPosition, (wh::Vec2{50, 0}));
        int outputs = 0;
        joystick->joystickOutputEvent.addListener([&](const wh::Vec2&) { ++outputs; });

        ASSERT_TRUE(tpc->call(c.op));
        EXPECT_EQ(animator->getFloat("Speed"), c.speed);
        EXPECT_EQ(agent->stoppingDistance, c.stopping);
        EXPECT_EQ(tpc->MoveSpeed, c.moveSpeed);
        const bool handBack = c.moveSpeed > 0 && c.joystickReleased;
        EXPECT_EQ(input->move, (handBack ? wh::Vec2{1, 0} : wh::Vec2{0, 0}));
        EXPECT_EQ(outputs, (c.joystickReleased ? 1 : 0) + (handBack ? 1 : 0));
        EXPECT_EQ(knob->anchoredPosition,
                  (c.joystickReleased && !handBack ? wh::Vec2{0} : wh::Vec2{50, 0}));
    }
}

// A person holds a key or keeps a finger on the stick through a halt, and never presses again:
// each hand-back of control walks the wolf on, while a freeze (even with sprint held, which the
// freeze alone would not stop) and the death leave it standing.
TEST_F(Controller, AHeldControlWalksOnAfterEveryHandBack) {
    enum class Hold { Key, Finger, KeyAndSprint };
    struct Case {
        const char* what;
        Hold hold;
        const char* op;
        bool walksOn;
    } cases[] = {
        {"key, hand-back", Hold::Key, "UN_Trigger", true},
        {"finger, hand-back", Hold::Finger, "UN_Trigger", true},
        {"key, freeze", Hold::Key, "Trigger", false},
        {"key and sprint, freeze", Hold::KeyAndSprint, "Trigger", false},
        {"finger, freeze", Hold::Finger, "Trigger", false},
        {"key, death", Hold::Key, "AfterDealth", false},
        {"finger, death", Hold::Finger, "AfterDealth", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        auto* devices = world->system<wh::InputSystem>();
        if (c.hold == Hold::Finger)
            pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre + wh::Vec2{0, 80});
        else
            devices->queueControl(wh::InputDevice::Keyboard, "wasd", wh::Vec2{0, 1});
        if (c.hold == Hold::KeyAndSprint)
            devices->queueControl(wh::InputDevice::Keyboard, "leftShift", wh::Vec2{1, 0});
        run(1);
        const float before = wolf->transform().position().z;
        ASSERT_GT(before, 1.0f) << "the held control walks the wolf";

        ASSERT_TRUE(tpc->call(c.op));
        run(1);
        const float moved = wolf->transform().position().z - before;
        if (c.walksOn) {
            EXPECT_GT(moved, 2.0f);
            EXPECT_EQ(input->move, (wh::Vec2{0, 1}));
        } else {
            // What the wolf still had of its speed when the halt came, and no more.
            EXPECT_LT(moved, 1.0f);
            EXPECT_EQ(input->move, (wh::Vec2{0, 0}));
        }
    }
}

TEST_F(Controller, AfterDealthSilencesTheGameOnePointTwoSecondsLater) {
    load();
    tpc->AfterDealth();
    run(1.15f);
    // Just before the 1.2 s are over; the next check comes just after, at 1.25 s.
    EXPECT_FALSE(wh::AudioListener::pause(*world));
    run(0.1f);
    EXPECT_TRUE(wh::AudioListener::pause(*world));
    // A new start of the level brings the sound back.
    load();
    EXPECT_FALSE(wh::AudioListener::pause(*world));
}

TEST_F(Controller, AHaltedWolfStillSprints) {
    load();
    // Trigger sets MoveSpeed to 0, so the stick alone moves nothing. Sprinting takes SprintSpeed
    // instead and is not held back.
    tpc->Trigger();
    pointer(wh::PointerPhase::Down, wolf_test::kJoystickCentre + wh::Vec2{0, 80});
    run(1);
    EXPECT_NEAR(wolf->transform().position().z, 0.0f, 1e-3);
    input->sprint = true;
    run(1);
    EXPECT_GT(wolf->transform().position().z, 3.0f);
    EXPECT_EQ(tpc->_speed, tpc->SprintSpeed);

    // Handing control back walks it at 5 m/s.
    input->sprint = false;
    tpc->UN_Trigger();
    // UN_Trigger has centred the stick and cleared the move input, so the finger has to move, here
    // by one pixel, to send a direction again.
    pointer(wh::PointerPhase::Move, wolf_test::kJoystickCentre + wh::Vec2{0, 81});
    run(1);
    EXPECT_EQ(tpc->_speed, 5.0f);
}

// --- Sounds ----------------------------------------------------------------------------------

TEST_F(Controller, FootstepsAndLandingByClipWeight) {
    // A clip is heard only when its weight is above 0.5: 0.51 sounds, 0.5 does not.
    struct Case {
        const char* what;
        const char* op;
        float weight;
        bool clips;
        const char* expected;  // clip heard, or null
    } cases[] = {
        {"footstep", "OnFootstep", 0.6f, true, "footstep"},
        {"footstep at weight 0.5", "OnFootstep", 0.5f, true, nullptr},
        {"no footstep clips", "OnFootstep", 1.0f, false, nullptr},
        {"landing", "OnLand", 0.51f, true, "land"},
        {"landing at weight 0.5", "OnLand", 0.5f, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        if (!c.clips) tpc->FootstepAudioClips.clear();
        tpc->FootstepAudioVolume = 0.7f;
        auto* audio = world->system<wh::AudioSystem>();
        // Counted after loading, so sounds started by the level itself do not matter.
        const auto before = audio->startedCount();
        wh::AnimationEvent e;
        e.weight = c.weight;
        ASSERT_TRUE(tpc->call(c.op, wh::Arg(e)));
        if (!c.expected) {
            EXPECT_EQ(audio->startedCount(), before);
            continue;
        }
        ASSERT_EQ(audio->startedCount(), before + 1);
        const wh::StartedSound* s = audio->started(0);
        EXPECT_EQ(audio->clip(s->clip).name, c.expected);
        EXPECT_FLOAT_EQ(s->volume, 0.7f);
        // The sound is placed half a metre above the wolf's position, near the middle of its body
        // and not at its feet.
        const wh::Vec3 centre = wolf->transform().position() + wh::Vec3{0, 0.5f, 0};
        EXPECT_NEAR(glm::length(s->position - centre), 0.0f, 1e-5);
        EXPECT_FALSE(s->source.generation);  // a clip at a point, not a source's
    }
}

// --- The game's controller for the wolf ------------------------------------------------------

TEST_F(Controller, GameControllerWalksJumpsAttacksAndDies) {
    load("", wolf_test::gameController());
    auto state = [&] { return std::string(animator->getCurrentState().name); };
    EXPECT_EQ(state(), "Locomotion");

    // Walking: the walk clip's footsteps are heard at the wolf.
    auto* audio = world->system<wh::AudioSystem>();
    const int footstep = audio->clipIndex("footstep");
    // Taken before the walk, so that only steps made during these two seconds are counted.
    const int before = audio->startsOf(footstep);
    input->move = {0, 1};
    run(2);
    EXPECT_GE(audio->startsOf(footstep) - before, 3);
    input->move = {0, 0};
    run(1);

    // A jump goes through the air and lands with its sound.
    const int land = audio->clipIndex("land");
    input->jump = true;
    run(0.6f);
    EXPECT_TRUE(state() == "JumpStart" || state() == "InAir") << state();
    run(1.5f);
    EXPECT_EQ(state(), "Locomotion");
    // Counted from the start of the level, so it also shows that settling on the ground at the
    // beginning played no landing sound.
    EXPECT_EQ(audio->startsOf(land), 1);

    tpc->Attack();
    run(0.2f);
    EXPECT_EQ(state(), "Attack");
    // 1.4 s after the attack in all, by which time its state has returned to Locomotion by itself.
    run(1.2f);
    EXPECT_EQ(state(), "Locomotion");

    // Death ends with the death handler: the game goes quiet 1.2 s after the clip ends.
    animator->setBool("Death", true);
    run(2.6f);
    EXPECT_EQ(state(), "Death");
    EXPECT_FALSE(wh::AudioListener::pause(*world));
    run(1.2f);
    EXPECT_TRUE(wh::AudioListener::pause(*world));
}

TEST_F(Controller, GameControllerLiesDownWhenTired) {
    load("", wolf_test::gameController());
    sleeper->CanSleep = true;
    sleeper->WaitingTimeToSleep = 1;
    // Long enough for the one-second wait and for the transition into Sleep that follows it.
    run(3);
    EXPECT_EQ(animator->getCurrentState().name, "Sleep");
    // Moving clears Tired, and the controller has 0.6 s to get the wolf up again.
    input->move = {0, 1};
    run(0.6f);
    EXPECT_EQ(animator->getCurrentState().name, "Locomotion");
}

}  // namespace
