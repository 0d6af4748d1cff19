// The parameters game types declare they write, and the check of a controller against them.
#include <algorithm>
#include <set>
#include <tuple>

#include "platform/animation.h"

namespace wh {

namespace {

// One writer type and the writes declared for it. declareParameterWrites merges later lists into
// an existing entry, so a writer has at most one entry.
struct Declared {
    std::type_index writer;
    std::vector<ParameterWrite> list;
};

// In declaration order, so that the errors come out the same in every run.
std::vector<Declared>& declared() {
    // Built on the first call, so a declaration made while another file's statics are initialised
    // still finds a live list.
    static std::vector<Declared> d;
    return d;
}

// Every use but Flag needs its exact type, so a Float write does not fit an Int parameter. Flag
// accepts Bool and Trigger alike, since raising or clearing makes sense for both.
bool fits(ParameterUse use, ParameterType type) {
    switch (use) {
        case ParameterUse::Float:
            return type == ParameterType::Float;
        case ParameterUse::Int:
            return type == ParameterType::Int;
        case ParameterUse::Bool:
            return type == ParameterType::Bool;
        case ParameterUse::Trigger:
            return type == ParameterType::Trigger;
        case ParameterUse::Flag:
            return type == ParameterType::Bool || type == ParameterType::Trigger;
    }
    return false;
}

// The phrase is a verb and its object, because checkParameterWrites puts the writer's name in
// front of it to form the error sentence.
const char* how(ParameterUse use) {
    switch (use) {
        case ParameterUse::Float:
            return "sets it as a float";
        case ParameterUse::Int:
            return "sets it as an int";
        case ParameterUse::Bool:
            return "sets it as a bool and holds it";
        case ParameterUse::Trigger:
            return "fires it as a trigger";
        case ParameterUse::Flag:
            return "raises or clears it";
    }
    return "writes it";
}

// A writer need not be a registered component. For one the registry does not know, the name falls
// back to that of std::type_index, which depends on the compiler and may read badly.
std::string typeName(std::type_index t) {
    const ComponentType* c = Registry::instance().find(t);
    return c ? c->name : std::string(t.name());
}

// A value that is no object, a missing key and a value that is no string all give an empty string,
// so callers treat the three alike as "not given".
std::string text(const json& o, const char* key) {
    if (!o.is_object()) return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An object of a scene that plays the controller, with the types of its components.
struct PlayingObject {
    std::string where;  // "/Wolf in Werewolf_gamplay.json"
    std::vector<const ComponentType*> types;
};

// Walks a scene's objects as written, templates applied: a copy has the template's components
// and children before its own, and its "set" may name another controller.
class SceneScan {
  public:
    // The scan keeps a view of the controller name and references to the templates and the output
    // list, so all three must outlive it. Only the scene name is owned.
    SceneScan(std::string_view controller, std::string sceneName, const json& templates,
              std::vector<PlayingObject>& out)
        : controller_(controller), scene_(std::move(sceneName)), templates_(templates), out_(out) {}

    // Adds this object to the output if it plays the controller, then descends into its children.
    // The depth limit ends the recursion when a template's children use that same template again,
    // which would otherwise go on for ever; objects at depths 0 to 64 are visited.
    void walk(const json& o, const std::string& parent, int depth) {
        if (!o.is_object() || depth > 64) return;
        const json* tmpl = nullptr;
        // An unknown template is passed over and the object is scanned with what it holds itself.
        // A "template" key on the template is not followed, but the template's children go through
        // walk() and so resolve theirs.
        if (std::string t = text(o, "template"); !t.empty() && templates_.is_object()) {
            auto it = templates_.find(t);
            if (it != templates_.end() && it->is_object()) tmpl = &*it;
        }
        // The object's own name wins over the template's. A child "Head" under "/Wolf" gets the
        // path "/Wolf/Head".
        std::string name = text(o, "name");
        if (name.empty() && tmpl) name = text(*tmpl, "name");
        const std::string path = parent + "/" + name;

        // Holds the last controller named, so the order of the steps below is the order of
        // precedence: the template's components, then the object's own, then "set".
        std::string playing;
        std::vector<const ComponentType*> types;
        auto components = [&](const json& src) {
            auto it = src.find("components");
            if (it == src.end() || !it->is_array()) return;
            for (const json& c : *it) {
                const ComponentType* t = Registry::instance().find(text(c, "type"));
                if (!t) continue;
                types.push_back(t);
                // An Animator without a "controller" key leaves an earlier choice standing, while
                // one whose value is not a string clears it.
                if (t->isA("Animator") && c.contains("controller")) playing = text(c, "controller");
            }
        };
        if (tmpl) components(*tmpl);
        components(o);
        if (auto set = o.find("set"); set != o.end() && set->is_object())
            for (auto it = set->begin(); it != set->end(); ++it)
                if ((it.key() == ":Animator.controller" ||
                     it.key() == ":AnimationController.controller") &&
                    it->is_string())
                    playing = it->get<std::string>();
        // Moving the types out is fine here because nothing below reads them; the children collect
        // their own.
        if (playing == controller_) out_.push_back({path + " in " + scene_, std::move(types)});

        auto children = [&](const json& src) {
            auto it = src.find("children");
            if (it == src.end() || !it->is_array()) return;
            for (const json& c : *it) walk(c, path, depth + 1);
        };
        if (tmpl) children(*tmpl);
        children(o);
    }

  private:
    std::string_view controller_;
    std::string scene_;
    const json& templates_;
    std::vector<PlayingObject>& out_;
};

// Reads the .json files directly inside the directory, not those in subdirectories. An empty path
// or one that is no directory gives an empty list, so the check of the state behaviours can still
// run without scenes.
std::vector<PlayingObject> objectsPlaying(std::string_view controller,
                                          const std::filesystem::path& sceneDir) {
    std::vector<PlayingObject> out;
    std::error_code ec;
    if (sceneDir.empty() || !std::filesystem::is_directory(sceneDir, ec)) return out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sceneDir, ec))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // Directory iteration has no fixed order. Sorting keeps the reports stable, and also decides
    // which object is named when several show the same disagreement.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        json doc;
        std::vector<LoadError> ignored;  // a broken scene is reported when it is validated
        if (!readJsonFile(f, doc, ignored) || !doc.is_object()) continue;
        auto objects = doc.find("objects");
        if (objects == doc.end() || !objects->is_array()) continue;
        static const json kNone = json::object();
        auto templates = doc.find("templates");
        SceneScan scan(controller, f.filename().string(),
                       templates != doc.end() ? *templates : kNone, out);
        for (const json& o : *objects) scan.walk(o, "", 0);
    }
    return out;
}

}  // namespace

