// Animation controllers: reading controller files, the animator's state machine, events.
#include "platform/animation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace wh {

// These names are also the type strings readParameters accepts, and they appear in the messages of
// the reader and of the scenario step. The switch has no default, so "?" answers only a value
// outside the enumeration.
const char* parameterTypeName(ParameterType t) {
    switch (t) {
        case ParameterType::Float:
            return "float";
        case ParameterType::Int:
            return "int";
        case ParameterType::Bool:
            return "bool";
        case ParameterType::Trigger:
            return "trigger";
    }
    return "?";
}

// 32-bit FNV-1a over the bytes of the name. The unsigned multiplication wraps, and the result is
// then taken as an int, so ids are often negative: the empty name yields the starting value
// 2166136261, which as an int is -2128831035.
int Animator::stringToHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        // The cast keeps a byte of 128 or more from being sign-extended where char is signed; that
        // would change the upper bits of the hash and give non-ASCII names different ids on
        // different platforms.
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

// Compares the hash alone, and the first match is the only one because readParameters refuses two
// parameters with the same hash. A different name can still hash to the same id, so callers that
// hold the name compare it as well.
int ControllerAsset::findParameter(int hash) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].hash == hash) return static_cast<int>(i);
    return -1;
}

// Returns the index into `states` that transitions, slots and `defaultState` use, or -1. It
// compares names rather than hashes, so a match is exact.
int ControllerAsset::findState(std::string_view name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

// === Reading controller files ===============================================================

namespace {

using Mode = ConditionDef::Mode;

// Reads one controller document; every problem is reported with its JSON pointer.
class ControllerReader {
  public:
    // The context keeps a pointer to the caller's error list, so the list must outlive the reader.
    ControllerReader(const std::string& file, std::vector<LoadError>& errors) {
        ctx_.file = file;
        ctx_.errors = &errors;
        a_ = std::make_shared<ControllerAsset>();
        a_->file = file;
    }

    // Goes on after a problem so that one run reports as much as it can. The order matters: states
    // look up parameters and clips by name, and the default state and the any-state transitions
    // look up states. The asset is handed out only when the error count has not grown since entry;
    // the list may already hold errors from elsewhere, so its size alone says nothing.
    std::shared_ptr<ControllerAsset> read(const json& doc) {
        size_t before = ctx_.errors->size();
        if (!doc.is_object()) {
            ctx_.error("a controller is a JSON object with \"parameters\" and \"states\"");
            return nullptr;
        }
        unknownKeys(doc, {"parameters", "clips", "states", "default", "anyState"});
        if (doc.contains("parameters")) {
            LoadContext::Push p(ctx_, "parameters");
            readParameters(doc["parameters"]);
        }
        if (doc.contains("clips")) {
            LoadContext::Push p(ctx_, "clips");
            readClips(doc["clips"]);
        }
        // An empty list is refused because the animator starts in `states[defaultState]` and needs
        // at least one state to stand in.
        if (!doc.contains("states") || !doc["states"].is_array() || doc["states"].empty()) {
            LoadContext::Push p(ctx_, "states");
            ctx_.error("a controller needs a non-empty \"states\" array");
        } else {
            LoadContext::Push p(ctx_, "states");
            readStates(doc["states"]);
        }
        // The lookup stores its result straight into the asset, so an unknown name leaves -1
        // there; the error reported with it keeps such an asset from being returned.
        if (doc.contains("default")) {
            LoadContext::Push p(ctx_, "default");
            const json& d = doc["default"];
            if (!d.is_string())
                ctx_.error("expected the name of the default state");
            else if ((a_->defaultState = a_->findState(d.get<std::string>())) < 0)
                ctx_.error("unknown state \"" + d.get<std::string>() + "\"");
        }
        if (doc.contains("anyState")) {
            LoadContext::Push p(ctx_, "anyState");
            readTransitions(doc["anyState"], a_->anyState, true);
        }
        if (ctx_.errors->size() != before) return nullptr;
        // A negative index at this point means that no default was named, and the first state
        // written takes the role. Index 0 exists, as an empty "states" array has been refused
        // above.
        a_->defaultState = std::max(a_->defaultState, 0);
        return a_;
    }

  private:
    // Reports a misspelt key at the key's own place in the document, with the keys that would be
    // accepted. It does not stop the caller, which goes on to read the keys it knows.
    void unknownKeys(const json& o, std::initializer_list<const char*> known) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = false;
            for (const char* k : known) ok |= it.key() == k;
            if (!ok) {
                LoadContext::Push p(ctx_, it.key());
                std::string list;
                for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
                ctx_.error("unknown key \"" + it.key() + "\" (expected " + list + ")");
            }
        }
    }

    // False means either that the key is missing or that its value is bad; only the second adds an
    // error. In both cases `out` keeps the default it came with, so callers that do not care about
    // the difference may ignore the result. The bound `min` is itself allowed.
    bool number(const json& o, const char* key, float& out, float min, const char* what) {
        if (!o.contains(key)) return false;
        LoadContext::Push p(ctx_, key);
        float v = 0;
        // The finite test is needed beside the range test: a NaN compares false with `min` and
        // would otherwise pass.
        if (!detail::readNumber(o[key], v) || !std::isfinite(v) || v < min) {
            ctx_.error(std::string("expected ") + what);
            return false;
        }
        out = v;
        return true;
    }

    // Returns the index of a parameter, or -1 with the error already reported, so callers must not
    // report it again. It finds only what readParameters has stored.
    int parameterNamed(const json& j, const char* expected) {
        if (!j.is_string()) {
            ctx_.error(std::string("expected the name of ") + expected);
            return -1;
        }
        std::string n = j.get<std::string>();
        int i = a_->findParameter(Animator::stringToHash(n));
        // The name is compared after the hash lookup, so an undeclared name that happens to share
        // a declared parameter's hash is reported instead of being bound to the wrong parameter.
        if (i < 0 || a_->parameters[i].name != n) {
            ctx_.error("unknown parameter \"" + n + "\"");
            return -1;
        }
        return i;
    }

    // A parameter is written either as its type, "Speed": "float", or as an object, "Speed":
    // {"type": "float", "default": 2}. `type` points at whichever value holds the type string, so
    // both forms go through the same checks.
    void readParameters(const json& ps) {
        if (!ps.is_object()) return ctx_.error("expected an object of named parameters");
        for (auto it = ps.begin(); it != ps.end(); ++it) {
            LoadContext::Push p(ctx_, it.key());
            ParameterDef d;
            d.name = it.key();
            d.hash = Animator::stringToHash(d.name);
            const json& v = *it;
            const json* type = &v;
            if (v.is_object()) {
                unknownKeys(v, {"type", "default"});
                // An object without "type" leaves a null pointer, which becomes the empty string
                // below and ends in the same error as an unknown type.
                type = v.contains("type") ? &v["type"] : nullptr;
            }
            std::string t = type && type->is_string() ? type->get<std::string>() : "";
            if (t == "float")
                d.type = ParameterType::Float;
            else if (t == "int")
                d.type = ParameterType::Int;
            else if (t == "bool")
                d.type = ParameterType::Bool;
            else if (t == "trigger")
                d.type = ParameterType::Trigger;
            else {
                const char* msg =
                    "a parameter's type is \"float\", \"int\", \"bool\" or \"trigger\"";
                // The error points at "type" only in the object form; in the short form the
                // parameter's own value is the type.
                if (v.is_object()) {
                    LoadContext::Push pt(ctx_, "type");
                    ctx_.error(msg);
                } else {
                    ctx_.error(msg);
                }
                // The parameter is not stored, so conditions and states that name it are reported
                // as well, as naming an unknown parameter.
                continue;
            }
            if (v.is_object() && v.contains("default")) {
                LoadContext::Push pd(ctx_, "default");
                const json& dv = v["default"];
                if (d.type == ParameterType::Float) {
                    FieldCodec<float>::read(d.defaultFloat, dv, ctx_);
                } else if (d.type == ParameterType::Int) {
                    FieldCodec<int>::read(d.defaultInt, dv, ctx_);
                } else {
                    // Bools and triggers both come here: a trigger is a flag like a bool, and one
                    // with the default true starts out set.
                    FieldCodec<bool>::read(d.defaultBool, dv, ctx_);
                }
            }
            // The animator finds a parameter by hash when it is called with an id alone, so two
            // names with one hash could not be told apart at run time.
            for (const auto& o : a_->parameters)
                if (o.hash == d.hash)
                    ctx_.error("\"" + d.name + "\" and \"" + o.name +
                               "\" have the same hash; rename one");
            a_->parameters.push_back(std::move(d));
        }
    }

    // A clip: the name of one in "clips", or a clip written in place (named `fallback`).
    int clipRef(const json& j, const std::string& fallback) {
        // Looks through the clips stored so far, which are those of "clips" and also the ones
        // written in place by states read earlier. The first clip with the name is taken.
        if (j.is_string()) {
            std::string n = j.get<std::string>();
            for (size_t i = 0; i < a_->clips.size(); ++i)
                if (a_->clips[i].name == n) return static_cast<int>(i);
            ctx_.error("unknown clip \"" + n + "\"");
            return -1;
        }
        if (j.is_object()) return readClip(j, fallback);
        ctx_.error("expected a clip name or a clip {\"length\", \"loop\", \"events\"}");
        return -1;
    }

    // The key names the clip, unless the clip has a "name" of its own, which readClip lets
    // override it. The index readClip returns is not needed here, since states refer to these
    // clips by name.
    void readClips(const json& cs) {
        if (!cs.is_object()) return ctx_.error("expected an object of named clips");
        for (auto it = cs.begin(); it != cs.end(); ++it) {
            LoadContext::Push p(ctx_, it.key());
            if (!it->is_object()) {
                ctx_.error("expected a clip {\"length\", \"loop\", \"events\"}");
                continue;
            }
            readClip(*it, it.key());
        }
    }

    // Appends one clip and returns its index. The index is returned even when errors were
    // reported, so that the caller can go on checking; read() then drops the whole asset. Events
    // and curves are not stored in the clip but in arrays of the asset, where the clip owns a
    // contiguous range of each.
    int readClip(const json& c, const std::string& name) {
        unknownKeys(c, {"name", "length", "loop", "events", "curves"});
        ClipDef clip;
        clip.name = name;
        if (c.contains("name")) {
            LoadContext::Push p(ctx_, "name");
            FieldCodec<std::string>::read(clip.name, c["name"], ctx_);
        }
        // Read before the events and curves, because their times are checked against this length.
        // A length that number() refuses has been reported there; the second test catches what
        // lies between 0, which number() lets through, and the minimum.
        if (!c.contains("length"))
            ctx_.error("a clip needs a \"length\" in seconds");
        else if (number(c, "length", clip.length, 0, "a length in seconds above 0") &&
                 clip.length < kMinClipLength) {
            // A shorter loop would pass thousands of times in one frame, for nothing any
            // picture or event could show.
            LoadContext::Push p(ctx_, "length");
            ctx_.error("expected a length in seconds above 0, of at least 0.001");
        }
        if (c.contains("loop")) {
            LoadContext::Push p(ctx_, "loop");
            FieldCodec<bool>::read(clip.loop, c["loop"], ctx_);
        }
        std::vector<EventDef> events;
        if (c.contains("events")) {
            LoadContext::Push p(ctx_, "events");
            const json& es = c["events"];
            if (!es.is_array()) ctx_.error("expected an array of events");
            for (size_t i = 0; es.is_array() && i < es.size(); ++i) {
                LoadContext::Push pi(ctx_, std::to_string(i));
                EventDef e;
                if (readEvent(es[i], clip, e)) events.push_back(std::move(e));
            }
        }
        // In time order, those written at the same time in the order written.
        std::stable_sort(events.begin(), events.end(),
                         [](const EventDef& x, const EventDef& y) { return x.time < y.time; });
        // The range in the shared array: with three events stored already and two in this clip,
        // firstEvent is 3 and eventCount 2, so the clip owns events 3 and 4. Nothing else may
        // append events between these two lines and the loop that follows.
        clip.firstEvent = a_->events.size();
        clip.eventCount = events.size();
        for (auto& e : events) a_->events.push_back(std::move(e));
        clip.firstCurve = a_->curves.size();
        if (c.contains("curves")) {
            LoadContext::Push p(ctx_, "curves");
            readCurves(c["curves"], clip);
        }
        // Counted by difference, so curves that were refused leave no gap. This holds because
        // readCurves appends to the shared array for this clip alone.
        clip.curveCount = a_->curves.size() - clip.firstCurve;
        a_->clips.push_back(std::move(clip));
        return static_cast<int>(a_->clips.size() - 1);
    }

    // [{"path": "Paws/Left", "position": [[t, x, y, z], ...], "rotation": [[t, x, y, z], ...]}]:
    // local positions in metres and local Euler angles in degrees, keys in time order.
    void readCurves(const json& cs, const ClipDef& clip) {
        // Stores the curves and their keys in the asset's shared arrays. A curve may move
        // position, rotation or both; a part that is missing ends with a count of 0, which
        // addClipCurves skips.
        if (!cs.is_array()) return ctx_.error("expected an array of curves");
        for (size_t i = 0; i < cs.size(); ++i) {
            LoadContext::Push pi(ctx_, std::to_string(i));
            const json& c = cs[i];
            if (!c.is_object() || !c.contains("path") || !c["path"].is_string() ||
                c["path"].get<std::string>().empty() ||
                (!c.contains("position") && !c.contains("rotation"))) {
                ctx_.error(
                    "a curve is {\"path\": \"Child/Grandchild\", \"position\": [[t, x, y, z], "
                    "...], \"rotation\": [[t, x, y, z], ...]}");
                continue;
            }
            unknownKeys(c, {"path", "position", "rotation"});
            const std::string path = c["path"].get<std::string>();
            CurveDef curve;
            // Each distinct path gets one target index for the whole controller, so clips that
            // move the same object add into the same target and can blend. For a new path `known`
            // is the end of the list, and its distance from the start is just the index the push
            // gives it: 0 for the first path, 1 for the second. The index must be taken before the
            // push, which may invalidate the iterator.
            auto known = std::find(a_->curveTargets.begin(), a_->curveTargets.end(), path);
            curve.target = static_cast<int>(known - a_->curveTargets.begin());
            if (known == a_->curveTargets.end()) a_->curveTargets.push_back(path);
            curve.firstPosition = a_->positionKeys.size();
            curve.firstRotation = a_->rotationKeys.size();
            if (c.contains("position")) {
                LoadContext::Push p(ctx_, "position");
                readKeys(c["position"], clip, [&](float t, Vec3 v) {
                    a_->positionKeys.push_back({t, v});
                });
            }
            if (c.contains("rotation")) {
                LoadContext::Push p(ctx_, "rotation");
                readKeys(c["rotation"], clip, [&](float t, Vec3 v) {
                    // Euler angles are turned into quaternions once, here, so that playing a clip
                    // only has to interpolate between quaternions.
                    a_->rotationKeys.push_back({t, quatFromEuler(v)});
                });
            }
            // Both counts come from how far the shared arrays grew, so keys that readKeys refused
            // are not counted.
            curve.positionCount = a_->positionKeys.size() - curve.firstPosition;
            curve.rotationCount = a_->rotationKeys.size() - curve.firstRotation;
            a_->curves.push_back(curve);
        }
    }

    // Hands `add` the accepted keys only, with strictly increasing times. keysAround depends on
    // this: it divides by the difference between neighbouring times and reads the first key
    // without a check for an empty list.
    template <class Add>
    void readKeys(const json& ks, const ClipDef& clip, Add&& add) {
        if (!ks.is_array() || ks.empty())
            return ctx_.error("expected a non-empty array of keys [seconds, x, y, z]");
        // Below the smallest allowed time, so that a first key at 0 passes the order test.
        float last = -1;
        for (size_t k = 0; k < ks.size(); ++k) {
            LoadContext::Push pk(ctx_, std::to_string(k));
            float v[4] = {};
            bool ok = ks[k].is_array() && ks[k].size() == 4;
            for (size_t n = 0; ok && n < 4; ++n)
                ok = detail::readNumber(ks[k][n], v[n]) && std::isfinite(v[n]);
            if (!ok) {
                ctx_.error("expected a key [seconds, x, y, z] of four numbers");
                continue;
            }
            // The small margin lets a key at the very end of the clip through when rounding puts
            // it just past the length.
            if (v[0] < 0 || v[0] > clip.length + 1e-6f) {
                ctx_.error("the key's time lies outside the clip (0 to " +
                           std::to_string(clip.length) + " s)");
                continue;
            }
            // A refused key does not move `last`, so the keys after it are compared with the last
            // good one and one mistake does not make the rest fail. With times 0, 0.5, 0.3, 0.6
            // only 0.3 is reported.
            if (v[0] <= last) {
                ctx_.error("keys must be in increasing time order");
                continue;
            }
            last = v[0];
            add(v[0], Vec3{v[1], v[2], v[3]});
        }
    }

    // Fills `out` and returns true only if nothing was reported, so a faulty event never enters
    // the clip's range. The clip's length must have been read before.
    bool readEvent(const json& e, const ClipDef& clip, EventDef& out) {
        if (!e.is_object() || !e.contains("time") || !e.contains("call")) {
            ctx_.error("an event is {\"time\": seconds, \"call\": \"Operation\"}");
            return false;
        }
        unknownKeys(e, {"time", "call", "float", "int", "string"});
        size_t before = ctx_.errors->size();
        if (number(e, "time", out.time, 0, "a time in seconds, 0 or more") &&
            out.time > clip.length + 1e-6f) {
            LoadContext::Push p(ctx_, "time");
            ctx_.error("the event lies after the end of the clip (" + std::to_string(clip.length) +
                       " s)");
        }
        {
            LoadContext::Push p(ctx_, "call");
            FieldCodec<std::string>::read(out.call, e["call"], ctx_);
            if (!out.call.empty()) checkEventOperation(out.call);
        }
        if (e.contains("float")) {
            LoadContext::Push p(ctx_, "float");
            FieldCodec<float>::read(out.floatArg, e["float"], ctx_);
        }
        if (e.contains("int")) {
            LoadContext::Push p(ctx_, "int");
            FieldCodec<int>::read(out.intArg, e["int"], ctx_);
        }
        if (e.contains("string")) {
            LoadContext::Push p(ctx_, "string");
            FieldCodec<std::string>::read(out.stringArg, e["string"], ctx_);
        }
        // Keeps the string a second time as a ready argument value, so that dispatch can pass its
        // address instead of building one whenever the event fires.
        out.stringValue = out.stringArg;
        return ctx_.errors->size() == before;
    }

    // A controller does not know which object will play it, so the operation is looked for in all
    // component types; one type that has it with a usable argument is enough. State behaviours are
    // left out because dispatch sends events to components.
    void checkEventOperation(const std::string& op) {
        bool named = false;
        for (const ComponentType* t : Registry::instance().all()) {
            if (t->isBehaviour) continue;
            const OperationInfo* o = t->operation(op);
            if (!o) continue;
            named = true;
            switch (o->arg) {
                // These are the argument kinds dispatch can supply. A kind added to one of the two
                // switches belongs in the other too.
                case ArgKind::None:
                case ArgKind::Int:
                case ArgKind::Float:
                case ArgKind::String:
                case ArgKind::Bool:
                case ArgKind::Event:
                    return;
                default:
                    break;
            }
        }
        if (named)
            ctx_.error("\"" + op +
                       "\" takes an argument an event cannot carry (events pass a float, an int, "
                       "a string or the event data)");
        else
            ctx_.error("no component type has an operation \"" + op + "\"");
    }

    void readStates(const json& ss) {
        // Names first, so that transitions may lead to states written later.
        for (size_t i = 0; i < ss.size(); ++i) {
            // This first pass fills in names and hashes only; everything that refers to other
            // states waits for the second pass.
            LoadContext::Push pi(ctx_, std::to_string(i));
            StateDef st;
            const json& s = ss[i];
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
                s["name"].get<std::string>().empty()) {
                ctx_.error("a state is an object with a \"name\"");
            } else {
                st.name = s["name"].get<std::string>();
                st.hash = Animator::stringToHash(st.name);
                // Both must be unique: findState returns the first state with a name, and the hash
                // is given out as the state's identity in StateInfo.
                for (const auto& o : a_->states) {
                    LoadContext::Push pn(ctx_, "name");
                    if (o.name == st.name)
                        ctx_.error("a second state named \"" + st.name + "\"");
                    else if (o.hash == st.hash)
                        ctx_.error("\"" + st.name + "\" and \"" + o.name +
                                   "\" have the same hash; rename one");
                }
            }
            // Pushed even when the entry was faulty, because the second pass pairs `ss[i]` with
            // `states[i]`. Skipping one would read each later entry into the wrong state.
            a_->states.push_back(std::move(st));
        }
        for (size_t i = 0; i < ss.size(); ++i) {
            LoadContext::Push pi(ctx_, std::to_string(i));
            // The reference into `states` stays valid while the state is read, because this pass
            // appends to clips, events and curves but not to the states.
            if (ss[i].is_object()) readState(ss[i], a_->states[i]);
        }
    }

    void readState(const json& s, StateDef& st) {
        unknownKeys(
            s, {"name", "clip", "blend", "speed", "speedParameter", "behaviours", "transitions"});
        // When both are given the error is reported and only the clip is read further. A state
        // with neither is allowed: it has no motion, and its time counts seconds.
        if (s.contains("clip") && s.contains("blend"))
            ctx_.error("a state plays a \"clip\" or a \"blend\" tree, not both");
        if (s.contains("clip")) {
            LoadContext::Push p(ctx_, "clip");
            // A clip written in place is named after the state.
            st.clip = clipRef(s["clip"], st.name);
        } else if (s.contains("blend")) {
            LoadContext::Push p(ctx_, "blend");
            readBlend(s["blend"], st);
        }
        // A speed of 0 is allowed and holds the state at its start time; a negative one is
        // refused, as time in a state does not run backwards.
        number(s, "speed", st.speed, 0, "a speed, 0 or more");
        if (s.contains("speedParameter")) {
            LoadContext::Push p(ctx_, "speedParameter");
            st.speedParameter = floatParameter(s["speedParameter"]);
        }
        if (s.contains("behaviours")) {
            LoadContext::Push p(ctx_, "behaviours");
            const json& bs = s["behaviours"];
            if (!bs.is_array()) ctx_.error("expected an array of behaviours");
            for (size_t i = 0; bs.is_array() && i < bs.size(); ++i) {
                LoadContext::Push pi(ctx_, std::to_string(i));
                BehaviourDef b;
                if (readBehaviour(bs[i], b)) st.behaviours.push_back(std::move(b));
            }
            // A running total over the states, used by Animator::build to reserve room for its
            // behaviour instances.
            a_->behaviourCount += st.behaviours.size();
        }
        if (s.contains("transitions")) {
            LoadContext::Push p(ctx_, "transitions");
            readTransitions(s["transitions"], st.transitions, false);
        }
    }

    // Speed and blend parameters go through here because the animator reads the float slot of
    // their value without looking at the type again.
    int floatParameter(const json& j) {
        int p = parameterNamed(j, "a float parameter");
        if (p >= 0 && a_->parameters[p].type != ParameterType::Float) {
            ctx_.error("\"" + a_->parameters[p].name + "\" is a " +
                       parameterTypeName(a_->parameters[p].type) + " parameter, not a float");
            return -1;
        }
        return p;
    }

    void readBlend(const json& b, StateDef& st) {
        if (!b.is_object() || !b.contains("parameter") || !b.contains("clips"))
            return ctx_.error(
                "a blend tree is {\"parameter\": float parameter, \"clips\": [{\"clip\", "
                "\"threshold\"}]}");
        unknownKeys(b, {"parameter", "clips"});
        {
            LoadContext::Push p(ctx_, "parameter");
            // A parameter that cannot be used leaves -1 and an error; the clips are still read, so
            // that their problems show up in the same run.
            st.blendParameter = floatParameter(b["parameter"]);
        }
        LoadContext::Push p(ctx_, "clips");
        const json& cs = b["clips"];
        if (!cs.is_array() || cs.empty()) return ctx_.error("expected a non-empty array of clips");
        for (size_t i = 0; i < cs.size(); ++i) {
            LoadContext::Push pi(ctx_, std::to_string(i));
            const json& c = cs[i];
            if (!c.is_object() || !c.contains("clip") || !c.contains("threshold")) {
                ctx_.error("a blend entry is {\"clip\": clip, \"threshold\": number}");
                continue;
            }
            unknownKeys(c, {"clip", "threshold"});
            int clip;
            {
                LoadContext::Push pc(ctx_, "clip");
                // A clip written in place is named after the state and its place in the tree: the
                // second entry of "Move" becomes "Move/1".
                clip = clipRef(c["clip"], st.name + "/" + std::to_string(i));
            }
            float threshold = 0;
            // The lower bound of minus infinity lets through each finite number, so thresholds may
            // be negative.
            if (!number(c, "threshold", threshold, -INFINITY, "a threshold")) continue;
            // Strictly increasing thresholds are what blendAt relies on: it searches them in order
            // and divides by the difference between two neighbours, which equal thresholds would
            // make 0.
            if (!st.blend.empty() && threshold <= st.blend.back().second) {
                LoadContext::Push pt(ctx_, "threshold");
                ctx_.error("thresholds must increase from one clip to the next");
            }
            if (clip >= 0) st.blend.emplace_back(clip, threshold);
        }
    }

    // Checks a behaviour by building a throwaway instance and setting the fields on it, so that
    // each value goes through the same conversion as in Animator::build. The instance dies with
    // this call; what is kept is the type and the raw field values.
    bool readBehaviour(const json& b, BehaviourDef& out) {
        if (!b.is_object() || !b.contains("type") || !b["type"].is_string()) {
            ctx_.error("a behaviour is an object with a \"type\" string");
            return false;
        }
        std::string name = b["type"].get<std::string>();
        const ComponentType* t = Registry::instance().find(name);
        std::unique_ptr<Reflected> probe;
        // An abstract type has no `create`. The probe then stays empty, and the messages below
        // tell that case apart from an unknown name and from a component type.
        if (t && t->isBehaviour && t->create) probe = t->create();
        if (!probe || !dynamic_cast<StateMachineBehaviour*>(probe.get())) {
            LoadContext::Push p(ctx_, "type");
            if (t && !t->isBehaviour)
                ctx_.error("\"" + name + "\" is a component type, not a state behaviour");
            else if (t && !t->create)
                ctx_.error("\"" + name + "\" is abstract; name one of its concrete types");
            else
                ctx_.error("unknown state behaviour type \"" + name + "\"");
            return false;
        }
        out.type = t;
        size_t before = ctx_.errors->size();
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (it.key() == "type") continue;
            LoadContext::Push p(ctx_, it.key());
            const FieldInfo* f = t->field(it.key());
            if (!f) {
                ctx_.error(name + " has no field \"" + it.key() + "\"");
                continue;
            }
            // A controller's values are meant for the instance of one state; setting a static
            // field would change it for all instances at once.
            if (f->isStatic) {
                ctx_.error(name + "." + it.key() +
                           " is shared by every instance; a controller cannot set it");
                continue;
            }
            if (f->refKind != FieldInfo::RefKind::None) {
                // Resolved against the animated object when an animator is set up.
                if (!it->is_string() && !it->is_null())
                    ctx_.error("expected a path (\"/A/B\" or \"./Child\") or null");
            } else {
                f->set(probe.get(), *it, ctx_);
            }
            // The JSON value is kept, not the converted one, since each animator sets it on its
            // own instance. The pointer goes with it, so that an error found then still names the
            // place in the controller file.
            out.fields.push_back({f, *it, ctx_.pointer});
        }
        return ctx_.errors->size() == before;
    }

    // Keeps the order of the file, which is also the priority: pickTransition takes the first
    // transition that applies.
    void readTransitions(const json& ts, std::vector<TransitionDef>& out, bool anyState) {
        if (!ts.is_array()) return ctx_.error("expected an array of transitions");
        for (size_t i = 0; i < ts.size(); ++i) {
            LoadContext::Push pi(ctx_, std::to_string(i));
            TransitionDef t;
            if (readTransition(ts[i], t, anyState)) out.push_back(std::move(t));
        }
    }

    bool readTransition(const json& t, TransitionDef& out, bool anyState) {
        if (!t.is_object() || !t.contains("to")) {
            ctx_.error("a transition is an object with a target state \"to\"");
            return false;
        }
        size_t before = ctx_.errors->size();
        // An exit time belongs to the state being left, so any-state transitions have none; only
        // they can lead to the state already playing by default rules, hence
        // "canTransitionToSelf".
        if (anyState)
            unknownKeys(t, {"to", "conditions", "duration", "offset", "canTransitionToSelf"});
        else
            unknownKeys(t, {"to", "conditions", "exitTime", "duration", "offset"});
        {
            LoadContext::Push p(ctx_, "to");
            const json& to = t["to"];
            if (!to.is_string())
                ctx_.error("expected a state name");
            else if ((out.to = a_->findState(to.get<std::string>())) < 0)
                ctx_.error("unknown state \"" + to.get<std::string>() + "\"");
        }
        // Read through a local, so that `out.exitTime` stays empty when the key is missing. That
        // is not the same as 0, which is an exit point at the start of a pass.
        float exitTime = 0;
        if (number(t, "exitTime", exitTime, 0, "a normalized exit time, 0 or more"))
            out.exitTime = exitTime;
        number(t, "duration", out.duration, 0, "a crossfade duration in seconds, 0 or more");
        // The duration is in seconds but the offset is in passes of the target state: 0.5 starts a
        // two-second clip at its first second.
        number(t, "offset", out.offset, 0, "a normalized start time, 0 or more");
        if (t.contains("canTransitionToSelf")) {
            LoadContext::Push p(ctx_, "canTransitionToSelf");
            FieldCodec<bool>::read(out.canTransitionToSelf, t["canTransitionToSelf"], ctx_);
        }
        if (t.contains("conditions")) {
            LoadContext::Push p(ctx_, "conditions");
            const json& cs = t["conditions"];
            if (!cs.is_array()) ctx_.error("expected an array of conditions");
            for (size_t i = 0; cs.is_array() && i < cs.size(); ++i) {
                LoadContext::Push pi(ctx_, std::to_string(i));
                ConditionDef c;
                if (readCondition(cs[i], c)) out.conditions.push_back(c);
            }
        }
        // conditionsHold is true for an empty list, so without this check such a transition would
        // fire at once. The error count is compared first, so that a condition already reported as
        // faulty does not bring a second message about a missing one.
        if (out.conditions.empty() && !out.exitTime && ctx_.errors->size() == before)
            ctx_.error(anyState ? "an any-state transition needs a condition"
                                : "a transition needs a condition or an exit time");
        return ctx_.errors->size() == before;
    }

    // The parameter is resolved first, because its type decides which modes are allowed, whether a
    // value is needed and which field the value goes into.
    bool readCondition(const json& c, ConditionDef& out) {
        if (!c.is_object() || !c.contains("parameter")) {
            ctx_.error("a condition is {\"parameter\": name, \"mode\": ..., \"value\": ...}");
            return false;
        }
        unknownKeys(c, {"parameter", "mode", "value"});
        {
            LoadContext::Push p(ctx_, "parameter");
            out.parameter = parameterNamed(c["parameter"], "a parameter");
        }
        if (out.parameter < 0) return false;
        const ParameterDef& p = a_->parameters[out.parameter];
        std::string mode;
        if (c.contains("mode")) {
            LoadContext::Push pm(ctx_, "mode");
            if (!c["mode"].is_string()) {
                ctx_.error("expected a mode name");
                return false;
            }
            mode = c["mode"].get<std::string>();
        } else if (p.type == ParameterType::Trigger) {
            // A trigger has just one mode, so it may be left out; for the other types the choice
            // would be ambiguous.
            mode = "set";
        } else {
            ctx_.error("a condition on a " + std::string(parameterTypeName(p.type)) +
                       " parameter needs a \"mode\"");
            return false;
        }
        static const std::pair<const char*, Mode> kModes[] = {
            {"true", Mode::True}, {"false", Mode::False},   {"greater", Mode::Greater},
            {"less", Mode::Less}, {"equals", Mode::Equals}, {"notEqual", Mode::NotEqual},
            {"set", Mode::Set},
        };
        // An unknown mode is not reported here. It leaves `known` false, fails the type check
        // below and gets the same message as a mode that does not suit the type, listing the
        // allowed ones.
        bool known = false;
        for (auto& [n, m] : kModes)
            if (mode == n) {
                out.mode = m;
                known = true;
            }
        const char* allowed = "";
        switch (p.type) {
            case ParameterType::Float:
                allowed = "\"greater\" or \"less\"";
                break;
            case ParameterType::Int:
                allowed = "\"equals\", \"notEqual\", \"greater\" or \"less\"";
                break;
            case ParameterType::Bool:
                allowed = "\"true\" or \"false\"";
                break;
            case ParameterType::Trigger:
                allowed = "\"set\"";
                break;
        }
        bool fits = false;
        if (known) switch (p.type) {
                case ParameterType::Float:
                    fits = out.mode == Mode::Greater || out.mode == Mode::Less;
                    break;
                case ParameterType::Int:
                    // Equality is offered for ints alone, and conditionsHold counts on it: its
                    // Equals and NotEqual compare the int slot without looking at the type.
                    fits = out.mode == Mode::Greater || out.mode == Mode::Less ||
                           out.mode == Mode::Equals || out.mode == Mode::NotEqual;
                    break;
                case ParameterType::Bool:
                    fits = out.mode == Mode::True || out.mode == Mode::False;
                    break;
                case ParameterType::Trigger:
                    fits = out.mode == Mode::Set;
                    break;
            }
        if (!fits) {
            LoadContext::Push pm(ctx_, "mode");
            ctx_.error("\"" + p.name + "\" is a " + parameterTypeName(p.type) +
                       " parameter: its conditions are " + allowed + ", not \"" + mode + "\"");
            return false;
        }
        bool numeric = p.type == ParameterType::Float || p.type == ParameterType::Int;
        if (numeric && !c.contains("value")) {
            ctx_.error("a \"" + mode + "\" condition needs a \"value\"");
            return false;
        }
        // A value on a flag's condition is refused rather than ignored; "mode": "true" with
        // "value": false would read as the opposite of what it tests.
        if (!numeric && c.contains("value")) {
            LoadContext::Push pv(ctx_, "value");
            ctx_.error("a \"" + mode + "\" condition takes no value");
            return false;
        }
        if (numeric) {
            LoadContext::Push pv(ctx_, "value");
            // A float's value goes into `threshold` and an int's into `value`. conditionsHold
            // chooses between the two by the parameter's type, so they must not be mixed up.
            size_t before = ctx_.errors->size();
            if (p.type == ParameterType::Float)
                FieldCodec<float>::read(out.threshold, c["value"], ctx_);
            else
                FieldCodec<int>::read(out.value, c["value"], ctx_);
            if (ctx_.errors->size() != before) return false;
        }
        return true;
    }

    LoadContext ctx_;
    // Filled in place while reading, so faulty input leaves it half built; read() is the one way
    // out and returns null in that case.
    std::shared_ptr<ControllerAsset> a_;
};

