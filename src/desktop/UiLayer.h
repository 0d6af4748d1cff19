// Draws the UI kind's canvases over the 3-D view and the debug overlay, with Dear ImGui's
// draw lists and font atlas (DejaVu Sans), and turns mouse and touch into UI pointers.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/Notices.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/hud_markers.h"
#include "platform/ui.h"

struct ImFont;
struct ImVec2;

namespace wh::desktop {

struct OverlayStats {
    double frameMs = 0;
    int drawCalls = 0;
};

// A label laid out in its rect: broken into lines at spaces where the rect is tall enough for
// more than one, and shrunk (to no less than a third of its size) until every line fits the
// width and the lines fit the height. `widthAt1` measures a stretch of text at size 1 (widths
// grow with the size). Lines are byte ranges of `text`; `lines` is reused.
struct FittedText {
    float size = 0;
    std::vector<std::pair<size_t, size_t>> lines;
};
constexpr float kLineSpacing = 1.15f;  // line height over font size
template <class Measure>
void fitText(std::string_view text, float size, float width, float height, Measure widthAt1,
             FittedText& out);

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
    // Draws the canvases (and the overlay when `debug`), after the 3-D view, then the
    // platform's notices (a link nothing opened, a save not reaching the disk). `realSeconds`
    // is the frame's real time.
    void draw(World& world, int drawableW, int drawableH, bool debug, const OverlayStats& stats,
              double realSeconds);

  private:
    void drawCanvases(World& world, float scaleX, float scaleY, int windowH);
    void drawOverlay(World& world, const OverlayStats& stats);
    void drawMarkers(World& world, float scaleX, float scaleY, int windowH);
    template <class ToWindow>
    void drawBar(const NavigationMarker& m, Vec2 at, float r, float w, float h, float unit,
                 double now, ToWindow pt);
    template <class ToWindow>
    void drawSwings(World& world, const Camera& cam, Vec2 screen, float unit, ToWindow pt);
    Vec2 toUi(World& world, float windowX, float windowY) const;

    SDL_Window* window_;
    ImFont* font_ = nullptr;
    bool mouseDown_ = false;
    // Kept between frames so that drawing allocates nothing once the HUD has been seen.
    std::vector<Rect> keepOut_, blocked_;
    std::vector<LaidOutMarker> laidOut_;
    std::vector<LabelBox> labels_;
    std::vector<std::string> labelText_;
    std::vector<TextRun> runs_;
    std::vector<ImVec2> arc_;
    FittedText fitted_;
    Notices notices_;
};

template <class Measure>
void fitText(std::string_view text, float size, float width, float height, Measure widthAt1,
             FittedText& out) {
    const float smallest = size / 3;
    // Greedy breaking at one size: false when a single word is wider than the rect or the
    // lines are more than the rect holds.
    auto breakAt = [&](float s) {
        out.lines.clear();
        bool tooWide = false;
        size_t begin = 0;
        const size_t n = text.size();
        while (begin < n && text[begin] == ' ') ++begin;
        while (begin < n) {
            size_t end = begin, fit = std::string_view::npos;
            while (true) {
                size_t next = text.find(' ', end);
                if (next == std::string_view::npos) next = n;
                if (widthAt1(text.substr(begin, next - begin)) * s > width) {
                    if (fit == std::string_view::npos) {
                        // A word wider than the rect: a line of its own, and too wide.
                        fit = next;
                        tooWide = true;
                    }
                    break;
                }
                fit = next;
                if (next == n) break;
                end = next + 1;
            }
            out.lines.emplace_back(begin, fit);
            begin = fit;
            while (begin < n && text[begin] == ' ') ++begin;
        }
        const float lines = static_cast<float>(std::max<size_t>(out.lines.size(), 1));
        return !tooWide &&
               (lines * s * kLineSpacing <= height * 1.02f || (lines <= 1 && s <= height));
    };
    for (float s = size; s > smallest; s *= 0.92f)
        if (breakAt(s)) {
            out.size = s;
            return;
        }
    out.size = smallest;
    breakAt(smallest);
}

}  // namespace wh::desktop
