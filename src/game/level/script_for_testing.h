// A bench piece kept out of the game's scenes: every press of the primary pointer gives a line
// renderer a new random width, between `miniwidth` and `max_width`, at both ends.
#pragma once

#include "platform/engine.h"
#include "platform/render.h"

class script_for_testing : public wh::Component {
  public:
    wh::Ref<wh::LineRenderer> line;  // none: the line renderer on its own object
    float miniwidth = 0.1f;
    float max_width = 1;

    void onStart() override;
    void onFrame() override;

    static void describe(wh::TypeBuilder<script_for_testing>& t);

  private:
    bool wasDown_ = false;
};
