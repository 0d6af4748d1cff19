/*
 * A coat choice takes one path: a ChangeToSkin method sets `currentSkin`, then
 * ApplyCurrentSkinMaterials swaps the material and stores the number. Off_locks reads that stored
 * number back to decide which unlock flag to write, so it has to run after the choice. On the next
 * load onStart brings both back, the coat through ApplyCurrentSkinMaterials and the unlocks
 * through openSlot. Slots count from 0 and the lockable coats from 2, so slot = coat - 2
 * throughout.
 */
#include "game/menu/Skin_chnage.h"

#include <string>

#include "game/menu/PrefKeys.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"

wh::Ref<Skin_chnage> Skin_chnage::Instanc;

namespace {

// The unlock keys of coats 2, 3 and 4, by slot.
constexpr std::string_view kUnlockKeys[] = {wh::keys::kLock1, wh::keys::kLock2, wh::keys::kLock3};

}  // namespace

void Skin_chnage::onCreate() {
    Instanc = this;
}

void Skin_chnage::onStart() {
    // Has to come before the coat is applied, because ApplyCurrentSkinMaterials uses this
    // reference without checking it.
    skinnedMeshRenderer = object().getComponent<wh::SkinnedMeshRenderer>();
    // With no stored coat the body keeps its scene material and nothing is written, so the key
    // stays absent until a coat is applied.
    if (world().prefs().hasKey(wh::keys::kCurrentSkin)) {
        currentSkin = world().prefs().getInt(wh::keys::kCurrentSkin);
        ApplyCurrentSkinMaterials();
    }
    if (locked_skins.empty()) currentSkin = 2;
    // The flags alone decide what opens, whichever coat is worn; a value other than 1 leaves the
    // slot locked.
    for (int slot = 0; slot < 3; ++slot)
        if (world().prefs().getInt(kUnlockKeys[slot]) == 1) openSlot(slot);
}

// Works from `currentSkin` alone, so callers set the field first.
void Skin_chnage::ApplyCurrentSkinMaterials() {
    const wh::MaterialRef* material = nullptr;
    switch (currentSkin) {
        case 1:
            material = &materialSkin1A;
            break;
        case 2:
            material = &materialSkin2A;
            break;
        case 3:
            material = &materialSkin3A;
            break;
        case 4:
            material = &materialSkin4A;
            break;
        default:
            break;  // another number keeps the body as it is, and is stored all the same
    }
    if (material) skinnedMeshRenderer->setMaterial(*material);
    world().prefs().setInt(wh::keys::kCurrentSkin, currentSkin);
}

// Has no network check, so the player can return to coat 1 while offline.
void Skin_chnage::ChangeToSkin1() {
    currentSkin = 1;
    ApplyCurrentSkinMaterials();
    Hat_for_third_skin->setActive(false);
}

void Skin_chnage::ChangeToSkin2() {
    // Leaves before anything changes, so the old coat stays worn and stored. An Off_locks that
    // follows then acts on the old coat: with 3 stored, it writes "lock2" again.
    if (!online()) return;
    currentSkin = 2;
    ApplyCurrentSkinMaterials();
    Hat_for_third_skin->setActive(false);
}

void Skin_chnage::ChangeToSkin3() {
    if (!online()) return;
    currentSkin = 3;
    Hat_for_third_skin->setActive(true);
    ApplyCurrentSkinMaterials();
}

void Skin_chnage::ChangeToSkin4() {
    if (!online()) return;
    currentSkin = 4;
    ApplyCurrentSkinMaterials();
    Hat_for_third_skin->setActive(false);
}

void Skin_chnage::Off_locks() {
    // The stored coat, not the field: btnname moves the field without choosing anything.
    const int stored = world().prefs().getInt(wh::keys::kCurrentSkin);
    // Coat 1 has no lock, and a number outside 2 to 4 would index past the three keys.
    if (stored < 2 || stored > 4) return;
    // A stored 3 gives slot 1: "lock2" becomes 1, `lock5` is hidden and `three_btns[1]` becomes
    // usable at once, without waiting for the next start.
    const int slot = stored - 2;
    world().prefs().setInt(kUnlockKeys[slot], 1);
    openSlot(slot);
}