// The name becomes part of a path under controllers/, so separators and ".." are refused, as they
// could lead out of that folder. Single dots are fine: "wolf.v2" passes, "../wolf" does not.
bool plainName(std::string_view n) {
    return !n.empty() && n.find('/') == std::string_view::npos &&
           n.find('\\') == std::string_view::npos && n.find("..") == std::string_view::npos;
}

}  // namespace

// Returns null if anything was reported; the errors are added behind those already in the list.
std::shared_ptr<const ControllerAsset> parseController(const json& doc, const std::string& file,
                                                       std::vector<LoadError>& errors) {
    return ControllerReader(file, errors).read(doc);
}

void FieldCodec<ControllerRef>::read(ControllerRef& r, const json& j, LoadContext& ctx) {
    // Dropped first, so that a failed read cannot leave the new name paired with the old
    // controller.
    r.asset.reset();
    if (j.is_null()) {
        r.name.clear();
        return;
    }
    if (!j.is_string()) return ctx.error("expected a controller name or null");
    r.name = j.get<std::string>();
    if (!plainName(r.name))
        return ctx.error("a controller name is a plain file name under controllers/");
    AnimationSystem* sys = ctx.world ? ctx.world->system<AnimationSystem>() : nullptr;
    // Without a world or its animation system only the name is kept; Animator::build loads the
    // controller by that name later.
    if (!sys) return;
    // Collected apart and then reported through `ctx`, so that each error shows both the place of
    // the reference and the place inside the controller file.
    std::vector<LoadError> errors;
    r.asset = sys->controller(r.name, errors);
    for (const auto& e : errors) ctx.error("controller \"" + r.name + "\": " + e.toString());
}

