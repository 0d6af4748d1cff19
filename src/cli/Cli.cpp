#include "cli/Cli.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Scenario.h"
#include "platform/engine.h"
#include "platform/prefs.h"

namespace wh::cli {

namespace {

const char* kUsage =
    "usage: wolfhunt [--data-dir DIR]            play the game\n"
    "       wolfhunt run SCENARIO.json [--data-dir DIR]\n"
    "                                            run a scenario headless, printing its probes\n"
    "       wolfhunt validate FILE...            check scene and controller files\n"
    "       wolfhunt --help | --version\n"
    "\n"
    "Save data: DIR/prefs.sqlite3, where DIR is --data-dir, else $XDG_DATA_HOME/wolfhunt,\n"
    "else ~/.local/share/wolfhunt. Deleting the file resets the game.\n";

int usage(const std::string& problem) {
    std::cerr << "wolfhunt: " << problem << "\n" << kUsage;
    return 2;
}

extern "C" void onSignal(int) {
    requestStop();
}

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int validate(const std::vector<std::string>& files) {
    if (files.empty()) return usage("validate needs at least one file");
    int bad = 0;
    for (const auto& f : files) {
        auto errors = validateFile(f, defaultAssetDir());
        for (const auto& e : errors) std::cerr << e.toString() << "\n";
        if (errors.empty())
            std::cout << f << ": ok\n";
        else
            ++bad;
    }
    return bad ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> command;
    std::vector<std::string> operands;
    std::optional<std::string> dataDir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "wolfhunt " << WH_VERSION << "\n";
            return 0;
        }
        if (a == "--data-dir" || a.rfind("--data-dir=", 0) == 0) {
            if (a == "--data-dir") {
                if (i + 1 >= args.size()) return usage("--data-dir needs a directory");
                dataDir = args[++i];
            } else {
                dataDir = a.substr(std::strlen("--data-dir="));
            }
            if (dataDir->empty()) return usage("--data-dir needs a directory");
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return usage("unknown option " + a);
        if (!command) {
            if (a != "run" && a != "validate") return usage("unknown command " + a);
            command = a;
        } else {
            operands.push_back(a);
        }
    }

    installSignalHandlers();
    if (command == "validate") return validate(operands);
    if (command == "run") {
        if (operands.size() != 1) return usage("run needs exactly one scenario file");
        ScenarioOptions o;
        o.file = operands[0];
        if (dataDir) o.dataDir = *dataDir;
        return runScenario(o, std::cout, std::cerr);
    }

    std::cout << "wolfhunt: this build has no window yet; run a scenario with "
                 "'wolfhunt run FILE.json' (see docs/scenarios.md)\n";
    return 0;
}

}  // namespace wh::cli
