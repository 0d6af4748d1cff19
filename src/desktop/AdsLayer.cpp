/*
 * Paints the ad SDK's current surfaces over a finished game frame and turns left presses on them
 * into SDK calls. Both halves take a fresh snapshot from surfaces() and measure it with the same
 * Layout, so what is drawn and what can be pressed coincide. Input arrives through an SDL event
 * filter, ahead of the front end's polling. Painting runs bottom to top (banners, full-screen ad,
 * inspector, consent form) and hit testing runs in the reverse order, so a change to one order
 * needs the same change in the other. Nothing happens while the SDK is missing or unavailable.
 */
#include "desktop/AdsLayer.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ads.h"
#include "platform/input.h"

namespace wh::desktop {

namespace {

using ads::AdPosition;
using ads::Format;

// Tried in order, and the first file that exists is used; with neither present the constructor
// falls back to ImGui's built-in font.
const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// A rectangle in window points. The left and top edges belong to it and the right and bottom ones
// do not, so two boxes sharing an edge never both claim a press.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    ImVec2 a() const { return {x0, y0}; }
    ImVec2 b() const { return {x1, y1}; }
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
};

// Where everything sits, in window points. Ad sizes are in density-independent points; a
// phone held sideways is about 360 of them high, so the window's height sets their scale.
struct Layout {
    float W, H, dp;
    // A window 720 points high gives dp = 2. The floor of 0.5 takes over below a height of 180,
    // which also keeps dp above zero.
    Layout(float w, float h) : W(w), H(h), dp(std::max(h / 360.f, 0.5f)) {}