// === The system =============================================================================

std::shared_ptr<const ControllerAsset> AnimationSystem::controller(std::string_view name,
                                                                   std::vector<LoadError>& errors) {
    // Animators that name the same controller share one read-only asset. The cache is searched
    // before the name is checked, which is fine because only names that passed the check get into
    // it.
    for (const auto& [n, a] : cache_)
        if (n == name) return a;
    if (!plainName(name)) {
        errors.push_back({std::string(name), "", "a controller name is a plain file name"});
        return nullptr;
    }
    auto path = world().assetDir() / "controllers" / (std::string(name) + ".json");
    // With an error code the query does not throw; a path that cannot be examined counts as a
    // missing controller.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        errors.push_back({path.string(), "", "no such controller"});
        return nullptr;
    }
    json doc;
    if (!readJsonFile(path, doc, errors)) return nullptr;
    auto asset = parseController(doc, path.string(), errors);
    // Only good controllers are kept, so that a fixed file is read again on the next load.
    if (asset) cache_.emplace_back(std::string(name), asset);
    return asset;
}

// While animate() walks the list, an insertion would shift the entries under its index, so an
// animator could be updated twice in a frame or not at all. Newcomers wait in `joining_` and get
// their first update in the next pass.
void AnimationSystem::add(Animator& a) {
    if (running_) {
        joining_.push_back(&a);
        return;
    }
    // The list is kept sorted by creation index, so the update order does not depend on the order
    // in which animators were enabled.
    auto at = std::lower_bound(animators_.begin(), animators_.end(), &a,
                               [](const Animator* x, const Animator* y) {
                                   return x->creationIndex() < y->creationIndex();
                               });
    animators_.insert(at, &a);
}