// Worded to follow "make it a" in the type error. It also forms part of the key by which
// checkParameterWrites drops repeats, so two uses must not share a name.
const char* parameterUseName(ParameterUse u) {
    switch (u) {
        case ParameterUse::Float:
            return "float";
        case ParameterUse::Int:
            return "int";
        case ParameterUse::Bool:
            return "bool";
        case ParameterUse::Trigger:
            return "trigger";
        case ParameterUse::Flag:
            return "bool or trigger";
    }
    return "?";
}

// Repeated calls for a writer append to its list. Duplicates are kept here, as the check filters
// repeats itself.
void declareParameterWrites(std::type_index writer, std::vector<ParameterWrite> list) {
    for (Declared& d : declared())
        if (d.writer == writer) {
            d.list.insert(d.list.end(), list.begin(), list.end());
            return;
        }
    declared().push_back({writer, std::move(list)});
}

// Checks writes from two sides: the behaviours on the controller's states, then the components of
// the scene objects that play it. Errors are appended, and those already in the list stay.
void checkParameterWrites(const ControllerAsset& asset, std::string_view name,
                          const std::filesystem::path& sceneDir, std::vector<LoadError>& errors) {
    // Each disagreement once, however many objects show it.
    std::set<std::tuple<std::string, std::string, std::string>> reported;
    auto check = [&](const std::string& writer, const ParameterWrite& w, const std::string& where) {
        // The place is not part of the key, so the error names the first place found. The key is
        // stored before the test, which means a write that fits is also looked up just once.
        if (!reported.insert({w.parameter, writer, parameterUseName(w.use)}).second) return;
        const int i = asset.findParameter(Animator::stringToHash(w.parameter));
        // The lookup goes by hash, and two names can share one. Comparing the names keeps a
        // collision from passing as a match.
        if (i < 0 || asset.parameters[static_cast<size_t>(i)].name != w.parameter) {
            errors.push_back({asset.file, "/parameters",
                              writer + " " + how(w.use) + " (\"" + w.parameter + "\", " + where +
                                  "), but the controller has no such parameter"});
            return;
        }
        const ParameterDef& p = asset.parameters[static_cast<size_t>(i)];
        if (fits(w.use, p.type)) return;
        errors.push_back({asset.file, "/parameters/" + p.name,
                          "\"" + p.name + "\" is a " + parameterTypeName(p.type) + ", but " +
                              writer + " " + how(w.use) + " (" + where + "); make it a " +
                              parameterUseName(w.use)});
    };
    // A type's own writes, its base types' included.
    auto ownWrites = [&](const ComponentType* t, const std::string& where) {
        // Climbs from the type to its bases, so a derived component answers for writes declared by
        // its base. The error names the derived type, the one found on the object or state.
        for (const ComponentType* b = t; b; b = b->base)
            for (const Declared& d : declared())
                if (d.writer == b->cppType)
                    for (const ParameterWrite& w : d.list)
                        if (w.on == typeid(void)) check(t->name, w, where);
    };

    for (const StateDef& st : asset.states)
        for (const BehaviourDef& b : st.behaviours)
            if (b.type) ownWrites(b.type, "on state \"" + st.name + "\"");

    for (const PlayingObject& o : objectsPlaying(name, sceneDir)) {
        for (const ComponentType* t : o.types) ownWrites(t, "on " + o.where);
        for (const Declared& d : declared())
            for (const ParameterWrite& w : d.list) {
                // Writes with a target type are handled apart from the writer's own: the writer
                // need not sit on this object, it is enough that the object carries a component of
                // type w.on. Those with void were covered by ownWrites.
                if (w.on == typeid(void)) continue;
                const ComponentType* target = Registry::instance().find(w.on);
                if (!target) continue;
                for (const ComponentType* t : o.types)
                    if (t->isA(*target)) {
                        check(typeName(d.writer), w,
                              "on the animator of " + o.where + ", which carries " + target->name);
                        // One matching component is enough; a second one would only repeat the
                        // same check for the same object.
                        break;
                    }
            }
    }
}

}  // namespace wh
