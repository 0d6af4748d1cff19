// Tells the player when a link of the game (rate, more games, the privacy policy) could not be
// opened: on a desktop with no browser or store app set up, the opener gives up after the
// game has handed the link over, and without a word the button would seem dead.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"

struct ImDrawList;
struct ImFont;

namespace wh::desktop {

class LinkNotice {
  public:
    // Once a frame, inside the UI's frame: a notice for each new failure, shown for
    // kShowSeconds of real time at the foot of the window (below the scenes' rows of
    // buttons), over the game's UI.
    void draw(World& world, ImDrawList* dl, ImFont* font, float windowW, float windowH,
              double realSeconds);

    static constexpr double kShowSeconds = 6;

  private:
    uint64_t seen_ = 0;
    double shownFor_ = 0;  // seconds left
    std::string text_;
};

}  // namespace wh::desktop
