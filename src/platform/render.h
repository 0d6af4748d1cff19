// Renderers (meshes, skinned bodies, lines), materials, fog, and visibility.
//
// Meshes are procedural and named ("box", "sphere", "capsule", "tree", "rock", "wolf_body",
// ...): headless a mesh is its name and its bounding box in the object's space; the desktop
// front end builds the geometry. Materials are named in assets/materials.json.
//
// Visibility: in the visibility phase at the end of each frame (after the cameras have moved)
// an enabled renderer is seen when its world bounding box meets the frustum of an enabled
// camera that sees its layer. When none of an object's renderers is seen any more, where one
// was seen in the frame before (or a seen renderer was switched off), the object's enabled
// components get onBecameInvisible, once. `isVisible()` on each renderer tells what the pass
// saw. The pass tests only the renderers of objects that carry a component taking the hook;
// the others are tested when asked (the front end and probes ask between frames, when the
// answer is the pass's), so that a headless frame pays nothing for what nobody watches.
#pragma once

#include <array>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/camera.h"
#include "platform/engine.h"

namespace wh {

// A material named in scene data; the name must be one of assets/materials.json.
struct MaterialRef : AssetRef {
    MaterialRef() = default;
    MaterialRef(AssetRef a) : AssetRef(std::move(a)) {}
    explicit MaterialRef(std::string n) : AssetRef{std::move(n)} {}
};
template <>
struct FieldCodec<MaterialRef> {
    static constexpr const char* name = "material";
    static json write(const MaterialRef& a) { return FieldCodec<AssetRef>::write(a); }
    static void read(MaterialRef& a, const json& j, LoadContext& ctx);
};

// A mesh named in scene data; the name must be a known mesh (see registerMesh).
struct MeshRef : AssetRef {
    MeshRef() = default;
    MeshRef(AssetRef a) : AssetRef(std::move(a)) {}
    explicit MeshRef(std::string n) : AssetRef{std::move(n)} {}
};
template <>
struct FieldCodec<MeshRef> {
    static constexpr const char* name = "mesh";
    static json write(const MeshRef& a) { return FieldCodec<AssetRef>::write(a); }
    static void read(MeshRef& a, const json& j, LoadContext& ctx);
};

struct Material {
    std::string name;
    Color color{1, 1, 1, 1};
    float smoothness = 0.2f;  // 0 matte .. 1 mirror
    float metallic = 0;
    Color emission{0, 0, 0, 1};
    bool transparent = false;  // drawn blended, by color.a
    std::string texture;       // one of kTexturePatterns, or none
};

// The procedural patterns a material may name as its texture.
inline constexpr std::array<const char*, 7> kTexturePatterns = {"fur",  "wool",   "grass", "noise",
                                                                "bark", "leaves", "planks"};

struct MeshInfo {
    std::string name;
    Vec3 min{-0.5f}, max{0.5f};  // bounds in the object's space at scale 1
};
// The meshes every world knows; the desktop front end may add its own at start-up.
void registerMesh(std::string name, Vec3 min, Vec3 max);
const MeshInfo* findMesh(std::string_view name);

class RenderSystem;

class Renderer : public Component {
  public:
    static void describe(TypeBuilder<Renderer>& t);
    bool castShadows = true;
    // Seen by a camera in the last visibility pass (false while switched off, and until the
    // first pass after it was switched on).
    bool isVisible() const;

    // The box in world space; false when there is nothing to draw. Kept from one call to the
    // next while neither the box in the object's space nor a transform above it changes, so
    // that the many renderers that stand still cost no matrix products.
    virtual bool worldBounds(Vec3& min, Vec3& max) const;
    // The box in the object's space; false when there is nothing to draw.
    virtual bool localBounds(Vec3& min, Vec3& max) const = 0;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class RenderSystem;
    RenderSystem* system_ = nullptr;  // while enabled on an active object
    bool visible_ = false;            // what pass seenIn_ saw
    bool wasVisible_ = false;
    uint64_t seenIn_ = 0;
    size_t slot_ = 0;  // index in RenderSystem::renderers()
    struct Box {
        Vec3 min, max;
    };
    mutable bool boxKept_ = false;
    mutable uint64_t boxTick_ = 0;  // the transform clock when the box was worked out
    mutable Box localBox_{}, worldBox_{};
};

class MeshRenderer : public Renderer {
  public:
    static void describe(TypeBuilder<MeshRenderer>& t);
    MeshRef mesh{std::string("box")};
    MaterialRef material{std::string("default")};
    Color color{1, 1, 1, 1};  // tint over the material's colour

