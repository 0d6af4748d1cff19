#include "cli/Demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/Scenario.h"
#include "game/level/Gameplay_UI.h"
#include "game/menu/PrefKeys.h"
#include "game/player/UIVirtualJoystick.h"
#include "platform/camera.h"
#include "platform/prefs.h"
#include "platform/ui.h"

namespace wh::cli {

namespace {

constexpr int kStickPointer = 7;  // fingers of the demo's own, clear of the mouse's 0
constexpr int kPressPointer = 8;

// Where the wolf is told to go, as a stick deflection seen from the camera.
Vec2 stickFor(World& w, Vec3 from, Vec3 to) {
    Vec3 d = to - from;
    d.y = 0;
    if (glm::dot(d, d) < 1e-6f) return Vec2(0);
    d = glm::normalize(d);
    Vec3 f = kForward;
    if (Camera* cam = Camera::main(w)) f = cam->transform().forward();
    f.y = 0;
    f = glm::dot(f, f) < 1e-6f ? kForward : glm::normalize(f);
    Vec3 right = glm::cross(kUp, f);
    return {glm::dot(d, right), glm::dot(d, f)};
}

// Where a finger goes on the joystick to push the wolf toward `target`: the stick's output is
// the offset over its size times 2.5, so this is just short of full deflection.
Vec2 stickPoint(World& w, const RectTransform& stick, Vec3 from, Vec3 target) {
    Rect r = stick.screenRect();
    Vec2 m = stickFor(w, from, target);
    return r.center() + m * Vec2(r.width(), r.height()) * (0.95f / 2.5f);
}

}  // namespace

Demo::Demo(World& world, std::ostream& out, int hunts)
    : world_(world), view_(world), out_(out), hunts_(hunts) {
    animals_.reserve(32);
}

template <class... Parts>
void Demo::say(const Parts&... parts) {
    // One line at a time, so that a reader at the other end of a pipe sees each event as it
    // happens.
    (out_ << ... << parts) << '\n' << std::flush;
}

SceneObject* Demo::nearestAnimal() {
    SceneObject* wolf = view_.wolf();
    if (!wolf) return nullptr;
    Vec3 p = wolf->transform().position();
    view_.huntable(animals_);
    SceneObject* best = nullptr;
    float bestD = INFINITY;
    for (SceneObject* a : animals_) {
        auto hp = view_.health(*a);
        if (!hp || *hp <= 0) continue;
        float d = glm::distance(a->transform().position(), p);
        if (d < bestD) {
            bestD = d;
            best = a;
        }
    }
    return best;
}

void Demo::press(SceneObject* button) {
    auto* ui = world_.system<UISystem>();
    if (!ui || !button || !button->activeInHierarchy()) return;
    auto* rt = button->getComponent<RectTransform>();
    if (!rt) return;
    Vec2 c = rt->screenRect().center();
    ui->queuePointer(kPressPointer, PointerPhase::Down, c);
    ui->queuePointer(kPressPointer, PointerPhase::Up, c, 1);
}

void Demo::releaseStick() {
    if (!stickDown_) return;
    if (auto* ui = world_.system<UISystem>()) {
        auto* stick = world_.findComponent<UIVirtualJoystick>(true);
        RectTransform* rt = stick ? stick->containerRect.get() : nullptr;
        ui->queuePointer(kStickPointer, PointerPhase::Up, rt ? rt->screenRect().center() : Vec2(0));
    }
    stickDown_ = false;
}

void Demo::steerTo(Vec3 target) {
    auto* ui = world_.system<UISystem>();
    RectTransform* stick = view_.joystick();
    SceneObject* wolf = view_.wolf();
    if (!ui || !stick || !wolf) return releaseStick();
    Vec2 at = stickPoint(world_, *stick, wolf->transform().position(), target);
    ui->queuePointer(kStickPointer, stickDown_ ? PointerPhase::Move : PointerPhase::Down, at);
    stickDown_ = true;
}

bool Demo::answerPanel(Panel panel, double now, const char* event, SceneObject* button) {
    // One press per showing, as a person would; pressed again only if the panel is still up
    // long after the loading its button starts should have replaced it.
    if (answered_ == panel && now < answeredAt_ + 8) return false;
    if (answered_ != panel) say(event);
    press(button);
    answered_ = panel;
    answeredAt_ = now;
    return true;
}

void Demo::beforeFrame() {
    if (done_) return;
    const double now = world_.time().time;
    if (world_.sceneName() != sceneSeen_) {
        sceneSeen_ = world_.sceneName();
        stickDown_ = false;
        target_ = nullptr;
        engaged_ = false;
    }
    if (world_.sceneName() != "Werewolf_gamplay") return pressPlay(now);
    if (answerPanels(now)) return;
    SceneObject* t = followTarget();
    if (t) hunt(*t, now);
}

void Demo::pressPlay(double now) {
    // The menu: its Play button, as a person would press it.
    if (now < nextPress_) return;
    press(view_.playButton());
    nextPress_ = now + 1;
}

bool Demo::answerPanels(double now) {
    Gameplay_UI* hud = view_.hud();
    if (view_.showing(&Gameplay_UI::New_mode_panel)) {
        releaseStick();
        say("all missions done, Count ", world_.prefs().getInt(keys::kCount));
        done_ = true;
        return true;
    }
    if (view_.showing(&Gameplay_UI::Fail_panel)) {
        releaseStick();
        answerPanel(Panel::Failed, now, "level failed",
                    view_.buttonCaptioned(hud->Fail_panel.get(), "Restart"));
        return true;
    }
    if (view_.showing(&Gameplay_UI::Second_complete_panel)) {
        releaseStick();
        if (answerPanel(Panel::Completed, now, "next hunt",
                        view_.buttonCaptioned(hud->Second_complete_panel.get(), "Next hunt")) &&
            finishing_)
            finishAt_ = now + 1;
        return true;
    }
    answered_ = Panel::None;
    if (finishing_ && finishAt_ >= 0 && now >= finishAt_) {
        releaseStick();
        done_ = true;
        return true;
    }
    // Another panel over the controls (pause, loading, an ad break): wait.
    return view_.showing(&Gameplay_UI::AdLoadingPanel) || view_.showing(&Gameplay_UI::Loading);
}

SceneObject* Demo::followTarget() {
    SceneObject* t = target_.get();
    std::optional<int> hp = t ? view_.health(*t) : std::nullopt;
    if (hp) {
        if (*hp < lastHp_) say("hit ", t->name(), " ", std::max(*hp, 0), "/", maxHp_);
        if (*hp <= 0 && lastHp_ > 0) {
            ++kills_;
            say("killed ", t->name(), ", Count ", world_.prefs().getInt(keys::kCount));
            // The last hunt still ends as a player would end it: through the completion
            // panel's next-hunt button (which shows the new-mode panel after the fifteenth).
            if (hunts_ > 0 && kills_ >= hunts_) finishing_ = true;
        }
        lastHp_ = *hp;
    }
    if (hp && lastHp_ > 0 && t->activeInHierarchy()) return t;
    // Between hunts the kill sequence runs; a new target is picked once it is over.
    if (hp && lastHp_ <= 0) {
        releaseStick();
        if (!t->activeInHierarchy()) target_ = nullptr;
        return nullptr;
    }
    SceneObject* next = nearestAnimal();
    target_ = next;
    lastDist_ = INFINITY;
    closing_ = 0;
    engaged_ = false;
    if (!next) {
        releaseStick();
        return nullptr;
    }
    lastHp_ = maxHp_ = view_.health(*next).value_or(0);
    return next;
}

void Demo::hunt(SceneObject& t, double now) {
    const bool halted = view_.wolfHalted() || !view_.controlsShowing();
    SceneObject* wolf = view_.wolf();
    if (!wolf) return;
    float dist = glm::distance(wolf->transform().position(), t.transform().position());
    if (halted) {
        if (!engaged_ && dist < 25) {
            say("engaged ", t.name());
            engaged_ = true;
        }
        releaseStick();
        return;
    }
    // Keep running at the animal and strike as the paws reach it: a hit lands when a paw
    // meets the animal while its window is open, so a wolf standing still in contact never
    // lands one.
    // Pressed against the animal the paws rest in contact and land nothing: step back a
    // little and come again.
    const Vec3 wolfAt = wolf->transform().position(), at = t.transform().position();
    // How fast the gap closes, smoothed over a few frames: an animal that charges closes it
    // much faster than the wolf's own run.
    const float dt = world_.time().deltaTime;
    if (dt > 0 && lastDist_ < INFINITY)
        closing_ += (std::clamp((lastDist_ - dist) / dt, -20.f, 20.f) - closing_) * 0.3f;
    lastDist_ = dist;
    if (dist < 1.3f && now >= backOffUntil_ + 0.8) backOffUntil_ = now + 1.0;
    if (now < backOffUntil_) {
        steerTo(wolfAt + (wolfAt - at));
        return;
    }
    steerTo(at + (at - wolfAt) * 0.5f);
    // The swipe's window opens about a third of a second after the press: strike so that it
    // is open when the paws get there.
    constexpr float kReach = 1.2f, kLead = 0.45f;
    const bool inTime = closing_ > 0.5f ? (dist - kReach) / closing_ <= kLead : dist < 3.0f;
    if (inTime && dist < 6.0f && now >= nextAttack_) {
        press(view_.attackButton());
        nextAttack_ = now + 1.05;
    }
}

// === The scenario step ======================================================================

namespace {

// Drives the stick toward its target every frame until it is close or the wolf is halted;
// lives on a hidden object of the scene, so a scene load ends it. A following steer is a player
// chasing an animal: it lets go of the stick while close or halted and pushes again when the
// target gets away, until the target is gone.
class ScenarioSteer : public Component {
  public:
    static void describe(TypeBuilder<ScenarioSteer>& t) {
        t.field("target", &ScenarioSteer::target);
        t.field("within", &ScenarioSteer::within);
        t.field("follow", &ScenarioSteer::follow);
    }
    std::string target;
    float within = 3;
    bool follow = false;
    bool started = false;
    void onFrame() override {
        GameView view(world());
        SceneObject* wolf = world().findWithTag("Player");
        SceneObject* t = resolve();
        bool halted = started && view.wolfHalted();
        bool close =
            wolf && t &&
            glm::distance(wolf->transform().position(), t->transform().position()) <= within;
        if (follow && wolf && t && t->activeInHierarchy() && (halted || close)) {
            release();
            return;
        }
        if (!wolf || !t || halted || close || (follow && !t->activeInHierarchy())) {
            release();
            world().destroy(object());
            return;
        }
        started = true;
        auto* ui = world().system<UISystem>();
        auto* stick = world().findComponent<UIVirtualJoystick>(true);
        if (!ui || !stick || !stick->containerRect) return;
        Vec2 at = stickPoint(world(), *stick->containerRect.get(), wolf->transform().position(),
                             t->transform().position());
        ui->queuePointer(kStickPointer, down_ ? PointerPhase::Move : PointerPhase::Down, at);
        down_ = true;
    }

