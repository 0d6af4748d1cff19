// Scene data: loading scenes and templates, object paths, field codecs, validation.
// The format is described in docs/scene-format.md.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine.h"

namespace wh {

// === Errors and contexts ====================================================================

std::string LoadError::toString() const {
    // With a pointer the text reads "a.json:/objects/0: message"; an empty pointer, which stands
    // for the whole file, leaves just "a.json: message".
    std::string s = file;
    if (!pointer.empty()) s += ":" + pointer;
    return s + ": " + message;
}

namespace {
// Escapes a key for use in a JSON pointer: "a/b~c" becomes "a~1b~0c". Working one character at a
// time matters, since replacing '/' first and '~' second would escape the '~' of a "~1" just
// written.
std::string escapePointerPart(const std::string& p) {
    std::string out;
    for (char c : p) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}
}  // namespace

// Joins the stack that LoadContext::Push keeps, so {"objects", "0", "name"} gives
// "/objects/0/name". An empty stack gives "", the pointer of the whole document.
std::string LoadContext::currentPointer() const {
    std::string s;
    for (const auto& p : pointer) s += "/" + escapePointerPart(p);
    return s;
}

// The place is taken from the stack at the moment of the call, so a caller must still hold its
// Push when it reports. With no error list the message is dropped, but stageScene counts the
// list's entries and so needs one.
void LoadContext::error(std::string message) {
    if (errors) errors->push_back({file, currentPointer(), std::move(message)});
}

namespace detail {

// The phrases carry their article because callers put them straight after "found ". Signed and
// unsigned integers are one kind to the reader, though the library stores them apart.
const char* jsonTypeName(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "an integer";
        case json::value_t::number_float:
            return "a number";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "an unknown value";
    }
}

// Takes integers as well as fractions. On failure `out` keeps what it had, so a caller's default
// survives a bad value.
bool readNumber(const json& j, float& out) {
    if (!j.is_number()) return false;
    const double d = j.get<double>();
    // Written as a negated "<=" so that a NaN, which compares false with everything, is refused
    // too. The test has to come before the cast, because converting a double beyond float's range
    // is undefined.
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    out = static_cast<float>(d);
    return true;
}

// Takes integers only: 3.0 in the file is a float to the library and is refused. `out` is written
// on success alone.
bool readInt(const json& j, int& out) {
    // An unsigned JSON integer above INT64_MAX must not be read as a signed one (it wraps).
    if (j.is_number_unsigned()) {
        const auto u = j.get<uint64_t>();
        // Compared while still 64 bits wide, so 2147483648 is refused here instead of turning
        // negative in the cast.
        if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(u);
        return true;
    }
    // The library calls unsigned values integers as well, but those have returned above, so what
    // is left here is a signed value, such as any negative number in a file.
    if (!j.is_number_integer()) return false;
    const auto x = j.get<int64_t>();
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(x);
    return true;
}

// For use after readNumber has refused `j`: a value that is a number can then have failed by its
// range alone, which is why the range is not tested again.
std::string numberProblem(const json& j) {
    if (j.is_number()) return "the number " + j.dump() + " is beyond the range of a float";
    return std::string("expected a number, found ") + jsonTypeName(j);
}

// For use after readInt has refused `j`. A fraction such as 3.5 gets "expected an integer, found a
// number", while 3000000000 gets the range message.
std::string intProblem(const json& j) {
    if (j.is_number_integer())
        return "the integer " + j.dump() + " is beyond the range of an int (-2147483648 to " +
               "2147483647)";
    return std::string("expected an integer, found ") + jsonTypeName(j);
}

// The array must have exactly n elements. Elements are written as they are read, so a failure may
// leave `out` half filled: [1, "x", 3] sets out[0] and stops. A caller that needs all or nothing
// reads into a temporary, as readColor does.
bool readVec(const json& j, float* out, int n) {
    if (!j.is_array() || static_cast<int>(j.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!readNumber(j[i], out[i])) return false;
    return true;
}

// Takes "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a]; the forms without alpha are opaque.
// `out` is assigned once the whole value has passed, so a refused colour leaves it alone.
bool readColor(const json& j, Color& out) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // Seven characters are '#' and three bytes, nine are '#' and four. The length test also
        // makes sure that s[0] exists for the next line.
        if (s.size() != 7 && s.size() != 9) return false;
        if (s[0] != '#') return false;
        unsigned v[4] = {0, 0, 0, 255};
        // `i` counts hex digits after the '#', two to a channel: the pair starts at i + 1 and
        // belongs to channel i / 2. "#ff8000" gives 255, 128, 0 with the alpha of 255 preset
        // above, so about (1, 0.5, 0, 1).
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            std::string byte = s.substr(i + 1, 2);
            // std::stoul would throw on "zz" and would accept a sign or a leading space, as in
            // "+f", so both digits are checked first. The cast is needed because std::isxdigit is
            // undefined for negative char values.
            if (!std::isxdigit(static_cast<unsigned char>(byte[0])) ||
                !std::isxdigit(static_cast<unsigned char>(byte[1])))
                return false;
            v[i / 2] = static_cast<unsigned>(std::stoul(byte, nullptr, 16));
        }
        out = Color(v[0] / 255.f, v[1] / 255.f, v[2] / 255.f, v[3] / 255.f);
        return true;
    }
    // Channels are 0 to 1: anything else is a slip (255 for full red), not a brighter colour.
    auto inRange = [](const float* c, int n) {
        for (int i = 0; i < n; ++i)
            if (!(c[i] >= 0 && c[i] <= 1)) return false;
        return true;
    };
    if (j.is_array() && j.size() == 3) {
        Vec3 c;
        if (!readVec(j, &c[0], 3) || !inRange(&c[0], 3)) return false;
        out = Color(c, 1);
        return true;
    }
    // Whatever was neither a string nor an array of three comes here; readVec's own test refuses
    // objects, plain numbers and arrays of another length.
    Color c;
    if (!readVec(j, &c[0], 4) || !inRange(&c[0], 4)) return false;
    out = c;
    return true;
}

// Writes the float's shortest decimal form and reads that back as a double, so 0.1f is saved as
// 0.1 and not as 0.10000000149011612. Reading the number back as a float gives the same value
// again.
json floatJson(float v) {
    if (!std::isfinite(v)) return nullptr;  // JSON has no infinities
    // The shortest form of a float takes far fewer than 32 characters, so to_chars has room and
    // its error code is not looked at.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// The array has n elements whatever the values are: one that is not finite becomes null, which
// readVec refuses if the array is read back.
json writeVec(const float* v, int n) {
    json a = json::array();
    for (int i = 0; i < n; ++i) a.push_back(floatJson(v[i]));
    return a;
}

// Climbs from the object to its root, collecting names, and then joins them backwards. The second
// "Wolf" under a root "Pack" is "/Pack/Wolf[1]", the first plain "/Pack/Wolf". A null object gives
// "".
std::string objectPath(const SceneObject* o) {
    if (!o) return "";
    std::vector<std::string> parts;
    for (const SceneObject* p = o; p; p = p->parent()) {
        std::string part = p->name();
        // "[i]" where an earlier sibling has the same name.
        int index = 0;
        // A root has no parent to list its siblings, so its place is counted among the world's
        // roots. The count walks the sibling list at each level, which makes a path costlier in
        // wide scenes.
        const auto siblings = p->parent() ? p->parent()->children() : p->world().roots();
        for (auto* s : siblings) {
            // Stopping at the object itself leaves only earlier siblings in the count, which makes
            // the number an index from zero.
            if (s == p) break;
            if (s->name() == p->name()) ++index;
        }
        if (index > 0) part += "[" + std::to_string(index) + "]";
        parts.push_back(part);
    }
    std::string s;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) s += "/" + *it;
    return s;
}

// Gives "/Object:Type", the form resolveComponent reads. Two components of one type on the same
// object get the same path, since the path has no index for components.
std::string componentPath(const Component* c) {
    if (!c) return "";
    return objectPath(&c->object()) + ":" + c->type().name;
}

}  // namespace detail

