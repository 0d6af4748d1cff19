/*
 * Shows the marker's parts at the start and hides them again by two delayed calls or by a press.
 * The calls are made by name, so the strings given to invoke must match the ops registered in
 * describe.
 */
#include "game/level/Reward_reached_destionation.h"

#include "platform/audio.h"

wh::Ref<Reward_reached_destionation> Reward_reached_destionation::instance;

namespace {
// An unset part is passed over, so a marker may lack its button, frame or comment.
void setActive(const wh::ObjectRef& o, bool on) {
    if (o) o->setActive(on);
}
}  // namespace

void Reward_reached_destionation::onCreate() {
    instance = this;
}

void Reward_reached_destionation::onStart() {
    world().time().timeScale = 1;
    wh::AudioListener::setPause(world(), false);
    setActive(Button_reward, true);
    setActive(PArent_object, true);
    setActive(Comment, true);
    invoke("Off_comment", kCommentFor);
    // A press before the 12 s are over does not cancel this call; it then hides a button that is
    // already hidden.
    invoke("Off_Reward_btn", kButtonFor);
}

void Reward_reached_destionation::Off_comment() {
    setActive(Comment, false);
}

void Reward_reached_destionation::Off_Reward_btn() {
    setActive(Button_reward, false);
}

// The comment is left to its own timer: after a press at 2 s it still stays until 5 s.
void Reward_reached_destionation::Pointed_toward_Destination() {
    setActive(Button_reward, false);
    setActive(PArent_object, false);
}

void Reward_reached_destionation::describe(wh::TypeBuilder<Reward_reached_destionation>& t) {
    t.staticField("instance", &Reward_reached_destionation::instance);
    t.field("Button_reward", &Reward_reached_destionation::Button_reward);
    t.field("PArent_object", &Reward_reached_destionation::PArent_object);
    t.field("Comment", &Reward_reached_destionation::Comment);
    t.op("Off_comment", &Reward_reached_destionation::Off_comment);
    t.op("Off_Reward_btn", &Reward_reached_destionation::Off_Reward_btn);
    t.op("Pointed_toward_Destination", &Reward_reached_destionation::Pointed_toward_Destination);
}

namespace {
const bool kRegistered = wh::registerType<Reward_reached_destionation>(
    "Reward_reached_destionation", &Reward_reached_destionation::describe);
}  // namespace
