// The hunting field: the platform kinds alone (no game code) under the level's kind of load,
// shared by its benchmarks and by the tests that run several worlds at once.
//
// Flat ground 200 x 200 m with 40 static 2 m boxes (a larger herd gets a larger field, see
// field_layout.h); the wolf, a character mover (r 0.5 m, h 2 m, gravity -15 m/s²), walks at
// 5 m/s along the tangent of a 30 m circle round the origin, counter-clockwise seen from above,
// probing the ground with a sphere (r 0.28 m, 0.14 m above its feet) every frame, a 5 m trigger
// sphere riding along that meets only the animals' spheres; N animals, each a capsule body
// (r 0.4 m, h 1.2 m) with a child trigger sphere of 1 m, steered by a navigation agent (r 0.4 m,
// 2 m/s, 8 m/s², stopping distance 0.5 m) between four waypoints of its own. Each arrival is
// also written to the world's save ("arrivals"), as a game writes its progress.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "tests/support/field_layout.h"

namespace wh::test {

struct FieldCounts {
    long enters = 0, exits = 0, arrivals = 0;
};

// The wolf's sphere counts what meets it; only animals' spheres are on the layer it sees.
class FieldWolfSense : public Component {
  public:
    FieldCounts* counts = nullptr;
    void onTriggerEnter(Collider&) override { ++counts->enters; }
    void onTriggerExit(Collider&) override { ++counts->exits; }
};

class FieldWolfWalk : public Component {
  public:
    CharacterController* mover = nullptr;
    float vertical = 0;
    int grounded = 0;
    void onFrame() override {
        const float dt = world().time().deltaTime;
        Vec3 p = transform().position();
        bool onGround =
            physics(world()).checkSphere(p + Vec3(0, 0.14f, 0), 0.28f, LayerMask::of(0));
        grounded += onGround;
        if (onGround && vertical < 0) vertical = -2;
        vertical += -15 * dt;
        Vec3 radial(p.x, 0, p.z);
        if (glm::dot(radial, radial) < 1e-6f) radial = Vec3(1, 0, 0);
        Vec3 tangent = glm::normalize(glm::cross(kUp, glm::normalize(radial)));
        mover->Move(tangent * 5.f * dt + Vec3(0, vertical * dt, 0));
    }
};

class FieldPatrol : public Component {
  public:
    NavMeshAgent* agent = nullptr;
    Vec3 points[4];
    Lcg* choices = nullptr;
    FieldCounts* counts = nullptr;
    void onFrame() override {
        if (agent->remainingDistance <= agent->stoppingDistance && !agent->pathPending) {
            ++counts->arrivals;
            world().prefs().setInt("arrivals", static_cast<int>(counts->arrivals));
            agent->SetDestination(points[nextWaypoint(*choices)]);
        }
    }
};

inline const bool kFieldRegistered = [] {
    // Nothing to describe: scene data never names their fields.
    registerType<FieldWolfSense>("FieldWolfSense");
    registerType<FieldWolfWalk>("FieldWolfWalk");
    registerType<FieldPatrol>("FieldPatrol");
    return true;
}();

struct Field {
    std::unique_ptr<World> world;
    FieldLayout layout;
    Lcg choices{kFieldChoiceSeed};
    FieldCounts counts;
    double buildSeconds = 0;
    SceneObject* wolf = nullptr;
    std::vector<SceneObject*> animals;
};

// The field's own layers: the wolf's sense sphere ("WolfSense") meets the animals' spheres
// ("Sense") and nothing else; the wolf's mover meets the ground and the boxes, not the animals.
inline constexpr int kFieldWolfLayer = 1, kFieldAnimalLayer = 2, kFieldSenseLayer = 3,
                     kFieldWolfSenseLayer = 4;

// Writes the scene of the field for `animals` (the ground and the boxes; see field_layout.h
// for its name and size) under `dir`/scenes.
inline void writeHuntingFieldScene(const std::filesystem::path& dir, int animals = 15) {
    std::filesystem::create_directories(dir / "scenes");
    const FieldLayout layout = makeFieldLayout(animals);
    const std::string side = exactText(layout.side);
    std::string objects = R"({"name": "Ground", "position": [0, -0.5, 0], "components": [)"
                          R"({"type": "BoxCollider", "size": [)" +
                          side + ", 1, " + side + R"(], "navArea": "walkable"}]})";
    for (const glm::vec3& b : layout.boxes)
        objects += R"(, {"name": "Box", "tag": "Box", "position": [)" + exactText(b.x) + ", " +
                   exactText(b.y) + ", " + exactText(b.z) +
                   R"(], "components": [{"type": "BoxCollider", "size": [2, 2, 2]}]})";
    std::string scene =
        R"({"settings": {"layers": ["Default", "Wolf", "Animal", "Sense", "WolfSense"],
        "physics": {"ignore": [["Sense", "Sense"], ["Sense", "Animal"], ["Wolf", "Animal"],
                               ["WolfSense", "Default"], ["WolfSense", "Wolf"],
                               ["WolfSense", "Animal"], ["WolfSense", "WolfSense"]]},
        "navigation": {"agentRadius": 0.4, "agentHeight": 1.2, "agentClimb": 0.4,
                       "agentMaxSlope": 45, "cellSize": 0.3, "cellHeight": 0.2, "cache": false,
                       "maxAgents": )" +
        std::to_string(layout.maxAgents) + R"(}},
        "objects": [)" +
        objects + "]}";
    std::ofstream(dir / "scenes" / (layout.scene + ".json"), std::ios::binary) << scene;
}

// Loads the field from `assets` with `n` animals (writeHuntingFieldScene must have written the
// scene for `n`). Null, with the errors in `errors`, when the scene does not load. `store` is
// the world's save (null: its own in memory).
inline std::unique_ptr<Field> buildHuntingField(int n, const std::filesystem::path& assets,
                                                std::vector<LoadError>& errors,
                                                PrefsStore* store = nullptr) {
    auto f = std::make_unique<Field>();
    f->world = std::make_unique<World>(WorldConfig{assets, 1, store});
    World& w = *f->world;
    f->layout = makeFieldLayout(n);
    // The boxes are in the scene file, so that the navigation mesh is built round them at load.
    errors = w.loadSceneNow(f->layout.scene);
    if (!errors.empty()) return nullptr;

    SceneObject& wolf = w.createObject("Wolf");
    f->wolf = &wolf;
    wolf.setLayer(kFieldWolfLayer);
    wolf.transform().setPosition({30, 0, 0});
    auto& cc = wolf.addComponent<CharacterController>();
    cc.radius = 0.5f;
    cc.height = 2.0f;
    cc.center = {0, 1, 0};
    SceneObject& sense = w.createObject("Sense", &wolf);
    sense.setLayer(kFieldWolfSenseLayer);
    auto& sphere = sense.addComponent<SphereCollider>();
    sphere.radius = 5;
    sphere.isTrigger = true;
    sense.addComponent<FieldWolfSense>().counts = &f->counts;
    wolf.addComponent<FieldWolfWalk>().mover = &cc;

    for (int i = 0; i < n; ++i) {
        const auto& wp = f->layout.points[static_cast<size_t>(i)];
        SceneObject& a = w.createObject("Animal");
        f->animals.push_back(&a);
        a.setLayer(kFieldAnimalLayer);
        a.transform().setPosition(wp[0]);
        auto& cap = a.addComponent<CapsuleCollider>();
        cap.radius = 0.4f;
        cap.height = 1.2f;
        cap.center = {0, 0.6f, 0};
        a.addComponent<Rigidbody>().isKinematic = true;
        SceneObject& eye = w.createObject("Sphere", &a);
        eye.setLayer(kFieldSenseLayer);
        eye.transform().setLocalPosition({0, 0.6f, 0});
        auto& t = eye.addComponent<SphereCollider>();
        t.radius = 1;
        t.isTrigger = true;
        auto& agent = a.addComponent<NavMeshAgent>();
        agent.radius = 0.4f;
        agent.speed = 2;
        agent.acceleration = 8;
        agent.stoppingDistance = 0.5f;
        auto& patrol = a.addComponent<FieldPatrol>();
        patrol.agent = &agent;
        std::copy(std::begin(wp), std::end(wp), patrol.points);
        patrol.choices = &f->choices;
        patrol.counts = &f->counts;
    }
    f->buildSeconds = w.system<NavigationSystem>()->lastBuildSeconds();
    return f;
}

}  // namespace wh::test
