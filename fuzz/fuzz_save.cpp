// The save file over any bytes: a fuzzed database file opened, read, written and closed. A
// damaged file must be moved aside and the store start empty; a readable one must keep every
// value it can make sense of; nothing may crash or hang.
#include "fuzz/fuzz_support.h"
#include "platform/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    const auto dir = fuzz::scratch() / "save";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    fuzz::put("save/prefs.sqlite3", data, size);
    {
        auto store = PrefsStore::open(dir);
        for (const auto& key : store->keys()) (void)store->value(key);
        store->setInt("Count", store->getInt("Count") + 1);
        store->setFloat("AudioVolume", 0.5f);
        (void)store->flush();
        store->deleteAll();
        store->setInt("Mission_id", 2);
        (void)store->flush();
    }
    // What was written opens again.
    auto again = PrefsStore::open(dir);
    if (again->persistent() && again->getInt("Mission_id") != 2) __builtin_trap();
    return 0;
}
