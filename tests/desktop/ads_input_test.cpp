// The ads' share of the window's mouse: a click that closes a full-screen ad, and a click just
// after, never reach the game; an ad takes only the presses on its own pixels.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>

#include "desktop/AdsLayer.h"
#include "desktop/HitTest.h"

using namespace wh;
using namespace wh::desktop;

namespace {

constexpr float kW = 1280, kH = 720;

SDL_Event mouse(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = static_cast<Sint32>(y);
    } else {
        e.button.button = button;
        e.button.x = static_cast<Sint32>(x);
        e.button.y = static_cast<Sint32>(y);
    }
    return e;
}

// A world whose network fills every load at once and whose full-screen ads can be closed at
// once, and only by a person.
struct AdsWorld {
    World w;
    ads::Ads& sdk;
    AdsWorld() : sdk(*w.system<ads::Ads>()) {
        ads::NetworkSettings s = ads::defaultSettings();
        s.fill = 1;
        s.latencyMin = s.latencyMax = 0.05;
        s.closeAfter = -1;
        s.closeButtonAfter = 0;
        sdk.configure(s);
    }
    void seconds(double t) {
        for (int i = 0; i < static_cast<int>(t * 60 + 0.5); ++i) w.step(1.f / 60);
    }
    std::shared_ptr<ads::FullScreenAd> showInterstitial() {
        std::shared_ptr<ads::FullScreenAd> ad;
        sdk.loadInterstitial("unit", {},
                             [&](std::shared_ptr<ads::FullScreenAd> a, ads::MaybeError) {
                                 sdk.runOnMainThread([&, a] { ad = a; });
                             });
        seconds(0.2);
        if (ad) ad->show();
        seconds(0.3);
        return ad;
    }
};

TEST(AdsInput, TheClickThatClosesAFullScreenAdAndTheNextOneSoonAfterReachNothing) {
    AdsWorld a;
    auto ad = a.showInterstitial();
    ASSERT_NE(ad, nullptr);
    ASSERT_TRUE(a.sdk.surfaces().fullScreen && a.sdk.surfaces().fullScreen->closable);
    const HitTester at{a.w, kW, kH};
    const Box close = AdsLayout(kW, kH).closeButton();
    const float cx = (close.x0 + close.x1) / 2, cy = (close.y0 + close.y1) / 2;
    ASSERT_EQ(at.at(cx, cy).kind, HitKind::FullScreenClose);

    AdsInput input;
    Uint64 now = 10000;
    input.noteFullScreen(true, now);
    // Anywhere on the ad, a press and everything after it are the ad's.
    EXPECT_TRUE(input.handle(mouse(SDL_MOUSEMOTION, 100, 100), at, a.sdk, now));
    EXPECT_TRUE(input.handle(mouse(SDL_MOUSEBUTTONDOWN, cx, cy), at, a.sdk, now));
    a.seconds(0.1);
    EXPECT_FALSE(a.sdk.surfaces().fullScreen.has_value());
    input.noteFullScreen(false, now + 20);
    // The release of the closing click, and a second click within the guard, go nowhere,
    // even though the game is now beneath them.
    struct Step {
        Uint64 after;
        Uint32 type;
        bool taken;
    };
    const Step steps[] = {
        {40, SDL_MOUSEBUTTONUP, true},     {150, SDL_MOUSEBUTTONDOWN, true},
        {200, SDL_MOUSEBUTTONUP, true},    {290, SDL_MOUSEBUTTONDOWN, true},
        {310, SDL_MOUSEBUTTONUP, true},  // the release of a press the guard took
        {400, SDL_MOUSEBUTTONDOWN, false}, {450, SDL_MOUSEBUTTONUP, false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(input.handle(mouse(s.type, cx, cy), at, a.sdk, now + s.after), s.taken)
            << s.after << " ms after the close";
}

TEST(AdsInput, AFullScreenAdThatClosesByItselfGuardsTheClickMeantForIt) {
    AdsWorld a;
    const HitTester at{a.w, kW, kH};
    AdsInput input;
    input.noteFullScreen(true, 5000);
    input.noteFullScreen(false, 5016);
    EXPECT_TRUE(input.handle(mouse(SDL_MOUSEBUTTONDOWN, 600, 300), at, a.sdk, 5100));
    EXPECT_TRUE(input.handle(mouse(SDL_MOUSEBUTTONUP, 600, 300), at, a.sdk, 5400));
    EXPECT_FALSE(input.handle(mouse(SDL_MOUSEBUTTONDOWN, 600, 300), at, a.sdk, 5400));
}

TEST(AdsInput, ABannerTakesOnlyThePressesOnItsOwnPixels) {
    AdsWorld a;
    auto banner = a.sdk.createBanner("unit", ads::AdSize::MediumRectangle(), ads::AdPosition::Top);
    banner->load({});
    a.seconds(0.3);
    ASSERT_EQ(a.sdk.surfaces().banners.size(), 1u);
    ASSERT_TRUE(a.sdk.surfaces().banners[0].loaded);
    const HitTester at{a.w, kW, kH};
    const Box r = AdsLayout(kW, kH).banner(a.sdk.surfaces().banners[0]);
    EXPECT_FLOAT_EQ(r.w(), 300);  // one ad point to a window point
    EXPECT_FLOAT_EQ(r.h(), 250);
    AdsInput input;
    struct Case {
        float x, y;
        bool taken;
    };
    const Case cases[] = {
        {(r.x0 + r.x1) / 2, r.y1 - 1, true}, {r.x0, r.y0, true}, {r.x0 - 1, r.y0 + 10, false},
        {(r.x0 + r.x1) / 2, r.y1, false},    {5, kH - 5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input.handle(mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y), at, a.sdk, 1000), c.taken)
            << c.x << "," << c.y;
        // The release goes where its press went.
        EXPECT_EQ(input.handle(mouse(SDL_MOUSEBUTTONUP, 640, 700), at, a.sdk, 1010), c.taken);
        EXPECT_EQ(at.at(c.x, c.y).kind == HitKind::Banner, c.taken);
    }
}

}  // namespace