namespace {

// One "name" or "name[i]" step of a path.
bool splitIndex(std::string_view part, std::string_view& name, int& index) {
    // The defaults make a plain name mean the first match, so "Tree" and "Tree[0]" name the same
    // object. "Wolf[2]" gives "Wolf" and 2; "Wolf]", "Wolf[]", "Wolf[-1]" and "[2]" are refused.
    index = 0;
    name = part;
    if (!part.empty() && part.back() == ']') {
        size_t open = part.rfind('[');
        if (open == std::string_view::npos) return false;
        // The 2 takes off both brackets: in "B[12]" the size is 5 and `open` is 1, which leaves
        // the two digits.
        auto digits = part.substr(open + 1, part.size() - open - 2);
        if (digits.empty()) return false;
        index = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            // No object list is that long: an index beyond int's range finds nothing.
            if (index > (std::numeric_limits<int>::max() - (c - '0')) / 10) return false;
            // The test above keeps this within int: 2147483647 is still taken, while 2147483648 is
            // refused at its last digit.
            index = index * 10 + (c - '0');
        }
        name = part.substr(0, open);
    }
    return !name.empty();
}

// Finds the object that one step of a path names within a list of siblings, or null when the step
// is malformed or has no match.
SceneObject* childNamed(const std::vector<SceneObject*>& list, std::string_view part) {
    std::string_view name;
    int index;
    if (!splitIndex(part, name, index)) return nullptr;
    // The index counts down only on live objects of the right name, because the tests before
    // `index--` cut the condition short. For "Tree[1]" in Tree, Rock, Tree, the first Tree takes
    // the index from 1 to 0 and the last is returned.
    for (auto* o : list)
        if (!o->destroyed() && o->name() == name && index-- == 0) return o;
    return nullptr;
}

// "/A/B[1]/C" from a list of roots.
SceneObject* walkPath(const std::vector<SceneObject*>& roots, std::string_view path) {
    // Strict about form: "/", "//A" and "/A/" each hold an empty step, which splitIndex refuses,
    // so they find nothing. walkRelative skips such steps instead.
    if (path.empty() || path[0] != '/') return nullptr;
    path.remove_prefix(1);
    const std::vector<SceneObject*>* list = &roots;
    SceneObject* cur = nullptr;
    // One turn resolves one step. At the last step there is no slash left, so substr takes the
    // rest of the path and the object found is the answer; otherwise the search goes on among its
    // children.
    while (true) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        cur = childNamed(*list, part);
        if (!cur) return nullptr;
        if (slash == std::string_view::npos) return cur;
        path.remove_prefix(slash + 1);
        list = &cur->children();
    }
}

// A path relative to an object: ".", "./A/B", "../A".
SceneObject* walkRelative(SceneObject* from, std::string_view path) {
    // An empty path gives back the starting object. The loop also ends when a step finds nothing,
    // and the null then falls through as the result.
    SceneObject* cur = from;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // "." stays where it is, and so does an empty step, so "./A//B" and "./A/" are accepted.
        if (part == "." || part.empty()) continue;
        if (part == "..") {
            // Going above a root gives null, which ends the walk: "../.." from a child of a root
            // finds nothing.
            cur = cur->parent();
            continue;
        }
        cur = childNamed(cur->children(), part);
    }
    return cur;
}

}  // namespace

// When a scene root and a kept root share a path, the scene's object is the one found.
SceneObject* World::findByPath(std::string_view path) const {
    if (auto* o = walkPath(sceneRoots_, path)) return o;
    return walkPath(keptRoots_, path);
}

// The first character decides where the search starts: '/' at the roots, '.' at the object whose
// field is being read. Failure is reported here, in one error, so a caller only has to test for
// null.
SceneObject* LoadContext::resolveObject(std::string_view path) {
    SceneObject* found = nullptr;
    if (!path.empty() && path[0] == '/') {
        // The roots being built come first, since they are not in the world yet. The world is
        // asked second, which lets a template copied at run time refer to objects already in the
        // scene.
        if (roots) found = walkPath(*roots, path);
        if (!found && world) found = world->findByPath(path);
    } else if (!path.empty() && path[0] == '.') {
        // applyFields sets `self` for each field it reads. Without it a relative path has no
        // starting point and counts as not found.
        found = self ? walkRelative(self, path) : nullptr;
    } else {
        error("object path \"" + std::string(path) +
              "\" must start with '/' (from the scene root) or '.' (from this object)");
        return nullptr;
    }
    if (!found) error("no object at \"" + std::string(path) + "\"");
    return found;
}

namespace detail {

// Reads "/Object:Type", "/Object" for whatever component of the wanted type is there, or ":Type"
// for a component of the object holding the reference. A null result has been reported already, by
// this function or by resolveObject.
Component* resolveComponent(LoadContext& ctx, const json& j, std::type_index type,
                            const char* /*typeLabel*/) {
    if (!j.is_string()) {
        ctx.error(std::string("expected a component path (\"/Object:Type\"), found ") +
                  jsonTypeName(j));
        return nullptr;
    }
    std::string s = j.get<std::string>();
    std::string objPath = s, typeName;
    // The type is split off at the last colon. Object names cannot hold one, as validName sees to
    // that.
    if (size_t colon = s.rfind(':'); colon != std::string::npos) {
        objPath = s.substr(0, colon);
        typeName = s.substr(colon + 1);
    }
    // `want` is null when the type asked for has no registry entry. Then any known type may be
    // named, and a path without a type takes the object's first live component.
    const ComponentType* want = Registry::instance().find(type);
    const ComponentType* named = nullptr;
    if (!typeName.empty()) {
        named = Registry::instance().find(typeName);
        if (!named) {
            ctx.error("unknown component type \"" + typeName + "\"");
            return nullptr;
        }
        if (want && !named->isA(*want)) {
            ctx.error("\"" + typeName + "\" is not a " + want->name);
            return nullptr;
        }
    }
    // With nothing before the colon, "." stands in for the path, since resolveObject reports an
    // empty path as malformed.
    SceneObject* obj = ctx.resolveObject(objPath.empty() ? "." : objPath);
    if (!obj) return nullptr;
    // The type written in the data is the narrower one, having passed isA against the wanted type,
    // so it leads the search. An object holding two kinds of the wanted type can be told which one
    // is meant.
    const ComponentType* look = named ? named : want;
    Component* c = nullptr;
    if (look) {
        c = obj->getComponent(*look);
    } else {
        for (const auto& comp : obj->components())
            if (!comp->destroyed()) {
                c = comp.get();
                break;
            }
    }
    if (!c) ctx.error("object \"" + objPath + "\" has no " + (look ? look->name : "component"));
    return c;
}

}  // namespace detail

// Null is a valid value and means no template. An unknown name is stored all the same, but the
// error it adds makes the load fail.
void FieldCodec<TemplateRef>::read(TemplateRef& t, const json& j, LoadContext& ctx) {
    if (j.is_null()) {
        t.name.clear();
        return;
    }
    if (!j.is_string()) return ctx.error("expected a template name or null");
    t.name = j.get<std::string>();
    // The templates of the load in progress are looked up first, as they reach the world only
    // after the load has succeeded.
    bool known = ctx.templates && ctx.templates->contains(t.name);
    if (!known && ctx.world) known = ctx.world->hasTemplate(t.name);
    if (!known) ctx.error("no template named \"" + t.name + "\"");
}

// === Bindings ===============================================================================

