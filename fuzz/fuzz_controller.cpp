// The animation controller reader over any bytes.
#include "fuzz/fuzz_support.h"
#include "platform/animation.h"
#include "platform/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wh;
    std::vector<LoadError> errors;
    json doc;
    // The explicit length matters: the input may contain zero bytes and need not end in one.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Only input accepted as JSON reaches the controller reader; collected errors don't fail the
    // run.
    if (parseJsonText(text, "fuzz.json", doc, errors))
        (void)parseController(doc, "fuzz.json", errors);
    return 0;
}