// An animator enabled during the current pass may still be waiting in `joining_`, so both lists
// are searched. Removing one that is in neither does nothing.
void AnimationSystem::remove(Animator& a) {
    joining_.erase(std::remove(joining_.begin(), joining_.end(), &a), joining_.end());
    auto it = std::find(animators_.begin(), animators_.end(), &a);
    if (it == animators_.end()) return;
    // During the pass the entry becomes null instead of being erased, which keeps the other
    // indices in place; animate() skips it and sweeps it out afterwards.
    if (running_) {
        *it = nullptr;
        holes_ = true;
    } else {
        animators_.erase(it);
    }
}

// Hooks and events run inside update() and may enable, disable or destroy animators, this one
// included. The list therefore keeps its length during the loop, and changes are settled after it.
void AnimationSystem::animate(float dt) {
    running_ = true;
    for (size_t i = 0; i < animators_.size(); ++i)
        if (Animator* a = animators_[i]) a->update(dt);
    // Must be cleared before the waiting animators are added, or add() would put them back into
    // the queue.
    running_ = false;
    // The holes go before the newcomers come in: add() searches the list by creation index and
    // would dereference a null entry.
    if (holes_) {
        animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr),
                         animators_.end());
        holes_ = false;
    }
    if (!joining_.empty()) {
        // Moved out first, so that the loop walks a list of its own; the clear makes the
        // moved-from vector empty for certain, which a move alone does not promise in general.
        auto joining = std::move(joining_);
        joining_.clear();
        for (Animator* a : joining) add(*a);
    }
}

// === The animator ===========================================================================

Animator::Animator() = default;

// Covers an animator that goes away while still registered; the system holds raw pointers and
// would otherwise update a dead object.
Animator::~Animator() {
    if (registered_)
        if (auto* sys = world().system<AnimationSystem>()) sys->remove(*this);
}

void Animator::onCreate() {
    ensure();
}

void Animator::onEnable() {
    if (auto* sys = world().system<AnimationSystem>()) {
        sys->add(*this);
        // Set only when there was a system to register with, so that the destructor has nothing to
        // undo in a world without one.
        registered_ = true;
    }
}

void Animator::onDisable() {
    if (auto* sys = world().system<AnimationSystem>()) sys->remove(*this);
    registered_ = false;
}

bool Animator::setController(std::string_view name) {
    controller.name = std::string(name);
    controller.asset.reset();
    // Forgetting the name tried last lets a controller that failed to load be tried again by
    // setting the same name, for instance after its file was corrected.
    triedName_.clear();
    return ensure();
}

