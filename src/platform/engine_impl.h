// Template parts of engine.h: field codecs, the type builder, component look-ups.
// Included at the end of engine.h; not a header of its own.
#pragma once

#include <cmath>
#include <concepts>
#include <sstream>

namespace wh {

// === Field codecs ===========================================================================

namespace detail {
// A number that fits a float (false for anything else, a number beyond ±3.4e38 included).
bool readNumber(const json& j, float& out);
// An integer that fits an int (false for anything else, 4294967297 included).
bool readInt(const json& j, int& out);
// What is wrong with a value that readNumber / readInt refused.
std::string numberProblem(const json& j);
std::string intProblem(const json& j);
// The codecs pass the address of a vector's first component, so out must have room for n
// consecutive floats: 2 for a Vec2, 3 for a Vec3 or a set of Euler angles.
bool readVec(const json& j, float* out, int n);
bool readColor(const json& j, Color& out);
json writeVec(const float* v, int n);
// A float as the shortest decimal that reads back as the same float, so that probes print
// 0.1 rather than the double nearest to 0.1f.
json floatJson(float v);
// The codecs below test a reference before asking for its path, so an empty one is written as null
// and never reaches objectPath or componentPath.
std::string objectPath(const SceneObject* o);
std::string componentPath(const Component* c);
// Resolves a scene path to an object, then the component of the given C++ type on it (or of
// the type named after ':' in the path, which must be one). Reports errors to the context.
Component* resolveComponent(LoadContext& ctx, const json& j, std::type_index type,
                            const char* typeLabel);
const char* jsonTypeName(const json& j);
void readBindings(EventBindings& b, const json& j, LoadContext& ctx);
json writeBindings(const EventBindings& b);
}  // namespace detail

// The codecs share a shape that TypeBuilder relies on: a name for FieldInfo::typeName, write to
// make JSON, and read to fill an existing value in place. Refused input is reported through
// ctx.error; here a value that is not a boolean leaves v as it was.
template <>
struct FieldCodec<bool> {
    static constexpr const char* name = "bool";
    static json write(bool v) { return v; }
    static void read(bool& v, const json& j, LoadContext& ctx) {
        if (j.is_boolean())
            v = j.get<bool>();
        else
            ctx.error(std::string("expected true or false, found ") + detail::jsonTypeName(j));
    }
};

template <>
struct FieldCodec<int> {
    static constexpr const char* name = "int";
    static json write(int v) { return v; }
    static void read(int& v, const json& j, LoadContext& ctx) {
        if (!detail::readInt(j, v)) ctx.error(detail::intProblem(j));
    }
};

template <>
struct FieldCodec<float> {
    static constexpr const char* name = "float";
    static json write(float v) { return detail::floatJson(v); }
    static void read(float& v, const json& j, LoadContext& ctx) {
        if (!detail::readNumber(j, v)) ctx.error(detail::numberProblem(j));
    }
};

template <>
struct FieldCodec<std::string> {
    static constexpr const char* name = "string";
    static json write(const std::string& v) { return v; }
    static void read(std::string& v, const json& j, LoadContext& ctx) {
        if (j.is_string())
            v = j.get<std::string>();
        else
            ctx.error(std::string("expected a string, found ") + detail::jsonTypeName(j));
    }
};

// Shared body for the float vectors; the specialisations that derive from it add only the name.
// Taking &v[0] as an array relies on the components lying next to each other.
template <int N>
struct VecCodec {
    using V = glm::vec<N, float, glm::defaultp>;
    static json write(const V& v) { return detail::writeVec(&v[0], N); }
    // Reads into a temporary, so an array that fails part way, such as [1, "x"] for a Vec2, cannot
    // leave v half changed.
    static void read(V& v, const json& j, LoadContext& ctx) {
        V tmp;
        if (detail::readVec(j, &tmp[0], N))
            v = tmp;
        else
            ctx.error("expected an array of " + std::to_string(N) +
                      " numbers, each within the range of a float");
    }
};
template <>
struct FieldCodec<Vec2> : VecCodec<2> {
    static constexpr const char* name = "vec2";
};
template <>
struct FieldCodec<Vec3> : VecCodec<3> {
    static constexpr const char* name = "vec3";
};
// Four numbers, or a colour: "#rrggbb", "#rrggbbaa", or [r, g, b] with alpha 1.
template <>
struct FieldCodec<Vec4> {
    static constexpr const char* name = "color";
    // Always four numbers, whatever form was read: a colour loaded from a "#rrggbb" string is
    // written back as an array with its alpha.
    static json write(const Vec4& v) { return detail::writeVec(&v[0], 4); }
    static void read(Vec4& v, const json& j, LoadContext& ctx) {
        if (!detail::readColor(j, v))
            ctx.error(
                "expected a colour: \"#rrggbb\", \"#rrggbbaa\" or 3 or 4 numbers from 0 to 1");
    }
};
// Rotations are written as Euler angles in degrees.
template <>
struct FieldCodec<Quat> {
    static constexpr const char* name = "rotation";
    // The angles are worked out from the quaternion, so they can differ from the ones that were
    // read while still giving the same rotation.
    static json write(const Quat& q) {
        Vec3 e = eulerFromQuat(q);
        return detail::writeVec(&e[0], 3);
    }
    static void read(Quat& q, const json& j, LoadContext& ctx) {
        Vec3 e;
        if (detail::readVec(j, &e[0], 3))
            q = quatFromEuler(e);
        else
            ctx.error(
                "expected Euler angles in degrees: an array of 3 numbers, each within "
                "the range of a float");
    }
};

template <>
struct FieldCodec<ObjectRef> {
    static constexpr const char* name = "object";
    static json write(const ObjectRef& r) {
        return r ? json(detail::objectPath(r.get())) : json(nullptr);
    }
    // Null clears the reference, a string is resolved through the context, and a value of another
    // kind is an error that leaves r unchanged.
    static void read(ObjectRef& r, const json& j, LoadContext& ctx) {
        if (j.is_null()) {
            r = nullptr;
        } else if (j.is_string()) {
            r = ctx.resolveObject(j.get<std::string>());
        } else {
            ctx.error(std::string("expected an object path or null, found ") +
                      detail::jsonTypeName(j));
        }
    }
};

// A reference to a component of type T, stored as a scene path. T has to be polymorphic and
// complete where read is instantiated, because of the typeid and the dynamic_cast.
template <class T>
struct FieldCodec<Ref<T>> {
    static constexpr const char* name = "component";
    static json write(const Ref<T>& r) {
        return r ? json(detail::componentPath(r.get())) : json(nullptr);
    }
    static void read(Ref<T>& r, const json& j, LoadContext& ctx) {
        if (j.is_null()) {
            r = nullptr;
            return;
        }
        Component* c = detail::resolveComponent(ctx, j, typeid(T), typeid(T).name());
        // The cast turns the general Component pointer into a T pointer and passes null through.
        // When nothing suitable was resolved, the reference therefore ends up empty; it does not
        // keep its former target.
        r = Ref<T>(dynamic_cast<T*>(c));
    }
};

template <>
struct FieldCodec<TemplateRef> {
    static constexpr const char* name = "template";
    // An empty name stands for no template and is written as null, not as an empty string.
    static json write(const TemplateRef& t) {
        return t.name.empty() ? json(nullptr) : json(t.name);
    }
    static void read(TemplateRef& t, const json& j, LoadContext& ctx);
};

template <>
struct FieldCodec<AssetRef> {
    static constexpr const char* name = "asset";
    // Null and the empty name mean the same here: write turns an empty name into null and read
    // turns null into an empty name. The name is only stored, with no check that such an asset
    // exists.
    static json write(const AssetRef& a) { return a.name.empty() ? json(nullptr) : json(a.name); }
    static void read(AssetRef& a, const json& j, LoadContext& ctx) {
        if (j.is_null())
            a.name.clear();
        else if (j.is_string())
            a.name = j.get<std::string>();
        else
            ctx.error("expected an asset name or null");
    }
};

template <>
struct FieldCodec<EventBindings> {
    static constexpr const char* name = "bindings";
    static json write(const EventBindings& b) { return detail::writeBindings(b); }
    static void read(EventBindings& b, const json& j, LoadContext& ctx) {
        detail::readBindings(b, j, ctx);
    }
};

// Lists of any type that has a codec, nested lists and records included, since each element goes
// through FieldCodec<T>.
template <class T>
struct FieldCodec<std::vector<T>> {
    static constexpr const char* name = "list";
    static json write(const std::vector<T>& v) {
        json a = json::array();
        for (const auto& x : v) a.push_back(FieldCodec<T>::write(x));
        return a;
    }
    static void read(std::vector<T>& v, const json& j, LoadContext& ctx) {
        if (!j.is_array()) return ctx.error("expected an array");
        // The list is replaced as a whole, not merged: elements start from T's default value, so a
        // record element that omits a field gets the default, not what the old element at that
        // index held. T must be default constructible.
        std::vector<T> out(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            // Puts the index on the context's path for the length of one element, so that an error
            // in the third element is reported under "2".
            LoadContext::Push p(ctx, std::to_string(i));
            FieldCodec<T>::read(out[i], j[i], ctx);
        }
        // Reached even when some elements were refused; those keep what their codec left in them,
        // usually the default. Only input that is not an array leaves the old list in place.
        v = std::move(out);
    }
};

// Any type with a visit method that hands each field's name and a reference to a callback. The one
// visit serves for writing, reading and checking names, so a field added there is handled by all
// three.
template <Visitable T>
struct FieldCodec<T> {
    static constexpr const char* name = "record";
    static json write(const T& v) {
        json o = json::object();
        // visit is called on a non-const object, hence the cast. The writer passed to it only
        // reads the members, so v is not modified.
        auto& mv = const_cast<T&>(v);
        auto w = [&](const char* n, auto& m) {
            o[n] = FieldCodec<std::remove_cvref_t<decltype(m)>>::write(m);
        };
        mv.visit(w);
        return o;
    }
    static void read(T& v, const json& j, LoadContext& ctx) {
        if (!j.is_object()) return ctx.error("expected an object");
        // Counts the fields found in the input, to tell cheaply whether any key was left over.
        size_t matched = 0;
        auto r = [&](const char* n, auto& m) {
            auto it = j.find(n);
            // A field missing from the input is not an error and keeps its present value, so scene
            // data can list just the fields that differ from the defaults.
            if (it == j.end()) return;
            ++matched;
            LoadContext::Push p(ctx, n);
            FieldCodec<std::remove_cvref_t<decltype(m)>>::read(m, *it, ctx);
        };
        v.visit(r);
        // Fields are visited by name, so keys that no field asked for would go unnoticed without
        // this check. With fields a and b and the input {"a": 1, "c": 2}, matched is 1 and the
        // size is 2, so the second pass runs and reports "c". When the numbers agree, the slower
        // pass is skipped.
        if (matched != j.size()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                bool known = false;
                // Visits the fields again just to compare names; the member itself is ignored.
                auto k = [&](const char* n, auto&) { known |= it.key() == n; };
                v.visit(k);
                if (!known) {
                    LoadContext::Push p(ctx, it.key());
                    ctx.error("unknown field \"" + it.key() + "\"");
                }
            }
        }
    }
};