namespace {
// The bindings a load reads, as calls from the component holding them to the component they
// call: a chain of them that comes back to where it started would call itself without end.
struct BindingEdge {
    Component* from;
    Component* to;
    // Where the binding is written. Cycles are looked for after all fields have been read, when
    // the context's own pointer has moved on.
    std::vector<std::string> pointer;
};
// Collects the edges of one applyFields run. readBindings is reached through the field codecs,
// which have no parameter for it, so it travels in the thread-local pointer below.
struct BindingSink {
    Component* source = nullptr;  // the component whose field is being read
    std::vector<BindingEdge> edges;
};
// Null outside applyFields, in which case readBindings records no edges. Being one per thread, it
// keeps loads on different threads from mixing their bindings.
thread_local BindingSink* tBindingSink = nullptr;
}  // namespace

namespace detail {

// The argument written in a binding, read in the kind of value its operation takes.
void readBindingArg(EventBindings::Entry& entry, const std::string& opName, const json& a,
                    LoadContext& ctx) {
    // Each case reads into a local of the operation's exact type before storing it, so the stored
    // argument matches op->arg even when the value was bad. A bad value leaves the local's default
    // and an error in the context. `entry.op` must be set before the call.
    switch (entry.op->arg) {
        case ArgKind::None:
            ctx.error(opName + " takes no argument");
            break;
        case ArgKind::Int: {
            int v = 0;
            FieldCodec<int>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::Float: {
            float v = 0;
            FieldCodec<float>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::Bool: {
            bool v = false;
            FieldCodec<bool>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::String: {
            std::string v;
            FieldCodec<std::string>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::Vec2: {
            Vec2 v(0);
            FieldCodec<Vec2>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::Object: {
            ObjectRef v;
            FieldCodec<ObjectRef>::read(v, a, ctx);
            entry.arg = v;
            break;
        }
        case ArgKind::Component: {
            // The operation's own argType narrows the search, so a path to a component of another
            // type is refused at load instead of at the call.
            Component* c = resolveComponent(ctx, a, entry.op->argType, "component");
            entry.arg = Ref<Component>(c);
            break;
        }
        case ArgKind::Event:
            ctx.error(opName + " takes event data, not a written argument");
            break;
    }
}

void readBindings(EventBindings& b, const json& j, LoadContext& ctx) {
    // Emptied first, so the array in the data replaces what the field held instead of adding to
    // it. A refused binding is left out and the rest are still read, so one load reports all their
    // errors.
    b.entries().clear();
    if (!j.is_array()) return ctx.error("expected an array of bindings");
    for (size_t i = 0; i < j.size(); ++i) {
        LoadContext::Push p(ctx, std::to_string(i));
        const json& e = j[i];
        if (!e.is_object() || !e.contains("target") || !e.contains("call")) {
            ctx.error("a binding is {\"target\": \"/Object:Type\", \"call\": \"Operation\"}");
            continue;
        }
        // An unknown key is reported without skipping the binding, so mistakes in its target or
        // operation show up in the same run.
        for (auto it = e.begin(); it != e.end(); ++it)
            if (it.key() != "target" && it.key() != "call" && it.key() != "arg") {
                LoadContext::Push pk(ctx, it.key());
                ctx.error("unknown key \"" + it.key() + "\" in a binding");
            }
        Component* target = nullptr;
        {
            // The inner block ends this Push before "call" is pushed; otherwise the place of the
            // operation would appear to lie inside the target.
            LoadContext::Push pt(ctx, "target");
            target = resolveComponent(ctx, e["target"], typeid(Component), "component");
        }
        if (!target) continue;
        LoadContext::Push pc(ctx, "call");
        if (!e["call"].is_string()) {
            ctx.error("expected an operation name");
            continue;
        }
        std::string opName = e["call"].get<std::string>();
        // The operation is looked up on the component actually found, so its most derived type
        // decides which names are valid.
        const OperationInfo* op = target->type().operation(opName);
        if (!op) {
            ctx.error(target->type().name + " has no operation \"" + opName + "\"");
            continue;
        }
        // Recorded as soon as target and operation are known, with a copy of the pointer as it
        // stands here, ending in "call". A cycle error therefore points at the call that closes
        // the loop.
        if (tBindingSink && tBindingSink->source)
            tBindingSink->edges.push_back({tBindingSink->source, target, ctx.pointer});
        EventBindings::Entry entry;
        entry.target = Ref<Component>(target);
        entry.op = op;
        if (!e.contains("arg")) {
            // With no written argument, an operation that takes one is marked dynamic, and one
            // that takes none is not.
            entry.dynamic = op->arg != ArgKind::None;
        } else {
            LoadContext::Push pa(ctx, "arg");
            readBindingArg(entry, opName, e["arg"], ctx);
        }
        b.entries().push_back(std::move(entry));
    }
}

// Each binding becomes one string such as "/Door:Switch.Open", a different form from the objects
// readBindings takes. A null target leaves the path empty and a missing operation shows as "?".
json writeBindings(const EventBindings& b) {
    json a = json::array();
    for (const auto& e : b.entries())
        a.push_back(componentPath(e.target.get()) + "." + (e.op ? e.op->name : "?"));
    return a;
}

}  // namespace detail

// === Building objects =======================================================================

namespace {
// How far loading goes before it calls a file hostile: children nested this deep (templates
// included), and this many objects built by one load or one instantiation (a template that
// copies another twice, twenty deep, would otherwise ask for a million copies).
constexpr int kMaxObjectDepth = 64;
constexpr size_t kMaxObjectsPerLoad = 200000;
// Each template is checked by building it once, on a count of its own; all the checks of one
// scene together build at most this many, so that a thousand large templates are refused
// rather than built for minutes.
constexpr size_t kMaxObjectsInTemplateChecks = 4 * kMaxObjectsPerLoad;
}  // namespace

// What one load builds, before it goes into the world, and the steps of building an object.
struct World::Staged {
    // Owns all that is built until place moves it into the world or discard destroys it. The other
    // pointers to objects and components in this struct are plain ones into this list.
    std::vector<std::unique_ptr<SceneObject>> objects;
    std::vector<SceneObject*> roots;
    struct PendingField {
        Component* comp;
        const FieldInfo* field;
        // Points into the document or into `merged`, so both must outlive applyFields.
        const json* value;
        std::vector<std::string> pointer;
        // Where relative paths in the value start. For an override this is the object that holds
        // the field, not the root of the instance.
        SceneObject* self;
    };
    std::vector<PendingField> fields;
    // A deque, because its push_back leaves earlier elements where they are: expandTemplate
    // returns their addresses and pending fields point inside them. In a vector, growth would
    // leave those pointers dangling.
    std::deque<json> merged;  // template instances, kept while their fields are read
    // The templates being copied, outermost first: a template met again inside itself is a
    // cycle.
    std::vector<std::string> expanding;
    int depth = 0;
    // Objects built so far: by the load itself, or by the check of one template.
    struct Budget {
        size_t built = 0;
        // Lets the limit be reported once, and stops readChildren from going through the rest of
        // its array.
        bool exceeded = false;
    } own;
    // Points into this same object, so a Staged must stay where it was made: a moved one would
    // still count on the old one's budget.
    Budget* budget = &own;

    const json* expandTemplate(const json& jIn, LoadContext& ctx, std::string& templateName);
    SceneObject& createObject(World& w, SceneObject* parent, const std::string& templateName);
    void readProperties(World& w, SceneObject& obj, const json& j, LoadContext& ctx);
    void readTransform(SceneObject& obj, const json& j, LoadContext& ctx);
    void readComponents(SceneObject& obj, const json& j, LoadContext& ctx);
    void readChildren(World& w, SceneObject& obj, const json& j, LoadContext& ctx);
    void readOverrides(SceneObject& obj, const json& jIn, LoadContext& ctx);
};

namespace {

// The keys buildObject accepts. A new key in the object format has to be added here as well as
// read, or scenes using it are refused.
const std::vector<std::string> kObjectKeys = {"name",       "tag",      "layer",    "active",
                                              "keep",       "position", "rotation", "scale",
                                              "components", "children", "template", "set"};

// Turns a layer number, or a name from settings.layers, into an index. With ["Default", "Water"]
// the name "Water" gives 1. On failure `out` keeps its value.
bool readLayer(const json& j, const json& settings, int& out, LoadContext& ctx) {
    if (j.is_number_integer()) {
        int v = 0;
        // The bounds agree with the name search below, which looks at the first 32 entries only.
        if (!detail::readInt(j, v) || v < 0 || v > 31) {
            ctx.error("a layer number is 0 to 31");
            return false;
        }
        out = v;
        return true;
    }
    if (!j.is_string()) {
        ctx.error("expected a layer name or number");
        return false;
    }
    std::string name = j.get<std::string>();
    // Index 0 goes by this name even when the settings list no layers, or list the name at another
    // place.
    if (name == "Default") {
        out = 0;
        return true;
    }
    // The settings are const, and operator[] on a const object must not be given a missing key, so
    // `contains` comes first.
    const json* layers = settings.contains("layers") ? &settings["layers"] : nullptr;
    if (layers && layers->is_array())
        for (size_t i = 0; i < layers->size() && i < 32; ++i)
            if ((*layers)[i] == name) {
                out = static_cast<int>(i);
                return true;
            }
    ctx.error("unknown layer \"" + name + "\" (settings.layers lists the layers)");
    return false;
}

// The error-free part of an object name: no path characters.
bool validName(const std::string& n) {
    // The refused characters are those the path forms use: '/' between steps, ':' before a type,
    // '[' and ']' around an index, '.' for relative steps and for the field of an override. A name
    // holding one could not be found by path.
    return !n.empty() && n.find_first_of("/:[].") == std::string::npos;
}

}  // namespace

// The object a "template" key stands for: the template's keys, replaced by the instance's,
// its components and children followed by the instance's. Null when there is none to copy.
const json* World::Staged::expandTemplate(const json& jIn, LoadContext& ctx,
                                          std::string& templateName) {
    // Without a template the object is used as it stands, with no copy. A null result, by
    // contrast, means an error has been reported and nothing should be built.
    if (!jIn.contains("template")) return &jIn;
    LoadContext::Push p(ctx, "template");
    const json& t = jIn["template"];
    if (!t.is_string()) {
        ctx.error("expected a template name");
        return nullptr;
    }
    templateName = t.get<std::string>();
    if (!ctx.templates || !ctx.templates->contains(templateName)) {
        ctx.error("no template named \"" + templateName + "\"");
        return nullptr;
    }
    // Only templates still being expanded are in this list, so using one twice side by side is
    // allowed. If "A" holds "B" and "B" holds "A", the message shows "A" > "B" > "A". Without the
    // test the recursion would end only at the depth or object limit.
    if (std::find(expanding.begin(), expanding.end(), templateName) != expanding.end()) {
        std::string chain;
        for (const auto& n : expanding) chain += "\"" + n + "\" > ";
        ctx.error("template \"" + templateName + "\" contains itself (" + chain + "\"" +
                  templateName + "\")");
        return nullptr;
    }
    const json& tj = (*ctx.templates)[templateName];
    if (!tj.is_object()) {
        ctx.error("template \"" + templateName + "\" is not an object");
        return nullptr;
    }
    // A copy, since the template serves other instances too. Given {"name": "Wolf", "components":
    // [X]} and an instance with "name": "Alpha" and "components": [Y], the result is named "Alpha"
    // and has [X, Y]. Other values are replaced whole, not merged inside.
    json m = tj;
    for (auto it = jIn.begin(); it != jIn.end(); ++it) {
        // "template" has done its work by now, and "set" is read later from the instance itself,
        // when the children it may name exist.
        if (it.key() == "template" || it.key() == "set") continue;
        if ((it.key() == "components" || it.key() == "children") && it->is_array() &&
            m.contains(it.key()) && m[it.key()].is_array()) {
            for (const auto& x : *it) m[it.key()].push_back(x);
        } else {
            m[it.key()] = *it;
        }
    }
    // Moved into the deque because fields queued from this object keep pointers into it after this
    // function has returned.
    merged.push_back(std::move(m));
    return &merged.back();
}

SceneObject& World::Staged::createObject(World& w, SceneObject* parent,
                                         const std::string& templateName) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(w));
    SceneObject& obj = *owned;
    // The handle is given out while the object is still staged, so that references read by
    // applyFields can already point to it. A failed load has to give it back, which discard does.
    obj.handle_ = detail::allocHandle(&obj);
    obj.template_ = templateName;
    objects.push_back(std::move(owned));
    if (parent) {
        obj.parent_ = parent;
        // The link is made in both directions at once, so relative paths work during the load.
        // Roots stay unlinked until place decides which list or parent takes them.
        parent->children_.push_back(&obj);
    }
    return obj;
}

// Name, tag, layer, the active flag and whether a root survives scene loads.
void World::Staged::readProperties(World& w, SceneObject& obj, const json& j, LoadContext& ctx) {
    // A missing or bad name is reported, but the object is built all the same, so that errors in
    // its components and children come out in the same run.
    if (!j.contains("name") || !j["name"].is_string()) {
        LoadContext::Push p(ctx, "name");
        ctx.error("every object needs a \"name\" string");
    } else {
        obj.name_ = j["name"].get<std::string>();
        if (!validName(obj.name_)) {
            LoadContext::Push p(ctx, "name");
            ctx.error("an object name must not be empty or contain '/', ':', '.', '[' or ']'");
        }
    }
    if (j.contains("tag")) {
        LoadContext::Push p(ctx, "tag");
        FieldCodec<std::string>::read(obj.tag_, j["tag"], ctx);
    }
    if (j.contains("layer")) {
        LoadContext::Push p(ctx, "layer");
        // Layer names are looked up in the world's settings, not the document's, which is why
        // loadSceneNow and validateFile install the new settings before staging.
        readLayer(j["layer"], w.settings_, obj.layer_, ctx);
    }
    if (j.contains("active")) {
        LoadContext::Push p(ctx, "active");
        FieldCodec<bool>::read(obj.active_, j["active"], ctx);
    }
    if (j.contains("keep")) {
        LoadContext::Push p(ctx, "keep");
        bool keep = false;
        FieldCodec<bool>::read(keep, j["keep"], ctx);
        if (keep && obj.parent_) ctx.error("only a root object can be kept across loads");
        // The flag stays off for a child even after the error, so a child cannot end up marked as
        // kept.
        obj.persistent_ = keep && !obj.parent_;
    }
}

// Writes the local values directly, as the object is not in the world yet. A key that is absent
// leaves the default.
void World::Staged::readTransform(SceneObject& obj, const json& j, LoadContext& ctx) {
    if (j.contains("position")) {
        LoadContext::Push p(ctx, "position");
        FieldCodec<Vec3>::read(obj.transform_.localPos_, j["position"], ctx);
    }
    if (j.contains("rotation")) {
        LoadContext::Push p(ctx, "rotation");
        FieldCodec<Quat>::read(obj.transform_.localRot_, j["rotation"], ctx);
    }
    if (j.contains("scale")) {
        LoadContext::Push p(ctx, "scale");
        // A single number scales all three axes, so 2 means (2, 2, 2); anything else is read as a
        // vector. A number beyond float's range gets its own message and leaves the scale as it
        // was.
        const json& sj = j["scale"];
        float s = 0;
        if (!sj.is_number())
            FieldCodec<Vec3>::read(obj.transform_.localScale_, sj, ctx);
        else if (detail::readNumber(sj, s))
            obj.transform_.localScale_ = Vec3(s);
        else
            ctx.error(detail::numberProblem(sj));
    }
}

// Components are made now; their fields are read once every object of the load exists, so
// that references may point anywhere in the scene.
void World::Staged::readComponents(SceneObject& obj, const json& j, LoadContext& ctx) {
    if (!j.contains("components")) return;
    LoadContext::Push p(ctx, "components");
    const json& cs = j["components"];
    // The error does not return; the is_array test in the loop's condition is what keeps a value
    // of another kind from being walked.
    if (!cs.is_array()) ctx.error("expected an array of components");
    for (size_t i = 0; cs.is_array() && i < cs.size(); ++i) {
        LoadContext::Push pi(ctx, std::to_string(i));
        const json& cj = cs[i];
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            ctx.error("a component is an object with a \"type\" string");
            continue;
        }
        std::string typeName = cj["type"].get<std::string>();
        const ComponentType* type = Registry::instance().find(typeName);
        // A type flagged isBehaviour cannot be named in scene data and is refused in the same
        // words as an unknown one.
        if (!type || type->isBehaviour) {
            LoadContext::Push pt(ctx, "type");
            ctx.error("unknown component type \"" + typeName + "\"");
            continue;
        }
        if (!type->create) {
            LoadContext::Push pt(ctx, "type");
            ctx.error("\"" + typeName + "\" is abstract; name one of its concrete types");
            continue;
        }
        auto made = type->create();
        // The factory's pointer is not of type Component, so ownership changes hands by hand:
        // cast, release, wrap again. Between the release and the wrapping nothing owns the
        // component, so no step that can throw belongs there.
        auto* comp = dynamic_cast<Component*>(made.get());
        made.release();
        obj.attachComponent(std::unique_ptr<Component>(comp), *type);
        for (auto it = cj.begin(); it != cj.end(); ++it) {
            if (it.key() == "type") continue;
            if (it.key() == "enabled") {
                LoadContext::Push pe(ctx, "enabled");
                // Set directly on the member, since the component is not in the world yet and no
                // hook may run. It refers to no other object, so it need not wait with the fields.
                FieldCodec<bool>::read(comp->enabled_, *it, ctx);
                continue;
            }
            const FieldInfo* f = type->field(it.key());
            if (!f) {
                LoadContext::Push pf(ctx, it.key());
                ctx.error(typeName + " has no field \"" + it.key() + "\"");
                continue;
            }
            // The pointer is copied because the Push objects on the stack will be gone when
            // applyFields reads the value.
            auto ptr = ctx.pointer;
            ptr.push_back(it.key());
            fields.push_back({comp, f, &*it, std::move(ptr), &obj});
        }
    }
}

void World::Staged::readChildren(World& w, SceneObject& obj, const json& j, LoadContext& ctx) {
    if (!j.contains("children")) return;
    LoadContext::Push p(ctx, "children");
    const json& ch = j["children"];
    if (!ch.is_array()) return ctx.error("expected an array of objects");
    // Counts levels across template borders, since one Staged serves the whole recursion. The 64th
    // level of children is still read and the next is refused, which keeps the recursion from
    // using up the thread's stack.
    if (depth >= kMaxObjectDepth)
        return ctx.error("children nested deeper than " + std::to_string(kMaxObjectDepth) +
                         " levels (templates included)");
    // Paired with the decrement after the loop; the returns above come before it, so they leave
    // the count even.
    ++depth;
    for (size_t i = 0; i < ch.size() && !budget->exceeded; ++i) {
        LoadContext::Push pi(ctx, std::to_string(i));
        // The result is not needed: buildObject links the child to its parent itself, and a failed
        // child has been reported.
        w.buildObject(ch[i], &obj, ctx, *this);
    }
    --depth;
}

// Overrides of a template instance: "Child/Path:Type.field" relative to the instance.
void World::Staged::readOverrides(SceneObject& obj, const json& jIn, LoadContext& ctx) {
    // Called after the object's components and children are built, so overrides are queued behind
    // the fields they replace and win when applyFields runs in order. By the same order, an outer
    // instance's override beats one written inside a nested instance.
    if (!jIn.contains("set")) return;
    LoadContext::Push p(ctx, "set");
    const json& set = jIn["set"];
    if (!set.is_object()) ctx.error("expected an object of \"Path:Type.field\": value");
    for (auto it = set.begin(); set.is_object() && it != set.end(); ++it) {
        LoadContext::Push pk(ctx, it.key());
        const std::string& key = it.key();
        size_t colon = key.find(':');
        // The field starts at the first '.' after the first ':'. "Body/Head:Light.color" splits
        // into "Body/Head", "Light" and "color".
        size_t dot = colon == std::string::npos ? std::string::npos : key.find('.', colon);
        if (colon == std::string::npos || dot == std::string::npos) {
            ctx.error("an override is named \"Child/Path:Type.field\" (path may be empty)");
            continue;
        }
        std::string objPath = key.substr(0, colon);
        std::string typeName = key.substr(colon + 1, dot - colon - 1);
        std::string fieldName = key.substr(dot + 1);
        SceneObject* target = objPath.empty() ? &obj : obj.find(objPath);
        const ComponentType* type = Registry::instance().find(typeName);
        Component* comp = target && type ? target->getComponent(*type) : nullptr;
        const FieldInfo* f = type ? type->field(fieldName) : nullptr;
        // One message covers a wrong path, an unknown type, a component that is not there and an
        // unknown field.
        if (!comp || !f) {
            ctx.error("nothing to override at \"" + key + "\"");
            continue;
        }
        fields.push_back({comp, f, &*it, ctx.pointer, target});
    }
}

// Builds one object and everything below it. Null means that nothing was made for this entry;
// mistakes inside an object still give a result, so the error list, not the return value, tells
// whether the load is good.
SceneObject* World::buildObject(const json& jIn, SceneObject* parent, LoadContext& ctx,
                                Staged& st) {
    if (!jIn.is_object()) {
        ctx.error("expected an object");
        return nullptr;
    }
    // The error is added once, on the first object over the limit. Later calls return null at
    // once, so the recursion unwinds quickly.
    if (st.budget->built >= kMaxObjectsPerLoad) {
        if (!st.budget->exceeded)
            ctx.error("more than " + std::to_string(kMaxObjectsPerLoad) +
                      " objects in one load (templates included)");
        st.budget->exceeded = true;
        return nullptr;
    }
    // Counted before the template is looked up, so entries that fail at that point use up the
    // budget too.
    ++st.budget->built;
    std::string templateName;
    const json* jp = st.expandTemplate(jIn, ctx, templateName);
    if (!jp) return nullptr;
    const json& j = *jp;

    // Checks the merged object, so an unknown key written in a template is found as well as one in
    // the instance.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(kObjectKeys.begin(), kObjectKeys.end(), it.key()) == kObjectKeys.end()) {
            LoadContext::Push p(ctx, it.key());
            ctx.error("unknown key \"" + it.key() + "\" in an object");
        }

    SceneObject& obj = st.createObject(*this, parent, templateName);
    // On the list while the children are read, so that a child using the same template is caught
    // as a cycle. It comes off before the overrides, so the next sibling may use the template
    // again.
    if (!templateName.empty()) st.expanding.push_back(templateName);
    st.readProperties(*this, obj, j, ctx);
    st.readTransform(obj, j, ctx);
    st.readComponents(obj, j, ctx);
    st.readChildren(*this, obj, j, ctx);
    if (!templateName.empty()) st.expanding.pop_back();
    // Takes the instance as written, because expandTemplate leaves "set" out of the merged object.
    st.readOverrides(obj, jIn, ctx);
    return &obj;
}

namespace {

// Any operation of a component may raise its events, so a cycle of components joined by
// bindings is refused as a whole, the component calling itself included. The walk keeps its
// own stack: a long chain must not take the thread's.
void checkBindingCycles(const std::vector<BindingEdge>& edges, LoadContext& ctx) {
    if (edges.empty()) return;
    // Edges are grouped by the component they leave, as indices, so the pointer of the edge that
    // closes a cycle can be found again.
    std::unordered_map<Component*, std::vector<size_t>> out;
    for (size_t i = 0; i < edges.size(); ++i) out[edges[i].from].push_back(i);
    // New is not reached yet, Open is on the path now being walked, Done is fully explored. An
    // edge to an Open component closes a cycle; one to a Done component needs no second look. New
    // comes first because a component missing from the map starts with the value zero.
    enum class Mark { New, Open, Done };
    std::unordered_map<Component*, Mark> mark;
    struct Visit {
        Component* c;
        size_t next;
        size_t via;  // the edge that led here
    };
    for (const auto& start : edges) {
        if (mark[start.from] != Mark::New) continue;
        std::vector<Visit> stack{{start.from, 0, SIZE_MAX}};
        mark[start.from] = Mark::Open;
        while (!stack.empty()) {
            Visit& v = stack.back();
            auto it = out.find(v.c);
            if (it == out.end() || v.next >= it->second.size()) {
                // With its edges used up the component leaves the path. Each edge is followed
                // once, so the walk stays linear in the number of bindings.
                mark[v.c] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // `next` is advanced before anything is pushed, because push_back may move the stack
            // and leave `v` dangling.
            const size_t e = it->second[v.next++];
            Component* to = edges[e].to;
            Mark& m = mark[to];
            if (m == Mark::New) {
                m = Mark::Open;
                stack.push_back({to, 0, e});
            } else if (m == Mark::Open) {
                // The cycle is the part of the stack from `to` upwards. With A calling B, B
                // calling C and C calling B, the stack is A, B, C; the search stops with k at 2,
                // and the chain reads B > C > B. A component that calls itself gives A > A.
                std::string chain;
                size_t k = stack.size();
                while (k > 0 && stack[k - 1].c != to) --k;
                for (size_t i = k - 1; i < stack.size(); ++i)
                    chain += detail::componentPath(stack[i].c) + " > ";
                chain += detail::componentPath(to);
                auto saved = ctx.pointer;
                // The error is placed at the binding that closes the loop, and the context's own
                // pointer is put back afterwards.
                ctx.pointer = edges[e].pointer;
                ctx.error("these bindings call back into the component that raised the event (" +
                          chain + "), without end");
                ctx.pointer = saved;
            }
        }
    }
}

}  // namespace

// The second half of a load: reads the queued values now that every object exists. Fields are set
// in queue order, so a later entry for the same field replaces an earlier one.
void World::applyFields(LoadContext& ctx, Staged& st) {
    auto saved = ctx.pointer;
    BindingSink sink;
    // The previous sink is remembered and put back, so a run nested inside another does not take
    // over or lose its edges.
    BindingSink* outer = tBindingSink;
    tBindingSink = &sink;
    for (auto& pf : st.fields) {
        ctx.pointer = pf.pointer;
        ctx.self = pf.self;
        sink.source = pf.comp;
        pf.field->set(pf.comp, *pf.value, ctx);
    }
    tBindingSink = outer;
    ctx.pointer = saved;
    ctx.self = nullptr;
    // Has to wait for the last field, since a cycle may be closed by any component's bindings.
    checkBindingCycles(sink.edges, ctx);
}

// Drops a load that failed or was only a check. The objects were never placed, so no hook runs and
// no system is told; the handles are given back before the memory goes, so that no handle is left
// pointing to a freed object.
void World::discard(Staged& st) {
    for (auto& o : st.objects) {
        for (auto& c : o->components_) detail::releaseHandle(c->handle_);
        detail::releaseHandle(o->handle_);
    }
    st.objects.clear();
    st.roots.clear();
}

// Puts staged objects into the world (no hooks yet). Components count as created in the
// order they appear in the data.
void World::place(Staged& st, SceneObject* parent) {
    for (auto& o : st.objects) {
        o->placed_ = true;
        for (auto& c : o->components_) registerComponent(*c);
    }
    for (auto* r : st.roots) {
        // A root goes to exactly one owner list: the given parent's children, the kept roots or
        // the scene's roots. A parent takes precedence over the kept flag.
        if (parent) {
            r->parent_ = parent;
            parent->children_.push_back(r);
        } else if (r->persistent_) {
            keptRoots_.push_back(r);
        } else {
            sceneRoots_.push_back(r);
        }
    }
    // Only ownership moves. The objects stay at their addresses, so the pointers in the root
    // lists, in parents and in children remain valid.
    for (auto& o : st.objects) objects_.push_back(std::move(o));
    // The moved-from entries are null; clearing them keeps a later discard from following them.
    st.objects.clear();
}

// Builds and checks a whole scene without touching the world's objects. On true the caller places
// `st`; on false it discards it. The document must outlive `st`, whose fields point into it.
bool World::stageScene(const json& doc, LoadContext& ctx, Staged& st) {
    // Success is judged by growth of the list, so errors that were there before the call do not
    // count against this scene.
    size_t before = ctx.errors->size();
    if (!doc.is_object()) {
        ctx.error("a scene is a JSON object with \"objects\"");
        return false;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "settings" && it.key() != "templates" && it.key() != "objects") {
            LoadContext::Push p(ctx, it.key());
            ctx.error("unknown key \"" + it.key() + "\" in a scene (settings, templates, objects)");
        }
    if (doc.contains("settings") && !doc["settings"].is_object()) {
        LoadContext::Push p(ctx, "settings");
        ctx.error("expected an object");
    }
    if (doc.contains("templates") && !doc["templates"].is_object()) {
        LoadContext::Push p(ctx, "templates");
        ctx.error("expected an object of named templates");
    }
    // Static because ctx.templates may point to it after this function has returned.
    static const json empty = json::object();
    const json& templates =
        doc.contains("templates") && doc["templates"].is_object() ? doc["templates"] : empty;
    ctx.templates = &templates;
    // Still empty here; it fills as objects are built, and paths are resolved against it in
    // applyFields, after the last root has been added.
    ctx.roots = &st.roots;

    // Templates are checked by building each once, then thrown away. What a check builds is
    // not what the load builds: only the copies the objects ask for count against the load.
    size_t checked = 0;
    for (auto it = templates.begin(); it != templates.end(); ++it) {
        LoadContext::Push p(ctx, "templates");
        // Tested before each template, not during one, so the total may pass the limit by what a
        // single template builds.
        if (checked >= kMaxObjectsInTemplateChecks) {
            ctx.error("the templates build more than " +
                      std::to_string(kMaxObjectsInTemplateChecks) + " objects in all");
            break;
        }
        Staged probe;
        LoadContext::Push p2(ctx, it.key());
        auto* savedRoots = ctx.roots;
        // While a template is being checked, an absolute path is looked up first among what that
        // template built.
        ctx.roots = &probe.roots;
        // The body is built directly, without passing through expandTemplate, so its name is
        // entered by hand. Otherwise a template holding itself would be copied once more before
        // the cycle was noticed.
        probe.expanding.push_back(it.key());
        if (auto* o = buildObject(*it, nullptr, ctx, probe)) probe.roots.push_back(o);
        checked += probe.own.built;
        // Reads the fields as well, so a bad value in a template that no object uses is still
        // reported.
        applyFields(ctx, probe);
        // Put back before `probe` goes out of scope, as ctx.roots would otherwise point to a dead
        // list.
        ctx.roots = savedRoots;
        discard(probe);
    }

    if (!doc.contains("objects") || !doc["objects"].is_array()) {
        LoadContext::Push p(ctx, "objects");
        ctx.error("a scene needs an \"objects\" array");
    } else {
        LoadContext::Push p(ctx, "objects");
        const json& objs = doc["objects"];
        for (size_t i = 0; i < objs.size(); ++i) {
            LoadContext::Push pi(ctx, std::to_string(i));
            if (auto* o = buildObject(objs[i], nullptr, ctx, st)) st.roots.push_back(o);
        }
    }
    // Comes after the last root, so that a field may refer to an object further down the file.
    applyFields(ctx, st);

    const json& settings =
        doc.contains("settings") && doc["settings"].is_object() ? doc["settings"] : empty;
    {
        LoadContext::Push p(ctx, "settings");
        if (settings.contains("fixedDeltaTime")) {
            LoadContext::Push pf(ctx, "fixedDeltaTime");
            float f = 0;
            if (!detail::readNumber(settings["fixedDeltaTime"], f) || !(f > 0.001f && f <= 0.1f))
                ctx.error("expected a physics step in seconds, 0.001 to 0.1");
        }
        // Systems add their own errors to the same list, so a setting refused by one of them fails
        // the scene like any other mistake.
        for (auto& s : systems_) s->checkSettings(settings, ctx);
    }
    return ctx.errors->size() == before;
}

namespace {

// Builds the document as the library's own reader does, but reports instead of throwing (a
// number beyond a double, a syntax error), knows the JSON pointer of the value it is in, and
// refuses nesting deeper than kMaxJsonDepth before anything recursive (a copy, a comparison,
// a printout) meets it.
class BoundedReader : public nlohmann::detail::json_sax_dom_parser<json> {
    using Base = nlohmann::detail::json_sax_dom_parser<json>;

