// The command line's parsers over any bytes: the input split at NUL bytes into arguments,
// checked as the game would check them (nothing is run).
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)wh::fuzz::scratch();  // silences the log
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    (void)wh::cli::checkArguments(args);
    return 0;
}