// Makes this animator's own copy of everything that changes while a controller plays: parameter
// values, behaviour instances, event arguments and curve targets. The asset itself is shared and
// stays untouched. With no controller any more it just drops the old state and returns false.
bool Animator::build() {
    if (!controller.asset && !controller.name.empty() && controller.name != triedName_) {
        // Named in code rather than read from a scene: load it now, once.
        triedName_ = controller.name;
        std::vector<LoadError> errors;
        if (auto* sys = world().system<AnimationSystem>())
            controller.asset = sys->controller(controller.name, errors);
        for (const auto& e : errors)
            log::error("animator on " + detail::objectPath(&object()) + ": " + e.toString());
    }
    if (!controller.asset && !asset_) return false;  // nothing to build, nothing to drop
    // Must come before the new targets are bound: they take the pose they find as rest, and an
    // object left in mid-animation would get that pose for good.
    restoreCurveTargets();
    // The two counters tell running callbacks what happened under them. play() moves `generation_`
    // as well, meaning another state; `builds_` moves here alone, meaning that the behaviours and
    // slots they were using are gone.
    ++generation_;
    ++builds_;
    asset_ = controller.asset;
    behaviours_.clear();
    behaviourStart_.clear();
    params_.clear();
    eventArgs_.clear();
    // States of the old controller get no exit hooks, not even those queued by play(), since their
    // behaviours have just been destroyed.
    current_ = next_ = Slot{};
    pendingExits_ = 0;
    fadeElapsed_ = fadeDuration_ = 0;
    if (!asset_) return false;
    const ControllerAsset& a = *asset_;

    // Parallel to the asset's parameters, so an index from findParameter serves both. The three
    // defaults are all copied; the declared type decides which of them is read.
    params_.resize(a.parameters.size());
    for (size_t i = 0; i < a.parameters.size(); ++i) {
        params_[i].f = a.parameters[i].defaultFloat;
        params_[i].i = a.parameters[i].defaultInt;
        params_[i].b = a.parameters[i].defaultBool;
    }

    std::vector<LoadError> errors;
    LoadContext ctx;
    ctx.world = &world();
    ctx.file = a.file;
    ctx.errors = &errors;
    // References such as "./Child" in a behaviour's fields are resolved from the object this
    // animator sits on.
    ctx.self = &object();
    behaviours_.reserve(a.behaviourCount);
    for (const StateDef& st : a.states) {
        // Where each state's behaviours begin in the flat list, with one more entry after the loop
        // for the end. States with 2, 0 and 1 behaviours give 0, 2, 2, 3, so state 1 has the empty
        // range from 2 to 2.
        behaviourStart_.push_back(behaviours_.size());
        for (const BehaviourDef& b : st.behaviours) {
            auto made = b.type->create();
            auto* sb = dynamic_cast<StateMachineBehaviour*>(made.get());
            if (!sb) continue;  // the reader only accepts behaviour types
            // Ownership passes over only after the cast has succeeded; until then `made` still
            // owns the instance and frees it on the `continue`.
            made.release();
            behaviours_.emplace_back(sb);
            for (const auto& f : b.fields) {
                // Points errors at the field's place in the controller file, as noted when the
                // file was read.
                ctx.pointer = f.pointer;
                f.info->set(sb, f.value, ctx);
            }
        }
    }
    behaviourStart_.push_back(behaviours_.size());
    for (const auto& e : errors)
        log::error("animator on " + detail::objectPath(&object()) + ": " + e.toString());

    // One prepared argument for each event of the asset, under the same index. dispatch then fills
    // in only the weight and the time, and nothing is built while playing.
    eventArgs_.reserve(a.events.size());
    for (const EventDef& e : a.events) {
        AnimationEvent ev;
        ev.functionName = e.call;
        ev.floatParameter = e.floatArg;
        ev.intParameter = e.intArg;
        ev.stringParameter = e.stringArg;
        eventArgs_.emplace_back(std::move(ev));
    }
    reportedEvents_.assign(a.events.size(), false);
    bindCurveTargets();
    // The state is set but not entered: its onStateEnter comes at the start of the next step.
    current_.state = a.defaultState;
    return true;
}

// --- Transform curves ---

void Animator::bindCurveTargets() {
    // Stays parallel to the asset's target list, as curves refer to targets by index. A path
    // without an object keeps an empty entry, which the curve code skips, and the rest of the clip
    // still plays.
    curveTargets_.assign(asset_->curveTargets.size(), CurveTarget{});
    for (size_t i = 0; i < curveTargets_.size(); ++i) {
        const std::string& path = asset_->curveTargets[i];
        SceneObject* o = object().find(path);
        if (!o) {
            log::warning("animator on " + detail::objectPath(&object()) + ": no object \"" + path +
                         "\" below it for the curves of " + asset_->file);
            continue;
        }
        CurveTarget& t = curveTargets_[i];
        t.object = o;
        // The pose found now is the rest pose, from which curves pull the object and to which it
        // returns when no clip moves it.
        t.restPosition = o->transform().localPosition();
        t.restRotation = o->transform().localRotation();
    }
}

// A controller given up or replaced leaves the objects it moved as it found them.
void Animator::restoreCurveTargets() {
    // Entries without an object are passed over. The list is empty afterwards, so a second call
    // changes nothing.
    for (const CurveTarget& t : curveTargets_)
        if (SceneObject* o = t.object.get()) {
            o->transform().setLocalPosition(t.restPosition);
            o->transform().setLocalRotation(t.restRotation);
        }
    curveTargets_.clear();
}

namespace {

// The keys around clip time t, and how far t lies between them (clamped at both ends).
template <class Key>
std::pair<const Key*, const Key*> keysAround(const Key* keys, size_t n, float t, float& f) {
    // Needs at least one key and strictly increasing times. Before the first key or after the last
    // one, both pointers are that key and `f` is 0, so the pose is held there.
    f = 0;
    if (t <= keys[0].time || n == 1) return {keys, keys};
    if (t >= keys[n - 1].time) return {keys + n - 1, keys + n - 1};
    // The search ends by itself, because `t` is known to lie before the last key. With keys at 0,
    // 0.5 and 1 and t = 0.6 it stops at k = 2, and f = (0.6 - 0.5) / (1 - 0.5) = 0.2.
    size_t k = 1;
    while (keys[k].time < t) ++k;
    f = (t - keys[k - 1].time) / (keys[k].time - keys[k - 1].time);
    return {keys + k - 1, keys + k};
}

}  // namespace

// Adds one clip's share to the targets without moving an object; applyCurves writes the sum once
// all shares are in.
void Animator::addClipCurves(const ClipDef& clip, double normalizedTime, float weight) {
    if (clip.curveCount == 0 || weight <= 0) return;
    // Looping clips wrap; the others hold their last pose.
    double pass = clip.loop ? normalizedTime - std::floor(normalizedTime)
                            : std::clamp(normalizedTime, 0.0, 1.0);
    // From passes to seconds: at normalized time 2.25 a looping two-second clip is at 0.25 of a
    // pass, which is 0.5 s, while one that does not loop stays at its end, 2 s.
    const float t = static_cast<float>(pass * clip.length);
    for (size_t c = clip.firstCurve; c < clip.firstCurve + clip.curveCount; ++c) {
        const CurveDef& curve = asset_->curves[c];
        CurveTarget& target = curveTargets_[curve.target];
        if (!target.object) continue;
        float f = 0;
        if (curve.positionCount > 0) {
            auto [a, b] =
                keysAround(&asset_->positionKeys[curve.firstPosition], curve.positionCount, t, f);
            // Adds the offset from rest, not the position, so weight that no clip uses leaves the
            // object nearer to rest. With rest 1, a key value of 3 and weight 0.25 the offset is
            // 0.5 and the object ends at 1.5.
            target.position += weight * (glm::mix(a->value, b->value, f) - target.restPosition);
            target.positionWeight += weight;
        }
        if (curve.rotationCount > 0) {
            auto [a, b] =
                keysAround(&asset_->rotationKeys[curve.firstRotation], curve.rotationCount, t, f);
            Quat q = glm::slerp(a->value, b->value, f);
            // Sums of quaternions blend only within one hemisphere.
            if (glm::dot(q, target.restRotation) < 0) q = -q;
            target.rotation += weight * glm::vec4(q.x, q.y, q.z, q.w);
            // applyCurves needs the sum of the weights to know how much of the rest rotation to
            // mix in; unlike positions, quaternions are not added as offsets.
            target.rotationWeight += weight;
        }
    }
}

// Splits a state's weight among its clips. Both clips of a blend tree are sampled at the state's
// one normalized time, so a walk and a run of different lengths stay in step.
void Animator::addCurves(const Slot& s, float stateWeight) {
    if (s.state < 0 || stateWeight <= 0) return;
    const StateDef& st = asset_->states[s.state];
    if (st.clip >= 0) return addClipCurves(asset_->clips[st.clip], s.time, stateWeight);
    if (st.blend.empty()) return;
    const Blend b = blendAt(st);
    // When `upper` is 0, `lower` may be the last clip of the tree, so the entry after it must not
    // be touched; hence the test on the next line.
    addClipCurves(asset_->clips[st.blend[b.lower].first], s.time, stateWeight * (1 - b.upper));
    if (b.upper > 0)
        addClipCurves(asset_->clips[st.blend[b.lower + 1].first], s.time, stateWeight * b.upper);
}

// Every moved object ends at its rest pose plus the weighted pull of each playing clip that has
// a curve for it: a clip without one pulls toward rest, so a curve fades in and out with its
// clip's weight through crossfades and blend trees.
void Animator::applyCurves() {
    if (curveTargets_.empty()) return;
    // The shares are only ever added up, so last frame's sums have to go first.
    for (CurveTarget& t : curveTargets_) {
        t.position = Vec3{0};
        t.rotation = glm::vec4{0};
        t.positionWeight = t.rotationWeight = 0;
    }
    // A running crossfade has a duration above 0, since startTransition switches at once for any
    // other, so this does not divide by 0. The cap covers the elapsed time running past the end.
    const float fade = next_.state >= 0 ? std::min(1.f, fadeElapsed_ / fadeDuration_) : 0.f;
    addCurves(current_, 1 - fade);
    addCurves(next_, fade);
    for (CurveTarget& t : curveTargets_) {
        SceneObject* o = t.object.get();
        if (!o) continue;
        // Written even when no clip had a share this frame; the sum is then 0 and the object goes
        // back to rest.
        o->transform().setLocalPosition(t.restPosition + t.position);
        Quat rot = t.restRotation;
        if (t.rotationWeight > 0) {
            // The rest rotation takes the weight that the clips left over: 0.75 when they add up
            // to 0.25. The limit keeps rounding from making it negative.
            const float rest = std::max(0.f, 1 - t.rotationWeight);
            glm::vec4 sum = t.rotation + rest * glm::vec4(rot.x, rot.y, rot.z, rot.w);
            // The sum is stored as x, y, z, w, but the quaternion's constructor takes w first. It
            // is normalized because a weighted sum of unit quaternions is in general shorter than
            // one.
            rot = glm::normalize(Quat(sum.w, sum.x, sum.y, sum.z));
        }
        o->transform().setLocalRotation(rot);
    }
}