  private:
    SceneObject* resolve() {
        if (target.empty()) return nullptr;
        if (target[0] == '#') return world().findWithTag(target.substr(1));
        if (target[0] == ':') {
            const ComponentType* ty = findType(target.substr(1));
            Component* c = ty ? world().findComponent(*ty, false) : nullptr;
            return c ? &c->object() : nullptr;
        }
        return world().findByPath(target);
    }
    void release() {
        if (!down_) return;
        if (auto* ui = world().system<UISystem>())
            ui->queuePointer(kStickPointer, PointerPhase::Up, Vec2(0));
        down_ = false;
    }
    bool down_ = false;
};

const bool kSteerType = registerType<ScenarioSteer>("ScenarioSteer", &ScenarioSteer::describe);

}  // namespace

void registerSteerStep() {
    registerScenarioStep("steer", [](World& w, const json& step, std::string& error) {
        if (!step["steer"].is_string()) {
            error = "steer names a target: an object path, #Tag or :Type";
            return false;
        }
        auto& o = w.createObject("ScenarioSteer");
        auto& s = o.addComponent<ScenarioSteer>();
        s.target = step["steer"].get<std::string>();
        if (step.contains("within")) {
            if (!detail::readNumber(step["within"], s.within)) {
                error = "within is a distance in metres";
                return false;
            }
        }
        if (step.contains("follow")) {
            if (!step["follow"].is_boolean()) {
                error = "follow is true or false";
                return false;
            }
            s.follow = step["follow"].get<bool>();
        }
        return true;
    });
}

namespace {
const bool kSteerStep = (registerSteerStep(), true);
}  // namespace

int runDemoHeadless(std::ostream& out, std::ostream& err, int hunts,
                    const std::optional<std::filesystem::path>& dataDir) {
    std::unique_ptr<PrefsStore> store =
        dataDir ? PrefsStore::open(*dataDir) : PrefsStore::open(resolveDataDir({}));
    World world(WorldConfig{{}, 1, store.get()});
    auto errors = world.loadSceneNow("Menu_bar");
    if (!errors.empty()) {
        for (auto& e : errors) err << e.toString() << "\n";
        return 2;
    }
    Demo demo(world, out, hunts);
    auto t0 = std::chrono::steady_clock::now();
    // At most three hours of game time: a demo that gets nowhere stops.
    const int maxFrames = 60 * 60 * 60 * 3;
    int frame = 0;
    for (; frame < maxFrames && !demo.done() && !stopRequested(); ++frame) {
        demo.beforeFrame();
        world.step(1.f / 60.f);
        out.flush();  // a watcher sees each event as it happens, even if the run is killed
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out << "demo: " << demo.kills() << " kills in " << frame / 60.0 << " s of game time, " << wall
        << " s of wall time\n";
    const int saved = finalSave(*store, err);
    if (stopRequested()) return stopStatus();
    if (!demo.done()) return 1;
    return saved;
}

}  // namespace wh::cli
