/*
 * Keeps a deadline across late frames: the first slow frame sets it, later slow ones compare the
 * game time with it, and a fast one cancels it and gets the wolf up.
 */
#include "game/player/ExtraFeaturesHandler.h"

#include <glm/geometric.hpp>

void ExtraFeaturesHandler::onStart() {
    thisTransform = &object();
    CC = getComponent<wh::CharacterController>();
}

void ExtraFeaturesHandler::onLateFrame() {
    if (!CanSleep) return;

    const float speed = glm::length(CC->velocity);
    const float now = static_cast<float>(world().time().time);

    if (speed < 0.1f) {
        // Set once per rest; renewed every frame, the deadline would keep moving ahead and never
        // pass. Standing still from 20 s with a wait of 5 s gives 25, and "Tired" is set on the
        // first slow frame after that.
        if (!startCountingToSleep) {
            startCountingToSleep = true;
            _waitToSleep = now + WaitingTimeToSleep;
        }
        if (now > _waitToSleep && !PlayerAnimator->getBool("Tired"))
            PlayerAnimator->setBool("Tired", true);
    } else {
        startCountingToSleep = false;
        if (PlayerAnimator->getBool("Tired")) PlayerAnimator->setBool("Tired", false);
    }
}

void ExtraFeaturesHandler::describe(wh::TypeBuilder<ExtraFeaturesHandler>& t) {
    t.field("CanSleep", &ExtraFeaturesHandler::CanSleep);
    t.field("PlayerAnimator", &ExtraFeaturesHandler::PlayerAnimator);
    t.field("WaitingTimeToSleep", &ExtraFeaturesHandler::WaitingTimeToSleep);
    t.field("thisTransform", &ExtraFeaturesHandler::thisTransform);
    t.field("CC", &ExtraFeaturesHandler::CC);
    t.field("startCountingToSleep", &ExtraFeaturesHandler::startCountingToSleep);
    t.probe("_waitToSleep", &ExtraFeaturesHandler::_waitToSleep);
}

namespace {
const bool kRegistered =
    wh::registerType<ExtraFeaturesHandler>("ExtraFeaturesHandler", &ExtraFeaturesHandler::describe);
}  // namespace
