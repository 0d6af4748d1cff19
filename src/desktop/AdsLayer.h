// Draws the ad SDK's surfaces over the game, each marked as a test ad: the banner views at
// their positions, the full-screen ads with their close button (and the rewarded ad's
// countdown and reward), the consent form as a dialog with accept and refuse, and the ad
// inspector as a panel, where the desktop's hit test (HitTest.h) puts them. Presses on them go
// to the SDK, which raises the events the game's ad controller hears; a surface takes only the
// presses on its own pixels, and while a full-screen ad or the consent form covers the game the
// mouse does not reach the game beneath. The click that closes a full-screen ad, and any press
// just after one closed, reach nothing.
//
// It keeps to itself: its own Dear ImGui context (drawn after the game's UI, so on top) and an
// SDL event filter that takes the presses meant for it before the front end polls them.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "platform/ads.h"
#include "platform/engine.h"

struct ImGuiContext;
struct ImFont;

namespace wh::desktop {

struct HitTester;

// Which mouse and finger events the ads take, by the desktop's hit test; apart from the window
// so that it can be tried without one. `now` is in milliseconds (SDL's ticks).
class AdsInput {
  public:
    // True when the event was for the ads (or they cover the game) and goes no further.
    bool handle(const SDL_Event& e, const HitTester& at, ads::Ads& sdk, Uint64 now);
    // Once a frame: whether a full-screen ad is up.
    void noteFullScreen(bool up, Uint64 now);

  private:
    bool hadFullScreen_ = false;
    Uint64 guardUntil_ = 0;    // presses before this tick go nowhere
    Uint32 buttonsTaken_ = 0;  // mouse buttons whose press the ads took
    std::vector<SDL_FingerID> fingersTaken_;
};

class AdsLayer {
  public:
    AdsLayer(SDL_Window* window, World& world);
    ~AdsLayer();
    AdsLayer(const AdsLayer&) = delete;
    AdsLayer& operator=(const AdsLayer&) = delete;

    // After the game's UI, before the buffers swap.
    void draw();

  private:
    static int filter(void* self, SDL_Event* e);
    // True when the event was for the ads (or they cover the game) and goes no further.
    bool handle(const SDL_Event& e);

    SDL_Window* window_;
    World& world_;
    ImGuiContext* context_ = nullptr;
    ImFont* font_ = nullptr;
    SDL_EventFilter previousFilter_ = nullptr;
    void* previousData_ = nullptr;
    Uint64 lastTicks_ = 0;
    bool cursorFreed_ = false;
    AdsInput input_;
};

}  // namespace wh::desktop
