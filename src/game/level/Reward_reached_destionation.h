// The reward marker on the screen: the reward button, its frame and a short comment, all shown
// at start. The comment goes after 5 s and the button after 12 s (the frame stays); pressing
// the button takes button and frame away at once.
#pragma once

#include "platform/engine.h"

class Reward_reached_destionation : public wh::Component {
  public:
    static wh::Ref<Reward_reached_destionation> instance;  // the running marker; nobody reads it

    wh::ObjectRef Button_reward;
    wh::ObjectRef PArent_object;  // the frame around the reward
    wh::ObjectRef Comment;

    static constexpr float kCommentFor = 5;
    static constexpr float kButtonFor = 12;

    void onCreate() override;
    void onStart() override;

    void Off_comment();
    void Off_Reward_btn();
    void Pointed_toward_Destination();

    static void describe(wh::TypeBuilder<Reward_reached_destionation>& t);
};
