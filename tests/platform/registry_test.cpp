// The registry checks itself over every registered type of the platform, the game and the
// tools: what scene data can name must be unambiguous, and every field must survive being read
// and written back, or refuse the write when it is read-only.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "tests/support/temp_assets.h"

namespace {

using namespace wh;

// Walks each type's chain of bases from the type itself upward and gathers names into two maps, so
// a derived type that repeats a base's name is caught as well as a repeat within one type.
TEST(Registry, NamesAreUniqueAlongEveryTypesChain) {
    const auto types = Registry::instance().all();
    // A registry that was never filled would let the loop below pass without checking anything, so
    // the size is asserted first.
    ASSERT_GT(types.size(), 50u) << "the game's types must be registered too";
    for (const ComponentType* type : types) {
        SCOPED_TRACE(type->name);
        std::map<std::string, std::string> fields, operations;  // name -> the type declaring it
        for (const ComponentType* t = type; t; t = t->base) {
            for (const auto& f : t->fields) {
                // emplace leaves an existing entry alone and returns an iterator to it, so on a
                // clash at->second names the type that declared the name first on the walk, the
                // more derived one.
                auto [at, fresh] = fields.emplace(f.name, t->name);
                EXPECT_TRUE(fresh) << "field \"" << f.name << "\" of " << t->name
                                   << " is also declared by " << at->second;
            }
            for (const auto& o : t->operations) {
                auto [at, fresh] = operations.emplace(o.name, t->name);
                EXPECT_TRUE(fresh) << "operation \"" << o.name << "\" of " << t->name
                                   << " is also declared by " << at->second;
            }
        }
        // Compared only after the whole chain is gathered, since a field of a derived type may
        // clash with an operation of its base.
        for (const auto& [name, owner] : fields)
            EXPECT_EQ(operations.count(name), 0u)
                << "\"" << name << "\" is both a field and an operation";
    }
}

// One instance of a type, made where scene data would make it but without running its hooks:
// a component on an inactive object of `world`, a behaviour on its own.
Reflected* makeInstance(World& world, const ComponentType& type,
                        std::vector<std::unique_ptr<Reflected>>& behaviours) {
    if (type.isBehaviour) {
        // The vector owns the behaviour. The raw pointer handed back outlives later push_backs,
        // because growing the vector moves the unique_ptrs and not the objects they hold.
        behaviours.push_back(type.create());
        return behaviours.back().get();
    }
    SceneObject& holder = world.createObject("Holder " + type.name);
    // Must come before addComponent: on an object that is still active the new component's hooks
    // could run.
    holder.setActive(false);
    return &holder.addComponent(type);
}

// Writes back to each field the very value it just gave, so no sample values are needed per type
// and whatever a getter returns must also be accepted by the setter.
TEST(Registry, EveryFieldReadsBackWhatIsWrittenAndReadOnlyFieldsRefuse) {
    World world;
    std::vector<std::unique_ptr<Reflected>> behaviours;
    int checked = 0, readOnly = 0;
    for (const ComponentType* type : Registry::instance().all()) {
        if (!type->create) continue;  // abstract: its fields are checked through a derived type
        SCOPED_TRACE(type->name);
        Reflected* r = makeInstance(world, *type, behaviours);
        for (const ComponentType* t = type; t; t = t->base) {
            for (const auto& f : t->fields) {
                SCOPED_TRACE(f.name);
                const json before = f.get(r);
                // A fresh list for each field, so the count checked below belongs to this one
                // write.
                std::vector<LoadError> errors;
                LoadContext ctx;
                ctx.world = &world;
                ctx.file = "registry_test";
                ctx.errors = &errors;
                // For an instance that is not a Component the cast gives null and ctx.self keeps
                // its default.
                if (auto* c = dynamic_cast<Component*>(r)) ctx.self = &c->object();
                f.set(r, before, ctx);
                if (f.readOnly) {
                    ++readOnly;
                    // ASSERT rather than EXPECT, because the next check indexes errors[0].
                    ASSERT_EQ(errors.size(), 1u) << "a read-only field took a value";
                    EXPECT_NE(errors[0].message.find("read-only"), std::string::npos)
                        << errors[0].message;
                } else {
                    // The streamed message is evaluated only on failure, when the list has a front
                    // element.
                    EXPECT_TRUE(errors.empty()) << errors.front().toString();
                }
                // Holds for both branches: a refused write must leave the old value as well.
                EXPECT_EQ(f.get(r), before);
                ++checked;
            }
        }
    }
    // Lower bounds that keep the loops from passing by visiting too little. A field of a shared
    // base counts once for each concrete type derived from it.
    EXPECT_GT(checked, 300);
    EXPECT_GT(readOnly, 10) << "the wolf's own state is read-only";
}

TEST(Registry, InternalStateCannotBeSetFromASceneFile) {
    const ComponentType* type = findType("ThirdPersonController");
    ASSERT_NE(type, nullptr);
    for (const char* name : {"_animIDSpeed", "_speed", "_verticalVelocity", "Instance"}) {
        SCOPED_TRACE(name);
        const FieldInfo* f = type->field(name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->readOnly);
    }
    // The counterpart: a tuning field of the same type stays writable, so the flag is not simply
    // set on all its fields.
    EXPECT_FALSE(type->field("MoveSpeed")->readOnly);

    test::TempAssets assets;
    // One writable and one read-only field in the same component: exactly one error shows that
    // MoveSpeed was accepted and that only _animIDSpeed was refused.
    assets.scene("internal", R"({"objects": [{"name": "Wolf", "components": [
        {"type": "ThirdPersonController", "MoveSpeed": 3, "_animIDSpeed": 7}]}]})");
    World world(WorldConfig{assets.dir()});
    const auto errors = world.loadSceneNow("internal");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].file.find("internal.json"), std::string::npos);
    EXPECT_EQ(errors[0].pointer, "/objects/0/components/0/_animIDSpeed");
    EXPECT_NE(errors[0].message.find("read-only"), std::string::npos) << errors[0].message;
}

TEST(Registry, SystemsTakeEachPlaceOfTheFrameOrderOnce) {
    const std::vector<SystemOrder> order = registeredSystemOrder();
    ASSERT_EQ(order.size(), static_cast<size_t>(SystemOrder::Ads) + 1)
        << "every place of SystemOrder has its system";
    // Together with the size this rules out gaps, repeats and disorder: places 0, 1, 1, 3 would
    // fail at index 2.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], static_cast<SystemOrder>(i)) << systemOrderName(order[i]);
    // The loop above found Physics already taken, so a second system for that place must throw,
    // whatever its type.
    EXPECT_THROW(registerSystem(typeid(int), SystemOrder::Physics, [] { return nullptr; }),
                 std::logic_error);
    EXPECT_EQ(registeredSystemOrder(), order) << "a refused registration changes nothing";
}

}  // namespace
