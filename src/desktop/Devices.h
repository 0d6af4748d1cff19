// Keyboard, mouse and gamepad: SDL events turned into the world's device input.
#pragma once

#include <SDL2/SDL.h>

#include "platform/engine.h"

namespace wh::desktop {

// Keyboard and mouse drive the "KeyboardMouse" scheme: WASD or the arrows move, Space jumps,
// Left Shift sprints, F attacks, Escape pauses. The mouse looks while its right button is
// held (the cursor hides and comes back where it was), or all the time while the game locks
// the cursor; a left click reaches this class only when the UI layer found no UI element
// under it, and is then the attack. A gamepad drives "Gamepad": sticks, south button jump,
// west button attack, start pause, left-stick press sprint.
class Devices {
  public:
    explicit Devices(SDL_Window* window);
    ~Devices();
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    // Returns true when the event was used.
    bool handle(World& world, const SDL_Event& e);
    // Once a frame, before the world steps: composite controls, mouse motion, the cursor.
    void update(World& world);
    // Whether the mouse is looking now (the right button is held).
    bool looking() const { return looking_; }
    // Mouse sensitivity: degrees of look per pixel of mouse motion.
    float mouseScale = 0.08f;
    // The smallest look step sent, in degrees: the camera ignores a look below a tenth of a
    // degree (a stick at rest), so smaller motion is held back until it adds up to this.
    static constexpr float kMinLookStep = 0.11f;

  private:
    void openPad(int index);
    bool key(World& world, const SDL_KeyboardEvent& k);
    bool mouseButton(World& world, const SDL_MouseButtonEvent& b);
    void padButton(World& world, const SDL_ControllerButtonEvent& b);
    void stopLooking();

    SDL_Window* window_;
    SDL_GameController* pad_ = nullptr;
    Vec2 keys_{0}, arrows_{0}, lastKeys_{0}, lastArrows_{0};
    Vec2 mouse_{0};      // look motion not yet sent, degrees
    Vec2 lastMouse_{0};  // the look step sent last, which the action holds
    Vec2 leftStick_{0}, rightStick_{0}, lastLeft_{0}, lastRight_{0};
    bool relative_ = false;              // SDL's relative mouse mode is on
    bool warpBack_ = false;              // it is on for a look: the cursor goes back afterwards
    bool looking_ = false;               // the right button is held
    bool worldClick_ = false;            // the left button went down on the world
    int lookFromX_ = 0, lookFromY_ = 0;  // where the cursor was when looking began
};

}  // namespace wh::desktop
