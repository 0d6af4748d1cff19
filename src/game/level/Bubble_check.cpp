/*
 * Shows and slides the option panels as the wolf enters and leaves their zones. Trigger events
 * pass first through a tag test and then through the contact record, which lets only the first
 * entry and the last exit of a zone reach the tweens. Off_all works apart from the zones and
 * simply hides whatever is shown.
 */
#include "game/level/Bubble_check.h"

#include "platform/physics.h"
#include "platform/tween.h"

namespace {

bool isOptionZone(const wh::SceneObject& o) {
    return o.compareTag("Rain") || o.compareTag("Skin") || o.compareTag("Envirnment_panel");
}

void show(const wh::ObjectRef& panel) {
    if (panel) panel->setActive(true);
}

}  // namespace

void Bubble_check::onStart() {
    world().time().timeScale = 1;
}

void Bubble_check::onFrame() {
    contacts_.forgetGone();
}

void Bubble_check::onDisable() {
    // Contacts kept over a disable would make the next entry look like a repeat, and its panel
    // would not come in.
    contacts_.clear();
}

void Bubble_check::onTriggerEnter(wh::Collider& other) {
    wh::SceneObject& zone = other.object();
    // The tag is tested first, so other triggers are not counted; the exit hook uses the same test
    // to keep the two in step. If two of the wolf's colliders enter, the second changes nothing.
    if (!isOptionZone(zone) || !contacts_.firstIn(zone)) return;
    auto& tweens = *world().system<wh::TweenSystem>();
    // Every zone drives the one id "Rainpanel"; only the skin zone rewinds it first.
    if (zone.compareTag("Rain")) {
        show(Rain_panel);
        tweens.play("Rainpanel");
    }
    if (zone.compareTag("Skin")) {
        show(Skin_panel);
        tweens.restart("Rainpanel");
    }
    if (zone.compareTag("Envirnment_panel")) {
        show(Env_panel);
        tweens.play("Rainpanel");
    }
}

void Bubble_check::onTriggerExit(wh::Collider& other) {
    wh::SceneObject& zone = other.object();
    if (!isOptionZone(zone) || !contacts_.lastOut(zone)) return;
    auto& tweens = *world().system<wh::TweenSystem>();
    // The panel stays shown: its tween moves it off the screen.
    if (zone.compareTag("Rain")) tweens.restart("Back_Rainpanel");
    if (zone.compareTag("Skin")) tweens.restart("Back_Skinpanel");
    if (zone.compareTag("Envirnment_panel")) tweens.restart("Back_Envpanel");
}

wh::Routine Bubble_check::Off_all() {
    co_await wh::WaitSeconds{1};
    // The panels are checked after the wait, so one opened during that second is hidden too.
    for (const wh::ObjectRef* panel : {&Rain_panel, &Env_panel, &Skin_panel})
        if (*panel && (*panel)->activeSelf()) (*panel)->setActive(false);
}

void Bubble_check::describe(wh::TypeBuilder<Bubble_check>& t) {
    t.field("Rain_panel", &Bubble_check::Rain_panel);
    t.field("Env_panel", &Bubble_check::Env_panel);
    t.field("Skin_panel", &Bubble_check::Skin_panel);
    t.op("Off_all", &Bubble_check::Off_all);
}

namespace {
const bool kRegistered = wh::registerType<Bubble_check>("Bubble_check", &Bubble_check::describe);
}  // namespace
