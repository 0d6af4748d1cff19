// The option zones as the wolf meets them: walking into a zone tagged "Rain", "Skin" or
// "Envirnment_panel" shows the matching panel and brings it in with the tweens "Rainpanel";
// walking out restarts the zone's "Back_" tween, which takes the panel away and leaves it
// shown. `Off_all` puts every shown panel away a second after it is started (bound in the
// scene). Sits on the wolf, beside the engagement system, which reacts to the same zones.
#pragma once

#include "game/level/ZoneContacts.h"
#include "platform/engine.h"

class Bubble_check : public wh::Component {
  public:
    wh::ObjectRef Rain_panel;
    wh::ObjectRef Env_panel;
    wh::ObjectRef Skin_panel;

    void onStart() override;
    void onFrame() override;
    void onDisable() override;
    void onTriggerEnter(wh::Collider& other) override;
    void onTriggerExit(wh::Collider& other) override;

    wh::Routine Off_all();

    static void describe(wh::TypeBuilder<Bubble_check>& t);

  private:
    ZoneContacts contacts_;
};
