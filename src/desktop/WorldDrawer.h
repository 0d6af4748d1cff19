// Reads the world each frame and draws it: the view from the main camera, the ground, every
// renderer, particles, the UI of the active canvases, and the debug overlay behind F3.
#pragma once

#include <SDL2/SDL_events.h>

#include <string>
#include <unordered_map>

#include "desktop/GlRenderer.h"
#include "platform/engine.h"

namespace wh::desktop {

class WorldDrawer {
  public:
    WorldDrawer(World& world, GlRenderer& renderer);
    ~WorldDrawer();
    void handleEvent(const SDL_Event& e);
    void draw(int width, int height, double realFrameSeconds);
    void toggleDebug() { debug_ = !debug_; }

  private:
    int model(const std::string& name);
    View viewFromCamera(int width, int height) const;

    World& world_;
    GlRenderer& gl_;
    std::unordered_map<std::string, int> models_;
    bool debug_ = false;
    double frameMs_ = 0;
};

}  // namespace wh::desktop