  public:
    // The false turns off the base class's exceptions; errors come back as a false return, which
    // ends the parse.
    explicit BoundedReader(json& out) : Base(out, false) {}

    // In the value handlers the base stores the value first, and done() then moves the position
    // on. After a failure the position stays at the value that failed.
    bool null() { return Base::null() && done(); }
    bool boolean(bool v) { return Base::boolean(v) && done(); }
    bool number_integer(json::number_integer_t v) { return Base::number_integer(v) && done(); }
    bool number_unsigned(json::number_unsigned_t v) { return Base::number_unsigned(v) && done(); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return Base::number_float(v, s) && done();
    }
    bool string(json::string_t& v) { return Base::string(v) && done(); }
    bool binary(json::binary_t& v) { return Base::binary(v) && done(); }
    // The depth is tested before the base makes the object, so a level beyond the limit is not
    // added to the document.
    bool start_object(std::size_t n) { return open(false) && Base::start_object(n); }
    bool key(json::string_t& k) {
        // A key is announced only inside an object, so there is an open frame to take it.
        Frame& f = frames_.back();
        f.key = k;
        // Set before the duplicate test, so that the pointer reported for a repeated key ends in
        // that key.
        f.inMember = true;
        // A second member of one name would silently win over the first (a second "type"
        // hiding an unknown one, a first "objects" dropped): refused, with its place.
        if (!f.keys.insert(k).second) {
            failed_ = true;
            placeless_ = true;
            pointer_ = pointer();
            message_ = "the key \"" + k + "\" is given twice in one object";
            return false;
        }
        return Base::key(k);
    }
    bool end_object() {
        // The object's own frame goes first, so that done() marks the finished value in the
        // container around it.
        frames_.pop_back();
        return Base::end_object() && done();
    }
    bool start_array(std::size_t n) { return open(true) && Base::start_array(n); }
    bool end_array() {
        frames_.pop_back();
        return Base::end_array() && done();
    }
    template <class Exception>
    bool parse_error(std::size_t byte, const std::string&, const Exception& e) {
        // The library calls this on a syntax error. The prefix with its exception name and
        // position is cut from the text, since parseJsonText adds a line and column of its own.
        failed_ = true;
        byte_ = byte;
        message_ = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
        if (auto p = message_.find("syntax error"); p != std::string::npos)
            message_ = message_.substr(p);
        else if (auto q = message_.find("] "); q != std::string::npos)
            message_ = message_.substr(q + 2);
        if (message_.rfind("number overflow", 0) == 0)
            message_ += " (beyond the range of a number)";
        pointer_ = pointer();
        return false;
    }

