/*
 * Puts the ad SDK's surfaces on screen and turns presses on them into SDK calls. Input enters
 * through an SDL event filter, which passes the event to AdsInput with a hit tester for the
 * current window size; an event that is taken is dropped before the game can poll it. Output runs
 * once a frame in draw(), which reads the SDK's surfaces and paints them in a separate ImGui
 * context, putting the caller's context back afterwards. The two paths share AdsInput's state:
 * draw() reports whether a full-screen ad is up, so an ad that ends without a click still starts
 * the guard time that handle() checks.
 */
#include "desktop/AdsLayer.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/HitTest.h"
#include "platform/ads.h"
#include "platform/input.h"

namespace wh::desktop {

namespace {

using ads::Format;

// Tried in order, and the first file that exists is loaded; with neither present the constructor
// falls back to ImGui's built-in font, so font_ is set either way.
const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

ImVec2 topLeft(const Box& r) {
    return {r.x0, r.y0};
}
ImVec2 bottomRight(const Box& r) {
    return {r.x1, r.y1};
}

// After a full-screen ad goes, presses are kept from the game this long: the second click of a
// double click on the close button, or a click meant for the ad that lands just after it
// closed by itself, must not press what lies beneath.
constexpr Uint64 kGuardMs = 300;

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
    return "";
}

}  // namespace

// Needs a current OpenGL context, because the ImGui backend is initialised here. CreateContext()
// leaves an already current context in place, so the new one is made current explicitly for the
// font and backend setup, and the caller's is restored after.
AdsLayer::AdsLayer(SDL_Window* window, World& world) : window_(window), world_(world) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without this ImGui would write its window settings to an ini file in the working directory.
    io.IniFilename = nullptr;
    for (const char* p : kFontPaths)
        if (std::filesystem::exists(p)) {
            font_ = io.Fonts->AddFontFromFileTTF(p, 40.f);
            break;
        }
    if (!font_) font_ = io.Fonts->AddFontDefault();
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui::SetCurrentContext(previous);
    // The filter already installed is read before it is replaced: filter() passes on to it what
    // the ads do not take, and the destructor puts it back.
    SDL_GetEventFilter(&previousFilter_, &previousData_);
    SDL_SetEventFilter(&AdsLayer::filter, this);
    // Starts the clock for draw(), so the first frame's delta is measured from here and not from
    // SDL's start.
    lastTicks_ = SDL_GetTicks64();
}

// The filter goes first, as it holds a pointer to this object. The OpenGL context must still exist
// for the backend's shutdown; DesktopApp ensures that by declaring its window before this layer,
// so the window is destroyed later.
AdsLayer::~AdsLayer() {
    SDL_SetEventFilter(previousFilter_, previousData_);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    // If this layer's context was the current one on entry, it has just been destroyed, so null is
    // set instead of a dangling pointer.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

// SDL calls this as an event is about to be queued: 0 drops the event, 1 lets it in. The SDK is
// therefore told of a press while events are being pumped, before the main loop sees the queue.
int AdsLayer::filter(void* self, SDL_Event* e) {
    auto* layer = static_cast<AdsLayer*>(self);
    if (layer->handle(*e)) return 0;
    return layer->previousFilter_ ? layer->previousFilter_(layer->previousData_, e) : 1;
}

bool AdsLayer::handle(const SDL_Event& e) {
    auto* sdk = world_.system<ads::Ads>();
    if (!sdk || !sdk->available()) return false;
    // The window's size, not the drawable's: SDL reports mouse positions in window coordinates,
    // which differ from pixels on a high-DPI display.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return input_.handle(e, HitTester{world_, static_cast<float>(ww), static_cast<float>(wh)}, *sdk,
                         SDL_GetTicks64());
}

// Acts on the change from up to gone. With an ad up last frame and gone at tick 5000, presses are
// swallowed up to tick 5299 and pass again from 5300. The max keeps a guard that already runs
// longer from being cut short.
void AdsInput::noteFullScreen(bool up, Uint64 now) {
    // A full-screen ad that went by itself keeps the game from the click meant for it too.
    if (hadFullScreen_ && !up) guardUntil_ = std::max(guardUntil_, now + kGuardMs);
    hadFullScreen_ = up;
}