void Skin_chnage::btnname(std::string btnstringname) {
    named = std::move(btnstringname);
    // Compares `named` because the parameter has just been moved from. A name that matches none of
    // the three leaves `currentSkin` as it was.
    if (named == "Skin2_Image") currentSkin = 2;
    if (named == "Skin3_Image") currentSkin = 3;
    if (named == "Skin4_Image") currentSkin = 4;
}

void Skin_chnage::Attack_box_fun() {
    // Reads the flag and sets it only when it is set already; the coat panel binds nothing
    // to it, and a scene without the animator leaves it doing nothing.
    if (Gorilla_anim && Gorilla_anim->getBool("Attack_box"))
        Gorilla_anim->setBool("Attack_box", true);
}

bool Skin_chnage::online() const {
    return world().system<wh::AppServices>()->reachability() !=
           wh::NetworkReachability::NotReachable;
}

// `slot` must be 0 to 2, since it indexes `locks` unchecked. The lock image goes first, so it
// disappears even when the button is lacking: with two buttons, slot 2 hides `lock6` and then logs
// that coat 4 has none.
void Skin_chnage::openSlot(int slot) {
    const wh::ObjectRef locks[] = {lock4, lock5, lock6};
    locks[slot]->setActive(false);
    if (slot >= static_cast<int>(three_btns.size())) {
        wh::log::warning("Skin_chnage on " + object().path() + ": three_btns has " +
                         std::to_string(three_btns.size()) + " buttons, none for coat " +
                         std::to_string(slot + 2));
        return;
    }
    three_btns[slot]->interactable = true;
}

void Skin_chnage::describe(wh::TypeBuilder<Skin_chnage>& t) {
    t.staticField("Instanc", &Skin_chnage::Instanc);
    t.field("materialSkin1A", &Skin_chnage::materialSkin1A);
    t.field("materialSkin2A", &Skin_chnage::materialSkin2A);
    t.field("materialSkin3A", &Skin_chnage::materialSkin3A);
    t.field("materialSkin4A", &Skin_chnage::materialSkin4A);
    t.field("Hat_for_third_skin", &Skin_chnage::Hat_for_third_skin);
    t.field("locked_skins", &Skin_chnage::locked_skins);
    t.field("three_btns", &Skin_chnage::three_btns);
    t.field("Gorilla_anim", &Skin_chnage::Gorilla_anim);
    t.field("skinnedMeshRenderer", &Skin_chnage::skinnedMeshRenderer);
    t.field("currentSkin", &Skin_chnage::currentSkin);
    t.field("lock4", &Skin_chnage::lock4);
    t.field("lock5", &Skin_chnage::lock5);
    t.field("lock6", &Skin_chnage::lock6);
    t.field("named", &Skin_chnage::named);

    t.op("ApplyCurrentSkinMaterials", &Skin_chnage::ApplyCurrentSkinMaterials);
    t.op("ChangeToSkin1", &Skin_chnage::ChangeToSkin1);
    t.op("ChangeToSkin2", &Skin_chnage::ChangeToSkin2);
    t.op("ChangeToSkin3", &Skin_chnage::ChangeToSkin3);
    t.op("ChangeToSkin4", &Skin_chnage::ChangeToSkin4);
    t.op("Off_locks", &Skin_chnage::Off_locks);
    t.op("btnname", &Skin_chnage::btnname);
    t.op("Attack_box_fun", &Skin_chnage::Attack_box_fun);
}

namespace {
const bool kRegistered = wh::registerType<Skin_chnage>("Skin_chnage", &Skin_chnage::describe);
}  // namespace