    // Starts centred along the top edge, and each case moves only what differs. A 320x50 banner at
    // Bottom in a 1280x720 window has dp 2, so it is 640 by 100 with its corner at x = 320, y =
    // 620.
    Box banner(const ads::BannerSurface& b) const {
        const float w = b.size.width * dp, h = b.size.height * dp;
        float x = (W - w) / 2, y = 0;
        switch (b.position) {
            case AdPosition::Top:
                break;
            case AdPosition::Bottom:
                y = H - h;
                break;
            case AdPosition::TopLeft:
                x = 0;
                break;
            case AdPosition::TopRight:
                x = W - w;
                break;
            case AdPosition::BottomLeft:
                x = 0;
                y = H - h;
                break;
            case AdPosition::BottomRight:
                x = W - w;
                y = H - h;
                break;
            case AdPosition::Center:
                y = (H - h) / 2;
                break;
        }
        return {x, y, x + w, y + h};
    }
    // A square of 36 dp, set in 12 dp from the top right corner: x 1184 to 1256 and y 24 to 96 in
    // a 1280x720 window.
    Box closeButton() const {
        const float s = 36 * dp;
        return {W - s - 12 * dp, 12 * dp, W - 12 * dp, 12 * dp + s};
    }
    // Centred, and at most 80% of the window wide so that it still fits a narrow one. At 1280x720
    // the 420 dp limit wins: 840 by 440, from (220, 140) to (1060, 580).
    Box dialog() const {
        const float w = std::min(W * 0.8f, 420 * dp), h = 220 * dp;
        return {(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
    }
    // Begins at 55% of the dialog's width while refuse() ends at 45%, so the two answers cannot
    // overlap. In a dialog from x = 220 to 1060, refuse spans 260 to 598 and accept 682 to 1020.
    Box accept() const {
        Box d = dialog();
        return {d.x0 + d.w() * 0.55f, d.y1 - 60 * dp, d.x1 - 20 * dp, d.y1 - 20 * dp};
    }
    Box refuse() const {
        Box d = dialog();
        return {d.x0 + 20 * dp, d.y1 - 60 * dp, d.x0 + d.w() * 0.45f, d.y1 - 20 * dp};
    }
    Box inspector() const { return {W - 260 * dp, 0, W, H}; }
    Box inspectorClose() const {
        Box p = inspector();
        return {p.x0 + 20 * dp, p.y1 - 56 * dp, p.x1 - 20 * dp, p.y1 - 16 * dp};
    }
};

ImU32 rgba(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}

const char* formatTitle(Format f) {
    switch (f) {
        case Format::Interstitial:
            return "Interstitial";
        case Format::Rewarded:
            return "Rewarded video";
        case Format::AppOpen:
            return "App open";
    }
    // Reached only for a value outside the cases above. Returning an empty string rather than null
    // matters because draw() builds a std::string from the result.
    return "";
}

}  // namespace

// Needs the window's OpenGL context to be current. The ImGui context that was current is put back
// before returning, so the game's own UI does not end up drawing into this one.
AdsLayer::AdsLayer(SDL_Window* window, World& world) : window_(window), world_(world) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a settings file for this context.
    io.IniFilename = nullptr;
    for (const char* p : kFontPaths)
        if (std::filesystem::exists(p)) {
            font_ = io.Fonts->AddFontFromFileTTF(p, 40.f);
            break;
        }
    if (!font_) font_ = io.Fonts->AddFontDefault();
    // The GLSL version goes with the 3.3 core context that the desktop window asks for. Only the
    // renderer backend is set up here, so draw() has to supply the display size and frame time
    // itself.
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui::SetCurrentContext(previous);
    // The old filter must be read before it is replaced: filter() passes events on to it and the
    // destructor reinstates it. SDL now holds a raw pointer to this object, which therefore has to
    // stay at one address.
    SDL_GetEventFilter(&previousFilter_, &previousData_);
    SDL_SetEventFilter(&AdsLayer::filter, this);
    lastTicks_ = SDL_GetTicks64();
}

// The event filter is put back first, so that SDL cannot call into an object being torn down. The
// OpenGL context must still exist here, since the backend's shutdown deletes its GL objects.
AdsLayer::~AdsLayer() {
    SDL_SetEventFilter(previousFilter_, previousData_);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    // If this layer's context was the current one it has just been destroyed, so none is made
    // current instead of a dangling pointer.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

// SDL drops an event when its filter returns 0 and queues it on 1. The earlier filter is asked
// only about events the ads did not take.
int AdsLayer::filter(void* self, SDL_Event* e) {
    auto* layer = static_cast<AdsLayer*>(self);
    if (layer->handle(*e)) return 0;
    return layer->previousFilter_ ? layer->previousFilter_(layer->previousData_, e) : 1;
}

bool AdsLayer::handle(const SDL_Event& e) {
    auto* sdk = world_.system<ads::Ads>();
    if (!sdk || !sdk->available()) return false;
    // Only the left button acts on a surface. Other buttons, motion, wheel and touch still count
    // as mouse input below, so a covering surface can swallow them.
    const bool press = e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
    const bool mouse = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                       e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEWHEEL ||
                       e.type == SDL_FINGERDOWN || e.type == SDL_FINGERUP ||
                       e.type == SDL_FINGERMOTION;
    if (!mouse) return false;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    const Layout L(static_cast<float>(ww), static_cast<float>(wh));
    const ads::Surfaces s = sdk->surfaces();
    // Mouse events carry window points, the same unit as Layout, so no high-DPI scaling is
    // applied. The -1 is a filler for events that are not presses; their position is not used.
    const float x = press ? static_cast<float>(e.button.x) : -1;
    const float y = press ? static_cast<float>(e.button.y) : -1;
    // The topmost surface first: the consent form, the inspector, a full-screen ad, banners.
    if (s.consentForm) {
        // A press beside both buttons answers nothing but is still swallowed, so the form stays up
        // until one of them is chosen.
        if (press && L.accept().contains(x, y)) sdk->answerConsent(true);
        if (press && L.refuse().contains(x, y)) sdk->answerConsent(false);
        return true;
    }
    // The panel covers only the right-hand strip: a press to its left goes on to the full-screen
    // ad or the banners below.
    if (s.inspector && (!press || L.inspector().contains(x, y))) {
        if (press && L.inspectorClose().contains(x, y)) sdk->closeInspector();
        return s.inspector && press;
    }
    if (s.fullScreen) {
        // A press anywhere off the close button counts as a click on the ad itself.
        if (press) {
            if (L.closeButton().contains(x, y))
                sdk->closeFullScreen();
            else
                sdk->clickFullScreen();
        }
        return true;
    }
    // draw() paints the banners in list order, so the last one lies on top; walking backwards
    // gives an overlapped press to the banner the player sees. Hidden and unfilled banners are
    // skipped in both places.
    if (press)
        for (auto it = s.banners.rbegin(); it != s.banners.rend(); ++it)
            if (!it->hidden && it->loaded && L.banner(*it).contains(x, y)) {
                sdk->clickBanner(it->id);
                return true;
            }
    return false;
}

void AdsLayer::draw() {
    auto* sdk = world_.system<ads::Ads>();
    if (!sdk || !sdk->available()) return;
    const ads::Surfaces s = sdk->surfaces();
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    // The sizes are divisors for the framebuffer scale below, so an empty window is left alone.
    if (ww <= 0 || wh <= 0) return;
    // A covering surface needs the pointer: a cursor the game holds for looking around is let
    // go while it is up, and taken back after, if the game still wants it.
    const bool covering = s.fullScreen || s.consentForm || s.inspector;
    // cursorFreed_ records that this layer did the releasing. A cursor that was already free when
    // the surface came up is thus not captured when it goes.
    if (covering && !cursorFreed_ && SDL_GetRelativeMouseMode()) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        cursorFreed_ = true;
    } else if (!covering && cursorFreed_) {
        auto* input = world_.system<InputSystem>();
        if (input && input->cursorLocked()) SDL_SetRelativeMouseMode(SDL_TRUE);
        cursorFreed_ = false;
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(ww), static_cast<float>(wh));
    // Layout works in window points and this scale maps them to pixels: a 1280-point window with a
    // 2560-pixel drawable gives 2.
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pw) / ww, static_cast<float>(ph) / wh);
    const Uint64 now = SDL_GetTicks64();
    // ImGui requires a positive frame time, and two draws within the same millisecond would give
    // 0.
    io.DeltaTime = std::max(1e-3f, static_cast<float>(now - lastTicks_) / 1000.f);
    lastTicks_ = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // No ImGui windows or widgets are used. Everything goes into this one list, where later shapes
    // cover earlier ones, so the order of the blocks below is the stacking order.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const Layout L(io.DisplaySize.x, io.DisplaySize.y);
    const float dp = L.dp;
    // `at` is the top left corner of the text, or the middle of its top edge when `centre` is set;
    // the width is measured at the requested size to shift it.
    auto text = [&](float size, ImVec2 at, ImU32 colour, const std::string& t,
                    bool centre = false) {
        ImVec2 ext = font_->CalcTextSizeA(size, FLT_MAX, 0, t.c_str());
        if (centre) at.x -= ext.x / 2;
        dl->AddText(font_, size, at, colour, t.c_str());
    };
    auto badge = [&](ImVec2 at) {
        const float h = 14 * dp;
        dl->AddRectFilled(at, ImVec2(at.x + 62 * dp, at.y + h), rgba(255, 196, 0), 3 * dp);
        text(11 * dp, ImVec2(at.x + 5 * dp, at.y + 1.5f * dp), rgba(20, 20, 20), "TEST AD");
    };
    // Only paints. Presses are matched in handle() against the same Layout box, so a button drawn
    // from any other box would not respond where it is seen.
    auto button = [&](const Box& b, const char* label, ImU32 fill) {
        dl->AddRectFilled(b.a(), b.b(), fill, 6 * dp);
        text(16 * dp, ImVec2((b.x0 + b.x1) / 2, b.y0 + (b.h() - 16 * dp) / 2), rgba(255, 255, 255),
             label, true);
    };

    for (const auto& b : s.banners) {
        if (b.hidden || !b.loaded) continue;
        const Box r = L.banner(b);
        const bool rect = b.size == ads::AdSize::MediumRectangle();
        dl->AddRectFilled(r.a(), r.b(), rect ? rgba(34, 78, 120, 235) : rgba(40, 110, 70, 235));
        dl->AddRect(r.a(), r.b(), rgba(255, 255, 255, 200), 0, 0, 1.5f * dp);
        badge(ImVec2(r.x0 + 4 * dp, r.y0 + 4 * dp));
        const std::string what = rect ? "Medium rectangle 300x250" : "Banner 320x50";
        text((rect ? 18 : 13) * dp, ImVec2((r.x0 + r.x1) / 2, r.y0 + r.h() / 2 - 8 * dp),
             rgba(255, 255, 255), "Test ad: " + what, true);
        if (rect)
            text(11 * dp, ImVec2((r.x0 + r.x1) / 2, r.y0 + r.h() / 2 + 18 * dp),
                 rgba(200, 220, 240), b.unitId, true);
    }

    if (s.fullScreen) {
        const auto& f = *s.fullScreen;
        dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, rgba(12, 16, 26, 255));
        badge(ImVec2(16 * dp, 16 * dp));
        const float cx = L.W / 2;
        text(34 * dp, ImVec2(cx, L.H * 0.28f), rgba(255, 210, 63), "Test ad", true);
        text(24 * dp, ImVec2(cx, L.H * 0.28f + 44 * dp), rgba(255, 255, 255), formatTitle(f.format),
             true);
        text(12 * dp, ImVec2(cx, L.H * 0.28f + 80 * dp), rgba(160, 170, 190), f.unitId, true);
        char line[96];
        // The countdown rounds up, so 4.2 seconds left reads "5 s" and 0.3 reads "1 s". A long
        // reward type is cut to fit `line` rather than overrunning it.
        if (f.format == Format::Rewarded) {
            if (f.rewarded)
                std::snprintf(line, sizeof line, "Reward earned: %g %s", f.reward.amount,
                              f.reward.type.c_str());
            else
                std::snprintf(line, sizeof line, "Reward in %d s",
                              static_cast<int>(std::ceil(f.rewardIn)));
            text(22 * dp, ImVec2(cx, L.H * 0.62f), rgba(120, 230, 140), line, true);
        }
        const Box c = L.closeButton();
        if (f.closable) {
            dl->AddCircleFilled(ImVec2((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2), c.w() / 2,
                                rgba(255, 255, 255, 230), 32);
            // The strokes start 30% in from each corner of the box, which keeps the cross inside
            // the circle.
            const float m = c.w() * 0.3f;
            dl->AddLine(ImVec2(c.x0 + m, c.y0 + m), ImVec2(c.x1 - m, c.y1 - m), rgba(20, 20, 20),
                        3 * dp);
            dl->AddLine(ImVec2(c.x1 - m, c.y0 + m), ImVec2(c.x0 + m, c.y1 - m), rgba(20, 20, 20),
                        3 * dp);
        } else {
            const char* hint = f.format == Format::Rewarded ? "Watch to the end" : "Please wait";
            // Measured so that the hint ends at the close button's right edge, whatever its
            // length.
            const float hw = font_->CalcTextSizeA(13 * dp, FLT_MAX, 0, hint).x;
            text(13 * dp, ImVec2(c.x1 - hw, c.y0 + 10 * dp), rgba(170, 170, 170), hint);
        }
    }

    if (s.inspector) {
        const Box p = L.inspector();
        dl->AddRectFilled(p.a(), p.b(), rgba(30, 30, 36, 255));
        float y = p.y0 + 16 * dp;
        // Each call moves `y` down by 20 dp, so rows appear in the order they are called.
        auto row = [&](const std::string& t, ImU32 colour = rgba(220, 220, 220)) {
            text(13 * dp, ImVec2(p.x0 + 16 * dp, y), colour, t);
            y += 20 * dp;
        };
        row("Ad inspector (test network)", rgba(255, 210, 63));
        row(std::string("Consent: ") + ads::consentStatusName(sdk->consentStatus()));
        row(std::string("Initialized: ") + (sdk->initialized() ? "yes" : "no"));
        // Hidden and unfilled banners are listed too, although the banner pass above leaves them
        // out.
        for (const auto& b : s.banners)
            row((b.size == ads::AdSize::MediumRectangle() ? "Rectangle " : "Banner ") +
                std::string(ads::positionName(b.position)) + (b.loaded ? ", filled" : ", empty") +
                (b.hidden ? ", hidden" : ""));
        for (Format f : {Format::Interstitial, Format::Rewarded, Format::AppOpen}) {
            // With 5 loads of which 3 were filled and 2 opened, the row reads "3/5 filled, 2
            // shown".
            const auto c = sdk->counts(f);
            row(std::string(formatTitle(f)) + ": " + std::to_string(c.loaded) + "/" +
                std::to_string(c.loads) + " filled, " + std::to_string(c.opened) + " shown");
        }
        button(L.inspectorClose(), "Close", rgba(70, 90, 140));
    }

    // Painted last, to match handle() testing it first. The translucent black dims what lies
    // beneath without hiding it.
    if (s.consentForm) {
        dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, rgba(0, 0, 0, 150));
        const Box d = L.dialog();
        dl->AddRectFilled(d.a(), d.b(), rgba(245, 245, 245), 10 * dp);
        badge(ImVec2(d.x0 + 12 * dp, d.y0 + 12 * dp));
        text(20 * dp, ImVec2((d.x0 + d.x1) / 2, d.y0 + 36 * dp), rgba(20, 20, 20),
             "Your privacy choices", true);
        text(13 * dp, ImVec2((d.x0 + d.x1) / 2, d.y0 + 76 * dp), rgba(60, 60, 60),
             "This game shows ads. May the ad network", true);
        text(13 * dp, ImVec2((d.x0 + d.x1) / 2, d.y0 + 96 * dp), rgba(60, 60, 60),
             "use data from this device to choose them?", true);
        button(L.refuse(), "Refuse", rgba(130, 130, 130));
        button(L.accept(), "Accept", rgba(40, 110, 200));
    }

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The game's UI expects its own context to be current on its next frame.
    ImGui::SetCurrentContext(previous);
}

}  // namespace wh::desktop
