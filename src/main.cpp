#include <iostream>

#include "cli/Cli.h"
#include "desktop/Desktop.h"

namespace {

int playGame(const wh::cli::GameOptions& g) {
    if (!wh::desktop::displayAvailable()) {
        std::cout << "wolfhunt: no display here; nothing to show the game in\n";
        return 0;
    }
    wh::desktop::DesktopOptions o;
    o.width = g.width;
    o.height = g.height;
    o.fullscreen = g.fullscreen;
    o.dataDir = g.dataDir;
    o.screenshotAt = g.screenshotAt;
    o.screenshotFile = g.screenshotFile;
    o.quitAfter = g.quitAfter;
    o.scenario = g.scenario;
    o.firstScene = g.scene;
    return wh::desktop::runDesktop(o);
}

}  // namespace

int main(int argc, char** argv) {
    return wh::cli::main(argc, argv, playGame);
}
