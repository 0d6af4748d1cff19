#include "desktop/Desktop.h"

#include <SDL2/SDL.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/Demo.h"
#include "cli/Scenario.h"
#include "desktop/Devices.h"
#include "desktop/GlRenderer.h"
#include "desktop/Sound.h"
#include "desktop/UiLayer.h"
#include "desktop/WorldDrawer.h"
#include "platform/app.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/prefs.h"

namespace wh::desktop {

bool displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

namespace {

// Calls an operation of the first active component of a type, where the scene has one: the
// keyboard's shortcuts for the HUD's buttons.
void callFirst(World& world, const char* type, const char* operation) {
    const ComponentType* t = findType(type);
    if (!t) return;
    if (Component* c = world.findComponent(*t, false))
        if (c->isActiveAndEnabled() && c->type().operation(operation)) c->call(operation);
}

// Escape opens the pause panel where the scene has one: the HUD's own pause operation.
void openPausePanel(World& world) {
    callFirst(world, "Gameplay_UI", "pause_game");
}

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ~SdlWindow() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

}  // namespace

int runDesktop(const DesktopOptions& options) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        std::cerr << "wolfhunt: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    SdlWindow w;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow("wolfhunt", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                options.width, options.height, flags);
    if (!w.window) {
        std::cerr << "wolfhunt: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    w.gl = SDL_GL_CreateContext(w.window);
    if (!w.gl) {
        std::cerr << "wolfhunt: no OpenGL 3.3 context: " << SDL_GetError() << "\n";
        return 1;
    }
    // Vsync where the driver offers it; otherwise the loop caps the rate itself.
    bool vsync = SDL_GL_SetSwapInterval(1) == 0;

    // A scenario played in the window: its steps, frame time, stored values and device.
    std::optional<cli::ScenarioPlayer> scenario;
    if (options.scenario) {
        scenario.emplace();
        if (!scenario->load(*options.scenario, std::cerr)) return 2;
    }

    // Save data: the player's own unless a data directory was named; a scenario never
    // touches the player's save.
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> scratch;
    if (options.dataDir) {
        dataDir = resolveDataDir(std::vector<std::string>{"--data-dir", options.dataDir->string()});
    } else if (scenario) {
        scratch = std::filesystem::temp_directory_path() /
                  ("wolfhunt-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(*scratch);
        dataDir = *scratch;
    } else {
        dataDir = resolveDataDir({});
    }
    auto store = PrefsStore::open(dataDir);
    struct Cleanup {
        std::optional<std::filesystem::path>& dir;
        ~Cleanup() {
            std::error_code ec;
            if (dir) std::filesystem::remove_all(*dir, ec);
        }
    } cleanup{scratch};
    if (scenario && !scenario->writePrefs(*store, std::cerr)) return 2;

    // The desktop's device: this machine's network, memory and clock, and a real link opener.
    enableDesktopServices();
    World world(
        WorldConfig{options.assetDir, scenario ? scenario->seed() : options.seed, store.get()});
    if (scenario && !scenario->applySettings(world, std::cerr)) return 2;
    auto errors = world.loadSceneNow(scenario ? scenario->scene() : options.firstScene);
    if (!errors.empty()) {
        for (auto& e : errors) std::cerr << e.toString() << "\n";
        return 2;
    }
    if (scenario) scenario->start(world, std::cout, std::cerr);
    std::optional<cli::Demo> demo;
    if (options.demo) demo.emplace(world, std::cout, options.demoHunts);
    int64_t frames = 0;

    GlRenderer renderer;
    WorldDrawer drawer(world, renderer);
    Devices devices(w.window);
    UiLayer uiLayer(w.window, w.gl);
    Sound sound;
    auto* app = world.system<AppServices>();

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    bool running = true;
    bool screenshotDone = options.screenshotAt < 0;
    int status = 0;
    const double frameCap = 1.0 / 60.0;
    while (running && !cli::stopRequested()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
                bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F3 && !e.key.repeat)
                drawer.toggleDebug();
            if (e.type == SDL_WINDOWEVENT && app) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        app->setFocus(true);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        app->setFocus(false);
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        app->enterBackground();
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        app->enterForeground();
                        break;
                    default:
                        break;
                }
            }
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat)
                openPausePanel(world);
            // F (or a left click while the mouse looks) attacks, as the HUD's attack button.
            bool locked =
                world.system<InputSystem>() && world.system<InputSystem>()->cursorLocked();
            if ((e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_f && !e.key.repeat) ||
                (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && locked))
                callFirst(world, "ThirdPersonController", "Attack");
            if (uiLayer.handle(world, e)) continue;
            if (!devices.handle(world, e)) drawer.handleEvent(e);
        }
        auto now = Clock::now();
        double real = std::chrono::duration<double>(now - last).count();
        last = now;
        // After a stall (a breakpoint, a dragged window) the world takes one short frame,
        // not a leap; the fixed physics steps inside stay the same either way.
        float dt = static_cast<float>(std::min(real, 0.1));
        // Timed runs (screenshots, scenarios) step in fixed frames, so they repeat.
        if (options.quitAfter >= 0 || options.screenshotAt >= 0) dt = 1.f / 60.f;
        if (scenario) {
            dt = static_cast<float>(scenario->dt());
            if (!scenario->runDue(world)) {
                status = 2;
                break;
            }
            if (scenario->finished(world, frames)) break;
        }
        ++frames;
        if (demo) {
            demo->beforeFrame();
            if (demo->done()) running = false;
        }
        devices.update(world);
        // In the background, a game that should not run there waits.
        if (!app || !app->suspended()) world.step(dt);
        if (app && app->quitRequested()) running = false;
        sound.update(world);

        int pw, ph;
        SDL_GL_GetDrawableSize(w.window, &pw, &ph);
        drawer.draw(pw, ph, real);
        uiLayer.draw(world, pw, ph, drawer.debug(), {drawer.frameMs(), renderer.drawCalls()});
        if (!screenshotDone && world.time().time + 1e-9 >= options.screenshotAt) {
            auto px = readPixels(pw, ph);
            if (!writePng(options.screenshotFile, pw, ph, px)) {
                std::cerr << "wolfhunt: cannot write " << options.screenshotFile << "\n";
                status = 1;
            }
            screenshotDone = true;
        }
        SDL_GL_SwapWindow(w.window);
        if (options.quitAfter >= 0 && world.time().time + 1e-9 >= options.quitAfter)
            running = false;
        if (!vsync) {
            double spent = std::chrono::duration<double>(Clock::now() - now).count();
            if (spent < frameCap)
                std::this_thread::sleep_for(std::chrono::duration<double>(frameCap - spent));
        }
    }
    world.savePrefsNow();
    if (scenario && status == 0 && scenario->failures() > 0) status = 1;
    return status;
}

}  // namespace wh::desktop