bool AdsInput::handle(const SDL_Event& e, const HitTester& tester, ads::Ads& sdk, Uint64 now) {
    const float ww = tester.windowW, wh = tester.windowH;
    ads::Ads* const adsSdk = &sdk;
    // The inspector is not counted: while it is open, motion and wheel events still reach the
    // game, although draw() does count it when deciding to free the cursor.
    auto covered = [&] {
        const ads::Surfaces s = adsSdk->surfaces();
        return s.fullScreen.has_value() || s.consentForm;
    };
    // A press the ads took (or kept from the game) takes its release and its drag with it.
    auto press = [&](float x, float y, bool left) {
        // Checked before the hit test, so during the guard a press does nothing anywhere, not even
        // on another ad. Returning true makes the caller record the press, so its release is
        // swallowed too.
        if (now < guardUntil_) return true;
        const Hit h = tester.adAt(x, y);
        if (h.kind == HitKind::World) return false;
        // Other mouse buttons on an ad are taken from the game but trigger no SDK call.
        if (!left) return true;
        switch (h.kind) {
            case HitKind::ConsentAccept:
                adsSdk->answerConsent(true);
                break;
            case HitKind::ConsentRefuse:
                adsSdk->answerConsent(false);
                break;
            case HitKind::InspectorClose:
                adsSdk->closeInspector();
                break;
            case HitKind::FullScreenClose:
                adsSdk->closeFullScreen();
                // A click that closes the ad starts the guard itself. Clearing hadFullScreen_
                // stops noteFullScreen() from seeing the same closing at the next frame and
                // starting over: a click at 1000 guards until 1300, not until 1316 for a frame
                // drawn at 1016.
                guardUntil_ = now + kGuardMs;
                hadFullScreen_ = false;
                break;
            case HitKind::FullScreen:
                adsSdk->clickFullScreen();
                break;
            case HitKind::Banner:
                adsSdk->clickBanner(h.bannerId);
                break;
            default:
                break;
        }
        return true;
    };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN: {
            // SDL also makes mouse events out of touches. The finger cases below act on those, so
            // calling press() here as well would count one tap as two clicks.
            if (e.button.which == SDL_TOUCH_MOUSEID) return covered();
            // SDL_BUTTON gives one bit per button, left 1 and right 4, the same layout as
            // motion.state, so the two can be compared in the motion case.
            const Uint32 bit = SDL_BUTTON(e.button.button);
            if (!press(static_cast<float>(e.button.x), static_cast<float>(e.button.y),
                       e.button.button == SDL_BUTTON_LEFT))
                return false;
            buttonsTaken_ |= bit;
            return true;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return covered();
            const Uint32 bit = SDL_BUTTON(e.button.button);
            // A release follows its press even if the surface has gone since; otherwise the game
            // would get a release for a press it never saw.
            if (buttonsTaken_ & bit) {
                buttonsTaken_ &= ~bit;
                return true;
            }
            return covered();
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return covered();
            // A drag is withheld while a button whose press was taken is still down. With only the
            // left button taken (1), a state of 1 is withheld, while a state of 4 passes unless an
            // ad covers the game.
            return (buttonsTaken_ != 0 && (e.motion.state & buttonsTaken_)) || covered();
        case SDL_MOUSEWHEEL:
            return covered();
        case SDL_FINGERDOWN:
            // Finger positions run from 0 to 1 across the window, so x = 0.5 in a window 1280 wide
            // becomes 640. A finger counts as the left button.
            if (!press(e.tfinger.x * ww, e.tfinger.y * wh, true)) return false;
            fingersTaken_.push_back(e.tfinger.fingerId);
            return true;
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Fingers are tracked by id, so several can be down at once, some taken and others the
            // game's. Motion keeps the id in the list; lifting the finger removes it.
            auto it = std::find(fingersTaken_.begin(), fingersTaken_.end(), e.tfinger.fingerId);
            if (it == fingersTaken_.end()) return covered();
            if (e.type == SDL_FINGERUP) fingersTaken_.erase(it);
            return true;
        }
        default:
            return false;
    }
}

