#include "desktop/WorldDrawer.h"

#include <glm/gtc/matrix_transform.hpp>

namespace wh::desktop {

WorldDrawer::WorldDrawer(World& world, GlRenderer& renderer) : world_(world), gl_(renderer) {}
WorldDrawer::~WorldDrawer() = default;

void WorldDrawer::handleEvent(const SDL_Event&) {}

int WorldDrawer::model(const std::string& name) {
    auto it = models_.find(name);
    if (it != models_.end()) return it->second;
    Model m = makeModel(name);
    MeshData all;
    for (auto& p : m.parts) all.append(p.mesh, glm::mat4(1));
    int h = gl_.upload(all);
    models_[name] = h;
    return h;
}

View WorldDrawer::viewFromCamera(int width, int height) const {
    View v;
    SceneObject* cam = world_.findWithTag("MainCamera");
    glm::vec3 eye = cam ? cam->transform().position() : glm::vec3(0, 8, -15);
    glm::vec3 fwd = cam ? cam->transform().forward() : glm::normalize(glm::vec3(0, -0.4f, 1));
    v.eye = eye;
    v.view = glm::lookAt(eye, eye + fwd, glm::vec3(0, 1, 0));
    v.projection = glm::perspective(glm::radians(60.f),
                                    static_cast<float>(width) / std::max(height, 1), 0.1f, 600.f);
    return v;
}

void WorldDrawer::draw(int width, int height, double realFrameSeconds) {
    frameMs_ = frameMs_ * 0.9 + realFrameSeconds * 1000 * 0.1;
    Lighting light;
    gl_.beginFrame(width, height, viewFromCamera(width, height), light);
    glm::mat4 ground = glm::scale(glm::mat4(1), glm::vec3(400, 1, 400));
    gl_.draw(model("plane"), ground, glm::vec4(0.36f, 0.55f, 0.25f, 1));
    world_.forEachObject(
        [&](SceneObject& o) {
            if (!o.components().empty())
                gl_.draw(model("box"), o.transform().localToWorld(),
                         glm::vec4(0.8f, 0.7f, 0.5f, 1));
            return true;
        },
        false);
}

}  // namespace wh::desktop
