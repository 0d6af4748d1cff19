// Where the two kinds meet: the navigation mesh is built from the scene's colliders, and the
// follow camera keeps above the ground and in sight of its target through physics queries.
#include "platform/camera.h"
#include "platform/navigation.h"
#include "platform/physics.h"

namespace wh {
namespace {

const bool kWired = [] {
    registerNavGeometrySource([](World& world, NavGeometry& g) {
        collectNavGeometry(world, g.verts, g.tris, g.walkable);
    });
    CameraSystem::setDefaultGroundHeightQuery(
        [](World& world, float x, float z) -> std::optional<float> {
            // Static ground only: a ray down from high above, triggers ignored.
            RaycastHit hit;
            if (!physics(world).raycast(Vec3(x, 500, z), Vec3(0, -1, 0), 1000, hit)) return {};
            return hit.point.y;
        });
    CameraSystem::setDefaultObstructionQuery(
        [](World& world, Vec3 from, Vec3 to, float radius,
           const std::vector<std::string>& ignore) -> std::optional<float> {
            LayerMask mask = LayerMask::everything();
            for (const std::string& name : ignore)
                mask.bits &= ~LayerMask::of(layerByName(world, name)).bits;
            RaycastHit hit;
            if (!physics(world).sphereCast(from, radius, to - from, glm::length(to - from), hit,
                                           mask))
                return {};
            return hit.distance;
        });
    return true;
}();

}  // namespace
}  // namespace wh