// Paints from back to front into one draw list: banners, full-screen ad, inspector, consent form.
// Changing the order of the blocks changes what covers what.
void AdsLayer::draw() {
    auto* sdk = world_.system<ads::Ads>();
    if (!sdk || !sdk->available()) return;
    const ads::Surfaces s = sdk->surfaces();
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    // The framebuffer scale below divides by these sizes.
    if (ww <= 0 || wh <= 0) return;
    // A covering surface needs the pointer: a cursor the game holds for looking around is let
    // go while it is up, and taken back after, if the game still wants it.
    const bool covering = s.fullScreen || s.consentForm || s.inspector;
    input_.noteFullScreen(s.fullScreen.has_value(), SDL_GetTicks64());
    // cursorFreed_ records that this layer released the mouse, so a cursor that was free already
    // is not captured when the surface goes.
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
    // Layout is in window coordinates and ImGui scales it to pixels: a drawable 2560 wide for a
    // window 1280 wide gives 2.
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pw) / ww, static_cast<float>(ph) / wh);
    const Uint64 now = SDL_GetTicks64();
    // ImGui requires a delta above zero, and two draws within the same millisecond would give 0.
    io.DeltaTime = std::max(1e-3f, static_cast<float>(now - lastTicks_) / 1000.f);
    lastTicks_ = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const AdsLayout L(io.DisplaySize.x, io.DisplaySize.y);
    const float dp = L.dp;
    auto text = [&](float size, ImVec2 at, ImU32 colour, const std::string& t,
                    bool centre = false) {
        // FLT_MAX means no wrapping. With `centre`, at.x is the middle of the line; at.y is its
        // top in both cases.
        ImVec2 ext = font_->CalcTextSizeA(size, FLT_MAX, 0, t.c_str());
        if (centre) at.x -= ext.x / 2;
        dl->AddText(font_, size, at, colour, t.c_str());
    };
    // The largest size up to `size` at which `t` is no wider than `width`.
    auto fitted = [&](float size, float width, const char* t) {
        // Width grows in proportion to size: text 125 wide at size 20 in a room of 100 gets size
        // 16. The w > 0 test avoids 0 / 0 for empty text when the room is negative in a very
        // narrow box.
        const float w = font_->CalcTextSizeA(size, FLT_MAX, 0, t).x;
        return w > width && w > 0 ? size * width / w : size;
    };
    auto badge = [&](ImVec2 at) {
        const float h = 14 * dp;
        dl->AddRectFilled(at, ImVec2(at.x + 62 * dp, at.y + h), rgba(255, 196, 0), 3 * dp);
        text(11 * dp, ImVec2(at.x + 5 * dp, at.y + 1.5f * dp), rgba(20, 20, 20), "TEST AD");
    };
    auto button = [&](const Box& b, const char* label, ImU32 fill) {
        dl->AddRectFilled(topLeft(b), bottomRight(b), fill, 6 * dp);
        text(16 * dp, ImVec2((b.x0 + b.x1) / 2, b.y0 + (b.h() - 16 * dp) / 2), rgba(255, 255, 255),
             label, true);
    };

    for (const auto& b : s.banners) {
        // Skipped here, but the inspector still lists these banners as hidden or empty.
        if (b.hidden || !b.loaded) continue;
        const Box r = L.banner(b);
        const bool rect = b.size == ads::AdSize::MediumRectangle();
        dl->AddRectFilled(topLeft(r), bottomRight(r),
                          rect ? rgba(34, 78, 120, 235) : rgba(40, 110, 70, 235));
        dl->AddRect(topLeft(r), bottomRight(r), rgba(255, 255, 255, 200), 0, 0, 1.5f * dp);
        badge(ImVec2(r.x0 + 4 * dp, r.y0 + 4 * dp));
        // The caption is fitted to the box: a banner is only 50 points high.
        const float cx = (r.x0 + r.x1) / 2, room = r.w() - 16 * dp;
        const float big = fitted(rect ? 20 * dp : 13 * dp, room, "Test ad");
        const char* what = rect ? "Medium rectangle 300x250" : "Banner 320x50";
        const float small = fitted((rect ? 15 : 11) * dp, room, what);
        if (rect) {
            // The three lines are placed around the box's middle: this one ends 4 dp above it, the
            // next starts 2 dp below, and the unit id follows 10 dp under that.
            text(big, ImVec2(cx, r.y0 + r.h() / 2 - big - 4 * dp), rgba(255, 255, 255), "Test ad",
                 true);
            text(small, ImVec2(cx, r.y0 + r.h() / 2 + 2 * dp), rgba(255, 255, 255), what, true);
            const float unit = fitted(11 * dp, room, b.unitId.c_str());
            text(unit, ImVec2(cx, r.y0 + r.h() / 2 + small + 12 * dp), rgba(200, 220, 240),
                 b.unitId, true);
        } else {
            const std::string line = std::string("Test ad: ") + what;
            // The badge ends 66 dp from the left edge, so the text gets the span from 70 dp to 6
            // dp short of the right edge, hence 76. In a box 320 dp wide that is 244 dp, centred
            // at 192 dp.
            const float size = fitted(13 * dp, r.w() - 76 * dp, line.c_str());
            text(size, ImVec2(r.x0 + 70 * dp + (r.w() - 76 * dp) / 2, r.y0 + (r.h() - size) / 2),
                 rgba(255, 255, 255), line, true);
        }
    }

    if (s.fullScreen) {
        const auto& f = *s.fullScreen;
        // A full-screen ad fills the window, so its content grows with it (the close button
        // keeps its size: it is a control, where the mouse goes).
        const float fs = std::max(1.f, L.H / 540);
        dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, rgba(12, 16, 26, 255));
        badge(ImVec2(16 * dp, 16 * dp));
        const float cx = L.W / 2;
        // Starting heights are fractions of the window while sizes and gaps use fs. At a height of
        // 1080 fs is 2, so this line is 68 high and starts at about 302; below 540 fs stays at 1.
        text(34 * fs, ImVec2(cx, L.H * 0.28f), rgba(255, 210, 63), "Test ad", true);
        text(24 * fs, ImVec2(cx, L.H * 0.28f + 44 * fs), rgba(255, 255, 255), formatTitle(f.format),
             true);
        text(12 * fs, ImVec2(cx, L.H * 0.28f + 80 * fs), rgba(160, 170, 190), f.unitId, true);
        char line[96];
        if (f.format == Format::Rewarded) {
            // The countdown rounds up, so 4.2 shows as 5 and the last fraction of a second as 1.
            // snprintf cuts a long reward name to fit the buffer.
            if (f.rewarded)
                std::snprintf(line, sizeof line, "Reward earned: %g %s", f.reward.amount,
                              f.reward.type.c_str());
            else
                std::snprintf(line, sizeof line, "Reward in %d s",
                              static_cast<int>(std::ceil(f.rewardIn)));
            text(22 * fs, ImVec2(cx, L.H * 0.62f), rgba(120, 230, 140), line, true);
        }
        const Box c = L.closeButton();
        if (f.closable) {
            dl->AddCircleFilled(ImVec2((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2), c.w() / 2,
                                rgba(255, 255, 255, 230), 32);
            // The cross is inset by 30% on each side: in a button 40 wide its strokes run from 12
            // to 28.
            const float m = c.w() * 0.3f;
            dl->AddLine(ImVec2(c.x0 + m, c.y0 + m), ImVec2(c.x1 - m, c.y1 - m), rgba(20, 20, 20),
                        3 * dp);
            dl->AddLine(ImVec2(c.x1 - m, c.y0 + m), ImVec2(c.x0 + m, c.y1 - m), rgba(20, 20, 20),
                        3 * dp);
        } else {
            const char* hint = f.format == Format::Rewarded ? "Watch to the end" : "Please wait";
            text(13 * dp, ImVec2((c.x0 + c.x1) / 2, c.y0 + 14 * dp), rgba(170, 170, 170), hint,
                 true);
        }
    }

    if (s.inspector) {
        const Box p = L.inspector();
        dl->AddRectFilled(topLeft(p), bottomRight(p), rgba(30, 30, 36, 255));
        float y = p.y0 + 16 * dp;
        // Each call moves y down 20 dp, so the order of the calls is the order of the rows.
        auto row = [&](const std::string& t, ImU32 colour = rgba(220, 220, 220)) {
            text(13 * dp, ImVec2(p.x0 + 16 * dp, y), colour, t);
            y += 20 * dp;
        };
        row("Ad inspector (test network)", rgba(255, 210, 63));
        row(std::string("Consent: ") + ads::consentStatusName(sdk->consentStatus()));
        row(std::string("Initialized: ") + (sdk->initialized() ? "yes" : "no"));
        for (const auto& b : s.banners)
            row((b.size == ads::AdSize::MediumRectangle() ? "Rectangle " : "Banner ") +
                std::string(ads::positionName(b.position)) + (b.loaded ? ", filled" : ", empty") +
                (b.hidden ? ", hidden" : ""));
        for (Format f : {Format::Interstitial, Format::Rewarded, Format::AppOpen}) {
            const auto c = sdk->counts(f);
            // Reads, for example, "Interstitial: 2/3 filled, 1 shown": loads filled out of loads
            // asked for, then times opened.
            row(std::string(formatTitle(f)) + ": " + std::to_string(c.loaded) + "/" +
                std::to_string(c.loads) + " filled, " + std::to_string(c.opened) + " shown");
        }
        button(L.inspectorClose(), "Close", rgba(70, 90, 140));
    }

    if (s.consentForm) {
        // Half-transparent, so the game and the surfaces drawn before it stay visible but dimmed
        // behind the dialog.
        dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, rgba(0, 0, 0, 150));
        const Box d = L.dialog();
        dl->AddRectFilled(topLeft(d), bottomRight(d), rgba(245, 245, 245), 10 * dp);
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
    // The game's UI has its own ImGui context; leaving this one current would send its next ImGui
    // calls here.
    ImGui::SetCurrentContext(previous);
}

}  // namespace wh::desktop
