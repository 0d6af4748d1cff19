// What the platform has to tell the player that no scene of the game shows: a link of the game
// (rate, more games, the privacy policy) that nothing on this computer could open, and a save
// that is not reaching the disk (a full disk, a lock held by another copy of the game). Without
// them a button would seem dead, and progress could be lost without a word.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"

struct ImDrawList;
struct ImFont;

namespace wh::desktop {

class Notices {
  public:
    // Once a frame, inside the UI's frame, over the game's UI: at the top middle of the window,
    // below the HUD's timer and clear of the corners' controls and of the bottom banner. The
    // save's notice stays while saving does not work; a link's for kLinkSeconds of real time.
    void draw(World& world, ImDrawList* dl, ImFont* font, float windowW, float windowH,
              double realSeconds);

    static constexpr double kLinkSeconds = 6;

  private:
    uint64_t seenLinkFailures_ = 0;
    double linkShownFor_ = 0;  // seconds left
    std::string linkText_;
    std::string saveProblem_;  // the one the text was made for
    std::string saveText_;
};

}  // namespace wh::desktop
