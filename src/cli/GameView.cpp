/*
 * Looks up parts of the running game on demand for the command-line tools. Nothing found is kept:
 * each call searches the world again, so a result reflects the scene as it stands and should not
 * be held across a scene change. The lookups build on each other, from the wolf's controller to
 * its object and halted state, and from the HUD to its panels and the attack button. A missing
 * link gives null, false or an empty optional, so callers test the result instead of preparing the
 * scene.
 */
#include "cli/GameView.h"

#include "game/hunting/Herbi_enemies.h"
#include "game/hunting/caps.h"
#include "game/level/Gameplay_UI.h"
#include "game/menu/Menu_manager_sim.h"
#include "game/player/ThirdPersonController.h"
#include "game/player/UIVirtualJoystick.h"

namespace wh::cli {

namespace {

bool shows(const SceneObject* o) {
    return o && o->activeInHierarchy();
}

// The caption of a button: the first text on it or below it.
bool captionReads(const SceneObject& button, std::string_view caption) {
    const Text* t = button.getComponentInChildren<Text>();
    return t && t->text == caption;
}

}  // namespace

ThirdPersonController* GameView::wolfController() const {
    return world_.findComponent<ThirdPersonController>(true);
}

SceneObject* GameView::wolf() const {
    ThirdPersonController* c = wolfController();
    return c ? &c->object() : nullptr;
}

// A missing controller counts as halted too, so a caller outside the level gets true here and
// needs no null test of its own.
bool GameView::wolfHalted() const {
    ThirdPersonController* c = wolfController();
    return !c || !c->isActiveAndEnabled() || c->MoveSpeed <= 0;
}

Gameplay_UI* GameView::hud() const {
    return world_.findComponent<Gameplay_UI>(true);
}

// The panel is passed as a pointer to member, so one test serves whichever ObjectRef field of the
// HUD the caller names. With no HUD the answer is false.
bool GameView::showing(ObjectRef Gameplay_UI::*panel) const {
    Gameplay_UI* h = hud();
    return h && shows((h->*panel).get());
}

bool GameView::controlsShowing() const {
    return showing(&Gameplay_UI::canvas_Panel_joystick);
}

RectTransform* GameView::joystick() const {
    auto* j = world_.findComponent<UIVirtualJoystick>(true);
    if (!j || !shows(&j->object())) return nullptr;
    return j->containerRect.get();
}

SceneObject* GameView::attackButton() const {
    Gameplay_UI* h = hud();
    SceneObject* controls = h ? h->canvas_Panel_joystick.get() : nullptr;
    if (!controls) return nullptr;
    std::vector<Button*> buttons;
    controls->getComponentsInChildren<Button>(buttons, true);
    // The button is recognised by its wiring, not its caption: the first one with a click binding
    // whose target is a ThirdPersonController wins.
    for (Button* b : buttons)
        for (const auto& entry : b->onClick.bindings().entries())
            if (dynamic_cast<ThirdPersonController*>(entry.target.get())) return &b->object();
    return nullptr;
}

SceneObject* GameView::buttonCaptioned(SceneObject* root, std::string_view caption) const {
    if (!root) return nullptr;
    std::vector<Button*> buttons;
    root->getComponentsInChildren<Button>(buttons, true);
    for (Button* b : buttons)
        if (captionReads(b->object(), caption)) return &b->object();
    return nullptr;
}

SceneObject* GameView::playButton() const {
    auto* menu = world_.findComponent<Menu_manager_sim>(true);
    Button* play = menu ? menu->Play.get() : nullptr;
    return play ? &play->object() : nullptr;
}

SceneObject* GameView::buttonCaptioned(std::string_view caption) const {
    std::vector<Button*> buttons;
    world_.findComponents<Button>(buttons, false);
    for (Button* b : buttons)
        if (captionReads(b->object(), caption)) return &b->object();
    return nullptr;
}

void GameView::huntable(std::vector<SceneObject*>& out) const {
    out.clear();
    if (caps* boxes = world_.findComponent<caps>(true))
        for (const ObjectRef& a : boxes->Enemy_array)
            if (shows(a.get())) out.push_back(a.get());
    // Reached when there is no caps component as well as when its list has nothing showing.
    if (out.empty()) world_.findAllWithTag("Enemy", out);
}

std::optional<int> GameView::health(const SceneObject& animal) const {
    const auto* record = animal.getComponent<Herbi_enemies>();
    // No record and a health of 0 stay distinct results.
    if (!record) return std::nullopt;
    return record->Hp;
}

}  // namespace wh::cli
