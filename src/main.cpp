/*
 * Starts the program: the command line goes to the CLI layer, which gets playGame as the function
 * that plays the game.
 */
#include <iostream>

#include "cli/Cli.h"
#include "cli/Demo.h"
#include "desktop/Desktop.h"

namespace {

int playGame(const wh::cli::GameOptions& g) {
    // Without a display the demo runs headless, taking only the hunts and data folder from the
    // options.
    if (!wh::desktop::displayAvailable()) {
        std::cout << "wolfhunt: no display, so no window; playing the demo headless instead\n";
        return wh::cli::runDemoHeadless(std::cout, std::cerr, g.hunts, g.dataDir);
    }
    wh::desktop::DesktopOptions o;
    o.width = g.width;
    o.height = g.height;
    o.fullscreen = g.fullscreen;
    o.dataDir = g.dataDir;
    o.screenshots = g.screenshots;
    o.quitAfter = g.quitAfter;
    o.scenario = g.scenario;
    // The demo starts from Menu_bar, whatever scene was asked for.
    o.firstScene = g.demo ? "Menu_bar" : g.scene;
    o.demo = g.demo;
    o.demoHunts = g.hunts;
    o.reportTargets = g.reportTargets;
    return wh::desktop::runDesktop(o);
}

}  // namespace

int main(int argc, char** argv) {
    return wh::cli::main(argc, argv, playGame);
}