// Enumerations are stored as their integer value.
template <class T>
requires std::is_enum_v<T>
struct FieldCodec<T> {
    static constexpr const char* name = "int";
    static json write(T v) { return static_cast<int>(v); }
    static void read(T& v, const json& j, LoadContext& ctx) {
        // Starts from the current value, so that if the int codec refuses the input and leaves x
        // alone, the assignment below puts the same value back.
        int x = static_cast<int>(v);
        FieldCodec<int>::read(x, j, ctx);
        v = static_cast<T>(x);
    }
};

// === Type builder ===========================================================================

namespace detail {

// Maps an operation's argument type to its ArgKind. The general template has no body, so an
// operation with an unsupported argument type fails to compile in TypeBuilder::op.
template <class A>
struct ArgTraits;
template <>
struct ArgTraits<int> {
    static constexpr ArgKind kind = ArgKind::Int;
};
template <>
struct ArgTraits<float> {
    static constexpr ArgKind kind = ArgKind::Float;
};
template <>
struct ArgTraits<bool> {
    static constexpr ArgKind kind = ArgKind::Bool;
};
template <>
struct ArgTraits<std::string> {
    static constexpr ArgKind kind = ArgKind::String;
};
template <>
struct ArgTraits<Vec2> {
    static constexpr ArgKind kind = ArgKind::Vec2;
};
template <>
struct ArgTraits<AnimationEvent> {
    static constexpr ArgKind kind = ArgKind::Event;
};
template <>
struct ArgTraits<SceneObject*> {
    static constexpr ArgKind kind = ArgKind::Object;
};
// Covers pointers to Component and to classes derived from it. U must be a complete type where the
// operation is registered, or the base class test cannot be made.
template <class U>
requires std::is_base_of_v<Component, U>
struct ArgTraits<U*> {
    static constexpr ArgKind kind = ArgKind::Component;
};

int argToInt(const Arg& a);
float argToFloat(const Arg& a);
bool argToBool(const Arg& a);
std::string argToString(const Arg& a);
Vec2 argToVec2(const Arg& a);
SceneObject* argToObject(const Arg& a);
Component* argToComponent(const Arg& a);
const AnimationEvent& argToEvent(const Arg& a);

// Turns the stored Arg into the type the method takes. The return type is decltype(auto) so that
// an AnimationEvent is passed on as the const reference argToEvent returns, while the other kinds
// come back by value.
template <class A>
decltype(auto) convertArg(const Arg& a) {
    if constexpr (std::is_same_v<A, int>)
        return argToInt(a);
    else if constexpr (std::is_same_v<A, float>)
        return argToFloat(a);
    else if constexpr (std::is_same_v<A, bool>)
        return argToBool(a);
    else if constexpr (std::is_same_v<A, std::string>)
        return argToString(a);
    else if constexpr (std::is_same_v<A, Vec2>)
        return argToVec2(a);
    else if constexpr (std::is_same_v<A, AnimationEvent>)
        return argToEvent(a);
    else if constexpr (std::is_same_v<A, SceneObject*>)
        return argToObject(a);
    else
        return dynamic_cast<A>(argToComponent(a));
}

// The type of an operation's only parameter without const and reference, so const std::string&
// looks up the traits of std::string. It is void for any other number of parameters.
template <class... A>
struct FirstArg {
    using type = void;
};
template <class A0>
struct FirstArg<A0> {
    using type = std::remove_cvref_t<A0>;
};

// Finds at compile time which hooks T overrides, as a bit mask. If T only inherits onFrame,
// &T::onFrame has the type of a pointer to a member of Component; if T or a class between them
// declares it, the type names that class instead and the bit is set. The overrides must be
// accessible from here and not overloaded, or the expression does not compile. Types that are not
// components get 0.
template <class T>
uint32_t hooksOf() {
    uint32_t m = 0;
    if constexpr (std::is_base_of_v<Component, T>) {
        if (!std::is_same_v<decltype(&T::onStart), decltype(&Component::onStart)>) m |= kHookStart;
        if (!std::is_same_v<decltype(&T::onFrame), decltype(&Component::onFrame)>) m |= kHookFrame;
        if (!std::is_same_v<decltype(&T::onLateFrame), decltype(&Component::onLateFrame)>)
            m |= kHookLateFrame;
        if (!std::is_same_v<decltype(&T::onBecameInvisible),
                            decltype(&Component::onBecameInvisible)>)
            m |= kHookBecameInvisible;
        if (!std::is_same_v<decltype(&T::onFocus), decltype(&Component::onFocus)>) m |= kHookFocus;
        // Enter and exit share one bit, so overriding either is enough to set it.
        if (!std::is_same_v<decltype(&T::onTriggerEnter), decltype(&Component::onTriggerEnter)> ||
            !std::is_same_v<decltype(&T::onTriggerExit), decltype(&Component::onTriggerExit)>)
            m |= kHookTrigger;
    }
    return m;
}

}  // namespace detail

