/*
 * Keeps what the game knows about things that can be seen: the boxes meshes fill, the named
 * materials, a scene's lighting, and which renderers the cameras have in view. An enabled renderer
 * enters itself in its RenderSystem's list and leaves it when disabled. Each visibility() pass
 * copies the cameras' frusta into views_, raises pass_, tests the renderers whose objects listen
 * for it, and then calls onBecameInvisible on objects that dropped out of sight. A renderer's
 * seenIn_ compared with pass_ tells whether its stored answer is current or must be worked out
 * from views_. Materials are read from the asset directory at the first lookup, while the mesh
 * table is shared by the whole process.
 */
#include "platform/render.h"

#include <algorithm>
#include <cmath>

#include "platform/media_tables.h"

namespace wh {

namespace {
// The validator matches files by this name and ensureMaterials loads by it, so both must keep
// using the same constant.
constexpr const char* kMaterialTable = "materials.json";

// After the cameras and camera-following effects have moved (SystemOrder).
const SystemRegistration<RenderSystem> kSystem(SystemOrder::Render);

// A function-local static is built at the first call, so the table is ready even for a caller
// running during static initialisation. An unordered_map does not move its elements when it
// rehashes, so a MeshInfo pointer held by a renderer survives later registrations.
std::unordered_map<std::string, MeshInfo>& meshTable() {
    // Unit shapes, and the game's procedural models, by the box they fill at scale 1.
    static std::unordered_map<std::string, MeshInfo> t = [] {
        std::unordered_map<std::string, MeshInfo> m;
        // The corners are stored as given, without the sorting registerMesh does, so each row must
        // list its minimum first.
        auto add = [&](const char* n, Vec3 mn, Vec3 mx) { m[n] = MeshInfo{n, mn, mx}; };
        add("box", Vec3(-0.5f), Vec3(0.5f));
        add("sphere", Vec3(-0.5f), Vec3(0.5f));
        add("capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f});
        add("cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f});
        add("plane", {-5, -0.01f, -5}, {5, 0.01f, 5});
        add("quad", {-0.5f, -0.5f, -0.01f}, {0.5f, 0.5f, 0.01f});
        add("ring", {-0.5f, -0.02f, -0.5f}, {0.5f, 0.02f, 0.5f});
        // From here down the boxes start at y = 0: the origin is at the base, not the centre. A
        // tree placed at y = 3 with scale 1 spans 3 to 9.
        add("tree", {-1.5f, 0, -1.5f}, {1.5f, 6, 1.5f});
        add("pine", {-1.2f, 0, -1.2f}, {1.2f, 7, 1.2f});
        add("rock", {-0.6f, 0, -0.6f}, {0.6f, 0.8f, 0.6f});
        add("bush", {-0.8f, 0, -0.8f}, {0.8f, 1, 0.8f});
        add("crate", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
        add("wolf_body", {-0.35f, 0, -0.9f}, {0.35f, 1.1f, 0.9f});
        add("sheep_body", {-0.35f, 0, -0.6f}, {0.35f, 0.9f, 0.6f});
        add("gazelle_body", {-0.3f, 0, -0.7f}, {0.3f, 1.3f, 0.7f});
        add("goat_body", {-0.3f, 0, -0.6f}, {0.3f, 1, 0.6f});
        add("predator_body", {-0.6f, 0, -1.2f}, {0.6f, 1.6f, 1.2f});
        add("boar_body", {-0.35f, 0, -0.7f}, {0.35f, 0.95f, 1.f});
        add("hat", {-0.2f, 0, -0.2f}, {0.2f, 0.25f, 0.2f});
        return m;
    }();
    return t;
}

// A key added here also needs a branch in readMaterialTable, or it is accepted and silently
// ignored.
const std::vector<std::string> kMaterialKeys = {"color",    "smoothness",  "metallic",
                                                "emission", "transparent", "texture"};

// {"materials": {NAME: {"color": ..., "smoothness": ..., ...}}}
void readMaterialTable(const json& doc, const std::string& file, std::vector<Material>& out,
                       std::vector<LoadError>& errors) {
    // Without a usable "materials" object there is one error for the whole file and out stays as
    // it was.
    if (!doc.is_object() || !doc.contains("materials") || !doc["materials"].is_object()) {
        errors.push_back({file, "", "expected {\"materials\": {NAME: {\"color\": ...}}}"});
        return;
    }
    for (auto it = doc["materials"].begin(); it != doc["materials"].end(); ++it) {
        const std::string ptr = "/materials/" + it.key();
        const json& j = *it;
        if (!j.is_object()) {
            errors.push_back({file, ptr, "expected an object"});
            continue;
        }
        Material m;
        m.name = it.key();
        bool ok = true;
        // Marks the material as refused but lets the loop go on, so one load reports every bad key
        // of the entry.
        auto bad = [&](const std::string& key, const char* what) {
            errors.push_back({file, ptr + "/" + key, what});
            ok = false;
        };
        for (auto f = j.begin(); f != j.end(); ++f) {
            const std::string& k = f.key();
            // The colour readers run inside the conditions: when one succeeds its test is false,
            // and the key falls through the remaining branches, none of which match it. A new
            // branch further down must not catch "color" or "emission".
            if (std::find(kMaterialKeys.begin(), kMaterialKeys.end(), k) == kMaterialKeys.end())
                bad(k, "unknown key (color, smoothness, metallic, emission, transparent, texture)");
            else if (k == "color" && !detail::readColor(*f, m.color))
                bad(k,
                    "expected a colour: \"#rrggbb\", \"#rrggbbaa\" or 3 or 4 numbers from 0 to 1");
            else if (k == "emission" && !detail::readColor(*f, m.emission))
                bad(k,
                    "expected a colour: \"#rrggbb\", \"#rrggbbaa\" or 3 or 4 numbers from 0 to 1");
            else if ((k == "smoothness" || k == "metallic")) {
                float v = 0;
                if (!detail::readNumber(*f, v) || v < 0 || v > 1)
                    bad(k, "expected a number from 0 to 1");
                else
                    (k == "smoothness" ? m.smoothness : m.metallic) = v;
            } else if (k == "transparent") {
                if (!f->is_boolean())
                    bad(k, "expected true or false");
                else
                    m.transparent = f->get<bool>();
            } else if (k == "texture") {
                const auto known = [&] {
                    for (const char* t : kTexturePatterns)
                        if (f->get<std::string>() == t) return true;
                    return false;
                };
                // The type test has to come first, because known() calls get<std::string>(), which
                // throws on any other JSON type.
                if (!f->is_string() || !known())
                    bad(k, "expected a texture: fur, wool, grass, noise, bark, leaves or planks");
                else
                    m.texture = f->get<std::string>();
            }
        }
        // All or nothing: a material with one bad key is left out whole, and a lookup of its name
        // then fails. If that material is "default", ensureMaterials supplies its own.
        if (ok) out.push_back(std::move(m));
    }
}

// The constant exists for its initialiser, which registers the validator during static
// initialisation.
const bool kValidator = [] {
    registerFileValidator(
        {"materials",
         [](const std::filesystem::path& p, const json&) { return p.filename() == kMaterialTable; },
         [](const std::filesystem::path& p, const json& doc, std::vector<LoadError>& errors) {
             // The parsed materials are thrown away; only the errors matter here.
             std::vector<Material> ms;
             readMaterialTable(doc, p.string(), ms, errors);
             // Renderers that name no material use "default": without one in the table they
             // get a grey the game makes up, which nobody chose.
             if (doc.is_object() && doc.contains("materials") && doc["materials"].is_object() &&
                 !doc["materials"].contains("default"))
                 errors.push_back(
                     {p.string(), "/materials", "a material table needs a \"default\" material"});
         }});
    return true;
}();

// The world box of a local box under a transform: the centre moves, the half-extents grow
// by the absolute rotation-and-scale. Roots (most renderers) skip the 4x4 products.
void transformBox(const Transform& t, Vec3 mn, Vec3 mx, Vec3& outMin, Vec3& outMax) {
    glm::mat3 m;
    Vec3 origin;
    // A child needs its parents' transforms too, so its matrix comes from localToWorld(); the
    // fourth column of that matrix is the translation.
    if (t.parent()) {
        glm::mat4 full = t.localToWorld();
        m = glm::mat3(full);
        origin = Vec3(full[3]);
    } else {
        // Scaling the columns of the rotation matrix gives rotation times scale, so a point is
        // scaled along the local axes first and then rotated.
        m = glm::mat3_cast(t.localRotation());
        Vec3 s = t.localScale();
        m[0] *= s.x;
        m[1] *= s.y;
        m[2] *= s.z;
        origin = t.localPosition();
    }
    // The centre and half-extents are split because the box need not be centred on the origin. The
    // tree box gives c = (0, 3, 0) and e = (1.5, 3, 1.5); at scale 2 and origin 0 the result runs
    // from y = 0 to y = 12.
    Vec3 c = (mn + mx) * 0.5f;
    Vec3 e = (mx - mn) * 0.5f;
    Vec3 wc = origin + m * c;
    // Absolute values make every axis add to the extent, so the result holds the rotated box and a
    // negative scale cannot swap minimum and maximum. A unit box turned 45 degrees about y gets
    // we.x = 0.707 * 0.5 + 0.707 * 0.5 = 0.707.
    Vec3 we{0};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) we[row] += std::abs(m[col][row]) * e[col];
    outMin = wc - we;
    outMax = wc + we;
}

template <class T>
void eraseValue(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// On an unknown name the slot keeps its old material and the caller gets false. An empty name is
// looked up like any other, although a scene file may leave the name empty.
bool swapMaterial(Component& r, MaterialRef& slot, const AssetRef& m) {
    if (!r.world().system<RenderSystem>()->findMaterial(m.name)) {
        log::error("material of " + r.type().name + " on " + r.object().path() +
                   ": unknown material \"" + m.name + "\"");
        return false;
    }
    slot = MaterialRef(m);
    return true;
}

// Table entries are never removed, so a renderer may keep the one it found.
bool meshBounds(const MeshRef& mesh, const MeshInfo*& cache, Vec3& mn, Vec3& mx) {
    // Comparing names catches a renderer whose mesh was changed. A failed search leaves the cache
    // null, so the next call looks again and finds a mesh registered in the meantime.
    if (!cache || cache->name != mesh.name) cache = findMesh(mesh.name);
    const MeshInfo* info = cache;
    if (!info) return false;
    mn = info->min;
    mx = info->max;
    return true;
}
}  // namespace

// Registering a known name replaces its box, and renderers that cached the entry see the new one
// at their next bounds query.
void registerMesh(std::string name, Vec3 min, Vec3 max) {
    // In place, so that pointers to entries stay good.
    MeshInfo& info = meshTable()[name];
    // The map has already copied the name as its key, so the argument can be moved from here.
    info.name = std::move(name);
    // The corners may come in any order: (1, 0, 0) and (0, 1, 0) are stored as (0, 0, 0) and (1,
    // 1, 0).
    info.min = glm::min(min, max);
    info.max = glm::max(min, max);
}

const MeshInfo* findMesh(std::string_view name) {
    auto& t = meshTable();
    auto it = t.find(std::string(name));
    return it == t.end() ? nullptr : &it->second;
}

void FieldCodec<MaterialRef>::read(MaterialRef& a, const json& j, LoadContext& ctx) {
    AssetRef tmp;
    // The AssetRef codec reports failure only through the error list, so a longer list afterwards
    // means the value was bad. The target then keeps its former value.
    size_t before = ctx.errors ? ctx.errors->size() : 0;
    FieldCodec<AssetRef>::read(tmp, j, ctx);
    if (ctx.errors && ctx.errors->size() != before) return;
    // Materials belong to a world, so without one the name is accepted unchecked. An empty name
    // also passes.
    if (!tmp.name.empty() && ctx.world) {
        auto* r = ctx.world->system<RenderSystem>();
        if (r && !r->findMaterial(tmp.name))
            return ctx.error(detail::unknownAssetMessage("material", tmp.name, kMaterialTable));
    }
    a = MaterialRef(std::move(tmp));
}

void FieldCodec<MeshRef>::read(MeshRef& a, const json& j, LoadContext& ctx) {
    AssetRef tmp;
    size_t before = ctx.errors ? ctx.errors->size() : 0;
    FieldCodec<AssetRef>::read(tmp, j, ctx);
    if (ctx.errors && ctx.errors->size() != before) return;
    // The mesh table is global, so unlike materials this check needs no world.
    if (!tmp.name.empty() && !findMesh(tmp.name)) {
        std::vector<std::string> names;
        for (auto& [n, m] : meshTable()) names.push_back(n);
        // The hash map's order is unspecified; sorting keeps the message the same from run to run.
        std::sort(names.begin(), names.end());
        std::string list;
        for (auto& n : names) list += (list.empty() ? "" : ", ") + n;
        return ctx.error("unknown mesh \"" + tmp.name + "\" (known: " + list + ")");
    }
    a = MeshRef(std::move(tmp));
}

// === Renderers ==============================================================================

bool Renderer::worldBounds(Vec3& min, Vec3& max) const {
    Vec3 mn, mx;
    if (!localBounds(mn, mx)) return false;
    const Transform& t = transform();
    // The world box is reused until the local box differs or the transform changes later than
    // boxTick_. A box kept at clock 7 is good while the stamp is 7 or less and is rebuilt at 8.
    // boxKept_ forces the first computation.
    if (!boxKept_ || mn != localBox_.min || mx != localBox_.max ||
        t.worldChangeStamp() > boxTick_) {
        transformBox(t, mn, mx, worldBox_.min, worldBox_.max);
        localBox_ = {mn, mx};
        boxTick_ = world().transformClock();
        boxKept_ = true;
    }
    min = worldBox_.min;
    max = worldBox_.max;
    return true;
}

void Renderer::onEnable() {
    system_ = world().system<RenderSystem>();
    auto& list = system_->renderers_;
    // slot_ is this renderer's index in the list and lets onDisable find it without a search.
    // Whatever moves an entry must update its slot_.
    slot_ = list.size();
    list.push_back(this);
    // Not seen by the last pass, which ran while it was off.
    visible_ = wasVisible_ = false;
    // Marking it as current makes isVisible() answer false until the next pass, and that pass will
    // not mistake it for a renderer that has just left the view.
    seenIn_ = system_->pass_;
}

void Renderer::onDisable() {
    RenderSystem* rs = system_;
    if (!rs) return;
    // Swap with the last: a scene of thousands of renderers unloads in linear time.
    auto& list = rs->renderers_;
    // Checks that the slot really holds this renderer before touching the list.
    if (slot_ < list.size() && list[slot_] == this) {
        // With five entries and slot 1 leaving, entry 4 moves to 1 and its slot_ becomes 1. The
        // list is therefore in no lasting order. When this renderer is the last one, the
        // assignments change nothing before the pop.
        list[slot_] = list.back();
        list[slot_]->slot_ = slot_;
        list.pop_back();
    }
    // Must run before the lines below, since isVisible() needs both visible_ and system_. The hook
    // itself is not called here: the object is queued for the next visibility() pass.
    if (object().hasBecameInvisibleHook() && isVisible())
        rs->pendingLost_.push_back(ObjectRef(&object()));
    visible_ = wasVisible_ = false;
    system_ = nullptr;
}

bool Renderer::isVisible() const {
    if (!system_) return false;
    // The stored answer counts only if the latest pass wrote it. Otherwise the test uses that
    // pass's views_ but the renderer's present box.
    if (seenIn_ == system_->pass_) return visible_;
    // Not followed by the passes: what the last one would have seen of it.
    return RenderSystem::seenBy(system_->views_, *this);
}

bool MeshRenderer::setMaterial(const AssetRef& m) {
    return swapMaterial(*this, material, m);
}

// An unknown mesh gives no box, and seenBy then treats the renderer as out of view.
bool MeshRenderer::localBounds(Vec3& min, Vec3& max) const {
    return meshBounds(mesh, meshCache_, min, max);
}

// Only the material field changes; sharedMaterials is left alone.
bool SkinnedMeshRenderer::setMaterial(const AssetRef& m) {
    return swapMaterial(*this, material, m);
}

bool SkinnedMeshRenderer::localBounds(Vec3& min, Vec3& max) const {
    return meshBounds(mesh, meshCache_, min, max);
}

// The index is not checked: i must be below positions.size().
Vec3 LineRenderer::worldPoint(size_t i) const {
    return useWorldSpace ? positions[i] : transform().transformPoint(positions[i]);
}

bool LineRenderer::worldBounds(Vec3& min, Vec3& max) const {
    // A line without points has no box, so it counts as not visible.
    if (positions.empty()) return false;
    // The object's matrix once for all the points (worldPoint would make it for each).
    const glm::mat4 m = useWorldSpace ? glm::mat4(1) : transform().localToWorld();
    auto at = [&](size_t i) {
        return useWorldSpace ? positions[i] : Vec3(m * Vec4(positions[i], 1));
    };
    min = max = at(0);
    for (size_t i = 1; i < positions.size(); ++i) {
        Vec3 p = at(i);
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    // The wider end pads the box on every side: widths 0.2 and 0.6 give 0.3. The width is added
    // after the transform, so the object's scale does not affect it.
    float half = std::max(std::abs(startWidth), std::abs(endWidth)) * 0.5f;
    min -= Vec3(half);
    max += Vec3(half);
    return true;
}

// The box of the bare points, without the line's width. With useWorldSpace set these are already
// world coordinates.
bool LineRenderer::localBounds(Vec3& min, Vec3& max) const {
    if (positions.empty()) return false;
    min = max = positions[0];
    for (const Vec3& p : positions) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    return true;
}

void Fog::onEnable() {
    world().system<RenderSystem>()->fogs_.push_back(this);
}

void Fog::onDisable() {
    // Unlike the renderers' swap, this keeps the remaining fogs in the order they were enabled.
    eraseValue(world().system<RenderSystem>()->fogs_, this);
}

// === RenderSystem ===========================================================================

RenderSystem::RenderSystem() {
    // These lists are reused, so after this a pass allocates for them only when a scene outgrows
    // the reserved room.
    renderers_.reserve(256);
    views_.reserve(8);
    lost_.reserve(32);
    pendingLost_.reserve(32);
}

void RenderSystem::ensureMaterials() const {
    if (materialsLoaded_) return;
    // Set before reading, so a missing or broken table is tried and logged once, not at every
    // lookup.
    materialsLoaded_ = true;
    json doc;
    std::string used;
    std::vector<Material> read;
    if (detail::readAssetTable(world().assetDir(), kMaterialTable, doc, used, tableErrors_))
        readMaterialTable(doc, used, read, tableErrors_);
    for (auto& e : tableErrors_) log::error(e.toString());
    for (auto& m : read)
        if (!materialByName_.count(m.name)) {
            // The index is taken before the push and the name is copied before m is moved from;
            // both steps depend on this order. For a repeated name the first entry stays.
            materialByName_[m.name] = materials_.size();
            materials_.push_back(std::move(m));
        }
    // Renderers name "default" unless told otherwise; it always exists.
    if (!materialByName_.count("default")) {
        materialByName_["default"] = materials_.size();
        Material m;
        m.name = "default";
        m.color = Color(0.8f, 0.8f, 0.8f, 1);
        materials_.push_back(std::move(m));
    }
}

const Material* RenderSystem::findMaterial(std::string_view name) const {
    ensureMaterials();
    auto it = materialByName_.find(std::string(name));
    return it == materialByName_.end() ? nullptr : &materials_[it->second];
}

void RenderSystem::registerMaterial(Material m) {
    ensureMaterials();
    if (auto it = materialByName_.find(m.name); it != materialByName_.end()) {
        // Overwriting in the same slot keeps the index in materialByName_ right, so a registered
        // material takes the place of the table's one.
        materials_[it->second] = std::move(m);
        return;
    }
    materialByName_[m.name] = materials_.size();
    materials_.push_back(std::move(m));
}

const std::vector<LoadError>& RenderSystem::tableErrors() const {
    // Loads the table if nothing has yet, so an empty result means it was read without errors.
    ensureMaterials();
    return tableErrors_;
}

namespace {
// Runs in two ways: checkSettings passes a context to have faults reported, while onSceneLoaded
// passes null and only wants the values. A bad key does not stop the others from being read.
bool readLighting(const json& j, SceneLighting& out, LoadContext* ctx) {
    bool ok = true;
    auto bad = [&](const std::string& key, const char* what) {
        ok = false;
        if (!ctx) return;
        LoadContext::Push p(*ctx, key);
        ctx->error(what);
    };
    if (!j.is_object()) {
        if (ctx) ctx->error("expected an object of lighting values");
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "skyColor" || k == "ambientColor" || k == "sunColor") {
            Color& c = k == "skyColor"       ? out.skyColor
                       : k == "ambientColor" ? out.ambientColor
                                             : out.sunColor;
            if (!detail::readColor(*it, c)) bad(k, "expected a colour");
        } else if (k == "sunDirection") {
            // Read into a temporary, so a refused direction leaves the former one in place. The
            // length is not normalised: (0, -2, 0) is stored as it is.
            Vec3 d;
            if (!detail::readVec(*it, &d[0], 3) || glm::length(d) < 1e-6f)
                bad(k, "expected a direction: 3 numbers, not all 0");
            else
                out.sunDirection = d;
        } else if (k == "sunIntensity") {
            float v = 0;
            if (!detail::readNumber(*it, v) || v < 0)
                bad(k, "expected a number, 0 or more");
            else
                out.sunIntensity = v;
        } else {
            bad(k,
                "unknown key (skyColor, ambientColor, sunColor, sunDirection, "
                "sunIntensity)");
        }
    }
    return ok;
}
}  // namespace

void RenderSystem::checkSettings(const json& settings, LoadContext& ctx) {
    if (!settings.contains("render")) return;
    LoadContext::Push p(ctx, "render");
    // Only the errors are wanted, so the values go into a probe and the current lighting is
    // untouched.
    SceneLighting probe;
    readLighting(settings["render"], probe, &ctx);
}

void RenderSystem::onSceneLoaded(const json& settings) {
    // Starting from the defaults keeps the previous scene's lighting from carrying over into a
    // scene that sets only some values, or none.
    lighting_ = SceneLighting{};
    if (settings.contains("render")) readLighting(settings["render"], lighting_, nullptr);
}

// Tells an object it is out of sight, but only if it is still active and none of its enabled
// renderers is visible. An object with two renderers hears nothing when the first leaves the view,
// and is told when the second does.
void RenderSystem::objectLost(SceneObject& obj) {
    if (obj.destroyed() || !obj.activeInHierarchy()) return;
    for (const auto& c : obj.components()) {
        auto* r = dynamic_cast<const Renderer*>(c.get());
        if (r && !r->destroyed() && r->isActiveAndEnabled() && r->isVisible()) return;
    }
    // Index loop: a hook may add components.
    for (size_t i = 0; i < obj.components().size(); ++i) {
        Component* c = obj.components()[i].get();
        // Checked on every turn, because an earlier hook may have destroyed or disabled this
        // component.
        if (c->destroyed() || !c->isActiveAndEnabled()) continue;
        if (!(c->type().hooks & kHookBecameInvisible)) continue;
        world().guarded(*c, "onBecameInvisible", [&] { c->onBecameInvisible(); });
        // The hook may have switched the object off, in which case its other components are not
        // called.
        if (!obj.activeInHierarchy()) return;
    }
}

bool RenderSystem::seenBy(const std::vector<CameraView>& views, const Renderer& r) {
    Vec3 mn, mx;
    if (views.empty() || !r.worldBounds(mn, mx)) return false;
    // The layer is cut to 0 to 31 to keep the shift in range. Layer 3 gives bit 8, which a camera
    // with mask 8 accepts and one with mask 7 does not. One accepting camera is enough.
    const int bit = 1 << (r.object().layer() & 31);
    for (const CameraView& v : views)
        if ((v.mask & bit) && v.frustum.intersectsBox(mn, mx)) return true;
    return false;
}

// A component taking the hook on an object whose renderers the passes did not follow: from
// now on they do, starting from what the last pass would have seen of them.
void RenderSystem::componentAdded(Component& c) {
    if (!(c.type().hooks & kHookBecameInvisible)) return;
    for (const auto& other : c.object().components()) {
        auto* r = dynamic_cast<Renderer*>(other.get());
        // Skips renderers that are not enabled in this system and those whose answer is already
        // current.
        if (!r || r->system_ != this || r->seenIn_ == pass_) continue;
        // With seenIn_ set to the current pass, the next one takes visible_ as the earlier state.
        // Otherwise the renderer would count as unseen before, and leaving the view in that pass
        // would go unreported.
        r->visible_ = seenBy(views_, *r);
        r->seenIn_ = pass_;
    }
}

void RenderSystem::visibility() {
    const auto* cams = world().system<CameraSystem>();
    const Vec2 screen = cams->screenSize();
    const float aspect = screen.x / screen.y;
    // The views are rebuilt and pass_ is raised together, so from here on every answer stored
    // earlier is out of date.
    views_.clear();
    for (const Camera* c : cams->cameras()) views_.push_back({c->frustum(aspect), c->cullingMask});
    ++pass_;

    // Takes over the objects queued by onDisable, each once however many of their renderers went
    // off. The hooks called at the end may disable more renderers; those go into pendingLost_, so
    // lost_ does not change while it is walked.
    lost_.clear();
    for (ObjectRef& o : pendingLost_)
        if (std::find(lost_.begin(), lost_.end(), o) == lost_.end()) lost_.push_back(o);
    pendingLost_.clear();

    // Only an object with a component taking the hook can tell a renderer leaving the view.
    for (Renderer* r : renderers_) {
        // Skipped renderers fall behind pass_, and isVisible() works out their answer on request.
        if (!r->object().hasBecameInvisibleHook()) continue;
        // What the last pass saw (componentAdded brings a newly watched renderer up to it).
        r->wasVisible_ = r->seenIn_ + 1 == pass_ && r->visible_;
        // Overwrites the state that wasVisible_ was just taken from, so it must come second. In
        // pass 12 a renderer with seenIn_ 11 and visible_ true was visible; with seenIn_ 9 its old
        // answer is too stale to count.
        r->visible_ = seenBy(views_, *r);
        r->seenIn_ = pass_;
        // Only the change from seen to unseen counts, so an object that stays out of view is not
        // told again in each pass.
        if (r->wasVisible_ && !r->visible_) {
            ObjectRef o(&r->object());
            if (std::find(lost_.begin(), lost_.end(), o) == lost_.end()) lost_.push_back(o);
        }
    }
    // Hooks may switch renderers off: those are seen to in the next pass.
    for (size_t i = 0; i < lost_.size(); ++i)
        if (SceneObject* o = lost_[i].get()) objectLost(*o);
}

// === Registration ===========================================================================

void Renderer::describe(TypeBuilder<Renderer>& t) {
    t.field("castShadows", &Renderer::castShadows);
    t.probe("isVisible", &Renderer::isVisible);
}

void MeshRenderer::describe(TypeBuilder<MeshRenderer>& t) {
    // Brings in castShadows and isVisible from Renderer's own description.
    t.base<Renderer>();
    t.field("mesh", &MeshRenderer::mesh);
    t.field("material", &MeshRenderer::material);
    t.field("color", &MeshRenderer::color);
}

void SkinnedMeshRenderer::describe(TypeBuilder<SkinnedMeshRenderer>& t) {
    t.base<Renderer>();
    t.field("mesh", &SkinnedMeshRenderer::mesh);
    t.field("material", &SkinnedMeshRenderer::material);
    t.field("sharedMaterials", &SkinnedMeshRenderer::sharedMaterials);
}

void LineRenderer::describe(TypeBuilder<LineRenderer>& t) {
    t.base<Renderer>();
    t.field("positions", &LineRenderer::positions);
    t.field("useWorldSpace", &LineRenderer::useWorldSpace);
    t.field("startWidth", &LineRenderer::startWidth);
    t.field("endWidth", &LineRenderer::endWidth);
    t.field("startColor", &LineRenderer::startColor);
    t.field("endColor", &LineRenderer::endColor);
    t.field("material", &LineRenderer::material);
}

// Fog names no Renderer base: it has no box and takes no part in the visibility passes.
void Fog::describe(TypeBuilder<Fog>& t) {
    t.field("color", &Fog::color);
    t.field("density", &Fog::density);
    t.field("startDistance", &Fog::startDistance);
    t.field("endDistance", &Fog::endDistance);
}

namespace {
// These constants exist for the registration their initialisers perform. Within one source file
// they run from top to bottom, so Renderer is registered before the types that name it as their
// base.
const bool kRenderer = registerType<Renderer>("Renderer", &Renderer::describe);
const bool kMesh = registerType<MeshRenderer>("MeshRenderer", &MeshRenderer::describe);
const bool kSkinned =
    registerType<SkinnedMeshRenderer>("SkinnedMeshRenderer", &SkinnedMeshRenderer::describe);
const bool kLine = registerType<LineRenderer>("LineRenderer", &LineRenderer::describe);
const bool kFog = registerType<Fog>("Fog", &Fog::describe);
}  // namespace

}  // namespace wh
