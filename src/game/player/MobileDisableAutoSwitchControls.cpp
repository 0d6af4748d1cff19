/*
 * Turns off automatic switching of control schemes on `playerInput` at start, through a method
 * also registered as an operation; it only ever sets the flag, so running it again changes
 * nothing.
 */
#include "game/player/MobileDisableAutoSwitchControls.h"

void MobileDisableAutoSwitchControls::onStart() {
    DisableAutoSwitchControls();
}

void MobileDisableAutoSwitchControls::DisableAutoSwitchControls() {
    playerInput->neverAutoSwitchControlSchemes = true;
}

void MobileDisableAutoSwitchControls::describe(
    wh::TypeBuilder<MobileDisableAutoSwitchControls>& t) {
    t.field("playerInput", &MobileDisableAutoSwitchControls::playerInput);
    t.op("DisableAutoSwitchControls", &MobileDisableAutoSwitchControls::DisableAutoSwitchControls);
}

namespace {
const bool kRegistered = wh::registerType<MobileDisableAutoSwitchControls>(
    "MobileDisableAutoSwitchControls", &MobileDisableAutoSwitchControls::describe);
}  // namespace
