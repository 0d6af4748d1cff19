// The wolf's four coats, on the object that carries its body mesh: swaps the body's material,
// shows the hat that goes with coat 3, remembers the chosen coat in "CurrentSkin", and unlocks
// coats 2 to 4 for good ("lock1".."lock3") once chosen through `Off_locks`. Coats 2 to 4 can
// only be chosen while the device has a network.
#pragma once

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/ui.h"

class Skin_chnage : public wh::Component {
  public:
    static wh::Ref<Skin_chnage> Instanc;  // the running component; nothing reads it

    wh::MaterialRef materialSkin1A;
    wh::MaterialRef materialSkin2A;
    wh::MaterialRef materialSkin3A;
    wh::MaterialRef materialSkin4A;
    wh::ObjectRef Hat_for_third_skin;
    std::vector<wh::ObjectRef> locked_skins;      // only whether it is empty matters
    std::vector<wh::Ref<wh::Button>> three_btns;  // the buttons of coats 2, 3 and 4
    wh::Ref<wh::Animator> Gorilla_anim;
    wh::Ref<wh::SkinnedMeshRenderer> skinnedMeshRenderer;  // taken at start
    int currentSkin = 1;
    wh::ObjectRef lock4;  // the lock images over coats 2, 3 and 4
    wh::ObjectRef lock5;
    wh::ObjectRef lock6;
    std::string named;  // the last name given to btnname

    void onCreate() override;
    void onStart() override;

    void ApplyCurrentSkinMaterials();
    void ChangeToSkin1();
    void ChangeToSkin2();
    void ChangeToSkin3();
    void ChangeToSkin4();
    void Off_locks();
    void btnname(std::string btnstringname);
    void Attack_box_fun();

    static void describe(wh::TypeBuilder<Skin_chnage>& t);

  private:
    bool online() const;
    // Coat 2, 3 or 4 (slot 0, 1, 2) unlocked: its lock image hidden, its button usable.
    void openSlot(int slot);
};
