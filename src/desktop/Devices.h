// Keyboard, mouse and gamepad: SDL events turned into the world's device input.
#pragma once

#include <SDL2/SDL.h>

#include "platform/engine.h"

namespace wh::desktop {

// Keyboard and mouse drive the "KeyboardMouse" scheme: WASD or the arrows move, the mouse
// looks while the cursor is locked, Space jumps, Left Shift sprints. A gamepad drives
// "Gamepad": sticks, south button jump, left-stick press sprint. Escape releases the cursor.
class Devices {
  public:
    explicit Devices(SDL_Window* window);
    ~Devices();
    // Returns true when the event was used.
    bool handle(World& world, const SDL_Event& e);
    // Once a frame, before the world steps: composite controls and the cursor lock.
    void update(World& world);
    // Mouse sensitivity: degrees of look per pixel of mouse motion.
    float mouseScale = 0.08f;

  private:
    void openPad(int index);
    SDL_Window* window_;
    SDL_GameController* pad_ = nullptr;
    Vec2 keys_{0}, arrows_{0}, lastKeys_{0}, lastArrows_{0};
    Vec2 mouse_{0}, lastMouse_{0};
    Vec2 leftStick_{0}, rightStick_{0}, lastLeft_{0}, lastRight_{0};
    bool relative_ = false;
};

}  // namespace wh::desktop
