/*
 * Turns the process arguments into one action: a printed reply, a check of files, a headless
 * scenario or the game. The option table drives both the parser and the help text, so an entry
 * added there reaches both. Parsing fills a plain record and starts nothing; main then picks the
 * action from it in a fixed order, with replies first, then commands, and the game last. The
 * argument check used by tests shares that parser and stops short of the actions. Mistakes in the
 * arguments end in the same usage message and status 2.
 */
#include "cli/Cli.h"

#include <algorithm>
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

// What the arguments asked for.
struct Parsed {
    std::optional<std::string> command;  // "run", "validate"; none: the game
    std::vector<std::string> operands;
    std::optional<std::string> dataDir;
    GameOptions game;
    // Only noted while parsing and judged afterwards, because the command may come after the
    // option.
    bool windowOptionSeen = false;
    enum class Reply { None, Help, Version };
    Reply reply = Reply::None;  // --help, --version: printed instead of running anything
};

// A number from 0 up to `max`, in full: "inf", "nan", "1e999" and anything beyond `max` are
// refused, so that nothing out of range reaches a conversion to int or a loop's bound.
bool parseNumber(const std::string& s, double& out, double max = 1e9) {
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        // "5s" stops at used 1 of 2 characters and is refused, while "inf" is read in full and
        // falls to isfinite. By now `out` already holds the refused number, so a caller must not
        // use it after false.
        return used == s.size() && std::isfinite(out) && out >= 0 && out <= max;
    } catch (const std::exception&) {
        // stod throws when there is no number at all, as in "" or "abc", and when the value
        // doesn't fit a double, as in "1e999".
        return false;
    }
}

// One option of the command line: its words, its help line and its parser. The parser gets
// the words that follow the option (as many as `words` names) and returns what is wrong with
// them, or nothing.
struct Option {
    const char* name;
    const char* alias;  // another spelling, or null
    // Also sets how many arguments the option consumes: one for each word between spaces, so
    // "SECONDS FILE.png" takes two and "WxH" one.
    const char* words;  // the values it takes, as the help names them; "" for a switch
    bool window;        // goes only with the game, not with a command
    const char* help;
    // A plain function pointer, so the lambdas in the table can't capture and must put their
    // result in `p` or a global setting. They index `values` unchecked, relying on parseArguments
    // to pass exactly as many as `words` names.
    std::string (*parse)(Parsed& p, const std::vector<std::string>& values);
};

