#include "game/creatures/BlendTree_script.h"

namespace {
const bool kRegistered = wh::registerType<BlendTree_script>(
    "BlendTree_script",
    [](wh::TypeBuilder<BlendTree_script>& t) { t.base<wh::StateMachineBehaviour>(); });
}  // namespace
