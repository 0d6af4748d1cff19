/*
 * Moves the wolf, turns its camera target and carries out its actions. Each frame turns the input
 * state into a vertical speed, a ground test and one call to the mover; the vertical step works
 * with the ground result of the frame before. The camera target follows late in the frame. The
 * actions are called from outside and share MoveSpeed, the move input and the animator with the
 * per-frame steps, so a halt works by changing what the next frame reads. onStart has to run
 * first, since it fetches the components that both halves use.
 */
#include "game/player/ThirdPersonController.h"

#include <cfloat>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>

#include "game/level/Gameplay_UI.h"
#include "game/player/UIVirtualJoystick.h"
#include "platform/log.h"

// Empty until onCreate sets it. The components that Halt and the other actions reach through it
// are fetched later, in onStart.
wh::Ref<ThirdPersonController> ThirdPersonController::Instance;

namespace {

// Vectors this close to each other count as equal: the squared length of the difference below
// 1e-10 (as a float, 9.9999994e-11). A stick at rest reads as zero under this test even when
// its last write left a trace of a value.
constexpr float kEqualSqr = 9.9999994e-11f;
bool isZero(wh::Vec2 v) {
    return glm::dot(v, v) < kEqualSqr;
}

// Unit length, or zero for a vector too short to have a direction.
wh::Vec3 normalizedOrZero(wh::Vec3 v) {
    const float len = glm::length(v);
    // Dividing by a zero length would give NaN, which Move would hand on to the mover.
    return len > 1e-5f ? v / len : wh::Vec3{0};
}

// The clamp the angles go through: below the minimum the minimum, above the maximum the
// maximum (a NaN passes as it is).
float clamp(float value, float min, float max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

}  // namespace

// --- Hooks ---

void ThirdPersonController::onCreate() {
    if (!_mainCamera) {
        _mainCamera = world().findWithTag("MainCamera");
        Instance = this;
    }
}

void ThirdPersonController::onStart() {
    // Starting from the target's own yaw keeps the first CameraRotation from swinging the view
    // round to 0. The pitch is not read back and starts at its field value.
    _vantageTargetYaw = VantageCameraTarget->transform().eulerAngles().y;

    wh::Animator* animator = getComponent<wh::Animator>();
    _animator = animator;
    _hasAnimator = animator != nullptr;
    _controller = getComponent<wh::CharacterController>();
    _input = getComponent<ThornquillInputs>();
    _playerInput = getComponent<wh::PlayerInput>();

    // The ids must be in place before the first frame, because the per-frame steps address the
    // animator by hash.
    AssignAnimationIDs();

    // Both timers start full, so a jump pressed right at the start waits until JumpTimeout has run
    // down on the ground.
    _jumpTimeoutDelta = JumpTimeout;
    _fallTimeoutDelta = FallTimeout;

    // The death handler pauses every sound; a fresh start of the level brings it back.
    wh::AudioListener::setPause(world(), false);
}

void ThirdPersonController::onFrame() {
    // Looked up again each frame, so that an animator added, replaced or removed during play is
    // noticed before the steps below use it.
    wh::Animator* animator = getComponent<wh::Animator>();
    _animator = animator;
    _hasAnimator = animator != nullptr;

    // The order matters: the jump step sets the vertical speed that Move applies in the same
    // frame. The ground probe sits between them, so it tests the position before this frame's
    // move.
    JumpAndGravity();
    GroundedCheck();
    Move();
}

void ThirdPersonController::onLateFrame() {
    CameraRotation();
}

// --- Locomotion ---

void ThirdPersonController::AssignAnimationIDs() {
    _animIDSpeed = wh::Animator::stringToHash("Speed");
    _animIDGrounded = wh::Animator::stringToHash("Grounded");
    _animIDJump = wh::Animator::stringToHash("Jump");
    _animIDFreeFall = wh::Animator::stringToHash("FreeFall");
    _animIDMotionSpeed = wh::Animator::stringToHash("MotionSpeed");
}

bool ThirdPersonController::IsCurrentDeviceMouse() const {
    // The text must match the scheme's configured name exactly. Under any other name the look
    // input counts as a rate and is multiplied by the frame time.
    return std::string_view(_playerInput->currentControlSchemeName()) == "KeyboardMouse";
}

void ThirdPersonController::GroundedCheck() {
    const wh::Vec3 position = transform().position();
    // Subtracting a negative offset raises the centre: with -0.14 and a radius of 0.28 the sphere
    // sits 0.14 above the wolf's position and reaches 0.14 below it.
    const wh::Vec3 spherePosition{position.x, position.y - GroundedOffset, position.z};
    // Trigger volumes are ignored, otherwise standing inside one on a ground layer would count as
    // standing on ground.
    Grounded = wh::physics(world()).checkSphere(spherePosition, GroundedRadius, GroundLayers,
                                                wh::QueryTriggers::Ignore);
    if (_hasAnimator) _animator->setBool(_animIDGrounded, Grounded);
}

void ThirdPersonController::CameraRotation() {
    const wh::Vec2 look = _input->look;
    // The threshold is compared with a squared length, so 0.01 means a look vector 0.1 long. An
    // input of (0.05, 0.05) gives 0.005 and is dropped.
    if (glm::dot(look, look) >= _threshold && !LockCameraPosition) {
        // Mouse deltas are already per frame; stick values are rates.
        const float deltaTimeMultiplier = IsCurrentDeviceMouse() ? 1.0f : world().time().deltaTime;
        _vantageTargetYaw += look.x * deltaTimeMultiplier;
        _vantageTargetPitch += look.y * deltaTimeMultiplier;
    }

    // With these limits only the wrap in ClampAngle has an effect: a yaw of 370 becomes 10, and no
    // direction is barred.
    _vantageTargetYaw = ClampAngle(_vantageTargetYaw, -FLT_MAX, FLT_MAX);
    _vantageTargetPitch = ClampAngle(_vantageTargetPitch, BottomClamp, TopClamp);

    // Written every late frame, even without look input. The override is added after the clamp, so
    // the applied pitch may pass TopClamp: 70 with an override of 5 gives 75.
    VantageCameraTarget->transform().setRotation(wh::quatFromEuler(
        wh::Vec3{_vantageTargetPitch + CameraAngleOverride, _vantageTargetYaw, 0}));
}

void ThirdPersonController::Move() {
    const float dt = world().time().deltaTime;
    const wh::Vec2 move = _input->move;

    // Read now, so that a halt which set MoveSpeed to 0 takes effect this very frame.
    float targetSpeed = _input->sprint ? SprintSpeed : MoveSpeed;
    if (isZero(move)) targetSpeed = 0.0f;

    // Easing starts from the speed the mover reports, not from the last _speed, so a wolf held up
    // by a wall has to build its speed up again.
    const wh::Vec3 velocity = _controller->velocity;
    const float currentHorizontalSpeed = glm::length(wh::Vec3{velocity.x, 0.0f, velocity.z});

    const float speedOffset = 0.1f;
    // Without analog movement a slight push counts as a full one. With it, a stick pushed halfway
    // gives 0.5, which scales both the eased speed and "MotionSpeed".
    const float inputMagnitude = _input->analogMovement ? glm::length(move) : 1.0f;

    if (currentHorizontalSpeed < targetSpeed - speedOffset ||
        currentHorizontalSpeed > targetSpeed + speedOffset) {
        // Covers a share of the remaining gap each frame. From rest toward 5 m/s, with a frame of
        // 0.02 s and a rate of 10, the share is 0.2: first 1.0, then 1.8 if the mover really
        // reached 1.0.
        _speed = wh::lerpClamped(currentHorizontalSpeed, targetSpeed * inputMagnitude,
                                 dt * SpeedChangeRate);
        // Three decimals, an exact half going to the even neighbour, so that the eased speed
        // repeats bit for bit whatever the frame rate's noise in the last digits.
        _speed = std::nearbyint(_speed * 1000.0f) / 1000.0f;
    } else {
        _speed = targetSpeed;
    }

    _animationBlend = wh::lerpClamped(_animationBlend, targetSpeed, dt * SpeedChangeRate);
    // Easing by shares approaches zero without reaching it, so the small remainder is cut off to
    // let "Speed" settle at exactly 0.
    if (_animationBlend < 0.01f) _animationBlend = 0.0f;

    const wh::Vec3 inputDirection = normalizedOrZero(wh::Vec3{move.x, 0.0f, move.y});

    // With no move input the last _targetRotation stays, so the wolf slows down along its old
    // heading instead of turning toward the camera.
    if (!isZero(move)) {
        // atan2 takes x first because yaw is measured from forward (z) toward the right (x). A
        // stick pushed right gives 90 degrees; with the camera at yaw 30 the target is 120.
        _targetRotation = std::atan2(inputDirection.x, inputDirection.z) * 57.29578f +
                          _mainCamera->transform().eulerAngles().y;
        // _rotationVelocity has to persist between frames, as the smoothing continues from the
        // turning speed it had before.
        const float rotation = wh::smoothDampAngle(transform().eulerAngles().y, _targetRotation,
                                                   _rotationVelocity, RotationSmoothTime, dt);
        transform().setRotation(wh::quatFromEuler(wh::Vec3{0.0f, rotation, 0.0f}));
    }

    // Travel follows the target yaw, not the smoothed one, so the wolf goes where the stick points
    // while its body is still turning.
    const wh::Vec3 targetDirection =
        wh::quatFromEuler(wh::Vec3{0.0f, _targetRotation, 0.0f}) * wh::kForward;

    // One call carries both parts. Each is a speed times the frame time, so the mover receives a
    // distance in metres.
    _controller->Move(normalizedOrZero(targetDirection) * (_speed * dt) +
                      wh::Vec3{0.0f, _verticalVelocity, 0.0f} * dt);

    if (_hasAnimator) {
        _animator->setFloat(_animIDSpeed, _animationBlend);
        _animator->setFloat(_animIDMotionSpeed, inputMagnitude);
    }
}

void ThirdPersonController::JumpAndGravity() {
    const float dt = world().time().deltaTime;
    if (Grounded) {
        _fallTimeoutDelta = FallTimeout;

        if (_hasAnimator) {
            _animator->setBool(_animIDJump, false);
            _animator->setBool(_animIDFreeFall, false);
        }

        // Keeps the mover pressed to the ground instead of letting the fall speed build up.
        if (_verticalVelocity < 0.0f) _verticalVelocity = -2.0f;

        // The ground branch does not clear the jump input, so one that is still set when the
        // timeout runs out starts the jump then.
        if (_input->jump && _jumpTimeoutDelta <= 0.0f) {
            // The take-off speed that just reaches JumpHeight, from v² = 2gh: 1.2 m at -15 m/s²
            // gives the root of 36, or 6 m/s. Gravity must be negative, or the root has no real
            // value.
            _verticalVelocity = std::sqrt(JumpHeight * -2.0f * Gravity);
            if (_hasAnimator) _animator->setBool(_animIDJump, true);
        }

        if (_jumpTimeoutDelta >= 0.0f) _jumpTimeoutDelta -= dt;
    } else {
        // Refilled throughout the air time, so the countdown to the next jump begins at landing.
        _jumpTimeoutDelta = JumpTimeout;

        // Short drops, such as a step or a kerb, end before the timer does and never raise
        // "FreeFall".
        if (_fallTimeoutDelta >= 0.0f) {
            _fallTimeoutDelta -= dt;
        } else if (_hasAnimator) {
            _animator->setBool(_animIDFreeFall, true);
        }

        // A jump pressed in the air is dropped, not kept for the landing.
        _input->jump = false;
    }

    if (_verticalVelocity < _terminalVelocity) _verticalVelocity += Gravity * dt;
}

// Only one turn is taken off, and the result is not brought into the range of the limits: 340 with
// limits -30 and 70 becomes 70, not -20.
float ThirdPersonController::ClampAngle(float lfAngle, float lfMin, float lfMax) {
    if (lfAngle < -360.0f) lfAngle += 360.0f;
    if (lfAngle > 360.0f) lfAngle -= 360.0f;
    return clamp(lfAngle, lfMin, lfMax);
}

void ThirdPersonController::StopPlayer() {
    // Clears the move input only; look, jump and sprint stay. Move then sees a target speed of 0
    // and eases the wolf to a stop.
    _input->move = wh::Vec2{0};
}

void ThirdPersonController::Halt(std::optional<float> moveSpeed, JoystickRelease release,
                                 float animationSpeed, float stoppingDistance) {
    auto releaseJoystick = [this] {
        if (auto* joystick = world().findComponent<UIVirtualJoystick>()) joystick->OnPointerUp();
    };
    if (release == JoystickRelease::First) releaseJoystick();
    // Move writes the same parameter from _animationBlend, so this value lasts only until its next
    // run.
    _animator->setFloat("Speed", animationSpeed);
    Player->stoppingDistance = stoppingDistance;
    StopPlayer();
    if (release == JoystickRelease::AfterStopPlayer) releaseJoystick();
    if (moveSpeed) MoveSpeed = *moveSpeed;
    // Has to come last: releasing the joystick sends a zero move, which would wipe out input
    // resumed before it.
    if (moveSpeed && *moveSpeed > 0) ResumeHeldInput();
}

void ThirdPersonController::ResumeHeldInput() {
    if (_playerInput) {
        const wh::Vec2 held = _playerInput->vectorValue("move");
        // A zero reading is not passed on, so an idle key or stick writes nothing.
        if (!isZero(held)) _input->MoveInput(held);
    }
    // Comes after the player-input component, so a finger still on the joystick overrides a held
    // key.
    if (auto* joystick = world().findComponent<UIVirtualJoystick>()) joystick->ResumeHeldPointer();
}

// --- Actions ---

void ThirdPersonController::Attack() {
    if (One_time) return;
    // An empty bar refuses the attack before the lock is taken, so the next press is not delayed.
    if (Gameplay_UI::instance->Fillbar->fillAmount() <= 0) return;
    // Chosen by the speed Move last set: walking at 2 m/s plays "attack", while the 5 m/s after a
    // hand-back plays "runattack".
    if (_speed <= 4.1f) {
        wh::log::info("enetred_into_attack");
        One_time = true;
        _animator->setTrigger("attack");
    } else {
        wh::log::info("enetred_into_highattack");
        One_time = true;
        _animator->setTrigger("runattack");
    }
    // Started by name, so the text must match the operation registered in describe.
    startRoutine("One_time_attack");
}

wh::Routine ThirdPersonController::One_time_attack() {
    // The lock lasts a fixed second, whatever the length of the attack animation.
    co_await wh::WaitSeconds{1};
    One_time = false;
}

// Sets the animation flag only and gives no lift; the physical jump comes from the jump input in
// JumpAndGravity, which also clears this flag on grounded frames.
void ThirdPersonController::Jump() {
    if (!_animator->getBool("Jump")) _animator->setBool("Jump", true);
}

void ThirdPersonController::Jump_not() {
    if (_animator->getBool("Jump")) _animator->setBool("Jump", false);
}

// "Hit" is never raised by the wolf's own code, so every damage event lands; a controller that
// raises it around a hit reaction makes the wolf immune while it plays.
void ThirdPersonController::Damage_impact() {
    // There is no floor at zero: Hp 10 with Damage 15 leaves -5, so code that reads Hp can meet
    // negative values.
    if (!_animator->getBool("Hit")) Hp = Hp - Damage;
}

void ThirdPersonController::Trigger() {
    // The wolf stays frozen until something sets MoveSpeed above 0 again, as UN_Trigger does.
    Halt(0, JoystickRelease::AfterStopPlayer);
}

// Control handed back with the animation already at walking speed and the agent stopping 3 m
// short of its destination.
void ThirdPersonController::UN_Trigger() {
    Halt(5, JoystickRelease::AfterStopPlayer, 5, 3);
}

void ThirdPersonController::False_hit() {
    // A different flag from the "Hit" that Damage_impact tests, so clearing it does not change
    // whether damage lands.
    _animator->setBool("Hitget", false);
}

// The dead wolf keeps the joystick as it was and its MoveSpeed.
void ThirdPersonController::AfterDealth() {
    Halt(std::nullopt, JoystickRelease::Never);
    Gameplay_UI::instance->Fail_panel_fun();
    // Sound plays on for 1.2 s after the fail panel is called up, then stays paused until the
    // wolf's next onStart.
    invoke("Off_audioSetting", 1.2f);
}

void ThirdPersonController::Off_audioSetting() {
    wh::AudioListener::setPause(world(), true);
}

// Plays the footstep sound through a routine; no particle system is involved.
void ThirdPersonController::Puff_particle() {
    startRoutine("First_Footprint");
}

void ThirdPersonController::Second_puff() {
    startRoutine("Second_Footprint");
}

wh::Routine ThirdPersonController::First_Footprint() {
    Foot_step->Play();
    co_await wh::WaitSeconds{0.2f};
}

wh::Routine ThirdPersonController::Second_Footprint() {
    Foot_step->Play();
    co_await wh::WaitSeconds{0.2f};
}

// The argument is ignored, so the howl plays at its source's own volume.
void ThirdPersonController::Howl_sound_fun(float /*vol*/) {
    Howl_sound->Play();
}

void ThirdPersonController::Player_sound() {
    Foot_step->Play();
}

wh::Vec3 ThirdPersonController::MoverCentre() const {
    // The mover's centre is relative to the wolf, so it is converted to a world position; clips
    // then sound from the body.
    return transform().transformPoint(_controller->center);
}

// Blended clips fire their events too; only the clip that carries most of the pose is heard,
// so a walk-to-run blend does not play two footsteps per step.
void ThirdPersonController::OnFootstep(wh::AnimationEvent animationEvent) {
    if (animationEvent.weight > 0.5f && !FootstepAudioClips.empty()) {
        // The size serves as an exclusive upper bound: four clips give indices 0 to 3. The test
        // for an empty list above keeps the range valid.
        const int index = world().random().range(0, static_cast<int>(FootstepAudioClips.size()));
        wh::playClipAtPoint(world(), FootstepAudioClips[static_cast<size_t>(index)], MoverCentre(),
                            FootstepAudioVolume);
    }
}

void ThirdPersonController::OnLand(wh::AnimationEvent animationEvent) {
    // Follows the same weight rule as footsteps and shares their volume setting.
    if (animationEvent.weight > 0.5f)
        wh::playClipAtPoint(world(), LandingAudioClip, MoverCentre(), FootstepAudioVolume);
}

void ThirdPersonController::describe(wh::TypeBuilder<ThirdPersonController>& t) {
    using T = ThirdPersonController;
    t.field("Player", &T::Player);
    t.staticProbe("Instance", &T::Instance);
    t.field("MoveSpeed", &T::MoveSpeed);
    t.field("SprintSpeed", &T::SprintSpeed);
    t.field("RotationSmoothTime", &T::RotationSmoothTime);
    t.field("SpeedChangeRate", &T::SpeedChangeRate);
    t.field("LandingAudioClip", &T::LandingAudioClip);
    t.field("FootstepAudioClips", &T::FootstepAudioClips);
    t.field("FootstepAudioVolume", &T::FootstepAudioVolume);
    t.field("JumpHeight", &T::JumpHeight);
    t.field("Gravity", &T::Gravity);
    t.field("JumpTimeout", &T::JumpTimeout);
    t.field("FallTimeout", &T::FallTimeout);
    t.field("Grounded", &T::Grounded);
    t.field("GroundedOffset", &T::GroundedOffset);
    t.field("GroundedRadius", &T::GroundedRadius);
    t.field("GroundLayers", &T::GroundLayers);
    t.field("VantageCameraTarget", &T::VantageCameraTarget);
    t.field("TopClamp", &T::TopClamp);
    t.field("BottomClamp", &T::BottomClamp);
    t.field("CameraAngleOverride", &T::CameraAngleOverride);
    t.field("LockCameraPosition", &T::LockCameraPosition);
    // From here to _hasAnimator come the controller's working state and cached components, listed
    // with probe instead of field.
    t.probe("_vantageTargetYaw", &T::_vantageTargetYaw);
    t.probe("_vantageTargetPitch", &T::_vantageTargetPitch);
    t.probe("_speed", &T::_speed);
    t.probe("_animationBlend", &T::_animationBlend);
    t.probe("_targetRotation", &T::_targetRotation);
    t.probe("_rotationVelocity", &T::_rotationVelocity);
    t.probe("_verticalVelocity", &T::_verticalVelocity);
    t.probe("_terminalVelocity", &T::_terminalVelocity);
    t.probe("_jumpTimeoutDelta", &T::_jumpTimeoutDelta);
    t.probe("_fallTimeoutDelta", &T::_fallTimeoutDelta);
    t.probe("_animIDSpeed", &T::_animIDSpeed);
    t.probe("_animIDGrounded", &T::_animIDGrounded);
    t.probe("_animIDJump", &T::_animIDJump);
    t.probe("_animIDFreeFall", &T::_animIDFreeFall);
    t.probe("_animIDMotionSpeed", &T::_animIDMotionSpeed);
    t.probe("_playerInput", &T::_playerInput);
    t.probe("_animator", &T::_animator);
    t.probe("_controller", &T::_controller);
    t.probe("_input", &T::_input);
    t.probe("_mainCamera", &T::_mainCamera);
    t.probe("_hasAnimator", &T::_hasAnimator);
    t.field("Hp", &T::Hp);
    t.field("Damage", &T::Damage);
    t.field("One_time", &T::One_time);
    t.field("Howl_sound", &T::Howl_sound);
    t.field("Foot_step", &T::Foot_step);

    // These strings are what startRoutine and invoke look up, so renaming a method means changing
    // its string here and at those calls.
    t.op("StopPlayer", &T::StopPlayer);
    t.op("Attack", &T::Attack);
    t.op("One_time_attack", &T::One_time_attack);
    t.op("Jump", &T::Jump);
    t.op("Jump_not", &T::Jump_not);
    t.op("Damage_impact", &T::Damage_impact);
    t.op("Trigger", &T::Trigger);
    t.op("UN_Trigger", &T::UN_Trigger);
    t.op("False_hit", &T::False_hit);
    t.op("AfterDealth", &T::AfterDealth);
    t.op("Off_audioSetting", &T::Off_audioSetting);
    t.op("Puff_particle", &T::Puff_particle);
    t.op("Second_puff", &T::Second_puff);
    t.op("First_Footprint", &T::First_Footprint);
    t.op("Second_Footprint", &T::Second_Footprint);
    t.op("Howl_sound_fun", &T::Howl_sound_fun);
    t.op("Player_sound", &T::Player_sound);
    t.op("OnFootstep", &T::OnFootstep);
    t.op("OnLand", &T::OnLand);
}

namespace {
// Registration is a side effect of initialising this constant, so the type is known only if this
// object file is linked in.
const bool kRegistered = wh::registerType<ThirdPersonController>("ThirdPersonController",
                                                                 &ThirdPersonController::describe);
}  // namespace
