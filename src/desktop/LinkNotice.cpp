#include "desktop/LinkNotice.h"

#include <imgui.h>

#include <algorithm>

#include "platform/app.h"

namespace wh::desktop {

namespace {

// The whole link, so that the player can open it by hand; a very long one is cut.
std::string describe(const std::string& url) {
    const std::string shown = url.size() > 90 ? url.substr(0, 87) + "..." : url;
    return "Could not open " + shown +
           "\nNo web browser or store app on this computer answered it.";
}

}  // namespace

void LinkNotice::draw(World& world, ImDrawList* dl, ImFont* font, float windowW, float windowH,
                      double realSeconds) {
    const auto* app = world.system<AppServices>();
    if (!app) return;
    if (app->linkFailures() != seen_) {
        seen_ = app->linkFailures();
        text_ = describe(app->lastFailedLink());
        shownFor_ = kShowSeconds;
    }
    if (shownFor_ <= 0) return;
    shownFor_ -= realSeconds;
    // Sized to the window's height, as the game's own text is; wrapped inside 80 % of its width.
    const float size = std::max(14.f, windowH * 0.028f);
    const float wrap = windowW * 0.8f;
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap, text_.c_str());
    const float pad = size * 0.6f;
    // At the foot of the window, below the rows of buttons the scenes keep above it.
    const float bottom = windowH - windowH * 0.015f;
    const ImVec2 a((windowW - ext.x) / 2 - pad, bottom - ext.y - 2 * pad);
    const ImVec2 b((windowW + ext.x) / 2 + pad, bottom);
    // Fades out over its last half second.
    const float alpha = static_cast<float>(std::min(shownFor_ / 0.5, 1.0));
    dl->AddRectFilled(a, b, IM_COL32(24, 28, 36, static_cast<int>(230 * alpha)), size * 0.4f);
    dl->AddRect(a, b, IM_COL32(255, 196, 80, static_cast<int>(255 * alpha)), size * 0.4f, 0, 2.f);
    dl->AddText(font, size, ImVec2(a.x + pad, a.y + pad),
                IM_COL32(255, 255, 255, static_cast<int>(255 * alpha)), text_.c_str(), nullptr,
                wrap);
}

}  // namespace wh::desktop
