#include "desktop/Devices.h"

#include <cmath>

#include "platform/input.h"

namespace wh::desktop {

namespace {

Vec2 keyVector(const Uint8* k, SDL_Scancode up, SDL_Scancode down, SDL_Scancode left,
               SDL_Scancode right) {
    Vec2 v(0);
    if (k[up]) v.y += 1;
    if (k[down]) v.y -= 1;
    if (k[right]) v.x += 1;
    if (k[left]) v.x -= 1;
    if (glm::dot(v, v) > 1) v = glm::normalize(v);
    return v;
}

// Sticks rest a little off centre; below the dead zone they read 0.
Vec2 stick(SDL_GameController* pad, SDL_GameControllerAxis ax, SDL_GameControllerAxis ay) {
    Vec2 v(SDL_GameControllerGetAxis(pad, ax) / 32767.f,
           -SDL_GameControllerGetAxis(pad, ay) / 32767.f);
    float len = glm::length(v);
    if (len < 0.15f) return Vec2(0);
    return v * (std::min(len, 1.f) - 0.15f) / (0.85f * len);
}

}  // namespace

Devices::Devices(SDL_Window* window) : window_(window) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) {
            openPad(i);
            break;
        }
}

Devices::~Devices() {
    if (pad_) SDL_GameControllerClose(pad_);
}

void Devices::openPad(int index) {
    if (pad_) return;
    pad_ = SDL_GameControllerOpen(index);
}

bool Devices::handle(World& world, const SDL_Event& e) {
    if (!world.system<InputSystem>()) return false;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return key(world, e.key);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return mouseButton(world, e.button);
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID || (!relative_ && !looking_)) return false;
            mouse_ += Vec2(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)) *
                      mouseScale;
            return true;
        case SDL_WINDOWEVENT:
            // Buttons held when the window loses focus never come up here: let go of them.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                stopLooking();
                if (worldClick_)
                    world.system<InputSystem>()->queueControl(InputDevice::Mouse, "leftButton",
                                                              Vec2(0));
                worldClick_ = false;
            }
            return false;
        case SDL_CONTROLLERDEVICEADDED:
            openPad(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (pad_ && SDL_GameControllerFromInstanceID(e.cdevice.which) == pad_) {
                SDL_GameControllerClose(pad_);
                pad_ = nullptr;
            }
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            padButton(world, e.cbutton);
            return true;
        default:
            return false;
    }
}

bool Devices::key(World& world, const SDL_KeyboardEvent& k) {
    auto* input = world.system<InputSystem>();
    const bool down = k.type == SDL_KEYDOWN;
    const char* control = nullptr;
    // Letters by what the key reads on this keyboard's layout (the hints name it); the others by
    // their place.
    if (k.keysym.sym == SDLK_f)
        control = "f";
    else if (k.keysym.sym == SDLK_ESCAPE)
        control = "escape";
    else if (k.keysym.scancode == SDL_SCANCODE_SPACE)
        control = "space";
    else if (k.keysym.scancode == SDL_SCANCODE_LSHIFT)
        control = "leftShift";
    if (!control) return false;
    if (k.repeat) return true;
    // A game that locked the cursor lets go of it on Escape, so the pointer is never trapped.
    if (down && k.keysym.sym == SDLK_ESCAPE && input->cursorLocked()) input->setCursorLocked(false);
    input->queueControl(InputDevice::Keyboard, control, Vec2(down ? 1.f : 0.f, 0.f));
    return true;
}

bool Devices::mouseButton(World& world, const SDL_MouseButtonEvent& b) {
    if (b.which == SDL_TOUCH_MOUSEID) return false;  // fingers reach the UI as fingers
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    if (b.button == SDL_BUTTON_RIGHT) {
        if (down && !looking_) {
            looking_ = true;
            lookFromX_ = b.x;
            lookFromY_ = b.y;
        } else if (!down) {
            stopLooking();
        }
        return true;
    }
    if (b.button != SDL_BUTTON_LEFT) return false;
    // A release belongs to wherever its press went: only a press on the world is let go here.
    if (!down && !worldClick_) return false;
    worldClick_ = down;
    world.system<InputSystem>()->queueControl(InputDevice::Mouse, "leftButton",
                                              Vec2(down ? 1.f : 0.f, 0.f));
    return true;
}

void Devices::padButton(World& world, const SDL_ControllerButtonEvent& b) {
    const char* control = nullptr;
    switch (b.button) {
        case SDL_CONTROLLER_BUTTON_A:
            control = "buttonSouth";
            break;
        case SDL_CONTROLLER_BUTTON_X:
            control = "buttonWest";
            break;
        case SDL_CONTROLLER_BUTTON_START:
            control = "start";
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            control = "leftStickPress";
            break;
        default:
            return;
    }
    const float v = b.type == SDL_CONTROLLERBUTTONDOWN ? 1.f : 0.f;
    world.system<InputSystem>()->queueControl(InputDevice::Gamepad, control, Vec2(v, 0));
}

void Devices::stopLooking() {
    looking_ = false;
}

void Devices::update(World& world) {
    auto* input = world.system<InputSystem>();
    if (!input) return;
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    keys_ = keyVector(k, SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D);
    arrows_ =
        keyVector(k, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT);
    if (keys_ != lastKeys_) input->queueControl(InputDevice::Keyboard, "wasd", keys_);
    if (arrows_ != lastArrows_) input->queueControl(InputDevice::Keyboard, "arrows", arrows_);
    lastKeys_ = keys_;
    lastArrows_ = arrows_;
    // The look action holds the last delta until the next one: send this frame's motion, and
    // one zero when the mouse stops. A step too small for the camera to take (a slow drag at a
    // high frame rate moves a pixel a frame or less) would be lost, so motion gathers until it
    // makes a step that counts; the rest waits for the next frame.
    Vec2 step(0);
    if (glm::dot(mouse_, mouse_) >= kMinLookStep * kMinLookStep) {
        step = mouse_;
        mouse_ = Vec2(0);
    }
    if (step != lastMouse_) input->queueControl(InputDevice::Mouse, "delta", step);
    lastMouse_ = step;
    if (pad_) {
        leftStick_ = stick(pad_, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY);
        rightStick_ = stick(pad_, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY) *
                      Vec2(120.f, -120.f);  // degrees per second at full tilt
        if (leftStick_ != lastLeft_)
            input->queueControl(InputDevice::Gamepad, "leftStick", leftStick_);
        if (rightStick_ != lastRight_)
            input->queueControl(InputDevice::Gamepad, "rightStick", rightStick_);
        lastLeft_ = leftStick_;
        lastRight_ = rightStick_;
    }
    // Relative mode hides the cursor and gives motion past the window's edges. A look with the
    // right button puts the cursor back where the press was.
    const bool want = input->cursorLocked() || looking_;
    if (want != relative_) {
        SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
        if (!want && warpBack_) SDL_WarpMouseInWindow(window_, lookFromX_, lookFromY_);
        warpBack_ = want && !input->cursorLocked();
        relative_ = want;
    }
}

}  // namespace wh::desktop