// --- Parameters ---

void Animator::reportOnce(int id, std::string_view name, const std::string& problem) const {
    // One warning for each id on this animator, whatever the problem. Game code tends to set
    // parameters every frame, and a wrong name would otherwise fill the log.
    if (!reported_.insert(id).second) return;
    std::string what = name.empty() ? "parameter id " + std::to_string(id)
                                    : "parameter \"" + std::string(name) + "\"";
    log::warning("animator on " + detail::objectPath(&object()) + " (" +
                 (asset_ ? asset_->file : std::string("no controller")) + "): " + what + " " +
                 problem);
}

// The common entry of the getters and setters: an index that may be used in both `parameters` and
// `params_`, or -1 after the problem was logged. A caller that passes only an id leaves `name`
// empty and skips the name check.
int Animator::findParam(int id, std::string_view name) const {
    if (!ensure()) {
        // A flag of its own, because without a controller the trouble is not with one parameter; a
        // single warning covers them all.
        if (!reportedNoController_) {
            reportedNoController_ = true;
            log::warning("animator on " + detail::objectPath(&object()) +
                         " has no controller; its parameters are not kept");
        }
        return -1;
    }
    int i = asset_->findParameter(id);
    if (i >= 0 && (name.empty() || asset_->parameters[i].name == name)) return i;
    reportOnce(id, name, "does not exist");
    return -1;
}

namespace {
bool isFlag(ParameterType t) {
    return t == ParameterType::Bool || t == ParameterType::Trigger;
}
}  // namespace

// The type must match exactly: setting an int parameter through here is reported and ignored, not
// converted. The other setters work the same way, and their getters answer 0 or false where a
// setter would do nothing.
void Animator::setFloat(int id, float v, std::string_view name) {
    int i = findParam(id, name);
    if (i < 0) return;
    if (asset_->parameters[i].type != ParameterType::Float)
        return reportOnce(id, name, "is not a float");
    params_[i].f = v;
}

float Animator::getFloat(int id, std::string_view name) const {
    int i = findParam(id, name);
    if (i < 0) return 0;
    if (asset_->parameters[i].type != ParameterType::Float) {
        reportOnce(id, name, "is not a float");
        return 0;
    }
    return params_[i].f;
}

void Animator::setInteger(int id, int v, std::string_view name) {
    int i = findParam(id, name);
    if (i < 0) return;
    if (asset_->parameters[i].type != ParameterType::Int)
        return reportOnce(id, name, "is not an int");
    params_[i].i = v;
}

int Animator::getInteger(int id, std::string_view name) const {
    int i = findParam(id, name);
    if (i < 0) return 0;
    if (asset_->parameters[i].type != ParameterType::Int) {
        reportOnce(id, name, "is not an int");
        return 0;
    }
    return params_[i].i;
}

// Serves bools and triggers, which share the flag `b`. What sets them apart comes later:
// startTransition clears a trigger that its conditions tested, while a bool keeps its value.
void Animator::setBool(int id, bool v, std::string_view name) {
    int i = findParam(id, name);
    if (i < 0) return;
    if (!isFlag(asset_->parameters[i].type))
        return reportOnce(id, name, "is not a bool or a trigger");
    params_[i].b = v;
}

bool Animator::getBool(int id, std::string_view name) const {
    int i = findParam(id, name);
    if (i < 0) return false;
    if (!isFlag(asset_->parameters[i].type)) {
        reportOnce(id, name, "is not a bool or a trigger");
        return false;
    }
    return params_[i].b;
}

bool Animator::hasParameter(std::string_view name) const {
    return parameterType(name).has_value();
}

// Unlike the getters it logs nothing for an unknown name, so it can be used to ask whether a
// parameter exists.
std::optional<ParameterType> Animator::parameterType(std::string_view name) const {
    if (!ensure()) return std::nullopt;
    int i = asset_->findParameter(stringToHash(name));
    if (i < 0 || asset_->parameters[i].name != name) return std::nullopt;
    return asset_->parameters[i].type;
}

std::optional<json> Animator::parameterJson(std::string_view name) const {
    auto t = parameterType(name);
    if (!t) return std::nullopt;
    // Cannot fail, as parameterType has just found the same name.
    int i = asset_->findParameter(stringToHash(name));
    switch (*t) {
        case ParameterType::Float:
            return detail::floatJson(params_[i].f);
        case ParameterType::Int:
            return params_[i].i;
        default:
            return params_[i].b;
    }
}

// --- States ---

// Where a float parameter's value falls among a 1-D blend tree's thresholds: the clip `lower`
// and the one after it, which gets `upper` of the weight (the two nearest clips share it
// linearly; outside the thresholds the nearest end clip has it all).
Animator::Blend Animator::blendAt(const StateDef& st) const {
    // The returned `lower` counts places in the tree, not clips of the asset. For thresholds 0, 2
    // and 6 the value 3 gives lower 1 and upper (3 - 2) / (6 - 2) = 0.25; the value 2 gives lower
    // 1 and upper 0.
    Blend b;
    const size_t n = st.blend.size();
    float v = st.blendParameter >= 0 ? params_[st.blendParameter].f : 0;
    if (n < 2 || !(v > st.blend.front().second)) return b;  // NaN counts as the lowest
    // At or beyond the last threshold `lower` is the last clip and `upper` stays 0. Callers must
    // therefore check `upper` before they look at the entry after `lower`.
    if (v >= st.blend.back().second) {
        b.lower = n - 1;
        return b;
    }
    while (b.lower + 2 < n && v >= st.blend[b.lower + 1].second) ++b.lower;
    float lo = st.blend[b.lower].second, hi = st.blend[b.lower + 1].second;
    b.upper = (v - lo) / (hi - lo);
    return b;
}

// `clip` is the place in the state's blend tree. Unknown states, states without a tree and places
// past its end have the weight 0.
float Animator::blendWeight(std::string_view state, size_t clip) const {
    int s = ensure() ? asset_->findState(state) : -1;
    if (s < 0 || clip >= asset_->states[s].blend.size()) return 0;
    Blend b = blendAt(asset_->states[s]);
    if (clip == b.lower) return 1 - b.upper;
    if (clip == b.lower + 1) return b.upper;
    return 0;
}

float Animator::stateLength(const StateDef& st) const {
    if (st.clip >= 0) return asset_->clips[st.clip].length;
    if (st.blend.empty()) return 1;  // a state without motion keeps time in seconds
    // The clips of a blend tree keep step: one pass takes their weighted length.
    Blend b = blendAt(st);
    // With clips of 1 s and 2 s and an upper weight of 0.25, one pass takes 0.75 + 0.5 = 1.25 s.
    float len = (1 - b.upper) * asset_->clips[st.blend[b.lower].first].length;
    if (b.upper > 0) len += b.upper * asset_->clips[st.blend[b.lower + 1].first].length;
    // advance() divides by this length, so it must be above 0.
    return len > 0 ? len : 1;
}

float Animator::stateSpeed(const StateDef& st) const {
    float s = st.speed;
    if (st.speedParameter >= 0) s *= params_[st.speedParameter].f;
    // Written so that a negative product and a NaN both give 0. State time thus never runs
    // backwards, which the event ranges and exit times depend on.
    return s > 0 ? s : 0;
}

StateInfo Animator::info(const Slot& s) const {
    StateInfo i;
    if (!asset_ || s.state < 0) return i;
    const StateDef& st = asset_->states[s.state];
    i.name = st.name;
    i.nameHash = st.hash;
    // Counts passes as well as the place in one: 2.25 is a quarter of the way through the third
    // pass.
    i.normalizedTime = static_cast<float>(s.time);
    i.length = stateLength(st);
    i.speed = stateSpeed(st);
    // A blend tree reports the loop flag of its first clip; a state without motion keeps
    // StateInfo's default.
    if (st.clip >= 0)
        i.loop = asset_->clips[st.clip].loop;
    else if (!st.blend.empty())
        i.loop = asset_->clips[st.blend.front().first].loop;
    return i;
}

StateInfo Animator::getCurrentState() const {
    return ensure() ? info(current_) : StateInfo{};
}

StateInfo Animator::getNextState() const {
    return ensure() ? info(next_) : StateInfo{};
}

bool Animator::isInTransition() const {
    return ensure() && next_.state >= 0;
}

// 0 also when no crossfade is running, so isInTransition() is needed to tell that from one that
// has just begun.
float Animator::transitionProgress() const {
    if (!isInTransition()) return 0;
    return fadeDuration_ > 0 ? std::min(1.f, fadeElapsed_ / fadeDuration_) : 1.f;
}

bool Animator::hasState(std::string_view name) const {
    return ensure() && asset_->findState(name) >= 0;
}

// Jumps without a crossfade. The state changes at once, so getCurrentState() answers with the new
// one, but the hooks wait for the next step: first the exits of the states left, then the entry of
// this one.
bool Animator::play(std::string_view stateName, float normalizedTime) {
    if (!ensure()) {
        log::error("animator on " + detail::objectPath(&object()) + ": play(\"" +
                   std::string(stateName) + "\") without a controller");
        return false;
    }
    int s = asset_->findState(stateName);
    if (s < 0) {
        log::error("animator on " + detail::objectPath(&object()) + ": no state \"" +
                   std::string(stateName) + "\" in " + asset_->file);
        return false;
    }
    // A state that was not entered yet gets no exit, so two calls in a row queue nothing for the
    // state in between. In mid-crossfade both states may have been entered, hence room for two.
    for (Slot* left : {&current_, &next_})
        if (left->state >= 0 && left->entered && pendingExits_ < 2)
            pendingExit_[pendingExits_++] = *left;
    // Tells a hook round or event loop that is running further up the stack that its state is
    // gone, so that it ends the frame.
    ++generation_;
    current_ = Slot{};
    current_.state = s;
    // With `prev` equal to `time`, the part of the clip that was jumped over fires no events and
    // passes no exit time.
    current_.time = current_.prev = std::max(0.f, normalizedTime);
    next_ = Slot{};
    fadeElapsed_ = fadeDuration_ = 0;
    return true;
}

// --- The frame ---

