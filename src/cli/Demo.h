// The demo: the game played as a person would, only through the on-screen controls. It steers
// the wolf with the joystick to the nearest live huntable animal, waits out the engagement,
// presses attack until the kill, waits for the completion panel and presses next hunt; a failed
// level is restarted. It prints one line per event, flushed at once. It sees the game through
// GameView.
#pragma once

#include <cmath>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/GameView.h"
#include "platform/engine.h"

namespace wh::cli {

class Demo {
  public:
    Demo(World& world, std::ostream& out, int hunts);
    // Once a frame, before the world steps: looks at the world and queues pointer input.
    void beforeFrame();
    bool done() const { return done_; }
    int kills() const { return kills_; }

  private:
    // The steps of a frame, in order: the menu's play button; the panels that stop the hunt;
    // the animal being hunted (its hits and its kill, or the next one to hunt); the chase.
    void pressPlay(double now);
    bool answerPanels(double now);  // true when a panel (or the end) holds the frame
    SceneObject* followTarget();    // the animal to chase this frame, or null
    void hunt(SceneObject& target, double now);

    SceneObject* nearestAnimal();
    void press(SceneObject* button);
    void steerTo(Vec3 target);
    void releaseStick();
    enum class Panel { None, Failed, Completed };
    // Presses the panel's button and prints its event the first time it is seen showing.
    bool answerPanel(Panel panel, double now, const char* event, SceneObject* button);
    // Prints one event line and flushes it.
    template <class... Parts>
    void say(const Parts&... parts);

    World& world_;
    GameView view_;
    std::ostream& out_;
    int hunts_;
    int kills_ = 0;
    bool done_ = false;
    bool stickDown_ = false;
    ObjectRef target_;
    std::vector<SceneObject*> animals_;
    int lastHp_ = 0;
    int maxHp_ = 0;
    bool engaged_ = false;
    double nextAttack_ = 0;
    double backOffUntil_ = -10;
    float lastDist_ = INFINITY;  // to the target, the frame before
    float closing_ = 0;          // metres per second the gap to the target shrinks
    bool finishing_ = false;     // the last kill is made; the hunt ends at the next-hunt button
    double finishAt_ = -1;
    double nextPress_ = 0;  // the menu's play button
    Panel answered_ = Panel::None;
    double answeredAt_ = 0;
    std::string sceneSeen_;
};

// Steers the wolf toward a target through the joystick, as the demo does, frame after frame
// until it is within `within` metres or the game halts it: the scenario step
// {"steer": PATH, "within": 3.0}.
void registerSteerStep();

// Runs the demo headless at full speed from the level; returns the exit status.
int runDemoHeadless(std::ostream& out, std::ostream& err, int hunts,
                    const std::optional<std::filesystem::path>& dataDir);

}  // namespace wh::cli
