/*
 * Registers the behaviour by name during static initialisation; its description adds no fields to
 * the base's.
 */
#include "game/creatures/BlendTree_script.h"

void BlendTree_script::describe(wh::TypeBuilder<BlendTree_script>& t) {
    t.base<wh::StateMachineBehaviour>();
}

namespace {
const bool kRegistered =
    wh::registerType<BlendTree_script>("BlendTree_script", &BlendTree_script::describe);
}  // namespace