template <class F>
bool Animator::callBehaviours(const Slot& s, const char* hook, F&& f) {
    // Every behaviour of the state hears the hook, even when one of them jumps elsewhere or
    // turns the animator off, so that enter and exit stay paired; only the end of the object
    // or of this controller instance cuts the round short. The frame goes on only if nothing
    // changed.
    const uint64_t gen = generation_, builds = builds_;
    // Copied before the first hook runs: `s` is often `current_` or `next_` itself, and a hook
    // that calls play() overwrites it in the middle of the round.
    const int state = s.state;
    const StateInfo si = info(s);
    for (size_t i = behaviourStart_[state], end = behaviourStart_[state + 1]; i < end; ++i) {
        StateMachineBehaviour& b = *behaviours_[i];
        // A hook that throws is logged, and the behaviours after it still get their turn.
        try {
            f(b, si);
        } catch (const std::exception& e) {
            const ComponentType* t = Registry::instance().find(typeid(b));
            log::error(std::string(hook) + " of " + (t ? t->name : "a state behaviour") +
                       " in state " + std::string(si.name) + " on " +
                       detail::objectPath(&object()) + ": " + e.what());
        }
        // After a rebuild `behaviours_` holds other instances, and after destruction there is
        // nothing to go on with. A mere play() does not end the round here; the return value below
        // reports it.
        if (destroyed() || builds_ != builds) return false;
    }
    return unchanged(gen);
}

bool Animator::enter(Slot& s) {
    // Set before the hooks run, so that a play() from inside onStateEnter finds the state entered
    // and queues its exit.
    s.entered = true;
    s.enteredTick = tick_;
    return callBehaviours(s, "onStateEnter", [this](StateMachineBehaviour& b, const StateInfo& i) {
        b.onStateEnter(*this, i);
    });
}

bool Animator::exit(Slot& s) {
    if (!s.entered) return true;
    // Cleared before the hooks run, so this slot cannot be exited a second time. Callers that have
    // already moved on pass a copy of the old slot.
    s.entered = false;
    return callBehaviours(s, "onStateExit", [this](StateMachineBehaviour& b, const StateInfo& i) {
        b.onStateExit(*this, i);
    });
}

bool Animator::updateHooks(const Slot& s) {
    // A state gets its first onStateUpdate in the frame after its onStateEnter, not in the same
    // one.
    if (s.state < 0 || !s.entered || s.enteredTick == tick_) return true;
    return callBehaviours(s, "onStateUpdate", [this](StateMachineBehaviour& b, const StateInfo& i) {
        b.onStateUpdate(*this, i);
    });
}

// Sends one event to each component of the object whose type has the operation. `clipTime` is the
// event's place in the clip, and `weight` tells the receiver how much the clip counts in the
// blend.
void Animator::dispatch(size_t event, float weight, float clipTime) {
    const uint64_t gen = generation_;
    const EventDef& e = asset_->events[event];
    auto& data = std::get<AnimationEvent>(eventArgs_[event]);
    data.weight = weight;
    data.time = clipTime;
    bool heard = false;
    SceneObject& obj = object();
    // By index: an operation may add components to the object.
    for (size_t i = 0; i < obj.components().size(); ++i) {
        Component* c = obj.components()[i].get();
        if (c->destroyed()) continue;
        const OperationInfo* op = c->type().operation(e.call);
        if (!op) continue;
        const Arg* arg = nullptr;
        // Declared outside the switch because `arg` may point to it until the call is made.
        Arg small;
        switch (op->arg) {
            case ArgKind::None:
                arg = &small;
                break;
            case ArgKind::Float:
                arg = &(small = e.floatArg);
                break;
            case ArgKind::Int:
                arg = &(small = e.intArg);
                break;
            case ArgKind::Bool:
                // Events carry no bool of their own: any int other than 0 counts as true.
                arg = &(small = e.intArg != 0);
                break;
            case ArgKind::String:
                arg = &e.stringValue;
                break;
            case ArgKind::Event:
                arg = &eventArgs_[event];
                break;
            default:
                break;
        }
        // The operation exists here but takes something an event cannot carry. The component is
        // passed over; the reader only made sure that some type accepts the event.
        if (!arg) continue;
        heard = true;
        world().guarded(*c, op->name.c_str(), [&] { op->call(c, *arg); });
        // Receivers may disable this animator and the others still hear the event; not when
        // it was destroyed or given another state or controller.
        if (destroyed() || generation_ != gen) return;
    }
    // Logged once for each event of the controller, since a looping clip would repeat the warning
    // with each pass.
    if (!heard && !reportedEvents_[event]) {
        reportedEvents_[event] = true;
        log::warning("animation event \"" + e.call + "\" of " + asset_->file + " on " +
                     detail::objectPath(&obj) + ": no component here has that operation");
    }
}

// Fires the events in the half-open span from `from` to `to`, in seconds since the state's time 0,
// counted on through the passes of a loop. As the next frame starts where this one ends, an event
// on the border fires once. Returns false if a receiver changed the state, and the caller must
// then leave its slot alone.
bool Animator::fireEvents(const ClipDef& clip, double from, double to, float weight) {
    if (clip.eventCount == 0 || weight <= 0 || !(to > from)) return true;
    const uint64_t gen = generation_;
    const double len = clip.length;
    const size_t first = clip.firstEvent, end = clip.firstEvent + clip.eventCount;
    if (!clip.loop) {
        // Time stops at the end; an event at the very end fires when the end is reached.
        for (size_t i = first; i < end; ++i) {
            const double t = asset_->events[i].time;
            // An event at the very end cannot use the half-open test, so it fires in the frame
            // that reaches the end. With length 1 and an event at 1, the step from 0.95 to 1.05
            // fires it, and the next does not, because its `from` is already past the end.
            bool passed = t < len ? (from <= t && t < to) : (from < len && to >= len);
            if (!passed) continue;
            dispatch(i, weight, static_cast<float>(t));
            if (!unchanged(gen)) return false;
        }
        return true;
    }
    // Every pass of the loop that this frame touched, at most the last 16 of them. The pass
    // before the first one touched is looked at too: an event at the very end of a pass lies at
    // the start of the next one.
    const double lastPass = std::floor(to / len);
    const double firstPass = std::max({std::floor(from / len) - 1, lastPass - 16, 0.0});
    // Counted in an int: far into a long loop, adding one to a double pass number can change
    // nothing, and the walk would never end.
    const int passes = static_cast<int>(std::min(lastPass - firstPass, 17.0)) + 1;
    // With length 1 and a step from 2.9 to 3.1 the passes 1, 2 and 3 are looked at. An event at
    // 0.95 fires in pass 2, at 2.95; one at 0 fires in pass 3 and one at the very end in pass 2,
    // both at 3.0.
    for (int k = 0; k < passes; ++k) {
        const double pass = firstPass + k;
        for (size_t i = first; i < end; ++i) {
            const double t = pass * len + asset_->events[i].time;
            if (t < from || t >= to) continue;
            // The receiver gets the time within the clip, not the running time `t`.
            dispatch(i, weight, asset_->events[i].time);
            if (!unchanged(gen)) return false;
        }
    }
    return true;
}

// Moves a slot's time on and fires what it passed. False means that a receiver changed the state
// during an event; `s` may then describe another state.
bool Animator::advance(Slot& s, float dt, float stateWeight) {
    const StateDef& st = asset_->states[s.state];
    const float len = stateLength(st);
    s.prev = s.time;
    // Time is kept in passes: 0.1 s at speed 1 in a state 0.5 s long adds 0.2. The length is taken
    // anew each frame, so a change of the blend alters the pace from here on but not the place
    // reached.
    s.time += static_cast<double>(dt) * stateSpeed(st) / len;
    // A state without weight keeps time but fires nothing, such as the one fading out in the frame
    // that completes the crossfade.
    if (stateWeight <= 0) return true;
    if (st.clip >= 0) {
        const ClipDef& c = asset_->clips[st.clip];
        return fireEvents(c, s.prev * c.length, s.time * c.length, stateWeight);
    }
    if (st.blend.empty()) return true;
    const Blend b = blendAt(st);
    // Both parts cover the same normalized span, each scaled by its own clip's length. The second
    // index may lie past the end of the tree, but its weight is 0 then and it is skipped before
    // use.
    const std::pair<size_t, float> parts[2] = {{b.lower, 1 - b.upper}, {b.lower + 1, b.upper}};
    for (const auto& [i, w] : parts) {
        if (w <= 0) continue;
        const ClipDef& c = asset_->clips[st.blend[i].first];
        if (!fireEvents(c, s.prev * c.length, s.time * c.length, stateWeight * w)) return false;
    }
    return true;
}

