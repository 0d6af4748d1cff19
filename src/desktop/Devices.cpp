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
    auto* input = world.system<InputSystem>();
    if (!input) return false;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.repeat) return true;
            bool down = e.type == SDL_KEYDOWN;
            switch (e.key.keysym.scancode) {
                case SDL_SCANCODE_SPACE:
                    input->queueControl(InputDevice::Keyboard, "space", Vec2(down ? 1 : 0, 0));
                    return true;
                case SDL_SCANCODE_LSHIFT:
                    input->queueControl(InputDevice::Keyboard, "leftShift", Vec2(down ? 1 : 0, 0));
                    return true;
                case SDL_SCANCODE_ESCAPE:
                    if (down) input->setCursorLocked(false);
                    return false;  // the front end also opens the pause panel
                default:
                    return false;
            }
        }
        case SDL_MOUSEMOTION:
            if (relative_) {
                mouse_ +=
                    Vec2(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)) *
                    mouseScale;
                return true;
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
        case SDL_CONTROLLERBUTTONUP: {
            float v = e.type == SDL_CONTROLLERBUTTONDOWN ? 1.f : 0.f;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A)
                input->queueControl(InputDevice::Gamepad, "buttonSouth", Vec2(v, 0));
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSTICK)
                input->queueControl(InputDevice::Gamepad, "leftStickPress", Vec2(v, 0));
            return true;
        }
        default:
            return false;
    }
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
    // one zero when the mouse stops.
    if (mouse_ != Vec2(0) || lastMouse_ != Vec2(0)) {
        input->queueControl(InputDevice::Mouse, "delta", mouse_);
        lastMouse_ = mouse_;
        mouse_ = Vec2(0);
    }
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
    bool want = input->cursorLocked();
    if (want != relative_) {
        SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
        relative_ = want;
    }
    (void)window_;
}

}  // namespace wh::desktop
