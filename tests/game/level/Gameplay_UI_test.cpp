/*
 * Checks the level HUD's timer text, its refilling health bar and its countdown. Correction is
 * tested alone as a static function; the other tests build a scene through Hud with a chosen time
 * limit, starting fill and refill switch. They let simulated seconds pass and then read the
 * component's fields and the panels it shows or hides.
 */
#include "game/level/Gameplay_UI.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/prefs.h"
#include "tests/support/temp_assets.h"

using namespace wh;

namespace {

// Minutes, seconds and hundredths are each cut toward zero, padded to two digits and given their
// own sign: 65.5 splits into 1, 5 and 50, and -61.25 into -1, -1 and -25. Minutes do not roll over
// into hours, so 6000 reads 100.
TEST(Gameplay_UI, CorrectionWritesTheTimerText) {
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {
        {65.5f, "01:05: 50"},   {0.0f, "00:00: 00"},    {0.5f, "00:00: 50"},
        {900.0f, "15:00: 00"},  {3599.5f, "59:59: 50"}, {6000.0f, "100:00: 00"},
        {-0.01f, "00:00: -01"}, {-0.5f, "00:00: -50"},  {-61.25f, "-01:-01: -25"},
    };
    for (const Case& c : cases) EXPECT_EQ(Gameplay_UI::Correction(c.seconds), c.text) << c.seconds;
}

// The HUD with what its hooks need: the wolf, the music and click sources, the timer's label,
// the health bar and the failure and ad-loading panels.
std::string hudScene(float limit, float fill, bool refill) {
    // The numbers and the switch are spliced in as JSON text; std::to_string writes six decimals,
    // so 0.4 becomes 0.400000.
    return R"({"objects": [
      {"name": "Wolf", "position": [3, 0, -4]},
      {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Click", "components": [{"type": "AudioSource", "playOnAwake": false}]},
      {"name": "Screen", "components": [{"type": "Canvas"}], "children": [
        {"name": "Timer", "components": [{"type": "RectTransform"}, {"type": "Text"}]},
        {"name": "Fillbar", "components": [{"type": "RectTransform"},
          {"type": "Image", "imageType": "filled", "fillAmount": )" +
           std::to_string(fill) + R"(}]},
        {"name": "Fail", "active": false, "components": [{"type": "RectTransform"}]},
        {"name": "AdLoading", "active": false, "components": [{"type": "RectTransform"}]}]},
      {"name": "HUD", "components": [{"type": "Gameplay_UI",
        "playerTransform": "/Wolf", "Audio": "/Music", "Button_sound": "/Click",
        "Allign_time": "/Screen/Timer", "Fillbar": "/Screen/Fillbar",
        "Fail_panel": "/Screen/Fail", "AdLoadingPanel": "/Screen/AdLoading",
        "Increase_fillamount": )" +
           std::string(refill ? "true" : "false") + R"(, "According_to_levels": )" +
           std::to_string(limit) + R"(}]}
    ]})";
}

struct Hud {
    Hud(float limit, float fill = 1, bool refill = false) {
        assets.scene("hud", hudScene(limit, fill, refill));
        errors = w.loadSceneNow("hud");
    }
    Gameplay_UI& ui() { return *w.findByPath("/HUD")->getComponent<Gameplay_UI>(); }
    SceneObject& obj(const char* path) { return *w.findByPath(path); }
    void seconds(float s) {
        // Adding 0.5f rounds to the nearest frame; without it a product just short of a whole
        // number would lose a frame in the cast. For 1.1 seconds n is 66.
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }
    // store and assets precede w, which is given a pointer to the one and the folder of the other,
    // and so outlive it.
    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    test::TempAssets assets;
    World w{WorldConfig{assets.dir(), 1, store.get()}};
    std::vector<LoadError> errors;
};

TEST(Gameplay_UI, HealthBarRefillsAtAFifthPerSecondOnceSwitchedOn) {
    Hud h(900, 0.4f, true);
    ASSERT_TRUE(h.errors.empty()) << h.errors.front().toString();
    h.seconds(1.5f);
    // From 0.4, 1.5 seconds at 0.2 per second give 0.7 and another 1.5 give 1.0. The further
    // second must not push the bar past full.
    EXPECT_NEAR(h.ui().Fillbar->fillAmount(), 0.7f, 1e-4);
    h.seconds(1.5f);
    EXPECT_NEAR(h.ui().Fillbar->fillAmount(), 1.0f, 1e-4);
    h.seconds(1);
    EXPECT_EQ(h.ui().Fillbar->fillAmount(), 1.0f);

    // Off, a drained bar stays where it is.
    Hud off(900, 0.4f, false);
    off.seconds(2);
    EXPECT_EQ(off.ui().Fillbar->fillAmount(), 0.4f);
}

TEST(Gameplay_UI, TimerCountsDownTurnsRedAndFailsTheLevelOnce) {
    Hud h(31);
    ASSERT_TRUE(h.errors.empty()) << h.errors.front().toString();
    h.seconds(0.5f);
    EXPECT_EQ(h.ui().initialPlayerPosition, Vec3(3, 0, -4));
    EXPECT_EQ(h.ui().Allign_time->color, Color(1, 1, 1, 1));
    h.seconds(1);
    // The label was still white with 30.5 seconds left and is red at 29.5. The text check leaves
    // out the hundredths.
    EXPECT_EQ(h.ui().Allign_time->color, Color(1, 0, 0, 1));
    EXPECT_EQ(h.ui().Allign_time->text.substr(0, 6), "00:29:");

    h.seconds(29.6f);  // just past zero
    EXPECT_TRUE(h.ui().Decreasing);
    EXPECT_TRUE(h.obj("/Screen/Fail").activeSelf());
    EXPECT_TRUE(h.obj("/Screen/AdLoading").activeSelf());
    const float stoppedAt = h.ui().Value_time;
    // 31.1 seconds have passed against a limit of 31, yet the value is less than one frame below
    // zero: counting stopped at the first negative value.
    EXPECT_LT(stoppedAt, 0);
    EXPECT_GT(stoppedAt, -1.0f / 60);
    h.seconds(1.1f);
    EXPECT_FALSE(h.obj("/Screen/AdLoading").activeSelf());

    // Hidden again, the failure panel stays hidden: the timeout does not fire twice, and the
    // countdown stays at its first value below zero.
    h.obj("/Screen/Fail").setActive(false);
    h.seconds(3);
    EXPECT_FALSE(h.obj("/Screen/Fail").activeSelf());
    EXPECT_EQ(h.ui().Value_time, stoppedAt);
    EXPECT_EQ(h.ui().Allign_time->text, Gameplay_UI::Correction(stoppedAt));
}

TEST(Gameplay_UI, ALimitOfZeroNeverCountsAndNeverFails) {
    Hud h(0);
    ASSERT_TRUE(h.errors.empty()) << h.errors.front().toString();
    h.seconds(2);
    EXPECT_EQ(h.ui().Value_time, 0);
    EXPECT_EQ(h.ui().Allign_time->text, "00:00: 00");
    // Red follows from the low value alone, although nothing is being counted and no timeout
    // occurs.
    EXPECT_EQ(h.ui().Allign_time->color, Color(1, 0, 0, 1));
    EXPECT_FALSE(h.ui().Decreasing);
    EXPECT_FALSE(h.obj("/Screen/Fail").activeSelf());
}

}  // namespace
