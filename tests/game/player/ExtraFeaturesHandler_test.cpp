/*
 * Checks when standing still makes the wolf lie down, read from the animator's Tired flag. With
 * CanSleep set, the first still frame starts the count and a later one sets the flag once the wait
 * is over; moving clears both. Still means a speed below 0.1 in all three axes together.
 */
#include "game/player/ExtraFeaturesHandler.h"

#include <gtest/gtest.h>

#include "tests/game/player/wolf_fixture.h"

namespace {

using IdleSleep = wolf_test::WolfTest;

TEST_F(IdleSleep, WithNoWaitTheWolfSleepsOnTheSecondStillLateFrame) {
    load();
    run(0.5f);  // settled on the ground, standing
    sleeper->CanSleep = true;
    step();
    EXPECT_TRUE(sleeper->startCountingToSleep);
    EXPECT_FALSE(animator->getBool("Tired"));
    step();
    EXPECT_TRUE(animator->getBool("Tired"));
}

TEST_F(IdleSleep, SleepsAfterTheWaitAndAnyMoveWakesAndRestartsIt) {
    load();
    sleeper->WaitingTimeToSleep = 1;
    sleeper->CanSleep = true;
    // The wait is 1 s: at 0.9 s it is still running, at 1.1 s it is over.
    run(0.9f);
    EXPECT_FALSE(animator->getBool("Tired"));
    run(0.2f);
    EXPECT_TRUE(animator->getBool("Tired"));

    input->move = {0, 1};
    step();
    EXPECT_FALSE(animator->getBool("Tired"));
    EXPECT_FALSE(sleeper->startCountingToSleep);
    input->move = {0, 0};
    while (glm::length(mover->velocity) >= 0.1f) step();  // the first still frame
    // The wait is counted afresh from here; the time spent slowing down adds nothing to it.
    run(0.9f);
    EXPECT_FALSE(animator->getBool("Tired"));
    run(0.2f);
    EXPECT_TRUE(animator->getBool("Tired"));
}

// The limit itself counts as moving: 0.0999 sleeps, 0.1 does not.
TEST_F(IdleSleep, SpeedIncludesTheVerticalPartAndPointOneCountsAsMoving) {
    struct Case {
        wh::Vec3 velocity;
        bool tired;
    } cases[] = {
        {{0.0999f, 0, 0}, true}, {{0.1f, 0, 0}, false}, {{0, -0.1f, 0}, false},
        {{0, 0, 0.06f}, true},   {{0, 3, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
        load();
        tpc->setEnabled(false);  // nothing moves the mover: its velocity stays as set
        sleeper->CanSleep = true;
        mover->velocity = c.velocity;
        run(0.5f);
        EXPECT_EQ(animator->getBool("Tired"), c.tired);
    }
}

TEST_F(IdleSleep, AFallingWolfStaysUp) {
    load();
    sleeper->CanSleep = true;
    wolf->transform().setPosition({100, 5, 0});  // off the ground: it falls for good
    run(1);
    EXPECT_FALSE(tpc->Grounded);
    // With no sideways speed left, only the fall keeps it awake.
    EXPECT_EQ(mover->velocity.x, 0.0f);
    EXPECT_FALSE(animator->getBool("Tired"));
}

TEST_F(IdleSleep, DoesNothingUnlessAllowed) {
    load();
    run(2);
    EXPECT_FALSE(sleeper->startCountingToSleep);
    EXPECT_FALSE(animator->getBool("Tired"));
}

}  // namespace