// Fills in a ComponentType through chained calls made by a type's describe function. Accessors
// capture a member pointer, not an object, so one entry serves every instance of T.
template <class T>
class TypeBuilder {
  public:
    explicit TypeBuilder(ComponentType& t) : t_(t) {}

    // A field kept in a member of the class.
    template <class M>
    TypeBuilder& field(std::string name, M T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = FieldCodec<M>::name;
        f.get = [member](const Reflected* r) {
            // The cast from Reflected is unchecked: the caller must pass an object that is a T or
            // derives from it. The same holds for the other accessors and for operations.
            return FieldCodec<M>::write(static_cast<const T*>(r)->*member);
        };
        f.set = [member](Reflected* r, const json& j, LoadContext& ctx) {
            FieldCodec<M>::read(static_cast<T*>(r)->*member, j, ctx);
        };
        addRef<M>(f, [member](const Reflected* r) -> const M& {
            return static_cast<const T*>(r)->*member;
        });
        t_.fields.push_back(std::move(f));
        return *this;
    }

    // A static field of the class (a singleton, a flag shared by every instance).
    template <class M>
    TypeBuilder& staticField(std::string name, M* ptr) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = FieldCodec<M>::name;
        f.isStatic = true;
        // The object argument is ignored, and the pointer is kept for as long as the entry exists,
        // so it must point to something with static lifetime.
        f.get = [ptr](const Reflected*) { return FieldCodec<M>::write(*ptr); };
        f.set = [ptr](Reflected*, const json& j, LoadContext& ctx) {
            FieldCodec<M>::read(*ptr, j, ctx);
        };
        addRef<M>(f, [ptr](const Reflected*) -> const M& { return *ptr; });
        t_.fields.push_back(std::move(f));
        return *this;
    }

    // A field that scene data and scenarios may read (probe) but not set: the class's own state,
    // kept by its code. Setting it is a load error naming the field.
    template <class M>
    TypeBuilder& probe(std::string name, M T::*member) {
        field(std::move(name), member);
        // Relies on field having just appended its entry at the back of the list. The entry keeps
        // its get and its reference accessor; only set is replaced.
        makeReadOnly(t_.fields.back());
        return *this;
    }
    template <class M>
    TypeBuilder& staticProbe(std::string name, M* ptr) {
        staticField(std::move(name), ptr);
        makeReadOnly(t_.fields.back());
        return *this;
    }
    // A value the class works out when asked (a const member function), read like a probe.
    template <class M>
    TypeBuilder& probe(std::string name, M (T::*getter)() const) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = FieldCodec<M>::name;
        f.get = [getter](const Reflected* r) {
            return FieldCodec<M>::write((static_cast<const T*>(r)->*getter)());
        };
        // Must come after the name is set, because makeReadOnly copies the name into its error
        // message. No reference accessor is added here: the getter returns a value, so there is no
        // member to refer to.
        makeReadOnly(f);
        t_.fields.push_back(std::move(f));
        return *this;
    }

    // An operation that can be called by name, from bindings, animation events, delayed calls
    // and scenarios. Takes no argument or one of: int, float, bool, std::string, Vec2,
    // AnimationEvent, SceneObject*, a component pointer. One returning a Routine starts it.
    template <class R, class... A>
    TypeBuilder& op(std::string name, R (T::*method)(A...)) {
        static_assert(sizeof...(A) <= 1, "operations take at most one argument");
        static_assert(std::is_void_v<R> || std::is_same_v<R, Routine>,
                      "operations return nothing or a Routine");
        // The name is copied, not moved, because the call lambda below needs it too, as the label
        // for startRoutine.
        OperationInfo o;
        o.name = name;
        if constexpr (sizeof...(A) == 1) {
            using A0 = typename detail::FirstArg<A...>::type;
            o.arg = detail::ArgTraits<A0>::kind;
            // Keeps the class pointed to, so an operation taking a Light* would record
            // typeid(Light), while the kind says only that a component is expected.
            if constexpr (std::is_pointer_v<A0>) o.argType = typeid(std::remove_pointer_t<A0>);
        }
        o.isSequence = std::is_same_v<R, Routine>;
        o.call = [method, name](Reflected* r, const Arg& a) {
            T* self = static_cast<T*>(r);
            // For a sequence, calling the method only produces the Routine; it is then handed to
            // startRoutine on the same component, under the operation's name. Other operations run
            // directly and their work is done when call returns.
            if constexpr (std::is_same_v<R, Routine>) {
                static_assert(std::is_base_of_v<Component, T>, "only components run sequences");
                if constexpr (sizeof...(A) == 1)
                    self->startRoutine(
                        (self->*method)(
                            detail::convertArg<typename detail::FirstArg<A...>::type>(a)),
                        name);
                else
                    self->startRoutine((self->*method)(), name);
            } else {
                if constexpr (sizeof...(A) == 1)
                    (self->*method)(detail::convertArg<typename detail::FirstArg<A...>::type>(a));
                else
                    (self->*method)();
            }
        };
        t_.operations.push_back(std::move(o));
        return *this;
    }

    // Declares the registered base class whose fields and operations this one inherits.
    template <class B>
    TypeBuilder& base() {
        // Only notes the type; registerType passes it to finishRegistration after describe has
        // run. There is room for one base, so a second call replaces the first.
        static_assert(std::is_base_of_v<B, T>);
        baseType_ = typeid(B);
        return *this;
    }

    std::type_index baseType() const { return baseType_; }

  private:
    static void makeReadOnly(FieldInfo& f) {
        f.readOnly = true;
        // Replaces any setter made earlier. The name is captured by value, as the FieldInfo is
        // moved or copied later and the lambda must not refer to it.
        f.set = [name = f.name](Reflected*, const json&, LoadContext& ctx) {
            ctx.error("\"" + name + "\" is read-only: the component keeps it itself");
        };
    }
    // Gives fields that hold a reference a second accessor that returns the handle itself, without
    // going through JSON. ObjectRef is matched by type, a component reference by having a get()
    // that yields a component pointer. Other fields are left as they are, including a std::vector
    // of references, which has no get().
    template <class M, class G>
    void addRef(FieldInfo& f, G getter) {
        if constexpr (std::is_same_v<M, ObjectRef>) {
            f.refKind = FieldInfo::RefKind::Object;
            f.ref = [getter](const Reflected* r) { return getter(r).handle(); };
        } else if constexpr (requires(const M& m) {
                                 { m.get() } -> std::convertible_to<const Component*>;
                             }) {
            f.refKind = FieldInfo::RefKind::Component;
            f.ref = [getter](const Reflected* r) { return getter(r).handle(); };
        }
    }

    // Refers to the entry being registered, so each call changes it at once and there is no
    // closing build step.
    ComponentType& t_;
    // std::type_index has no default constructor, so typeid(void) stands for no declared base.
    std::type_index baseType_{typeid(void)};
};

