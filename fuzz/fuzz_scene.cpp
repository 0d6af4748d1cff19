// The scene loader as `validate` and a load use it: reading, templates, objects, components,
// fields and bindings, over any bytes.
#include "fuzz/fuzz_support.h"
#include "platform/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    const auto file = fuzz::put("scenes/fuzz.json", data, size);
    (void)validateFile(file, fuzz::scratch());
    return 0;
}
