/*
 * Draws up to two boxes over the game each frame: one that stays while saving fails and, under it,
 * a timed one for the last link that failed to open. Both states are polled from the world; the
 * built texts, the failure count last seen and the countdown are kept between frames.
 */
#include "desktop/Notices.h"

#include <imgui.h>

#include <algorithm>

#include "platform/app.h"
#include "platform/prefs.h"

namespace wh::desktop {

namespace {

// The whole link, so that the player can open it by hand; a very long one is cut.
std::string linkText(const std::string& url) {
    const std::string shown = url.size() > 90 ? url.substr(0, 87) + "..." : url;
    return "Could not open " + shown +
           "\nNo web browser or store app on this computer answered it.";
}

// One notice: a wrapped text in a dark box with a coloured edge, its top at `top`. Returns the
// box's bottom.
float box(ImDrawList* dl, ImFont* font, float windowW, float windowH, float top,
          const std::string& text, ImU32 edge, float alpha) {
    // The text stops shrinking at 14, reached when the window is about 538 high.
    const float size = std::max(14.f, windowH * 0.026f);
    const float wrap = windowW * 0.5f;
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
    const float pad = size * 0.6f;
    const ImVec2 a((windowW - ext.x) / 2 - pad, top);
    const ImVec2 b((windowW + ext.x) / 2 + pad, top + ext.y + 2 * pad);
    const auto fade = [alpha](int v) { return static_cast<int>(static_cast<float>(v) * alpha); };
    dl->AddRectFilled(a, b, IM_COL32(24, 28, 36, fade(230)), size * 0.4f);
    // The edge's own alpha is replaced by the faded one, so fill, edge and text fade together.
    dl->AddRect(a, b,
                (edge & ~IM_COL32_A_MASK) | (static_cast<ImU32>(fade(255)) << IM_COL32_A_SHIFT),
                size * 0.4f, 0, 2.f);
    dl->AddText(font, size, ImVec2(a.x + pad, a.y + pad), IM_COL32(255, 255, 255, fade(255)),
                text.c_str(), nullptr, wrap);
    return b.y;
}

}  // namespace

void Notices::draw(World& world, ImDrawList* dl, ImFont* font, float windowW, float windowH,
                   double realSeconds) {
    float top = windowH * 0.17f;
    const std::string& problem = world.prefs().saveProblem();
    if (!problem.empty()) {
        // The text is rebuilt only when the problem changes, not every frame.
        if (problem != saveProblem_) {
            saveProblem_ = problem;
            saveText_ = "Your progress is not being saved (" + problem +
                        "). The game keeps trying; free some disk space or close the other copy "
                        "of the game.";
        }
        // Moves the link's notice below this box, however many lines it wraps to.
        top = box(dl, font, windowW, windowH, top, saveText_, IM_COL32(230, 80, 60, 255), 1) +
              windowH * 0.015f;
    }

    const auto* app = world.system<AppServices>();
    if (!app) return;
    // Several failures between two frames give one notice; a new failure replaces the text and
    // restarts the countdown.
    if (app->linkFailures() != seenLinkFailures_) {
        seenLinkFailures_ = app->linkFailures();
        linkText_ = linkText(app->lastFailedLink());
        linkShownFor_ = kLinkSeconds;
    }
    if (linkShownFor_ <= 0) return;
    // This can pass below zero, which the clamp turns into alpha 0; with 0.25 s left alpha is 0.5.
    linkShownFor_ -= realSeconds;
    // Fades out over its last half second.
    const float alpha = static_cast<float>(std::clamp(linkShownFor_ / 0.5, 0.0, 1.0));
    box(dl, font, windowW, windowH, top, linkText_, IM_COL32(255, 196, 80, 255), alpha);
}

}  // namespace wh::desktop
