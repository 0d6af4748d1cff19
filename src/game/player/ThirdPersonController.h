// The wolf's controller. Every frame it applies jumping and gravity, probes for ground and moves
// the wolf with its character mover at a speed easing toward the walking or sprinting speed,
// turned toward the stick as seen from the camera; late in the frame it turns the camera target
// from the look input. It drives the wolf's locomotion parameters ("Speed", "MotionSpeed",
// "Grounded", "Jump", "FreeFall").
//
// The rest are the wolf's actions, bound in the scene to HUD controls and animation events:
// the attack with its one-second lock, jump control, halting and handing control back, the
// death handler, footsteps, landing, howl and footprint sounds.
//
// Other parts of the game reach the wolf through `Instance`; they halt it and hand control
// back through `Halt`.
#pragma once

#include <optional>
#include <vector>

#include "game/player/ThornquillInputs.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/navigation.h"
#include "platform/physics.h"

class ThirdPersonController : public wh::Component {
  public:
    static void describe(wh::TypeBuilder<ThirdPersonController>& t);
    wh::Ref<wh::NavMeshAgent> Player;  // halting sets its stopping distance

    static wh::Ref<ThirdPersonController> Instance;

    // --- Locomotion ---
    float MoveSpeed = 2.0f;  // walking target speed, m/s; 0 while halted, 5 once handed back
    float SprintSpeed = 5.335f;
    float RotationSmoothTime = 0.12f;  // s
    float SpeedChangeRate = 10.0f;     // per second

    wh::AudioClipRef LandingAudioClip;
    std::vector<wh::AudioClipRef> FootstepAudioClips;
    float FootstepAudioVolume = 0.5f;

    float JumpHeight = 1.2f;    // m
    float Gravity = -15.0f;     // m/s²
    float JumpTimeout = 0.50f;  // s on the ground before another jump may start
    float FallTimeout = 0.15f;  // s in the air before free fall is flagged

    bool Grounded = true;
    float GroundedOffset = -0.14f;  // subtracted from the wolf's height to place the ground probe
    float GroundedRadius = 0.28f;
    wh::LayerMask GroundLayers;

    // --- Camera ---
    wh::ObjectRef VantageCameraTarget;  // what the camera rig follows; turned by the look input
    float TopClamp = 70.0f;
    float BottomClamp = -30.0f;
    float CameraAngleOverride = 0.0f;  // added to the applied pitch, never stored in it
    bool LockCameraPosition = false;

    float _vantageTargetYaw = 0;
    float _vantageTargetPitch = 0;

    float _speed = 0;  // horizontal speed the mover is driven at this frame
    float _animationBlend = 0;
    float _targetRotation = 0;  // yaw, degrees
    float _rotationVelocity = 0;
    float _verticalVelocity = 0;
    float _terminalVelocity = 53.0f;

    float _jumpTimeoutDelta = 0;
    float _fallTimeoutDelta = 0;

    int _animIDSpeed = 0;
    int _animIDGrounded = 0;
    int _animIDJump = 0;
    int _animIDFreeFall = 0;
    int _animIDMotionSpeed = 0;

    wh::Ref<wh::PlayerInput> _playerInput;
    wh::Ref<wh::Animator> _animator;
    wh::Ref<wh::CharacterController> _controller;
    wh::Ref<ThornquillInputs> _input;
    wh::ObjectRef _mainCamera;

    static constexpr float _threshold = 0.01f;  // smallest squared look input that turns the camera

    bool _hasAnimator = false;

    // --- Actions ---
    int Hp = 100;
    int Damage = 0;
    bool One_time = false;  // attack lock
    wh::Ref<wh::AudioSource> Howl_sound;
    wh::Ref<wh::AudioSource> Foot_step;

    bool IsCurrentDeviceMouse() const;

    void StopPlayer();

    // Where halting releases the on-screen joystick (the first one of the scene): as the first
    // step, right after the move input is cleared, or not at all.
    enum class JoystickRelease { First, AfterStopPlayer, Never };
    // Halting the wolf, the one procedure behind every freeze and every hand-back of control:
    // the animation float "Speed" = animationSpeed, the agent's stopping distance =
    // stoppingDistance, StopPlayer(), then MoveSpeed = moveSpeed (0 freezes the wolf, 5 gives
    // it its walking speed back; left as it is when empty), with the joystick released where
    // `release` says. A scene without a joystick is halted all the same. A hand-back (a
    // MoveSpeed above 0) ends with ResumeHeldInput().
    void Halt(std::optional<float> moveSpeed, JoystickRelease release, float animationSpeed = 0,
              float stoppingDistance = 0);
    // A key or stick still held, or a finger still on the joystick, takes the wolf on at once:
    // the halt cleared the move input, but the person never let go, and nothing else would
    // write it again until they did. A freeze never calls this, so it stops the wolf as before.
    void ResumeHeldInput();
    // lfAngle brought back by at most one turn each way, then clamped.
    static float ClampAngle(float lfAngle, float lfMin, float lfMax);

    void Attack();
    wh::Routine One_time_attack();
    void Jump();
    void Jump_not();
    void Damage_impact();
    void Trigger();
    void UN_Trigger();
    void False_hit();
    void AfterDealth();
    void Off_audioSetting();
    void Puff_particle();
    void Second_puff();
    wh::Routine First_Footprint();
    wh::Routine Second_Footprint();
    void Howl_sound_fun(float vol);
    void Player_sound();
    void OnFootstep(wh::AnimationEvent animationEvent);
    void OnLand(wh::AnimationEvent animationEvent);

    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onLateFrame() override;

  private:
    void AssignAnimationIDs();
    void GroundedCheck();
    void CameraRotation();
    void Move();
    void JumpAndGravity();
    wh::Vec3 MoverCentre() const;
};
