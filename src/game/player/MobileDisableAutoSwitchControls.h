// Pins the wolf's player-input component to its configured control scheme. Without it, input
// from another kind of device would switch the scheme, and with it whether look values are
// scaled by the frame time.
#pragma once

#include "platform/engine.h"
#include "platform/input.h"

class MobileDisableAutoSwitchControls : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<MobileDisableAutoSwitchControls>& t);
    wh::Ref<wh::PlayerInput> playerInput;

    void DisableAutoSwitchControls();

    void onStart() override;
};
