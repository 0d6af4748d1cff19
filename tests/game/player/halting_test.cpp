// Halting the wolf from each of the seven places that do it, in the level: each keeps its own
// order of steps. What the joystick's release sees of the animation float "Speed" and the
// agent's stopping distance tells whether it came first or after the move input was cleared.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "game/hunting/EnemyDetectionAndAttackSystem.h"
#include "game/hunting/Herbi_enemies.h"
#include "game/hunting/caps.h"
#include "game/level/Gameplay_UI.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/ThornquillInputs.h"
#include "game/player/UIVirtualJoystick.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/prefs.h"

using namespace wh;

namespace {

// The wolf's state at the moment the joystick was released.
struct Seen {
    float speed;
    float stopping;
    float moveSpeed;
};

class Halting : public ::testing::Test {
  public:
    void SetUp() override {
        auto errors = w.loadSceneNow("Werewolf_gamplay");
        for (const auto& e : errors) ADD_FAILURE() << e.toString();
        ASSERT_TRUE(errors.empty());
        w.step(1.0f / 60);
        wolf = ThirdPersonController::Instance.get();
        ASSERT_NE(wolf, nullptr);
        joystick = w.findComponent<UIVirtualJoystick>();
        ASSERT_NE(joystick, nullptr);
        joystick->joystickOutputEvent.addListener([this](const Arg&) {
            seen.push_back({wolf->_animator->getFloat("Speed"), wolf->Player->stoppingDistance,
                            wolf->MoveSpeed});
        });
    }

    // A walking wolf whose values no halt writes, with its controls shown (an engagement and a
    // kill hide them, and a hidden joystick is not found).
    void walking() {
        Gameplay_UI::instance->canvas_Panel_joystick->setActive(true);
        wolf->_animator->setFloat("Speed", 3);
        wolf->Player->stoppingDistance = 7;
        wolf->_input->move = Vec2{1, 0};
        wolf->MoveSpeed = 2;
        seen.clear();
    }
    void seconds(float s) {
        for (int i = 0, n = static_cast<int>(s * 60 + 0.5f); i < n; ++i) w.step(1.0f / 60);
    }

    std::unique_ptr<PrefsStore> store = PrefsStore::inMemory();
    World w{WorldConfig{{}, 1, store.get()}};
    ThirdPersonController* wolf = nullptr;
    UIVirtualJoystick* joystick = nullptr;
    std::vector<Seen> seen;
};

void expectSeen(const std::vector<Seen>& seen, std::optional<Seen> expected) {
    if (!expected) {
        EXPECT_TRUE(seen.empty()) << "the joystick was released";
        return;
    }
    ASSERT_EQ(seen.size(), 1u) << "one release";
    EXPECT_EQ(seen[0].speed, expected->speed);
    EXPECT_EQ(seen[0].stopping, expected->stopping);
    EXPECT_EQ(seen[0].moveSpeed, expected->moveSpeed);
}

TEST_F(Halting, EachCallerKeepsItsOrderOfSteps) {
    struct Case {
        const char* who;
        void (*run)(Halting&);
        std::optional<Seen> atRelease;  // none: no release
        float speed, stopping, moveSpeed;
    } cases[] = {
        // The joystick first, then the rest.
        {"next-hunt button", [](Halting&) { Gameplay_UI::instance->Next_function(); },
         Seen{3, 7, 2}, 0, 0, 5},
        {"engagement start",
         [](Halting& t) {
             auto* detector = t.w.findByPath("/Goat/Detector")->getComponent<Collider>();
             EnemyDetectionAndAttackSystem::instance->onTriggerEnter(*detector);
         },
         Seen{3, 7, 2}, 0, 0, 0},
        {"kill sequence",
         [](Halting& t) {
             auto* gazelle = t.w.findByPath("/Gazelle")->getComponent<Herbi_enemies>();
             gazelle->Hp = 0;
             t.w.findByPath("/Wolf/Paws/Left")->getComponent<caps>()->Damaage_amount(gazelle);
         },
         Seen{3, 7, 2}, 0, 0, 0},
        // The joystick after the move input was cleared.
        {"Trigger", [](Halting& t) { t.wolf->Trigger(); }, Seen{0, 0, 2}, 0, 0, 0},
        {"UN_Trigger", [](Halting& t) { t.wolf->UN_Trigger(); }, Seen{5, 3, 2}, 5, 3, 5},
        {"end of the engagement",  // 9 s after the engagement above began
         [](Halting& t) {
             t.wolf->_input->move = Vec2{0, 0};
             t.seconds(9.05f);
         },
         Seen{0, 0, 2}, 0, 0, 5},
        // No joystick, and MoveSpeed kept.
        {"AfterDealth", [](Halting& t) { t.wolf->AfterDealth(); }, std::nullopt, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        walking();
        c.run(*this);
        expectSeen(seen, c.atRelease);
        EXPECT_EQ(wolf->_animator->getFloat("Speed"), c.speed);
        EXPECT_EQ(wolf->Player->stoppingDistance, c.stopping);
        EXPECT_EQ(wolf->_input->move, (Vec2{0, 0}));
        EXPECT_EQ(wolf->MoveSpeed, c.moveSpeed);
    }
}

}  // namespace