const Option kOptions[] = {
    {"--data-dir", nullptr, "DIR", false, "where the save data is, also for run",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         if (v[0].empty()) return "--data-dir needs a directory";
         p.dataDir = v[0];
         return "";
     }},
    {"--window", nullptr, "WxH", true, "the window's size, such as 1280x720",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         int w = 0, h = 0;
         char x = 0;
         // All three conversions must succeed: "1280x720" gives 1280, 'x' and 720, while "1280"
         // fills only one and "1280,720" fails on the separator. Both sides must lie from 64 to
         // 16384.
         if (std::sscanf(v[0].c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 64 || h < 64 ||
             w > 16384 || h > 16384)
             return "--window needs a size such as 1280x720";
         p.game.width = w;
         p.game.height = h;
         return "";
     }},
    {"--fullscreen", nullptr, "", true, "full screen at the desktop's size",
     [](Parsed& p, const std::vector<std::string>&) -> std::string {
         p.game.fullscreen = true;
         return "";
     }},
    {"--scene", nullptr, "NAME", true, "start in another scene than the menu",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         if (v[0].empty()) return "--scene needs a scene name";
         p.game.scene = v[0];
         return "";
     }},
    {"--screenshot-at", nullptr, "SECONDS FILE.png", true,
     "save the window at that game time (may be given several times)",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         double at = -1;
         if (!parseNumber(v[0], at) || at < 0 || v[1].empty())
             return "--screenshot-at needs SECONDS and FILE.png";
         // Repeats add up here in the order given; for options that assign a single field, the
         // last one wins.
         p.game.screenshots.emplace_back(at, v[1]);
         return "";
     }},
    {"--quit-after", nullptr, "SECONDS", true, "end the game at that game time",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         if (!parseNumber(v[0], p.game.quitAfter)) return "--quit-after needs SECONDS";
         return "";
     }},
    {"--scenario", nullptr, "FILE", true, "play a scenario's steps in the window",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         p.game.scenario = v[0];
         return "";
     }},
    {"--report-targets", nullptr, "", true,
     "print a JSON line of the clickable things on screen whenever they change",
     [](Parsed& p, const std::vector<std::string>&) -> std::string {
         p.game.reportTargets = true;
         return "";
     }},
    {"--demo", nullptr, "", false, "the game hunts by itself (headless without a display)",
     [](Parsed& p, const std::vector<std::string>&) -> std::string {
         p.game.demo = true;
         return "";
     }},
    {"--hunts", nullptr, "N", false, "the demo stops after N kills",
     [](Parsed& p, const std::vector<std::string>& v) -> std::string {
         double h = 0;
         // The upper bound keeps the cast to int in range, and the floor test refuses fractions:
         // "2.5" differs from its floor 2, while "1e3" passes as 1000.
         if (!parseNumber(v[0], h, 1e6) || h < 1 || h != std::floor(h))
             return "--hunts needs a whole number of kills from 1 to 1000000";
         p.game.hunts = static_cast<int>(h);
         return "";
     }},
    {"--ads", nullptr, "SETTINGS", false,
     "off: no ad SDK; on, or KEY=VALUE,... : the simulated ad network (fill=0.7,latency=0.2-2,"
     "load_errors=0,show_errors=0,consent=required,answer=ask,close_after=8,clock=frames|real,"
     "seed=1; docs/kinds/ads.md)",
     [](Parsed&, const std::vector<std::string>& v) -> std::string {
         ads::NetworkSettings s = ads::defaultSettings();
         std::string why;
         if (!ads::parseCommandLine(v[0], s, why))
             return "--ads needs off, on or KEY=VALUE,..." + (why.empty() ? "" : ": " + why);
         // These settings go straight to the ads module instead of into `p`, and only after the
         // whole text has parsed.
         ads::setDefaultSettings(s);
         return "";
     }},
    {"--help", "-h", "", false, "this text",
     [](Parsed& p, const std::vector<std::string>&) -> std::string {
         p.reply = Parsed::Reply::Help;
         return "";
     }},
    {"--version", nullptr, "", false, "the version",
     [](Parsed& p, const std::vector<std::string>&) -> std::string {
         p.reply = Parsed::Reply::Version;
         return "";
     }},
};

size_t wordCount(const Option& o) {
    // Without this case a switch would count as one word, as the sum below starts from 1.
    if (!*o.words) return 0;
    return 1 + static_cast<size_t>(std::count(o.words, o.words + std::strlen(o.words), ' '));
}

const std::string& usageText() {
    // Built on the first call and kept, so later calls return the same string.
    static const std::string text = [] {
        std::string t =
            "usage: wolfhunt [OPTIONS]                   play the game\n"
            "       wolfhunt run SCENARIO.json [--data-dir DIR]\n"
            "                                            run a scenario headless, printing its "
            "probes\n"
            "       wolfhunt validate FILE...            check scene and controller files\n"
            "       wolfhunt --help | --version\n"
            "\n";
        auto group = [&t](const char* title, bool window) {
            t += title;
            for (const Option& o : kOptions) {
                if (o.window != window) continue;
                std::string left = std::string("  ") + o.name;
                if (o.alias) left += std::string(", ") + o.alias;
                if (*o.words) left += std::string(" ") + o.words;
                // Pads the left part to 36 columns so the help texts line up: "  --help, -h" has
                // 12 characters and gets 24 spaces. A part of 35 or more still gets one space.
                left.resize(std::max<size_t>(left.size() + 1, 36), ' ');
                t += left + o.help + "\n";
            }
        };
        group("Options:\n", false);
        group("\nWindow options, only with the game:\n", true);
        t +=
            "\n"
            "Save data: DIR/prefs.sqlite3, where DIR is --data-dir, else $XDG_DATA_HOME/wolfhunt,\n"
            "else ~/.local/share/wolfhunt. Deleting the file resets the game.\n";
        return t;
    }();
    return text;
}

int usage(const std::string& problem) {
    std::cerr << "wolfhunt: " << problem << "\n" << usageText();
    // Returned so that callers can print the problem and leave with the bad-usage status in one
    // statement.
    return 2;
}

extern "C" void onSignal(int signal) {
    // This runs in the middle of whatever the signal interrupted, so it must stay limited to
    // async-signal-safe work; printing or allocating here could deadlock.
    requestStop(signal);
}