// All conditions must hold, and an empty list holds; that is how a transition with nothing but an
// exit time works.
bool Animator::conditionsHold(const TransitionDef& t) const {
    for (const ConditionDef& c : t.conditions) {
        const ParamValue& p = params_[c.parameter];
        // Decides between `value` and `threshold`, as readCondition filled only the one that fits
        // the type.
        const bool isInt = asset_->parameters[c.parameter].type == ParameterType::Int;
        bool ok = false;
        switch (c.mode) {
            case Mode::True:
            case Mode::Set:
                ok = p.b;
                break;
            case Mode::False:
                ok = !p.b;
                break;
            case Mode::Greater:
                ok = isInt ? p.i > c.value : p.f > c.threshold;
                break;
            case Mode::Less:
                ok = isInt ? p.i < c.value : p.f < c.threshold;
                break;
            case Mode::Equals:
                ok = p.i == c.value;
                break;
            case Mode::NotEqual:
                ok = p.i != c.value;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// True in the frame in which the state's normalized time reaches the exit time: below 1, its
// point in every pass (prev < exitTime + k <= now); from 1 on, that one moment.
bool Animator::exitTimePassed(const TransitionDef& t, const Slot& s) const {
    const double e = *t.exitTime;
    // An exit time of 1.5 comes once, in the middle of the second pass, and is not repeated if the
    // conditions failed then.
    if (e >= 1) return s.prev < e && e <= s.time;
    // The first pass whose exit point lies after `prev`. With e = 0.75 and a step from 1.7 to 1.8,
    // k = floor(0.95) + 1 = 1 and the point 1.75 was passed. Starting from exactly 1.75, k is 2,
    // so the same point does not count twice.
    const double k = std::max(0.0, std::floor(s.prev - e) + 1);
    return e + k <= s.time;
}

// Any-state transitions come before those of the current state, and within each list the first one
// that applies wins.
const TransitionDef* Animator::pickTransition() const {
    for (const TransitionDef& t : asset_->anyState) {
        // Without this a condition that stays true, such as a bool, would restart its own target
        // state over and over.
        if (t.to == current_.state && !t.canTransitionToSelf) continue;
        if (conditionsHold(t)) return &t;
    }
    for (const TransitionDef& t : asset_->states[current_.state].transitions) {
        if (t.exitTime && !exitTimePassed(t, current_)) continue;
        if (conditionsHold(t)) return &t;
    }
    return nullptr;
}

// Returns false if a hook changed the state on the way, in which case the step must end.
bool Animator::startTransition(const TransitionDef& t) {
    // The triggers it tested are used up.
    for (const ConditionDef& c : t.conditions)
        if (asset_->parameters[c.parameter].type == ParameterType::Trigger)
            params_[c.parameter].b = false;
    Slot target;
    target.state = t.to;
    target.time = target.prev = t.offset;
    if (t.duration <= 0) {
        // The new state is put in place before the old one's exit hooks run, so a hook that asks
        // sees the new state and one that calls play() replaces it. In that case exit() returns
        // false and the target is not entered here.
        Slot old = current_;
        current_ = target;
        if (!exit(old)) return false;
        return enter(current_);
    }
    // In a crossfade the target is entered at the start, while the old state stays current and is
    // exited when step() finds the fade complete.
    next_ = target;
    fadeElapsed_ = 0;
    fadeDuration_ = t.duration;
    return enter(next_);
}

void Animator::update(float dt) {
    if (!isActiveAndEnabled() || !ensure()) return;
    step(dt);
    // Hooks may have ended this animator's frame early; the pose follows whatever state it is
    // in now, unless it was turned off or destroyed.
    if (isActiveAndEnabled() && asset_) applyCurves();
}

// One frame of the state machine. Each early return means that a hook or an event changed the
// state, controller or object; what is left of the frame is dropped, and the next step carries on
// from the new state.
void Animator::step(float dt) {
    // Counted before anything is entered, as updateHooks compares it with the tick at which a
    // state was entered.
    ++tick_;

    // 1-2. Exits of states left through play(), then the entry of the state now current.
    if (pendingExits_ > 0) {
        // Copied and counted as done before the hooks run, because an exit hook may call play(),
        // which writes to the same array.
        Slot left[2] = {pendingExit_[0], pendingExit_[1]};
        const int n = pendingExits_;
        pendingExits_ = 0;
        for (int i = 0; i < n; ++i)
            if (!exit(left[i])) return;
    }
    // Covers a freshly built controller and a state set by play(), neither of which has been
    // entered yet.
    if (!current_.entered && !enter(current_)) return;

    // 3-4. Time, events, the end of a crossfade.
    const float d = dt * (speed > 0 ? speed : 0);
    if (next_.state >= 0) {
        // The crossfade runs on the animator's scaled time, so `speed` 0 halts it along with the
        // states; the speeds of the states do not matter to it.
        fadeElapsed_ += d;
        const float blend = std::min(1.f, fadeElapsed_ / fadeDuration_);
        // The two weights add up to 1: after 0.2 s of a 0.5 s crossfade the old state counts 0.6
        // and the new one 0.4.
        if (!advance(current_, d, 1 - blend) || !advance(next_, d, blend)) return;
        if (fadeElapsed_ >= fadeDuration_) {
            // The slots are switched before the exit hooks run, as in a transition without a
            // crossfade. With `next_` empty again, a new transition may start in this same frame.
            Slot old = current_;
            current_ = next_;
            next_ = Slot{};
            fadeElapsed_ = fadeDuration_ = 0;
            if (!exit(old)) return;
        }
    } else if (!advance(current_, d, 1)) {
        return;
    }

    // 5. At most one transition a frame, and none while a crossfade runs.
    if (next_.state < 0)
        if (const TransitionDef* t = pickTransition())
            if (!startTransition(*t)) return;

    // 6.
    if (!updateHooks(current_)) return;
    // Nothing follows, so the result is not needed. During a crossfade both states get their
    // update hooks.
    if (next_.state >= 0) updateHooks(next_);
}

// The fixed keys are tried first, so a parameter named "state" cannot be read through this probe.
// A key that is neither fixed nor a parameter gives no value.
std::optional<json> animatorProbe(const Animator& a, std::string_view key) {
    if (key == "state") {
        StateInfo s = a.getCurrentState();
        return s ? json(std::string(s.name)) : json(nullptr);
    }
    if (key == "nextState") {
        StateInfo s = a.getNextState();
        return s ? json(std::string(s.name)) : json(nullptr);
    }
    if (key == "normalizedTime") return detail::floatJson(a.getCurrentState().normalizedTime);
    if (key == "inTransition") return a.isInTransition();
    return a.parameterJson(key);
}

// === Scenario step ==========================================================================

namespace {

// {"animator": "/Wolf" | "/Wolf:Animator" | ":Animator" | "#Player", "params": {"Speed": 2,
//  "Jump": true, "attack": "trigger"}, "play": "State"}: writes parameters by their own type
// (a trigger takes true or "trigger", false resets it), then jumps if asked.
bool animatorStep(World& w, const json& step, std::string& error) {
    const json& target = step["animator"];
    if (!target.is_string()) {
        error = "\"animator\" names an object with an Animator";
        return false;
    }
    std::string path = target.get<std::string>();
    // The part after the last colon, if there is one, must be "Animator". What is left is the
    // object: "/Wolf:Animator" gives "/Wolf", and ":Animator" gives an empty path, which means the
    // animator the world finds first.
    if (size_t colon = path.rfind(':'); colon != std::string::npos) {
        if (path.substr(colon + 1) != "Animator") {
            error = "\"" + path + "\" names no Animator";
            return false;
        }
        path.resize(colon);
    }
    Animator* a = nullptr;
    if (path.empty())
        a = w.findComponent<Animator>(true);
    else if (SceneObject* o = path[0] == '#' ? w.findWithTag(path.substr(1)) : w.findByPath(path))
        a = o->getComponent<Animator>();
    if (!a) {
        error = "no Animator at \"" + target.get<std::string>() + "\"";
        return false;
    }
    // Unknown keys are refused before anything is written. "at", "every" and "comment" are let
    // through as keys that do not concern the animator.
    for (auto it = step.begin(); it != step.end(); ++it)
        if (it.key() != "animator" && it.key() != "params" && it.key() != "play" &&
            it.key() != "at" && it.key() != "every" && it.key() != "comment") {
            error = "an animator step has no key \"" + it.key() + "\" (params, play)";
            return false;
        }
    if (step.contains("params")) {
        const json& set = step["params"];
        if (!set.is_object()) {
            error = "\"params\" is an object of parameter values";
            return false;
        }
        // Written one after another, so the parameters before a faulty one keep their new values
        // when the step fails.
        for (auto it = set.begin(); it != set.end(); ++it) {
            // Asked first because the setters merely log a wrong name or type, whereas a scenario
            // step has to fail with a message.
            auto type = a->parameterType(it.key());
            if (!type) {
                error = "the animator has no parameter \"" + it.key() + "\"";
                return false;
            }
            const json& v = *it;
            bool ok = true;
            switch (*type) {
                case ParameterType::Float: {
                    float f = 0;
                    if ((ok = detail::readNumber(v, f))) a->setFloat(it.key(), f);
                    break;
                }
                case ParameterType::Int: {
                    int n = 0;
                    if ((ok = detail::readInt(v, n))) a->setInteger(it.key(), n);
                    break;
                }
                case ParameterType::Bool:
                    if ((ok = v.is_boolean())) a->setBool(it.key(), v.get<bool>());
                    break;
                case ParameterType::Trigger:
                    ok = v.is_boolean() || v == "trigger";
                    // Both true and "trigger" differ from false and set the trigger; false resets
                    // it.
                    if (ok) a->setBool(it.key(), v != false);
                    break;
            }
            if (!ok) {
                error = "\"" + it.key() + "\" is a " + parameterTypeName(*type) +
                        " parameter, not " + v.dump();
                return false;
            }
        }
    }
    // After the parameters, so that the state played starts with the new values.
    if (step.contains("play")) {
        if (!step["play"].is_string() || !a->play(step["play"].get<std::string>())) {
            error = "the animator has no state " + step["play"].dump();
            return false;
        }
    }
    return true;
}

}  // namespace

// === Registration ===========================================================================

void Animator::describe(TypeBuilder<Animator>& t) {
    t.field("controller", &Animator::controller);
    t.field("speed", &Animator::speed);
    t.op("Play", &Animator::Play);
    t.op("SetTrigger", &Animator::SetTrigger);
    t.op("ResetTrigger", &Animator::ResetTrigger);
}

namespace {

const SystemRegistration<AnimationSystem> kSystem(SystemOrder::Animation);

// The initializer does the registration when the program starts; the constant exists only to have
// it run.
const bool kTypes = [] {
    registerType<StateMachineBehaviour>("StateMachineBehaviour");
    registerType<Animator>("Animator", &Animator::describe);
    registerComponentProbe("Animator", [](Component& c, std::string_view key) {
        // The cast relies on the registration: this probe is filed under the type name "Animator".
        return animatorProbe(static_cast<Animator&>(c), key);
    });
    // The name scenario writers and scene authors also know it by.
    Registry::instance().addAlias("AnimationController", "Animator");
    registerScenarioStep("animator", animatorStep);
    registerFileValidator(
        {"animation controller",
         [](const std::filesystem::path& file, const json& doc) {
             // A file in a controllers folder counts whatever it holds, so that a broken one is
             // reported and not overlooked. Elsewhere it must have both "states" and "parameters".
             if (file.parent_path().filename() == "controllers") return true;
             return doc.is_object() && doc.contains("states") && doc.contains("parameters");
         },
         [](const std::filesystem::path& file, const json& doc, std::vector<LoadError>& errors) {
             auto asset = parseController(doc, file.string(), errors);
             // The scenes next to the controllers folder tell which objects play it.
             const bool inAssets = file.parent_path().filename() == "controllers";
             // Only a controller that parsed can be checked against its users. For
             // "controllers/wolf.json" the name is "wolf" and the scenes are looked for in the
             // sibling folder "scenes"; a file from elsewhere passes an empty path.
             if (asset)
                 checkParameterWrites(*asset, file.stem().string(),
                                      inAssets ? file.parent_path().parent_path() / "scenes"
                                               : std::filesystem::path(),
                                      errors);
         }});
    return true;
}();

}  // namespace

}  // namespace wh
