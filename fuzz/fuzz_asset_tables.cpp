// The asset tables (sound clips, materials) over any bytes: the first byte picks the table.
#include "fuzz/fuzz_support.h"
#include "platform/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    if (size == 0) return 0;
    const char* table = data[0] & 1 ? "materials.json" : "sounds/clips.json";
    const auto file = fuzz::put(table, data + 1, size - 1);
    (void)validateFile(file, fuzz::scratch());
    return 0;
}
