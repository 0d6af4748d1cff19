// Attached to blend-tree states; it has no hooks, so it changes nothing.
#pragma once

#include "platform/animation.h"

class BlendTree_script : public wh::StateMachineBehaviour {
  public:
    static void describe(wh::TypeBuilder<BlendTree_script>& t);
};
