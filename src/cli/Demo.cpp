#include "cli/Demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/Scenario.h"
#include "platform/camera.h"
#include "platform/prefs.h"
#include "platform/ui.h"

namespace wh::cli {

namespace {

constexpr int kStickPointer = 7;  // fingers of the demo's own, clear of the mouse's 0
constexpr int kPressPointer = 8;

Component* firstOf(World& w, const char* type, bool includeInactive = false) {
    const ComponentType* t = findType(type);
    return t ? w.findComponent(*t, includeInactive) : nullptr;
}

double numberField(Component* c, const char* name, double fallback = 0) {
    if (!c) return fallback;
    const FieldInfo* f = c->type().field(name);
    if (!f) return fallback;
    json v = f->get(c);
    return v.is_number() ? v.get<double>() : fallback;
}

bool activePath(World& w, std::string_view path) {
    SceneObject* o = w.findByPath(path);
    return o && o->activeInHierarchy();
}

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

}  // namespace

Demo::Demo(World& world, std::ostream& out, int hunts) : world_(world), out_(out), hunts_(hunts) {}

SceneObject* Demo::nearestAnimal() const {
    SceneObject* wolf = world_.findWithTag("Player");
    if (!wolf) return nullptr;
    Vec3 p = wolf->transform().position();
    // The animals to hunt are the attack boxes' list; the predator is not on it.
    std::vector<SceneObject*> animals;
    if (Component* boxes = firstOf(world_, "caps", true))
        if (const FieldInfo* f = boxes->type().field("Enemy_array")) {
            json list = f->get(boxes);
            for (const auto& p : list)
                if (p.is_string())
                    if (SceneObject* o = world_.findByPath(p.get<std::string>()))
                        if (o->activeInHierarchy()) animals.push_back(o);
        }
    if (animals.empty()) world_.findAllWithTag("Enemy", animals);
    SceneObject* best = nullptr;
    float bestD = INFINITY;
    const ComponentType* record = findType("Herbi_enemies");
    for (SceneObject* a : animals) {
        Component* r = record ? a->getComponent(*record) : nullptr;
        if (!r || numberField(r, "Hp") <= 0) continue;
        float d = glm::distance(a->transform().position(), p);
        if (d < bestD) {
            bestD = d;
            best = a;
        }
    }
    return best;
}

void Demo::press(std::string_view path) {
    auto* ui = world_.system<UISystem>();
    SceneObject* o = world_.findByPath(path);
    if (!ui || !o || !o->activeInHierarchy()) return;
    auto* rt = o->getComponent<RectTransform>();
    if (!rt) return;
    Vec2 c = rt->screenRect().center();
    ui->queuePointer(kPressPointer, PointerPhase::Down, c);
    ui->queuePointer(kPressPointer, PointerPhase::Up, c, 1);
}

void Demo::releaseStick() {
    if (!stickDown_) return;
    if (auto* ui = world_.system<UISystem>()) {
        SceneObject* stick = world_.findByPath("/HUD/Canvas/Joystick");
        Vec2 c = stick && stick->getComponent<RectTransform>()
                     ? stick->getComponent<RectTransform>()->screenRect().center()
                     : Vec2(0);
        ui->queuePointer(kStickPointer, PointerPhase::Up, c);
    }
    stickDown_ = false;
}

void Demo::steerTo(Vec3 target) {
    auto* ui = world_.system<UISystem>();
    SceneObject* stick = world_.findByPath("/HUD/Canvas/Joystick");
    SceneObject* wolf = world_.findWithTag("Player");
    if (!ui || !stick || !wolf || !stick->activeInHierarchy()) return releaseStick();
    auto* rt = stick->getComponent<RectTransform>();
    if (!rt) return;
    Rect r = rt->screenRect();
    Vec2 m = stickFor(world_, wolf->transform().position(), target);
    // The stick's output is the offset over its size times 2.5: just short of full deflection.
    Vec2 at = r.center() + m * Vec2(r.width(), r.height()) * (0.95f / 2.5f);
    ui->queuePointer(kStickPointer, stickDown_ ? PointerPhase::Move : PointerPhase::Down, at);
    stickDown_ = true;
}

bool Demo::answerPanel(Panel panel, double now, const char* event, std::string_view button) {
    // One press per showing, as a person would; pressed again only if the panel is still up
    // long after the loading its button starts should have replaced it.
    if (answered_ == panel && now < answeredAt_ + 8) return false;
    if (answered_ != panel) out_ << event << "\n";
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
    if (world_.sceneName() != "Werewolf_gamplay") {
        // The menu: its Play button, as a person would press it.
        if (now >= nextPress_) {
            if (SceneObject* play = world_.findByName("Play")) press(play->path());
            nextPress_ = now + 1;
        }
        return;
    }
    if (activePath(world_, "/HUD/Panels/New_mode_panel")) {
        releaseStick();
        out_ << "all missions done, Count " << world_.prefs().getInt("Count") << "\n";
        done_ = true;
        return;
    }
    if (activePath(world_, "/HUD/Panels/Fail_panel")) {
        releaseStick();
        answerPanel(Panel::Failed, now, "level failed", "/HUD/Panels/Fail_panel/Window/Restart");
        return;
    }
    if (activePath(world_, "/HUD/Panels/Second_complete_panel")) {
        releaseStick();
        if (answerPanel(Panel::Completed, now, "next hunt",
                        "/HUD/Panels/Second_complete_panel/Window/Next") &&
            finishing_)
            finishAt_ = now + 1;
        return;
    }
    answered_ = Panel::None;
    if (finishing_ && finishAt_ >= 0 && now >= finishAt_) {
        releaseStick();
        done_ = true;
        return;
    }
    // Another panel over the controls (pause, loading, an ad break): wait.
    if (activePath(world_, "/HUD/Panels/AdLoadingPanel") ||
        activePath(world_, "/HUD/Panels/Loading"))
        return;

    const ComponentType* recordType = findType("Herbi_enemies");
    SceneObject* t = target_.get();
    Component* record = t && recordType ? t->getComponent(*recordType) : nullptr;
    if (record) {
        int hp = static_cast<int>(numberField(record, "Hp"));
        if (hp < lastHp_) {
            out_ << "hit " << t->name() << " " << std::max(hp, 0) << "/" << maxHp_ << "\n";
        }
        if (hp <= 0 && lastHp_ > 0) {
            ++kills_;
            out_ << "killed " << t->name() << ", Count " << world_.prefs().getInt("Count") << "\n";
            // The last hunt still ends as a player would end it: through the completion
            // panel's next-hunt button (which shows the new-mode panel after the fifteenth).
            if (hunts_ > 0 && kills_ >= hunts_) finishing_ = true;
        }
        lastHp_ = hp;
    }
    if (!record || lastHp_ <= 0 || !t->activeInHierarchy()) {
        // Between hunts the kill sequence runs; a new target is picked once it is over.
        if (record && lastHp_ <= 0) {
            releaseStick();
            if (!t->activeInHierarchy()) target_ = nullptr;
            return;
        }
        SceneObject* next = nearestAnimal();
        target_ = next;
        lastDist_ = INFINITY;
        closing_ = 0;
        engaged_ = false;
        if (!next) return releaseStick();
        Component* r = next->getComponent(*recordType);
        lastHp_ = maxHp_ = static_cast<int>(numberField(r, "Hp"));
        t = next;
    }

    Component* controller = firstOf(world_, "ThirdPersonController", true);
    bool halted = !controller || !controller->isActiveAndEnabled() ||
                  numberField(controller, "MoveSpeed", 1) <= 0 ||
                  !activePath(world_, "/HUD/Canvas");
    SceneObject* wolf = world_.findWithTag("Player");
    if (!wolf) return;
    float dist = glm::distance(wolf->transform().position(), t->transform().position());
    if (halted) {
        if (!engaged_ && dist < 25) {
            out_ << "engaged " << t->name() << "\n";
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
    const Vec3 wolfAt = wolf->transform().position(), at = t->transform().position();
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
        press("/HUD/Canvas/Attack");
        nextAttack_ = now + 1.05;
    }
}

// === The scenario step ======================================================================

namespace {

// Drives the stick toward its target every frame until it is close or the wolf is halted;
// lives on a hidden object of the scene, so a scene load ends it.
class ScenarioSteer : public Component {
  public:
    static void describe(TypeBuilder<ScenarioSteer>& t) {
        t.field("target", &ScenarioSteer::target);
        t.field("within", &ScenarioSteer::within);
    }
    std::string target;
    float within = 3;
    bool started = false;
    void onFrame() override {
        SceneObject* wolf = world().findWithTag("Player");
        SceneObject* t = resolve();
        Component* controller = firstOf(world(), "ThirdPersonController", true);
        bool halted = started && (!controller || !controller->isActiveAndEnabled() ||
                                  numberField(controller, "MoveSpeed", 1) <= 0);
        if (!wolf || !t || halted ||
            glm::distance(wolf->transform().position(), t->transform().position()) <= within) {
            release();
            world().destroy(object());
            return;
        }
        started = true;
        auto* ui = world().system<UISystem>();
        SceneObject* stick = world().findByPath("/HUD/Canvas/Joystick");
        if (!ui || !stick || !stick->getComponent<RectTransform>()) return;
        Rect r = stick->getComponent<RectTransform>()->screenRect();
        Vec2 m = stickFor(world(), wolf->transform().position(), t->transform().position());
        Vec2 at = r.center() + m * Vec2(r.width(), r.height()) * (0.95f / 2.5f);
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
            if (!step["within"].is_number()) {
                error = "within is a distance in metres";
                return false;
            }
            s.within = step["within"].get<float>();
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
    auto errors = world.loadSceneNow("Werewolf_gamplay");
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
    return demo.done() ? 0 : 1;
}

}  // namespace wh::cli
