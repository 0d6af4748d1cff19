// Every public operation of the game's built classes can be bound, used as an animation event,
// started or called by name: each name below resolves through the registry with the argument
// kind its callers pass. The tables follow the classes' interfaces; a scene binding or a
// scenario that names one of them must never meet "no such operation".
//
// Left out, as they are no operations one calls by name: `ThirdPersonController::ClampAngle`
// (a static helper returning a value), `IsCurrentDeviceMouse` (a read-only property),
// `Gameplay_UI::Correction` (returns the timer text), `ActivateEnemyCircleWithDelay` (a sequence
// of two arguments, started from code), and `CustomLookScript`'s pointer-down operation (it
// takes the pointer's event data, which only the UI has).
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine.h"

using namespace wh;

namespace {

struct Operation {
    const char* name;
    ArgKind arg = ArgKind::None;
    bool sequence = false;
};

struct ClassOperations {
    const char* type;
    std::vector<Operation> operations;
};

constexpr ArgKind F = ArgKind::Float;
constexpr ArgKind B = ArgKind::Bool;
constexpr ArgKind V = ArgKind::Vec2;
constexpr ArgKind C = ArgKind::Component;
constexpr ArgKind E = ArgKind::Event;

const std::vector<ClassOperations>& tables() {
    static const std::vector<ClassOperations> t = {
        // The wolf: locomotion, actions, sounds.
        {"ThirdPersonController",
         {{"StopPlayer"},
          {"Attack"},
          {"One_time_attack", ArgKind::None, true},
          {"Jump"},
          {"Jump_not"},
          {"Damage_impact"},
          {"Trigger"},
          {"UN_Trigger"},
          {"False_hit"},
          {"AfterDealth"},
          {"Off_audioSetting"},
          {"Puff_particle"},
          {"Second_puff"},
          {"First_Footprint", ArgKind::None, true},
          {"Second_Footprint", ArgKind::None, true},
          {"Howl_sound_fun", F},
          {"Player_sound"},
          {"OnFootstep", E},
          {"OnLand", E}}},
        // Input and the on-screen controls.
        {"ThornquillInputs",
         {{"MoveInput", V},
          {"LookInput", V},
          {"JumpInput", B},
          {"SprintInput", B},
          {"SetCursorState", B},
          {"ToggleSprint"}}},
        {"UICanvasControllerInput",
         {{"VirtualMoveInput", V},
          {"VirtualLookInput", V},
          {"VirtualJumpInput", B},
          {"VirtualSprintInput", B},
          {"StaticLookInput", V}}},
        {"UIVirtualJoystick", {{"OnPointerUp"}}},
        {"UIVirtualButton", {{"OutputButtonStateValue", B}, {"OutputButtonClickEvent"}}},
        {"MobileDisableAutoSwitchControls", {{"DisableAutoSwitchControls"}}},
        // The creature record.
        {"Herbi_enemies",
         {{"Slider_values"},
          {"Hittrue"},
          {"Toggle_pehncohda", C},
          {"Enable_swaylet", C, true},
          {"PlayStepDownSound", F},
          {"PlayStepUpSound", F},
          {"PlayGetHitSound", F},
          {"PlayRunSound", F},
          {"PlayDeathSound", F},
          {"PlayPanicSound", F},
          {"Player_hit", F}}},
        // The engagement system.
        {"EnemyDetectionAndAttackSystem",
         {{"Hittrue"},
          {"Hitfalse"},
          {"RunHittrue"},
          {"RunHitfalse"},
          {"Play_each_win_sound"},
          {"Off_timelinesss", C},
          {"Damaage_amount", C},
          {"Set_On_dolly"},
          {"Off_dolly"},
          {"TranslateToEnemy"},
          {"Delay", ArgKind::None, true},
          {"ONs_instructions", ArgKind::None, true},
          {"Off_instructions", ArgKind::None, true},
          {"ShowAdRoutine", ArgKind::None, true}}},
        // The attack boxes.
        {"caps",
         {{"Savedata"},
          {"Damaage_amount", C},
          {"Destroy_after_death", C, true},
          {"ShowAdRoutine", B, true}}},
        // The HUD and the level's flow.
        {"Gameplay_UI",
         {{"Free_coins"},
          {"Next_function"},
          {"Restart"},
          {"Fail_panel_fun"},
          {"Pass_audio"},
          {"Allow_rain_fun"},
          {"Allow_fog"},
          {"Stop"},
          {"StopRain_And_voice", ArgKind::None, true},
          {"pause_game"},
          {"Unpause_screen"},
          {"Animator_settings"},
          {"OnBecameInvisible"},
          {"Menu_onclick_attach"},
          {"Menu_in"},
          {"ShowAdRoutine", B, true}}},
    };
    return t;
}

TEST(Operations, EveryPublicOperationResolvesByName) {
    for (const ClassOperations& c : tables()) {
        SCOPED_TRACE(c.type);
        const ComponentType* type = findType(c.type);
        ASSERT_NE(type, nullptr) << "no registered type " << c.type;
        for (const Operation& op : c.operations) {
            SCOPED_TRACE(op.name);
            const OperationInfo* info = type->operation(op.name);
            ASSERT_NE(info, nullptr) << c.type << "." << op.name << " is not registered";
            EXPECT_EQ(info->arg, op.arg) << "takes " << argKindName(info->arg);
            EXPECT_EQ(info->isSequence, op.sequence);
        }
    }
}

}  // namespace