    // Swaps the material; an unknown name is logged and changes nothing.
    bool setMaterial(const AssetRef& m);
    bool localBounds(Vec3& min, Vec3& max) const override;

  private:
    mutable const MeshInfo* meshCache_ = nullptr;
};

// A creature's body: a mesh bent by its skeleton. Its bounds are the mesh's in the bind pose.
class SkinnedMeshRenderer : public Renderer {
  public:
    static void describe(TypeBuilder<SkinnedMeshRenderer>& t);
    MeshRef mesh{std::string("wolf_body")};
    MaterialRef material{std::string("default")};  // the body's material, which skins swap
    std::vector<MaterialRef> sharedMaterials;      // the mesh's further parts, in order

    bool setMaterial(const AssetRef& m);
    bool localBounds(Vec3& min, Vec3& max) const override;

  private:
    mutable const MeshInfo* meshCache_ = nullptr;
};

// A strip through points, its width going from startWidth to endWidth along it.
class LineRenderer : public Renderer {
  public:
    static void describe(TypeBuilder<LineRenderer>& t);
    std::vector<Vec3> positions;
    bool useWorldSpace = true;  // else the points are in the object's space
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 1};
    MaterialRef material{std::string("default")};

    Vec3 worldPoint(size_t i) const;
    bool worldBounds(Vec3& min, Vec3& max) const override;
    bool localBounds(Vec3& min, Vec3& max) const override;
};

// Distance fog while its object is active: the first enabled one is the world's fog.
// Linear from startDistance to endDistance, reaching `density` (0..1) of the fog colour.
class Fog : public Component {
  public:
    static void describe(TypeBuilder<Fog>& t);
    Color color{0.7f, 0.75f, 0.8f, 1};
    float density = 0.8f;
    float startDistance = 5;
    float endDistance = 60;

    void onEnable() override;
    void onDisable() override;
};

// Lighting of the scene, from the scene's settings.render:
//   {"skyColor": colour, "ambientColor": colour, "sunColor": colour,
//    "sunDirection": [x, y, z] (the way the light travels), "sunIntensity": number}
struct SceneLighting {
    Color skyColor{0.45f, 0.62f, 0.85f, 1};
    Color ambientColor{0.35f, 0.38f, 0.42f, 1};
    Color sunColor{1, 0.96f, 0.88f, 1};
    Vec3 sunDirection{-0.3f, -1, 0.4f};
    float sunIntensity = 1;
};

class RenderSystem : public WorldSystem {
  public:
    RenderSystem();

    // --- Materials (assets/materials.json, read on first use) ---
    const Material* findMaterial(std::string_view name) const;
    void registerMaterial(Material m);  // adds or replaces
    const std::vector<LoadError>& tableErrors() const;

    // --- What the front end draws ---
    // Enabled renderers (in no set order: one switched off takes the last one's place).
    const std::vector<Renderer*>& renderers() const { return renderers_; }
    const Fog* fog() const { return fogs_.empty() ? nullptr : fogs_.front(); }
    const SceneLighting& lighting() const { return lighting_; }

    void checkSettings(const json& settings, LoadContext& ctx) override;
    void onSceneLoaded(const json& settings) override;
    void componentAdded(Component& c) override;
    void visibility() override;

  private:
    friend class Renderer;
    friend class Fog;
    struct CameraView {
        Camera::Frustum frustum;
        int mask = -1;
    };
    void ensureMaterials() const;
    void objectLost(SceneObject& obj);
    static bool seenBy(const std::vector<CameraView>& views, const Renderer& r);

    mutable bool materialsLoaded_ = false;
    mutable std::vector<Material> materials_;
    mutable std::unordered_map<std::string, size_t> materialByName_;
    mutable std::vector<LoadError> tableErrors_;

    std::vector<Renderer*> renderers_;
    std::vector<Fog*> fogs_;
    SceneLighting lighting_;
    uint64_t pass_ = 0;                   // visibility passes so far
    std::vector<CameraView> views_;       // the cameras of the last pass
    std::vector<ObjectRef> lost_;         // objects whose seen renderers went, this pass
    std::vector<ObjectRef> pendingLost_;  // objects whose seen renderer was switched off
};

}  // namespace wh