void installSignalHandlers() {
    // Zeroed, so sa_flags lacks SA_RESTART and a blocking system call can return with EINTR
    // instead of resuming.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int validate(const std::vector<std::string>& files) {
    if (files.empty()) return usage("validate needs at least one file");
    int bad = 0;
    // A bad file doesn't end the loop, so one run reports on all of them: errors on stderr, "ok"
    // lines on stdout.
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

const Option* findOption(std::string_view arg, std::optional<std::string>& inlineValue) {
    for (const Option& o : kOptions) {
        if (arg == o.name || (o.alias && arg == o.alias)) return &o;
        // --name=VALUE for options of one word.
        const size_t n = std::strlen(o.name);
        // The size test comes first so that arg[n] exists. For "--hunts=3" n is 7, arg[7] is '='
        // and the value is "3"; "--hunts=" passes an empty value on to the parser. Switches,
        // aliases and two-word options don't match in this form.
        if (wordCount(o) == 1 && arg.size() > n && arg.substr(0, n) == o.name && arg[n] == '=') {
            inlineValue = std::string(arg.substr(n + 1));
            return &o;
        }
    }
    return nullptr;
}

// Reads the arguments into `p`; the usage error, or nothing. Stops at --help or --version.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Parsed& p) {
    std::vector<std::string> values;
    // Arguments after --help are not looked at, so "--help --bogus" prints the help, but a mistake
    // before it is still reported.
    for (size_t i = 0; i < args.size() && p.reply == Parsed::Reply::None; ++i) {
        const std::string& a = args[i];
        std::optional<std::string> inlineValue;
        if (const Option* o = findOption(a, inlineValue)) {
            const size_t n = wordCount(*o);
            values.clear();
            if (inlineValue) {
                values.push_back(*inlineValue);
            } else {
                // i + n is the index of the last value needed. With only "--screenshot-at 5", i is
                // 0 and n is 2, which equals the size, so the file is missing. A switch has n 0
                // and can't fail here.
                if (i + n >= args.size()) return std::string(o->name) + " needs " + o->words;
                // Moving `i` on keeps the values from being read again as options or commands. A
                // value may begin with a dash: "--hunts -1" reaches the option's own parser, which
                // refuses it.
                for (size_t k = 0; k < n; ++k) values.push_back(args[++i]);
            }
            if (std::string problem = o->parse(p, values); !problem.empty()) return problem;
            p.windowOptionSeen |= o->window;
            continue;
        }
        // A lone "-" is not taken for an option and goes on as an ordinary word.
        if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
        // The first plain word must be the command and later ones are its operands; options may
        // stand before, between or after them.
        if (!p.command) {
            if (a != "run" && a != "validate") return "unknown command " + a;
            p.command = a;
        } else {
            p.operands.push_back(a);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkArguments(const std::vector<std::string>& args) {
    Parsed p;
    if (auto problem = parseArguments(args, p)) return problem;
    if (p.windowOptionSeen && p.command)
        return "window options go with the game, not " + *p.command;
    return std::nullopt;
}

int main(int argc, char** argv, const GameRunner& game) {
    Parsed p;
    if (auto problem = parseArguments(std::vector<std::string>(argv + 1, argv + argc), p))
        return usage(*problem);
    if (p.reply == Parsed::Reply::Help) {
        std::cout << usageText();
        return 0;
    }
    if (p.reply == Parsed::Reply::Version) {
        std::cout << "wolfhunt " << WH_VERSION << "\n";
        return 0;
    }

    installSignalHandlers();
    if (p.windowOptionSeen && p.command)
        return usage("window options go with the game, not " + *p.command);
    // An empty optional equals no string, so without a command both comparisons fail and control
    // reaches the game.
    if (p.command == "validate") return validate(p.operands);
    if (p.command == "run") {
        if (p.operands.size() != 1) return usage("run needs exactly one scenario file");
        ScenarioOptions o;
        o.file = p.operands[0];
        if (p.dataDir) o.dataDir = *p.dataDir;
        return runScenario(o, std::cout, std::cerr);
    }

    if (!p.operands.empty()) return usage("unexpected argument " + p.operands[0]);
    if (p.dataDir) p.game.dataDir = *p.dataDir;
    // Calling an empty std::function would throw std::bad_function_call, so a build without a
    // front end prints a hint and succeeds.
    if (!game) {
        std::cout << "wolfhunt: this build has no front end; run a scenario with "
                     "'wolfhunt run FILE.json' (see docs/scenarios.md)\n";
        return 0;
    }
    return game(p.game);
}

}  // namespace wh::cli
