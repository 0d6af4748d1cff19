// An animation controller over any bytes, and when it loads, a few frames of it played on an
// animated object: short ones, one of a second and one of an hour, so that a frame's walk over
// a looping clip's passes, its events and its curves all meet what the bytes ask for.
#include "fuzz/fuzz_support.h"
#include "platform/animation.h"
#include "platform/engine.h"

namespace {

// Hears the events a fuzzed controller calls, of every argument kind.
class Listener : public wh::Component {
  public:
    int heard = 0;
    void Ping() { ++heard; }
    void Num(int) { ++heard; }
    void Hit(float) { ++heard; }
    void Say(std::string) { ++heard; }
    void Step(wh::AnimationEvent) { ++heard; }
};
const bool kListener = wh::registerType<Listener>("FuzzListener", [](wh::TypeBuilder<Listener>& t) {
    t.op("Ping", &Listener::Ping);
    t.op("Num", &Listener::Num);
    t.op("Hit", &Listener::Hit);
    t.op("Say", &Listener::Say);
    t.op("Step", &Listener::Step);
});

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ofstream(wh::fuzz::scratch() / "scenes" / "anim.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "Animator", "controller": "fz"},
                {"type": "FuzzListener"}], "children": [{"name": "Paws", "children": [
                {"name": "Left"}]}]}]})";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    fuzz::put("controllers/fz.json", data, size);
    World w(WorldConfig{fuzz::scratch(), 1});
    if (!w.loadSceneNow("anim").empty()) return 0;
    auto* a = w.findByPath("/A")->getComponent<Animator>();
    for (int i = 0; i < 6; ++i) w.step(1.f / 60);
    // Every parameter touched, so that transitions can be taken (a write of the wrong kind is
    // refused with a warning, which the scratch folder's log drops).
    const json doc = json::parse(data, data + size, nullptr, false);
    if (doc.is_object() && doc.contains("parameters") && doc["parameters"].is_object())
        for (auto it = doc["parameters"].begin(); it != doc["parameters"].end(); ++it) {
            a->setFloat(it.key(), 3.5f);
            a->setBool(it.key(), true);
            a->setTrigger(it.key());
        }
    for (float dt : {1.f / 60, 0.1f, 1.f, 3600.f, 1.f / 60}) w.step(dt);
    return 0;
}
