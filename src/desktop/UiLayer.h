// Draws the UI kind's canvases over the 3-D view and the debug overlay, with Dear ImGui's
// draw lists and font atlas (DejaVu Sans), and turns mouse and touch into UI pointers.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "platform/engine.h"

struct ImFont;

namespace wh::desktop {

struct OverlayStats {
    double frameMs = 0;
    int drawCalls = 0;
};

class UiLayer {
  public:
    UiLayer(SDL_Window* window, void* glContext);
    ~UiLayer();
    UiLayer(const UiLayer&) = delete;
    UiLayer& operator=(const UiLayer&) = delete;

    // Mouse and touch on the on-screen controls, exactly as a finger would: returns true when
    // the event went to the UI. A left press goes to the UI wherever the point shows a UI
    // element (showsUi), so a click on a button never reaches the world; elsewhere it is left
    // to the devices. Fingers always go to the UI.
    bool handle(World& world, const SDL_Event& e);
    // Whether anything of the UI is drawn at a screen point (UI pixels): a button, a panel, a
    // caption, the mission list. A raycast target that draws nothing (the touch look-drag
    // area) does not count: for a mouse, that is open world.
    bool showsUi(World& world, Vec2 screenPoint) const;
    // Draws the canvases (and the overlay when `debug`), after the 3-D view.
    void draw(World& world, int drawableW, int drawableH, bool debug, const OverlayStats& stats);

  private:
    void drawCanvases(World& world, float scaleX, float scaleY, int windowH);
    void drawOverlay(World& world, const OverlayStats& stats);
    void drawMarkers(World& world, float scaleX, float scaleY, int windowH);
    Vec2 toUi(World& world, float windowX, float windowY) const;

    SDL_Window* window_;
    ImFont* font_ = nullptr;
    bool mouseDown_ = false;
};

}  // namespace wh::desktop
