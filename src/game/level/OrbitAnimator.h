// Keeps a marker readable at any distance: late in every frame its scale becomes a quarter of
// its distance to `_target`, held between 5 and 20 (linear from 20 to 80 units away).
#pragma once

#include "platform/engine.h"

class OrbitAnimator : public wh::Component {
  public:
    wh::ObjectRef _target;         // the point the distance is measured to (the camera)
    float currentDistance = 0;     // the last distance measured
    wh::ObjectRef thisTransfrorm;  // its own object, taken at start

    static constexpr float kScalePerUnit = 0.25f;
    static constexpr float kMinScale = 5;
    static constexpr float kMaxScale = 20;

    void onStart() override;
    void onLateFrame() override;

    static void describe(wh::TypeBuilder<OrbitAnimator>& t);
};
