// The scenario runner: reads a scenario, drives a headless world frame by frame, runs its
// steps and prints its probes. See docs/scenarios.md for the format.
#include "cli/Scenario.h"

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>

#include "platform/app.h"
#include "platform/prefs.h"

namespace wh::cli {

namespace {

// Atomics, because requestStop may be entered at a moment the run loop does not control; the loop
// polls this flag between step runs and between frames.
std::atomic<bool> g_stop{false};
std::atomic<int> g_stopSignal{0};

// === Paths ==================================================================================
// A path is a head (an object, a component or a named root) followed by accessors:
// ".name" (a property or field) and ":Type" (a component of the object reached so far).

struct Cursor {
    // The kind says which member below counts. The others may still hold what an earlier accessor
    // reached, so test kind before using object, component or value.
    enum Kind { kNone, kObject, kComponent, kValue } kind = kNone;
    SceneObject* object = nullptr;
    Component* component = nullptr;
    json value;
    // For writes: the last step that can take a value.
    const FieldInfo* field = nullptr;
    std::string property;  // an object property or "enabled"
};

// Splits "a.b:C.d" after the head into accessors, each starting with '.' or ':'.
std::vector<std::string> splitAccessors(std::string_view rest) {
    // The text must be empty or begin with a separator, which resolveHead ensures by stopping
    // right at one. ".target:Light.color" gives ".target", ":Light" and ".color".
    std::vector<std::string> out;
    size_t i = 0;
    while (i < rest.size()) {
        // The search starts one past i, because i itself sits on the separator that opens this
        // piece; starting at i would find it again and the loop would not advance.
        size_t j = rest.find_first_of(".:", i + 1);
        out.emplace_back(
            rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        i = j == std::string_view::npos ? rest.size() : j;
    }
    return out;
}

// Reads one named property into out, or returns false and leaves out alone. More names can be read
// than setPath can write: "forward", "path" and "childCount", for example, are read-only. "scale"
// is the local scale, without the share of the parents.
bool objectProperty(SceneObject& o, const std::string& name, json& out) {
    auto vec = [](Vec3 v) { return detail::writeVec(&v[0], 3); };
    if (name == "active")
        out = o.activeSelf();
    else if (name == "activeInHierarchy")
        out = o.activeInHierarchy();
    else if (name == "position")
        out = vec(o.transform().position());
    else if (name == "localPosition")
        out = vec(o.transform().localPosition());
    else if (name == "rotation")
        out = vec(o.transform().eulerAngles());
    else if (name == "localRotation")
        out = vec(o.transform().localEulerAngles());
    else if (name == "scale")
        out = vec(o.transform().localScale());
    else if (name == "forward")
        out = vec(o.transform().forward());
    else if (name == "tag")
        out = o.tag();
    else if (name == "name")
        out = o.name();
    else if (name == "layer")
        out = o.layer();
    else if (name == "path")
        out = o.path();
    else if (name == "childCount")
        out = static_cast<int>(o.children().size());
    else
        return false;
    return true;
}

// Works on any JSON array, not just on vectors: "y" of [7, 8] is 8, while "z" of it is past the
// end and ends in false.
bool vectorPart(const json& v, const std::string& name, json& out) {
    static const char* names[] = {"x", "y", "z", "w"};
    if (!v.is_array()) return false;
    for (size_t i = 0; i < 4 && i < v.size(); ++i)
        if (name == names[i]) {
            out = v[i];
            return true;
        }
    // Summed as doubles and narrowed at the end: [3, 4] gives sqrt(9 + 16) = 5. Entries that are
    // not numbers are skipped, so an array without numbers has magnitude 0.
    if (name == "magnitude") {
        double s = 0;
        for (auto& x : v)
            if (x.is_number()) s += x.get<double>() * x.get<double>();
        out = detail::floatJson(static_cast<float>(std::sqrt(s)));
        return true;
    }
    if (name == "length" || name == "count") {
        out = v.size();
        return true;
    }
    return false;
}

// "/A/B[1]", "#Tag" or ":Type" at the start of a path; sets `used` to the length read.
bool resolveHead(World& w, std::string_view path, Cursor& c, size_t& used, std::string& error) {
    if (path.empty()) {
        error = "empty path";
        return false;
    }
    if (path[0] == '/' || path[0] == '#') {
        // Starts at 1 to pass the head's own first character. In "/A/B[1]:Door.open" the head is
        // "/A/B[1]" and used becomes 7. A head ends at the first '.' or ':', so an object whose
        // name holds one of these cannot be reached by that name.
        size_t end = path.find_first_of(".:", 1);
        std::string_view head = path.substr(0, end);
        used = end == std::string_view::npos ? path.size() : end;
        // findByPath gets the head with its leading slash, findWithTag gets the tag without the
        // '#'.
        SceneObject* o = path[0] == '/' ? w.findByPath(head) : w.findWithTag(head.substr(1));
        if (!o) {
            error = path[0] == '/'
                        ? "no object at \"" + std::string(head) + "\""
                        : "no active object tagged \"" + std::string(head.substr(1)) + "\"";
            return false;
        }
        c.kind = Cursor::kObject;
        c.object = o;
        return true;
    }
    if (path[0] == ':') {
        size_t end = path.find_first_of(".:", 1);
        // The name runs from 1 up to end, so its length is end - 1: in ":Light.x" end is 6 and the
        // name is the 5 characters of "Light".
        std::string typeName(
            path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        used = end == std::string_view::npos ? path.size() : end;
        const ComponentType* t = findType(typeName);
        if (!t) {
            error = "unknown component type \"" + typeName + "\"";
            return false;
        }
        Component* comp = w.findComponent(*t, true);
        if (!comp) {
            error = "no " + typeName + " in the loaded scenes";
            return false;
        }
        c.kind = Cursor::kComponent;
        c.component = comp;
        return true;
    }
    error = "a path starts with '/', '#', ':' or a root (scene, time, frame, prefs, ...)";
    return false;
}

// Longer than most: one case per kind of thing the cursor can hold, each short, read best
// side by side.
bool step(Cursor& c, const std::string& acc, std::string& error) {
    c.field = nullptr;
    c.property.clear();
    if (acc[0] == ':') {
        std::string typeName = acc.substr(1);
        // From a component, ":Type" goes to a neighbour on the same object, so "/A:Door:Light"
        // reads the Light of /A. A plain value belongs to no object here and is refused.
        SceneObject* o = c.kind == Cursor::kObject      ? c.object
                         : c.kind == Cursor::kComponent ? &c.component->object()
                                                        : nullptr;
        if (!o) {
            error = "\"" + acc + "\" needs an object before it";
            return false;
        }
        const ComponentType* t = findType(typeName);
        if (!t) {
            error = "unknown component type \"" + typeName + "\"";
            return false;
        }
        Component* comp = o->getComponent(*t);
        if (!comp) {
            error = o->path() + " has no " + typeName;
            return false;
        }
        c.kind = Cursor::kComponent;
        c.component = comp;
        return true;
    }
    std::string name = acc.substr(1);
    switch (c.kind) {
        case Cursor::kObject: {
            // Read into a local first, so that a name the object does not have leaves the cursor
            // as it was.
            json v;
            if (!objectProperty(*c.object, name, v)) {
                error = "objects have no property \"" + name + "\"";
                return false;
            }
            c.property = name;
            c.kind = Cursor::kValue;
            c.value = std::move(v);
            return true;
        }
        case Cursor::kComponent: {
            Component* comp = c.component;
            // "object" and "enabled" are tested before the type's own fields, so a field with
            // either name could not be reached through a path.
            if (name == "object") {
                c.kind = Cursor::kObject;
                c.object = &comp->object();
                return true;
            }
            if (name == "enabled") {
                c.kind = Cursor::kValue;
                c.value = comp->enabled();
                c.property = "enabled";
                return true;
            }
            if (const FieldInfo* f = comp->type().field(name)) {
                if (f->refKind != FieldInfo::RefKind::None && f->ref) {
                    // A reference is followed by the rest of the path, or read as its path.
                    const bool toObject = f->refKind == FieldInfo::RefKind::Object;
                    // The handle is looked up at the moment of reading, and the kind asked for
                    // must match the cast below, since the result comes back as an untyped
                    // pointer.
                    void* target = detail::resolveHandle(
                        f->ref(comp), toObject ? HandleKind::Object : HandleKind::Component);
                    c.field = f;
                    if (f->refKind == FieldInfo::RefKind::Object) {
                        c.kind = target ? Cursor::kObject : Cursor::kValue;
                        c.object = static_cast<SceneObject*>(target);
                    } else {
                        c.kind = target ? Cursor::kComponent : Cursor::kValue;
                        c.component = static_cast<Component*>(target);
                    }
                    // An empty reference reads as JSON null and is no error. Going further does
                    // fail: with an unset target, ".target" gives null, but ".target.name" ends in
                    // "a value has no part".
                    if (!target) c.value = nullptr;
                    return true;
                }
                c.kind = Cursor::kValue;
                c.value = f->get(comp);
                c.field = f;
                return true;
            }
            // Asked only after the fields, so a real field wins over a probe of the same name. A
            // probe that returns nothing passes the name on to the base types.
            if (const auto* fn = findComponentProbe(comp->type().name)) {
                if (auto v = (*fn)(*comp, name)) {
                    c.kind = Cursor::kValue;
                    c.value = std::move(*v);
                    return true;
                }
            }
            // Walks from the nearest base upwards and takes the first probe that knows the name,
            // so a derived type's answer hides that of its bases.
            for (const ComponentType* t = comp->type().base; t; t = t->base)
                if (const auto* fn = findComponentProbe(t->name))
                    if (auto v = (*fn)(*comp, name)) {
                        c.kind = Cursor::kValue;
                        c.value = std::move(*v);
                        return true;
                    }
            error = comp->type().name + " has no field \"" + name + "\"";
            return false;
        }
        case Cursor::kValue: {
            // The part is copied into v first because it lives inside c.value, which is
            // overwritten next. The comma expression in the condition does that copy for objects,
            // and vectorPart does it for arrays.
            json v;
            if (vectorPart(c.value, name, v) ||
                (c.value.is_object() && c.value.contains(name) && (v = c.value[name], true))) {
                c.value = std::move(v);
                return true;
            }
            error = "a value has no part \"" + name + "\"";
            return false;
        }
        case Cursor::kNone:
            break;
    }
    error = "nothing to read \"" + name + "\" from";
    return false;
}

}  // namespace

namespace {

// Game time summed from frame times carries rounding noise; microseconds are plenty.
double roundedTime(double t) {
    // For example 0.30000000000000004 becomes 0.3. This is for values that are read or printed;
    // the scheduling compares unrounded times with a small slack instead.
    return std::round(t * 1e6) / 1e6;
}

json prefJson(const PrefsStore& store, std::string_view key) {
    auto v = store.value(key);
    // A key that is not stored reads as null, which a scenario can tell apart from a stored 0.
    if (!v) return nullptr;
    if (auto* i = std::get_if<int>(&*v)) return *i;
    return detail::floatJson(std::get<float>(*v));
}

// Turns a whole path into a cursor. Named roots are tried first, then the head with its accessors.
// On false the cursor may be left partway along the path, so callers must drop it.
bool resolve(World& w, std::string_view path, Cursor& c, std::string& error) {
    // Named roots.
    if (path == "scene") {
        c.kind = Cursor::kValue;
        c.value = w.sceneName();
        return true;
    }
    if (path == "time") {
        c.kind = Cursor::kValue;
        c.value = roundedTime(w.time().time);
        return true;
    }
    if (path == "frame") {
        c.kind = Cursor::kValue;
        c.value = w.time().frameCount;
        return true;
    }
    // All that follows "prefs." is the key, dots included: "prefs.a.b" reads the key "a.b". rfind
    // with position 0 tests for the prefix alone.
    if (path.rfind("prefs.", 0) == 0) {
        c.kind = Cursor::kValue;
        c.value = prefJson(w.prefs(), path.substr(6));
        c.property = "prefs";
        return true;
    }
    // An empty path is let through here, so that resolveHead reports it as such and not as an
    // unknown root.
    if (!path.empty() && path[0] != '/' && path[0] != '#' && path[0] != ':') {
        size_t dot = path.find('.');
        std::string_view root = path.substr(0, dot);
        if (const auto* fn = findProbeRoot(root)) {
            // The root's function gets the rest of the path in one piece: "stats.a.b" calls
            // "stats" with "a.b". What it returns is final, and step is not applied to it.
            auto v = (*fn)(w, dot == std::string_view::npos ? "" : path.substr(dot + 1), error);
            if (!v) return false;
            c.kind = Cursor::kValue;
            c.value = std::move(*v);
            return true;
        }
        error = "unknown root \"" + std::string(root) + "\"";
        return false;
    }
    size_t used = 0;
    // The head says where the accessors begin, and each accessor then starts from what the one
    // before it reached. The first that fails ends the walk with its own message.
    if (!resolveHead(w, path, c, used, error)) return false;
    for (const auto& acc : splitAccessors(path.substr(used)))
        if (!step(c, acc, error)) return false;
    return true;
}

// Objects and components come out as their path text, so an expect can check which object a
// reference points to by comparing strings.
json cursorValue(const Cursor& c) {
    switch (c.kind) {
        case Cursor::kObject:
            return c.object->path();
        case Cursor::kComponent:
            return detail::componentPath(c.component);
        case Cursor::kValue:
            return c.value;
        case Cursor::kNone:
            break;
    }
    return nullptr;
}

}  // namespace

// An empty optional means the path could not be read and error says why. A JSON null is a normal
// result, such as an unset reference or a key that is not stored.
std::optional<json> probe(World& world, std::string_view path, std::string& error) {
    Cursor c;
    if (!resolve(world, path, c, error)) return std::nullopt;
    return cursorValue(c);
}

namespace {
// A JSON integer is stored as an int, a number with a fraction point as a float, and
// {"float": 1} forces a float.
bool setPref(PrefsStore& store, const std::string& key, const json& value, std::string& error) {
    {
        int i = 0;
        float f = 0;
        // contains is tested before the lookup, since operator[] on a const JSON object requires
        // the key to exist.
        const json* fj = value.is_object() && value.size() == 1 && value.contains("float")
                             ? &value["float"]
                             : nullptr;
        // So 3 is stored as an int, while 3.0 and {"float": 3} are stored as floats.
        if (value.is_number_integer() && detail::readInt(value, i)) {
            store.setInt(key, i);
        } else if (value.is_number_integer()) {
            // An integer that readInt refuses must stop here: it also counts as a number, so it
            // would otherwise fall into the next branch and be stored as a float.
            error = detail::intProblem(value);
            return false;
        } else if (value.is_number() || (fj && fj->is_number())) {
            const json& n = fj ? *fj : value;
            if (!detail::readNumber(n, f)) {
                error = detail::numberProblem(n);
                return false;
            }
            store.setFloat(key, f);
        } else {
            error = "a stored value is a number";
            return false;
        }
        return true;
    }
}
}  // namespace

// Writes one value and returns false with error set when the path, the name or the value does not
// fit. Prefs are handled before the path is split, because a key may itself contain dots and must
// stay whole.
bool setPath(World& world, std::string_view path, const json& value, std::string& error) {
    if (path.rfind("prefs.", 0) == 0)
        return setPref(world.prefs(), std::string(path.substr(6)), value, error);
    // Resolve everything but the last accessor, then write through it.
    size_t cut = path.find_last_of(".:");
    // "/A:Door.open" is split into "/A:Door" and "open". A path whose last separator is ':' names
    // a component and not something that can take a value.
    if (cut == std::string_view::npos || path[cut] != '.') {
        error = "set needs a path ending in .field or .property";
        return false;
    }
    std::string name(path.substr(cut + 1));
    Cursor c;
    // The front part follows references like a read does, so "/A:Door.target.active" switches the
    // object that target points to, while "/A:Door.target" writes the reference field itself.
    if (!resolve(world, path.substr(0, cut), c, error)) return false;
    if (c.kind == Cursor::kObject) {
        SceneObject& o = *c.object;
        Vec3 v;
        // Name and value type are tested together, so a wrong type for a known name ends in the
        // same message as an unknown name.
        if (name == "active" && value.is_boolean()) {
            o.setActive(value.get<bool>());
        } else if (name == "tag" && value.is_string()) {
            o.setTag(value.get<std::string>());
        } else if ((name == "position" || name == "localPosition" || name == "rotation" ||
                    name == "scale") &&
                   detail::readVec(value, &v[0], 3)) {
            // readVec has already filled v as part of the condition above, and at most one of
            // these four names matches.
            if (name == "position") o.transform().setPosition(v);
            if (name == "localPosition") o.transform().setLocalPosition(v);
            if (name == "rotation") o.transform().setEulerAngles(v);
            if (name == "scale") o.transform().setLocalScale(v);
        } else {
            error = "cannot set \"" + name + "\" of an object to " + value.dump();
            return false;
        }
        return true;
    }
    // A resolved value is a copy, and writing into it would change nothing in the world. That is
    // why "/A.position.x" is refused; the whole position has to be set.
    if (c.kind != Cursor::kComponent) {
        error = "cannot set a part of a value";
        return false;
    }
    Component& comp = *c.component;
    if (name == "enabled") {
        if (!value.is_boolean()) {
            error = "enabled is true or false";
            return false;
        }
        comp.setEnabled(value.get<bool>());
        return true;
    }
    // Only fields are looked up here. Names that step answers through a component probe can be
    // read but not written.
    const FieldInfo* f = comp.type().field(name);
    if (!f) {
        error = comp.type().name + " has no field \"" + name + "\"";
        return false;
    }
    // A field's set reports trouble through the context and not by a return value, so an empty
    // list afterwards means success. Of several problems the first is passed on.
    std::vector<LoadError> errors;
    LoadContext ctx;
    ctx.world = &world;
    ctx.file = "scenario";
    ctx.errors = &errors;
    ctx.self = &comp.object();
    f->set(&comp, value, ctx);
    if (!errors.empty()) {
        error = errors[0].message;
        return false;
    }
    return true;
}

namespace {

// Converts a step's "arg" to the kind the operation declares. A case that breaks falls out to the
// common message at the end; a case that returns false has already had a more exact error written.
bool argFromJson(World& w, const OperationInfo& op, const json& j, Arg& out, std::string& error) {
    // References are written as {"ref": "/A/B"}, which keeps them apart from plain strings.
    auto refPath = [&](const json& x) -> std::optional<std::string> {
        if (x.is_object() && x.contains("ref") && x["ref"].is_string())
            return x["ref"].get<std::string>();
        return std::nullopt;
    };
    switch (op.arg) {
        case ArgKind::None:
            // The JSON is not looked at for an operation without an argument, so a missing or a
            // superfluous "arg" is accepted alike.
            out = std::monostate{};
            return true;
        case ArgKind::Int: {
            int v = 0;
            if (!detail::readInt(j, v)) break;
            out = v;
            return true;
        }
        case ArgKind::Float: {
            float v = 0;
            if (!detail::readNumber(j, v)) break;
            out = v;
            return true;
        }
        case ArgKind::Bool:
            if (!j.is_boolean()) break;
            out = j.get<bool>();
            return true;
        case ArgKind::String:
            if (!j.is_string()) break;
            out = j.get<std::string>();
            return true;
        case ArgKind::Vec2: {
            Vec2 v;
            if (!detail::readVec(j, &v[0], 2)) break;
            out = v;
            return true;
        }
        case ArgKind::Object:
        case ArgKind::Component: {
            auto p = refPath(j);
            if (!p) break;
            Cursor c;
            if (!resolve(w, *p, c, error)) return false;
            if (op.arg == ArgKind::Object) {
                // A path that ends on a component also serves as an object argument and stands for
                // the object that carries it.
                if (c.kind == Cursor::kComponent)
                    out = ObjectRef(&c.component->object());
                else if (c.kind == Cursor::kObject)
                    out = ObjectRef(c.object);
                else
                    break;
            } else {
                // The reverse also works: when the path ends on an object, the component is looked
                // up on it by the type the operation names.
                Component* comp = c.kind == Cursor::kComponent ? c.component : nullptr;
                if (!comp && c.kind == Cursor::kObject)
                    if (const ComponentType* t = Registry::instance().find(op.argType))
                        comp = c.object->getComponent(*t);
                if (!comp) {
                    error = "\"" + *p + "\" names no suitable component";
                    return false;
                }
                out = Ref<Component>(comp);
            }
            return true;
        }
        case ArgKind::Event: {
            AnimationEvent e;
            // An integer fills both number parameters: 3 gives floatParameter 3.0 and intParameter
            // 3, while 2.5 fills the float one only. A string fills stringParameter. Other JSON,
            // such as null, gives an event with its defaults.
            if (j.is_number() && !detail::readNumber(j, e.floatParameter)) break;
            if (j.is_number_integer() && !detail::readInt(j, e.intParameter)) break;
            if (j.is_string()) e.stringParameter = j.get<std::string>();
            out = e;
            return true;
        }
    }
    error =
        std::string("operation ") + op.name + " takes " + argKindName(op.arg) + ", not " + j.dump();
    return false;
}

}  // namespace

bool callPath(World& world, std::string_view path, const json& arg, std::string& error) {
    // Splits at the last dot: "/Gate:Door.Open" becomes the component "/Gate:Door" and the
    // operation "Open".
    size_t cut = path.find_last_of('.');
    if (cut == std::string_view::npos) {
        error = "call names \"PATH:Type.Operation\"";
        return false;
    }
    std::string opName(path.substr(cut + 1));
    Cursor c;
    if (!resolve(world, path.substr(0, cut), c, error)) return false;
    if (c.kind != Cursor::kComponent) {
        error = "call needs a component before the operation (\"/Obj:Type.Op\")";
        return false;
    }
    const OperationInfo* op = c.component->type().operation(opName);
    if (!op) {
        error = c.component->type().name + " has no operation \"" + opName + "\"";
        return false;
    }
    Arg a;
    // The argument is converted before anything is called, so a bad one leaves the component
    // untouched.
    if (!argFromJson(world, *op, arg, a, error)) return false;
    Component* comp = c.component;
    // What happens inside the operation does not reach the return value: true says that path,
    // operation and argument were fitting and the call was handed over.
    world.guarded(*comp, op->name.c_str(), [&] { op->call(comp, a); });
    return true;
}

int finalSave(PrefsStore& store, std::ostream& err) {
    // Flush before asking: the two questions below are about what is left after a last attempt to
    // write. Both must come out well, or the caller gets kUnsavedStatus.
    store.flush();
    if (store.saving() && !store.dirty()) return 0;
    err << "wolfhunt: the progress of this session could not be saved to " << store.file().string()
        << " (" << (store.saveProblem().empty() ? "not written" : store.saveProblem()) << ")\n";
    return kUnsavedStatus;
}

void requestStop(int signal) {
    // The number is stored before the flag, so whoever sees the flag set also finds the signal
    // that goes with it in stopStatus.
    g_stopSignal.store(signal);
    g_stop.store(true);
}
bool stopRequested() {
    return g_stop.load();
}
int stopStatus() {
    // Follows the shell convention for a process ended by a signal: SIGINT is 2, which gives 130.
    // The result has a meaning only once stopRequested is true.
    return 128 + g_stopSignal.load();
}

// === The runner =============================================================================

namespace {

struct Step {
    size_t index;
    double at = 0;
    double every = 0;  // > 0: repeats
    // Negative means the step sets no end of its own and repeats until the run is over.
    double until = -1;
    // Points into the scenario document and does not own it, so the document must stay in place
    // and unchanged while steps exist.
    const json* body;
    // The game time of the coming run. It starts at `at` and moves on by `every`.
    double next = 0;
    bool done = false;
    double runs = 1;  // how many times it will run
};

// Numbers match within tol, the border included, whether they are ints or floats. Arrays need the
// same length. Objects need only the expected keys: {"a": 1} matches {"a": 1, "b": 2}. Anything
// else must be equal, so text and mixed types get no tolerance.
bool valuesMatch(const json& expected, const json& actual, double tol) {
    if (expected.is_number() && actual.is_number())
        return std::abs(expected.get<double>() - actual.get<double>()) <= tol;
    if (expected.is_array() && actual.is_array()) {
        if (expected.size() != actual.size()) return false;
        for (size_t i = 0; i < expected.size(); ++i)
            if (!valuesMatch(expected[i], actual[i], tol)) return false;
        return true;
    }
    if (expected.is_object() && actual.is_object()) {
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!actual.contains(it.key()) || !valuesMatch(*it, actual[it.key()], tol))
                return false;
        return true;
    }
    return expected == actual;
}

// Keys that qualify a step and do not name its action. Runner passes over them when it searches
// for a registered step, so the message names the key that was really not understood.
const char* kStepKeys[] = {"at",  "every",  "until", "arg", "value",  "tol",
                           "pos", "offset", "id",    "on",  "within", "comment"};

class Runner {
  public:
    Runner(World& w, std::ostream& out, std::ostream& err, std::string file, size_t maxPrinted)
        : w_(w), out_(out), err_(err), file_(std::move(file)), maxPrinted_(maxPrinted) {}

    // Returns false on an error that stops the run (status 2).
    bool run(const Step& s) {
        const json& b = *s.body;
        std::string where =
            file_ + ": step " + std::to_string(s.index) + " (t=" + fmt(time()) + ")";
        std::string error;
        bool ok = true;
        // The first action found in this chain is the one that runs, so a body with both "probe"
        // and "set" only probes.
        if (b.contains("probe")) {
            ok = doProbe(b["probe"], error);
        } else if (b.contains("expect")) {
            ok = doExpect(b, where, error);
        } else if (b.contains("call")) {
            // Without "arg" a null is passed on, which suits operations that take none. The type
            // test must stay in front of the get, which throws for anything but a string.
            ok = b["call"].is_string() &&
                 callPath(w_, b["call"].get<std::string>(), b.value("arg", json()), error);
            if (!b["call"].is_string()) error = "call names a path";
        } else if (b.contains("set")) {
            if (!b["set"].is_string() || !b.contains("value"))
                error = "set names a path and a value", ok = false;
            else
                ok = setPath(w_, b["set"].get<std::string>(), b["value"], error);
        } else if (b.contains("teleport")) {
            ok = doTeleport(b, error);
        } else if (b.contains("load")) {
            // With an error code, the file test reports a problem by returning false and does not
            // throw out of the run.
            std::error_code ec;
            if (!b["load"].is_string()) {
                error = "load names a scene", ok = false;
            } else if (const auto path = w_.scenePath(b["load"].get<std::string>());
                       !std::filesystem::is_regular_file(path, ec)) {
                // The load itself would only fail a frame later, in a log line.
                error = "no scene \"" + b["load"].get<std::string>() + "\" (no file " +
                        path.string() + ")";
                ok = false;
            } else {
                w_.loadScene(b["load"].get<std::string>());
            }
        } else {
            ok = false;
            error = "unknown step";
            // Looks for a key with a registered step and hands it the whole body, so the step can
            // read its other keys itself. Each key that is not understood overwrites error, but
            // the text is printed only if no action succeeds.
            for (auto it = b.begin(); it != b.end(); ++it) {
                if (std::find(std::begin(kStepKeys), std::end(kStepKeys), it.key()) !=
                    std::end(kStepKeys))
                    continue;
                if (const auto* fn = findScenarioStep(it.key())) {
                    ok = (*fn)(w_, b, error);
                    break;
                }
                // Comes after the registered steps, so one registered as "focus" would take
                // precedence. A value that is not true or false falls through to the unknown step
                // message.
                if (it.key() == "focus" && it->is_boolean()) {
                    w_.sendFocus(it->get<bool>());
                    ok = true;
                    break;
                }
                error = "unknown step \"" + it.key() + "\"";
            }
        }
        // The helpers only fill in error; it is printed here once, with the file, the step's index
        // and the game time in front.
        if (!ok) err_ << where << ": " << error << "\n";
        return ok;
    }

    int failures() const { return failures_; }
    double time() const { return w_.time().time; }

  private:
    static std::string fmt(double t) {
        std::ostringstream s;
        // The stream's default of six significant digits keeps messages short: 1/60 appears as
        // 0.0166667.
        s << t;
        return s.str();
    }

    bool doProbe(const json& paths, std::string& error) {
        if (!paths.is_array()) {
            error = "probe lists paths";
            return false;
        }
        // The ordered type keeps the paths in the order in which the step lists them. A path
        // listed twice appears once, since the second write replaces the first.
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        for (const auto& p : paths) {
            if (!p.is_string()) {
                error = "probe lists path strings";
                return false;
            }
            auto v = probe(w_, p.get<std::string>(), error);
            if (!v) {
                error = "\"" + p.get<std::string>() + "\": " + error;
                return false;
            }
            // The detour through text converts between the two JSON types, so that the value can
            // sit inside the ordered line.
            values[p.get<std::string>()] = nlohmann::ordered_json::parse(v->dump());
        }
        nlohmann::ordered_json line;
        line["t"] = roundedTime(time());
        line["frame"] = w_.time().frameCount;
        line["values"] = std::move(values);
        const std::string text = line.dump();
        // The newline is counted too, and before printing, so the line that would go over the
        // limit is left out entirely. With a limit of 100, two lines of 49 characters fit exactly
        // and a third stops the run.
        printed_ += text.size() + 1;
        if (printed_ > maxPrinted_) {
            error = "the probes would print more than " + std::to_string(maxPrinted_) +
                    " bytes in all; the run stops here";
            return false;
        }
        out_ << text << "\n";
        return true;
    }

    bool doExpect(const json& b, const std::string& where, std::string& error) {
        const json& exp = b["expect"];
        if (!exp.is_object()) {
            error = "expect maps paths to values";
            return false;
        }
        // The type of "tol" was checked when the scenario was loaded; value would throw if it were
        // something other than a number.
        double tol = b.value("tol", 1e-4);
        for (auto it = exp.begin(); it != exp.end(); ++it) {
            auto v = probe(w_, it.key(), error);
            if (!v) {
                error = "\"" + it.key() + "\": " + error;
                return false;
            }
            if (!valuesMatch(*it, *v, tol)) {
                // A mismatch is counted and reported, and the loop goes on to the remaining paths
                // and the run to its next steps. Only a path that cannot be read, or a malformed
                // step, returns false and ends the run.
                ++failures_;
                err_ << where << ": expected " << it.key() << " = " << it->dump() << ", got "
                     << v->dump() << "\n";
            }
        }
        return true;
    }

    bool doTeleport(const json& b, std::string& error) {
        Vec3 p;
        // readVec fills p as part of this check, so p holds the target position once the condition
        // has passed.
        if (!b["teleport"].is_string() || !b.contains("pos") ||
            !detail::readVec(b["pos"], &p[0], 3)) {
            error = "teleport names an object path and a \"pos\" of 3 numbers";
            return false;
        }
        Cursor c;
        if (!resolve(w_, b["teleport"].get<std::string>(), c, error)) return false;
        // A path to a component moves the object that carries it.
        SceneObject* o = c.kind == Cursor::kObject      ? c.object
                         : c.kind == Cursor::kComponent ? &c.component->object()
                                                        : nullptr;
        if (!o) {
            error = "teleport needs an object";
            return false;
        }
        o->transform().setPosition(p);
        return true;
    }

    World& w_;
    std::ostream& out_;
    std::ostream& err_;
    std::string file_;
    size_t maxPrinted_;
    size_t printed_ = 0;  // bytes the probes printed so far
    int failures_ = 0;
};

// Owns a directory for the length of its scope. It must not be copied, because the copy's
// destructor would delete the directory under the other one.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        // The process id and a random number together keep runs that go on at the same time in
        // separate directories.
        path = std::filesystem::temp_directory_path() /
               ("wolfhunt-scenario-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // The error code form is needed because a destructor must not let an exception out; a
        // directory that cannot be removed is left behind.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

struct ScenarioPlayer::Impl {
    std::string file;
    json doc;
    double dt = 1.0 / 60.0;
    uint64_t seed = 1;
    // -1 in until and frames means "not given". load refuses a scenario that gives neither.
    double until = -1;
    int64_t frames = -1;
    std::vector<Step> steps;
    // Empty until start is called; runDue uses it without a test.
    std::unique_ptr<Runner> runner;
};

ScenarioPlayer::ScenarioPlayer() : impl_(std::make_unique<Impl>()) {}
// Defined here and not in the class because deleting Impl needs its full definition, which exists
// in this file alone.
ScenarioPlayer::~ScenarioPlayer() = default;

const std::string& ScenarioPlayer::scene() const {
    // Gives the function something lasting to refer to when there is no scene key. Otherwise the
    // reference points into the document and is good as long as the player lives.
    static const std::string none;
    return impl_->doc.contains("scene") ? impl_->doc["scene"].get_ref<const std::string&>() : none;
}
double ScenarioPlayer::dt() const {
    return impl_->dt;
}
uint64_t ScenarioPlayer::seed() const {
    return impl_->seed;
}
int ScenarioPlayer::failures() const {
    return impl_->runner ? impl_->runner->failures() : 0;
}

bool ScenarioPlayer::finished(const World& world, int64_t framesDone) const {
    // A frame count takes precedence over a time when both are given. The slack of 1e-9 absorbs
    // rounding in the summed time, which would otherwise cost an extra frame when the sum falls
    // just short of until.
    return impl_->frames >= 0 ? framesDone >= impl_->frames
                              : world.time().time + 1e-9 >= impl_->until;
}

namespace {

// Bounds of a run, so that no scenario runs without end: the smallest frame time and period
// of a repeating step, the most frames of a run, the most runs of one repeating step and of
// all the steps together (a thousand copies of one step would otherwise make a billion).
constexpr double kMinDt = 1e-4;
constexpr double kMinEvery = 1e-3;
constexpr int64_t kMaxFrames = 1'000'000;
constexpr double kMaxRunsOfAStep = 1e6;
constexpr double kMaxStepRuns = 4e6;

// A number of game seconds, 0 or more.
bool readSeconds(const json& j, double& out) {
    if (!j.is_number()) return false;
    // Written even when the check then fails, so callers must not go on with the value after a
    // false.
    out = j.get<double>();
    return out >= 0 && std::isfinite(out);
}

// When a step runs: its `at`, `every` and `until`, and the tolerance of an `expect`. False
// with the member at fault (`at`, "/every", ...) and the problem.
bool readStepTiming(const json& s, double end, Step& st, std::string& at, std::string& what) {
    // Returns false itself, so that a check can report and leave in one statement. The member is
    // later appended to the step's own place, as in "/steps/3/every".
    auto bad = [&](const char* member, std::string problem) {
        at = member;
        what = std::move(problem);
        return false;
    };
    if (s.contains("at") && !readSeconds(s["at"], st.at))
        return bad("/at", "game seconds, 0 or more");
    if (s.contains("tol") && !(s["tol"].is_number() && s["tol"].get<double>() >= 0))
        return bad("/tol", "a tolerance is a number, 0 or more");
    if (s.contains("until") && !readSeconds(s["until"], st.until))
        return bad("/until", "game seconds, 0 or more");
    if (s.contains("every")) {
        // Written as a negated >= so that a value which compares false with everything is refused
        // too.
        if (!s["every"].is_number() || !(s["every"].get<double>() >= kMinEvery))
            return bad("/every", "a period in seconds, 0.001 or more");
        st.every = s["every"].get<double>();
        const double last = st.until >= 0 ? std::min(st.until, end) : end;
        // The 1 is the run at the start: from 0 to 2 s with a period of 0.5 there are 2 / 0.5 + 1
        // = 5 runs, at 0, 0.5, 1, 1.5 and 2. A double, because the quotient may be too large for
        // an integer before it is checked.
        st.runs = std::floor((last - st.at) / st.every) + 1;
        if (st.runs > kMaxRunsOfAStep + 1)
            return bad("/every", "the step would run more than a million times");
    } else if (!s.contains("at")) {
        // "every" alone is enough: `at` keeps its default of 0 and the step starts with the run.
        return bad("", "a step needs \"at\" or \"every\"");
    }
    st.next = st.at;
    // A step exactly at the end is allowed, since the steps due are run once more after the last
    // frame.
    if (st.at > end + 1e-9)
        return bad("/at", "after the end of the run (" + std::to_string(end) + " s)");
    return true;
}

}  // namespace

bool ScenarioPlayer::load(const std::filesystem::path& path, std::ostream& err) {
    // The checks fill this state as they go and the steps are appended, so load belongs to a fresh
    // player, and one whose load failed should not be run.
    Impl& m = *impl_;
    m.file = path.string();
    const std::string& file = m.file;
    json& doc = m.doc;
    {
        std::vector<LoadError> errors;
        if (!readJsonFile(path, doc, errors)) {
            for (const auto& e : errors) err << e.toString() << "\n";
            return false;
        }
    }
    auto bad = [&](const std::string& where, const std::string& what) {
        err << file << ": " << where << ": " << what << "\n";
        return false;
    };
    if (!doc.is_object()) return bad("", "a scenario is a JSON object");
    static const char* topKeys[] = {"scene",  "dt",    "seed",  "until",
                                    "frames", "prefs", "steps", "comment"};
    // Keys outside the list must belong to a registered setting, so a misspelt key stops the
    // scenario at once and is not silently ignored.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (std::find(std::begin(topKeys), std::end(topKeys), it.key()) == std::end(topKeys) &&
            !findScenarioSetting(it.key()))
            return bad("/" + it.key(), "unknown key");
    if (!doc.contains("scene") || !doc["scene"].is_string())
        return bad("/scene", "needs a scene name");
    if (doc.contains("dt")) {
        const json& d = doc["dt"];
        if (!d.is_number() || !(d.get<double>() >= kMinDt) || d.get<double>() > 1)
            return bad("/dt", "the frame time is a number of seconds from 0.0001 to 1");
        m.dt = d.get<double>();
    }
    if (doc.contains("seed")) {
        const json& sd = doc["seed"];
        // Unsigned values pass without a conversion to int64_t, which lets seeds use the full 64
        // bits; the signed test is there to refuse negative ones.
        if (!sd.is_number_unsigned() && (!sd.is_number_integer() || sd.get<int64_t>() < 0))
            return bad("/seed", "a seed is a non-negative integer");
        m.seed = sd.get<uint64_t>();
    }
    if (doc.contains("until") && !readSeconds(doc["until"], m.until))
        return bad("/until", "game seconds, 0 or more");
    if (doc.contains("frames")) {
        const json& f = doc["frames"];
        // The limit is compared as unsigned, because a number beyond the signed range would turn
        // negative in int64_t and slip under it.
        if (!f.is_number_integer() || (!f.is_number_unsigned() && f.get<int64_t>() < 0) ||
            f.get<uint64_t>() > static_cast<uint64_t>(kMaxFrames))
            return bad("/frames", "a number of frames, 0 to " + std::to_string(kMaxFrames));
        m.frames = f.get<int64_t>();
    }
    if (m.until < 0 && m.frames < 0) return bad("", "needs \"until\" (game seconds) or \"frames\"");
    // With the default dt of 1/60 s the limit of a million frames is reached at about 16,667 s.
    // When frames is given, it was checked above and governs the run instead.
    if (m.frames < 0 && m.until / m.dt > static_cast<double>(kMaxFrames))
        return bad("/until", "the run would take more than " + std::to_string(kMaxFrames) +
                                 " frames of " + std::to_string(m.dt) + " s");
    // The end in game seconds, against which the steps are checked. Without until, 120 frames of
    // 1/60 s give 2 s.
    const double end = m.until >= 0 ? m.until : static_cast<double>(m.frames) * m.dt;

    if (doc.contains("steps")) {
        if (!doc["steps"].is_array()) return bad("/steps", "an array of steps");
        const json& arr = doc["steps"];
        double runs = 0;
        for (size_t i = 0; i < arr.size(); ++i) {
            const json& s = arr[i];
            std::string where = "/steps/" + std::to_string(i);
            if (!s.is_object()) return bad(where, "a step is an object");
            Step st;
            st.index = i;
            st.body = &s;
            std::string at, what;
            if (!readStepTiming(s, end, st, at, what)) return bad(where + at, what);
            // Counts over all steps: four steps of a million runs each just fit the limit of 4
            // million, and a fifth is refused.
            runs += st.runs;
            if (runs > kMaxStepRuns)
                return bad(where, "the steps up to this one would run more than " +
                                      std::to_string(static_cast<int64_t>(kMaxStepRuns)) +
                                      " times in all");
            m.steps.push_back(st);
        }
    }
    return true;
}

// Puts the scenario's "prefs" into the store under the same number rules as a set step.
// runScenario calls it before the world is built on that store, so the values are there from the
// start. Keys ahead of a bad one have already been set when it returns false.
bool ScenarioPlayer::writePrefs(PrefsStore& store, std::ostream& err) {
    const json& doc = impl_->doc;
    if (!doc.contains("prefs")) return true;
    const json& p = doc["prefs"];
    if (!p.is_object()) {
        err << impl_->file << ": /prefs: maps keys to numbers\n";
        return false;
    }
    for (auto it = p.begin(); it != p.end(); ++it) {
        std::string e;
        if (!setPref(store, it.key(), *it, e)) {
            err << impl_->file << ": /prefs/" << it.key() << ": " << e << "\n";
            return false;
        }
    }
    store.flush();
    return true;
}

bool ScenarioPlayer::applySettings(World& world, std::ostream& err) {
    // Keys without a registered setting are passed over in silence here, because load has already
    // refused the ones nobody knows.
    for (auto it = impl_->doc.begin(); it != impl_->doc.end(); ++it)
        if (const auto* fn = findScenarioSetting(it.key())) {
            std::string e;
            if (!(*fn)(world, *it, e)) {
                err << impl_->file << ": /" << it.key() << ": " << e << "\n";
                return false;
            }
        }
    return true;
}

void ScenarioPlayer::start(World& world, std::ostream& out, std::ostream& err,
                           size_t maxPrintedBytes) {
    // Must come before runDue. The runner keeps references to the world and both streams, so these
    // have to outlive its use. Starting again begins a new count of failures and printed bytes.
    impl_->runner = std::make_unique<Runner>(world, out, err, impl_->file, maxPrintedBytes);
}

bool ScenarioPlayer::runDue(World& world) {
    // Taken once, so the steps of this call are measured against the same moment. They run in file
    // order, not in order of their times: if two fall due in the same frame, the one listed first
    // goes first.
    double now = world.time().time;
    for (auto& s : impl_->steps) {
        // A stop signal ends even a frame that is due many runs of a step.
        while (!s.done && s.next <= now + 1e-9 && !stopRequested()) {
            if (!impl_->runner->run(s)) return false;
            if (s.every > 0) {
                // Advances from the planned time, not from now, so a period does not drift with
                // the frame length. It also makes up for long frames: with a period of 0.01 s and
                // frames of 1/60 s, the frame at 0.033 s runs those of 0.02 and 0.03.
                s.next += s.every;
                // The end is inclusive: a period of 0.5 with until 1 runs at 0, 0.5 and 1.
                if (s.until >= 0 && s.next > s.until + 1e-9) s.done = true;
            } else {
                s.done = true;
            }
        }
    }
    return true;
}

// Returns 2 when the scenario cannot be loaded, set up or carried on, 128 plus the signal after a
// stop, 1 when an expect failed, and otherwise what finalSave reports.
int runScenario(const ScenarioOptions& options, std::ostream& out, std::ostream& err) {
    ScenarioPlayer player;
    if (!player.load(options.file, err)) return 2;

    // The scenario's own save data, never the player's.
    std::optional<TempDir> temp;
    std::filesystem::path dataDir;
    if (options.dataDir) {
        dataDir = *options.dataDir;
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
    } else {
        // The holder is declared ahead of the store and the world, so it is destroyed after them
        // and the directory outlives what uses it. emplace builds it in place, without a copy.
        temp.emplace();
        dataDir = temp->path;
    }
    auto store = PrefsStore::open(dataDir);
    if (!player.writePrefs(*store, err)) return 2;

    // The world gets a bare pointer to the store, so the store must be declared first and thus
    // destroyed later.
    World world(WorldConfig{options.assetDir, player.seed(), store.get()});
    if (!player.applySettings(world, err)) return 2;
    // The scene is loaded before the loop, so steps at time 0 already find its objects.
    auto errors = world.loadSceneNow(player.scene());
    if (!errors.empty()) {
        for (auto& e : errors) err << e.toString() << "\n";
        return 2;
    }
    player.start(world, out, err, options.maxPrintedBytes);

    int64_t frame = 0;
    while (true) {
        // Asked before the steps run but acted on after them, so steps due at the very end still
        // get their turn. With 3 frames, runDue is called 4 times and the world steps 3 times;
        // with 0 frames the steps at time 0 still run.
        bool more = !player.finished(world, frame);
        if (!player.runDue(world)) return 2;
        // A game that quits ends the run after the steps due now.
        if (!more || stopRequested() || world.system<AppServices>()->quitRequested()) break;
        world.step(static_cast<float>(player.dt()));
        ++frame;
    }
    // The save is attempted even after a stop or failed expects; its result only decides the
    // status when neither of those applies.
    const int saved = finalSave(*store, err);
    if (stopRequested()) return stopStatus();
    if (player.failures() > 0) return 1;
    return saved;
}

}  // namespace wh::cli