namespace detail {
void finishRegistration(ComponentType& t, std::type_index base);
}

// Adds T to the registry and describes it. describe may be null for a type with nothing to expose.
// The constant result lets a call serve as the initialiser of a variable.
template <class T>
bool registerType(std::string name, void (*describe)(TypeBuilder<T>&)) {
    static_assert(!std::is_base_of_v<Component, T> || alignof(T) <= 64,
                  "components come from blocks aligned to a cache line");
    ComponentType& t = Registry::instance().add(std::move(name), typeid(T));
    // An abstract class gets no create function but can still be registered, for instance as a
    // base. Any other T must have a default constructor.
    if constexpr (!std::is_abstract_v<T>) t.create = [] { return std::make_unique<T>(); };
    t.hooks = detail::hooksOf<T>();
    t.isBehaviour = !std::is_base_of_v<Component, T>;
    TypeBuilder<T> b(t);
    if (describe) describe(b);
    // Has to follow describe, since the base is known only once TypeBuilder::base has been called.
    detail::finishRegistration(t, b.baseType());
    return true;
}

inline void Transform::touch() {
    // One counter serves the whole world, so stamps of different transforms can be compared: if
    // the clock stands at 41, this change gets 42 and the next one, on any object, 43. The
    // transform must already belong to an object in a world.
    changed_ = ++object_->world_->transformClock_;
}