    bool failed() const { return failed_; }
    size_t byte() const { return byte_; }
    // The failure has a JSON pointer but no byte offset of its own.
    bool placeless() const { return placeless_; }
    const std::string& message() const { return message_; }
    const std::string& errorPointer() const { return pointer_; }

  private:
    struct Frame {
        bool array;
        // While a value is being read this is its index, since done() raises it only when the
        // value is complete.
        size_t count = 0;                      // values of an array read so far
        std::string key;                       // the last member of an object named
        bool inMember = false;                 // and its value is being read
        std::unordered_set<std::string> keys;  // an object's members so far
    };

    bool open(bool array) {
        // `frames_` holds one entry per open container, so kMaxJsonDepth containers may be open at
        // once and one more is refused.
        if (frames_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            failed_ = placeless_ = true;
            pointer_ = pointer();
            message_ = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        frames_.push_back({array, 0, {}, false, {}});
        return true;
    }
    bool done() {
        // The outermost value has no container around it, so there is no position to move on.
        if (frames_.empty()) return true;
        if (frames_.back().array)
            ++frames_.back().count;
        else
            frames_.back().inMember = false;
        return true;
    }
    std::string pointer() const {
        // Built from the open containers, outermost first. A failure in the name of the second
        // object of a scene gives "/objects/1/name".
        std::string s;
        for (const auto& f : frames_) {
            if (!f.array && !f.inMember) break;  // between members: the place is the object
            s += "/" + (f.array ? std::to_string(f.count) : escapePointerPart(f.key));
        }
        return s;
    }

    std::vector<Frame> frames_;
    bool failed_ = false, placeless_ = false;
    size_t byte_ = 0;
    std::string message_, pointer_;
};

}  // namespace

// On success `out` receives the document. On failure it keeps what it had and `errors` gains one
// entry.
bool parseJsonText(std::string_view text, const std::string& file, json& out,
                   std::vector<LoadError>& errors) {
    json doc;
    BoundedReader reader(doc);
    bool ok = false;
    try {
        ok = json::sax_parse(text, &reader) && !reader.failed();
    } catch (const std::exception& e) {
        // The reader reports rather than throws; this is only for what the library itself
        // might still throw (running out of memory on a huge file).
        errors.push_back({file, "", std::string("cannot read the file: ") + e.what()});
        return false;
    }
    if (ok) {
        out = std::move(doc);
        return true;
    }
    std::string where;
    if (!reader.placeless()) {
        // The byte offset as a line and column.
        size_t off = std::min<size_t>(reader.byte(), text.size());
        size_t line = 1, col = 1;
        for (size_t i = 0; i + 1 < off; ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        where = "line " + std::to_string(line) + ", column " + std::to_string(col) + ": ";
    }
    errors.push_back({file, reader.errorPointer(), where + reader.message()});
    return false;
}

// Reads the whole file or explains in `why` what stopped it. `out` is meaningful only when the
// result is true: after a failure part way it may hold the start of the file.
bool readFileBounded(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& out,
                     std::string& why) {
    out.clear();
    // Without blocking: a FIFO nobody writes opens at once (and reads as empty) instead of
    // waiting for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    // Closes the descriptor on every way out of the function, of which there are many below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // A directory can be opened for reading and would fail only at the read, with a less helpful
    // message. If fstat itself fails, `st` stays zeroed and the reading loop deals with the file.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "a directory, not a file";
        return false;
    }
    const auto tooLarge = [&] {
        why = maxBytes >= (1u << 20) ? "larger than " + std::to_string(maxBytes >> 20) +
                                           " MiB: not a data file of the game"
                                     : "larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    };
    // Refuses a large regular file without reading it. The loop still keeps its own count, because
    // a pipe reports no useful size and a file may grow while it is read.
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return tooLarge();
    char chunk[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            // Tested before the append, so `out` stays within maxBytes. A file of exactly that
            // size is accepted.
            if (out.size() + static_cast<size_t>(n) > maxBytes) {
                out.clear();
                return tooLarge();
            }
            out.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // The descriptor does not block, so a pipe whose writer is still silent ends up here. The
        // wait starts afresh after each piece of data: it limits how long the writer may pause,
        // not how long the whole read takes.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(kPipeWaitSeconds * 1000));
            if (ready < 0 && errno == EINTR) continue;
            // Zero is the timeout and a negative value another failure of poll; both end the read
            // with the same message.
            if (ready <= 0) {
                why = "nothing came from it for " +
                      std::to_string(static_cast<int>(kPipeWaitSeconds)) + " s";
                return false;
            }
            continue;
        }
        why = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
}

// A file that cannot be read and one that cannot be parsed both give false with one error under
// the file's path, and `out` is left alone.
bool readJsonFile(const std::filesystem::path& path, json& out, std::vector<LoadError>& errors) {
    std::string text, why;
    if (!readFileBounded(path, kMaxJsonFileBytes, text, why)) {
        errors.push_back({path.string(), "", why});
        return false;
    }
    return parseJsonText(text, path.string(), out, errors);
}

// Only puts the path together: "forest" gives scenes/forest.json under the asset directory. The
// name is not checked here; loadSceneNow does that before calling.
std::filesystem::path World::scenePath(std::string_view name) const {
    return config_.assetDir / "scenes" / (std::string(name) + ".json");
}

// An empty result means the new scene is running. Any error means the old scene was left as it
// was, since everything is built aside in `st` and swapped in only after it has passed.
std::vector<LoadError> World::loadSceneNow(std::string_view name) {
    std::vector<LoadError> errors;
    std::string n(name);
    // Keeps the name from leading out of the scenes directory. The pasted path would otherwise
    // follow "../x" or a subdirectory.
    if (n.empty() || n.find('/') != std::string::npos || n.find("..") != std::string::npos) {
        errors.push_back({n, "", "a scene name is a plain file name under scenes/"});
        return errors;
    }
    auto path = scenePath(n);
    json doc;
    if (!readJsonFile(path, doc, errors)) return errors;

    Staged st;
    LoadContext ctx;
    ctx.world = this;
    ctx.file = path.string();
    ctx.errors = &errors;
    // Layers are read while objects are built; make the new settings visible for that.
    json oldSettings = settings_;
    // A scene without settings gets an empty object, so that nothing of the previous scene's
    // layers or other settings carries over.
    if (doc.is_object() && doc.contains("settings") && doc["settings"].is_object())
        settings_ = doc["settings"];
    else
        settings_ = json::object();
    // The settings were already replaced for the check, so a failure has to put the old ones back
    // as well as drop the staged objects.
    if (!stageScene(doc, ctx, st)) {
        settings_ = std::move(oldSettings);
        discard(st);
        return errors;
    }

    // The new scene is good: the old one goes.
    for (auto& s : systems_) s->onSceneUnloading();
    // Taken off the root list first, so that destroying thousands of roots stays linear.
    auto old = std::move(sceneRoots_);
    // A moved-from vector is not promised to be empty, hence the explicit clear.
    sceneRoots_.clear();
    for (auto* r : old) destroyNow(*r);
    // Forgets timed destructions whose object has just gone. Those for kept objects still have a
    // live target and stay.
    timedDestroys_.erase(std::remove_if(timedDestroys_.begin(), timedDestroys_.end(),
                                        [](auto& p) { return !p.second; }),
                         timedDestroys_.end());

    sceneName_ = n;
    // Copied out of the document, which ends with this function, because instantiate needs the
    // templates for as long as the scene runs.
    templates_ = doc.contains("templates") ? doc["templates"] : json::object();
    // A scene that gives no step gets 0.02 s. Time left over from the old scene is dropped, so the
    // new one starts on a whole physics step.
    time_.fixedDeltaTime = settings_.value("fixedDeltaTime", 0.02f);
    physicsAccumulator_ = 0;
    std::vector<SceneObject*> roots = st.roots;
    place(st, nullptr);
    // The new scene's objects count as active before the systems see it (so that the
    // navigation mesh finds the scene's colliders), and before any creation hook runs.
    std::vector<SceneObject*> order;
    for (auto* r : roots) markActive(*r, order);
    for (auto& s : systems_) s->onSceneLoaded(settings_);
    runActivation(order);
    if (!inStep_) collectGarbage();
    lastLoadErrors_.clear();
    return errors;
}

bool World::hasTemplate(std::string_view name) const {
    return templates_.contains(std::string(name));
}

// Without a position the copy keeps the transform written in the template.
SceneObject* World::instantiate(const TemplateRef& t, SceneObject* parent) {
    return instantiateAt(t, parent, nullptr, nullptr);
}

SceneObject* World::instantiate(const TemplateRef& t, Vec3 position, Quat rotation,
                                SceneObject* parent) {
    return instantiateAt(t, parent, &position, &rotation);
}

// Builds one copy of a template of the current scene, by the same steps as a scene load. A null
// position or rotation keeps the template's own. Errors go to the log, since callers get only the
// object or null.
SceneObject* World::instantiateAt(const TemplateRef& t, SceneObject* parent, const Vec3* position,
                                  const Quat* rotation) {
    if (!hasTemplate(t.name)) {
        log::error("instantiate: no template named \"" + t.name + "\" in scene " + sceneName_);
        return nullptr;
    }
    std::vector<LoadError> errors;
    Staged st;
    LoadContext ctx;
    ctx.world = this;
    ctx.file = scenePath(sceneName_).string();
    ctx.errors = &errors;
    ctx.templates = &templates_;
    ctx.roots = &st.roots;
    // Errors are placed under the template's own entry in the scene file, where the text to
    // correct is found.
    ctx.pointer = {"templates", t.name};
    // The smallest possible instance, an object with only a "template" key, so that merging and
    // the cycle test in expandTemplate work as they do for a scene's objects.
    json j = {{"template", t.name}};
    // Built as a root even when a parent is given; place attaches it once the whole copy has
    // proved good, so a failed copy leaves the parent untouched.
    SceneObject* root = buildObject(j, nullptr, ctx, st);
    if (root) st.roots.push_back(root);
    applyFields(ctx, st);
    // One bad field refuses the whole copy, so no half-read object reaches the world.
    if (!errors.empty() || !root) {
        for (auto& e : errors) log::error(e.toString());
        discard(st);
        return nullptr;
    }
    // Cleared before place, which reads the flag: a template marked "keep" would otherwise put its
    // copy among the kept roots.
    root->persistent_ = false;
    place(st, parent);
    // Placed before creation hooks run, so that they see where the copy is.
    if (position) root->transform().setPosition(*position);
    if (rotation) root->transform().setRotation(*rotation);
    {
        SceneObject* one[] = {root};
        activateTrees(one);
    }
    return root;
}

// === Validation =============================================================================

namespace {
// The list is made on first use, so a validator may be registered from another file's static
// initialiser, whatever order those run in.
std::vector<FileValidator>& validators() {
    static std::vector<FileValidator> v;
    return v;
}
}  // namespace

// Order counts: validateFile asks the validators in the order they were added and stops at the
// first that accepts.
void registerFileValidator(FileValidator v) {
    validators().push_back(std::move(v));
}

// An empty result means the file is good. Files no validator accepts are treated as scenes and go
// through the same staging as a real load.
std::vector<LoadError> validateFile(const std::filesystem::path& file,
                                    const std::filesystem::path& assetDir) {
    std::vector<LoadError> errors;
    json doc;
    if (!readJsonFile(file, doc, errors)) return errors;
    // The validator that accepts a file has the only say: its errors are the result, and the scene
    // check is not run.
    for (const auto& v : validators())
        if (v.accepts(file, doc)) {
            v.check(file, doc, errors);
            return errors;
        }
    if (!doc.is_object() || !doc.contains("objects")) {
        errors.push_back({file.string(), "", "not a scene (no \"objects\") nor a known data file"});
        return errors;
    }
    // A world made for this one check, so objects or templates of a running game cannot satisfy a
    // reference that the file itself leaves open.
    World w(WorldConfig{assetDir, 1});
    World::Staged st;
    LoadContext ctx;
    ctx.world = &w;
    ctx.file = file.string();
    ctx.errors = &errors;
    // Needed before staging, as in loadSceneNow, because layer names are looked up in the world's
    // settings.
    if (doc.contains("settings") && doc["settings"].is_object()) w.settings_ = doc["settings"];
    w.stageScene(doc, ctx, st);
    // Done whether or not the scene passed: nothing is ever placed here, and the handles given out
    // during staging have to be returned.
    w.discard(st);
    return errors;
}

}  // namespace wh
