#include "cli/Cli.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Scenario.h"
#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/prefs.h"

namespace wh::cli {

namespace {

const char* kUsage =
    "usage: wolfhunt [--data-dir DIR] [WINDOW OPTIONS]   play the game\n"
    "       wolfhunt run SCENARIO.json [--data-dir DIR]\n"
    "                                            run a scenario headless, printing its probes\n"
    "       wolfhunt validate FILE...            check scene and controller files\n"
    "       wolfhunt --help | --version\n"
    "\n"
    "Window options: --window WxH, --fullscreen, --screenshot-at SECONDS FILE.png,\n"
    "  --quit-after SECONDS, --scenario FILE (play a scenario's steps in the window),\n"
    "  --scene NAME (start in another scene than the menu).\n"
    "Demo: --demo plays the hunt by itself (headless without a display), --hunts N stops\n"
    "  after N kills.\n"
    "Ads: --ads off runs without the ad SDK; --ads KEY=VALUE,... sets the simulated network\n"
    "  (fill=0.7,latency=0.2-2,load_errors=0,show_errors=0,consent=required,answer=ask,\n"
    "  close_after=8,clock=frames|real,seed=1; see docs/kinds/ads.md).\n"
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

namespace {
bool parseNumber(const std::string& s, double& out) {
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && out >= 0;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

int main(int argc, char** argv, const GameRunner& game) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> command;
    std::vector<std::string> operands;
    std::optional<std::string> dataDir;
    GameOptions g;
    bool gameOptionSeen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) return nullptr;
            (void)what;
            return &args[++i];
        };
        if (a == "--window") {
            const std::string* v = value("WxH");
            int w = 0, h = 0;
            char x = 0;
            if (!v || std::sscanf(v->c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 64 ||
                h < 64 || w > 16384 || h > 16384)
                return usage("--window needs a size such as 1280x720");
            g.width = w;
            g.height = h;
            gameOptionSeen = true;
            continue;
        }
        if (a == "--scene") {
            const std::string* n = value("NAME");
            if (!n || n->empty()) return usage("--scene needs a scene name");
            g.scene = *n;
            gameOptionSeen = true;
            continue;
        }
        if (a == "--demo") {
            g.demo = true;
            continue;
        }
        if (a == "--hunts") {
            const std::string* n = value("N");
            double h = 0;
            if (!n || !parseNumber(*n, h) || h < 1 || h != std::floor(h))
                return usage("--hunts needs a whole number of kills, 1 or more");
            g.hunts = static_cast<int>(h);
            continue;
        }
        if (a == "--fullscreen") {
            g.fullscreen = gameOptionSeen = true;
            continue;
        }
        if (a == "--screenshot-at") {
            const std::string* t = value("SECONDS");
            const std::string* f = t ? value("FILE") : nullptr;
            if (!t || !f || !parseNumber(*t, g.screenshotAt) || f->empty())
                return usage("--screenshot-at needs SECONDS and FILE.png");
            g.screenshotFile = *f;
            gameOptionSeen = true;
            continue;
        }
        if (a == "--quit-after") {
            const std::string* t = value("SECONDS");
            if (!t || !parseNumber(*t, g.quitAfter)) return usage("--quit-after needs SECONDS");
            gameOptionSeen = true;
            continue;
        }
        if (a == "--scenario") {
            const std::string* f = value("FILE");
            if (!f) return usage("--scenario needs a FILE");
            g.scenario = *f;
            gameOptionSeen = true;
            continue;
        }
        if (a == "--ads") {
            const std::string* v = value("SPEC");
            ads::NetworkSettings s = ads::defaultSettings();
            std::string why;
            if (!v || !ads::parseSpec(*v, s, why))
                return usage("--ads needs off, on or KEY=VALUE,..." +
                             (why.empty() ? "" : ": " + why));
            ads::setDefaultSettings(s);
            continue;
        }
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
    if (gameOptionSeen && command) return usage("window options go with the game, not " + *command);
    if (command == "validate") return validate(operands);
    if (command == "run") {
        if (operands.size() != 1) return usage("run needs exactly one scenario file");
        ScenarioOptions o;
        o.file = operands[0];
        if (dataDir) o.dataDir = *dataDir;
        return runScenario(o, std::cout, std::cerr);
    }

    if (!operands.empty()) return usage("unexpected argument " + operands[0]);
    if (dataDir) g.dataDir = *dataDir;
    if (!game) {
        std::cout << "wolfhunt: this build has no front end; run a scenario with "
                     "'wolfhunt run FILE.json' (see docs/scenarios.md)\n";
        return 0;
    }
    return game(g);
}

}  // namespace wh::cli