// === Look-ups ===============================================================================

template <class T>
T* SceneObject::getComponent() const {
    // Returns the first match in list order. Components marked destroyed can still be in the list
    // and are skipped. The dynamic_cast also accepts classes derived from T.
    for (const auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
void SceneObject::getComponents(std::vector<T*>& out) const {
    // Appends to out without clearing it, which lets getComponentsInChildren and
    // World::findComponents gather results from many objects in one vector.
    for (const auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
    // An inactive object ends the search for its whole branch, not just for itself. The search is
    // depth first and begins with this object, so its own component wins over a child's.
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (auto* ch : children_)
        if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void SceneObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    getComponents<T>(out);
    // Each child makes the same activity check for itself, so results come in depth-first order,
    // parents before children.
    for (auto* ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* SceneObject::getComponentInParent() const {
    // Starts with this object and climbs to the root, returning the nearest match. Whether the
    // objects are active plays no part.
    for (const SceneObject* o = this; o; o = o->parent_)
        if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
}

template <class T, class... Args>
T& SceneObject::addComponent(Args&&... args) {
    // Looked up by the exact type before anything is built, so an unregistered type throws without
    // constructing a component or changing the object.
    const ComponentType* type = Registry::instance().find(typeid(T));
    if (!type) throw std::logic_error("addComponent: component type is not registered");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    // Taken before the move, after which c is empty. Moving a unique_ptr does not move the
    // component, so the reference stays good while the object owns it.
    T& ref = *c;
    attachComponent(std::move(c), *type);
    return ref;
}

template <class T>
T* Component::getComponent() const {
    return object_->getComponent<T>();
}

template <class T>
T* Component::getComponentInChildren(bool includeInactive) const {
    return object_->getComponentInChildren<T>(includeInactive);
}

template <class T>
T* World::findComponent(bool includeInactive) const {
    T* found = nullptr;
    forEachObject(
        [&](SceneObject& o) {
            found = o.getComponent<T>();
            // Returning true asks for the next object. The walk must stop at the first hit,
            // because found is assigned for each object visited and a later miss would overwrite
            // it with null.
            return found == nullptr;
        },
        includeInactive);
    return found;
}

template <class T>
void World::findComponents(std::vector<T*>& out, bool includeInactive) const {
    forEachObject(
        [&](SceneObject& o) {
            o.getComponents<T>(out);
            return true;
        },
        includeInactive);
}

// Runs a hook so that an exception derived from std::exception is logged with the hook, type and
// object path and goes no further, letting the caller carry on with other components. Anything
// else thrown still passes through. The component must outlive the call to f, since the message
// reads its type and object afterwards.
template <class F>
void World::guarded(Component& c, const char* hook, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log::error(std::string(hook) + " of " + c.type().name + " on " +
                   detail::objectPath(&c.object()) + ": " + e.what());
    }
}

}  // namespace wh
