#include "desktop/Desktop.h"

#include <SDL2/SDL.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/Demo.h"
#include "cli/Scenario.h"
#include "desktop/AdsLayer.h"
#include "desktop/Devices.h"
#include "desktop/GlRenderer.h"
#include "desktop/HitTest.h"
#include "desktop/Sound.h"
#include "desktop/UiLayer.h"
#include "desktop/WorldDrawer.h"
#include "platform/app.h"
#include "platform/engine.h"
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

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ~SdlWindow() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// The save data of a run: the player's own unless a data directory was named; a scenario
// never touches the player's save, it gets a scratch directory removed at the end.
class SaveData {
  public:
    SaveData(const DesktopOptions& options, bool scenario) {
        std::filesystem::path dir;
        if (options.dataDir) {
            dir = resolveDataDir(std::vector<std::string>{"--data-dir", options.dataDir->string()});
        } else if (scenario) {
            scratch_ = std::filesystem::temp_directory_path() /
                       ("wolfhunt-window-" + std::to_string(::getpid()));
            std::filesystem::create_directories(*scratch_);
            dir = *scratch_;
        } else {
            dir = resolveDataDir({});
        }
        store_ = PrefsStore::open(dir);
    }
    ~SaveData() {
        store_->flush();
        store_.reset();
        std::error_code ec;
        if (scratch_) std::filesystem::remove_all(*scratch_, ec);
    }
    SaveData(const SaveData&) = delete;
    SaveData& operator=(const SaveData&) = delete;
    PrefsStore& store() { return *store_; }

  private:
    std::unique_ptr<PrefsStore> store_;
    std::optional<std::filesystem::path> scratch_;
};

// The game in a window, one frame after another: pump events, tick, draw, pace.
class DesktopApp {
  public:
    explicit DesktopApp(const DesktopOptions& options) : options_(options) {}

    // Opens the window, the save data and the world; 0 when the frames can begin, else the
    // exit status.
    int init();
    // Runs the frames until the window is closed or the run is over; the exit status.
    int run();

  private:
    using Clock = std::chrono::steady_clock;

    int openWindow();
    int openWorld();
    // Hands the window's events to the front end's keys, the application services, the UI
    // and the devices; false once the window is closed.
    bool pumpEvents();
    void frontEndKey(const SDL_KeyboardEvent& k);
    void windowEvent(const SDL_WindowEvent& w);
    // Steps the world one frame; false when the run is over.
    bool tick(double realSeconds);
    // Draws the frame, takes the screenshots that are due, and shows the frame.
    void draw(double realSeconds);
    // Without vsync, keeps frames to a 60 Hz schedule.
    void pace();
    // The target report's line, when what can be clicked has changed.
    void reportTargets();

    const DesktopOptions& options_;
    SdlWindow window_;
    bool vsync_ = false;
    Clock::time_point nextFrame_{};  // without vsync: when the next frame is due
    std::optional<cli::ScenarioPlayer> scenario_;
    std::unique_ptr<SaveData> save_;
    std::unique_ptr<World> world_;
    std::optional<cli::Demo> demo_;
    std::unique_ptr<GlRenderer> renderer_;
    std::unique_ptr<WorldDrawer> drawer_;
    std::unique_ptr<Devices> devices_;
    std::unique_ptr<UiLayer> uiLayer_;
    std::unique_ptr<AdsLayer> adsLayer_;  // the ad SDK's surfaces, over the game
    std::unique_ptr<Sound> sound_;
    AppServices* app_ = nullptr;
    int64_t frames_ = 0;
    bool running_ = true;
    std::vector<bool> screenshotsTaken_;  // per options_.screenshots
    std::vector<Target> targets_, lastTargets_;
    bool targetsReported_ = false;
    int status_ = 0;
};

int DesktopApp::init() {
    if (int s = openWindow()) return s;
    if (int s = openWorld()) return s;
    renderer_ = std::make_unique<GlRenderer>();
    drawer_ = std::make_unique<WorldDrawer>(*world_, *renderer_);
    devices_ = std::make_unique<Devices>(window_.window);
    uiLayer_ = std::make_unique<UiLayer>(window_.window, window_.gl);
    adsLayer_ = std::make_unique<AdsLayer>(window_.window, *world_);
    sound_ = std::make_unique<Sound>();
    app_ = world_->system<AppServices>();
    screenshotsTaken_.assign(options_.screenshots.size(), false);
    return 0;
}

int DesktopApp::openWindow() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        std::cerr << "wolfhunt: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.window = SDL_CreateWindow("wolfhunt", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      options_.width, options_.height, flags);
    if (!window_.window) {
        std::cerr << "wolfhunt: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    window_.gl = SDL_GL_CreateContext(window_.window);
    if (!window_.gl) {
        std::cerr << "wolfhunt: no OpenGL 3.3 context: " << SDL_GetError() << "\n";
        return 1;
    }
    // Vsync where the driver offers it; otherwise pace() caps the rate.
    vsync_ = SDL_GL_SetSwapInterval(1) == 0;
    return 0;
}

int DesktopApp::openWorld() {
    // A scenario played in the window: its steps, frame time, stored values and device.
    if (options_.scenario) {
        scenario_.emplace();
        if (!scenario_->load(*options_.scenario, std::cerr)) return 2;
    }
    save_ = std::make_unique<SaveData>(options_, scenario_.has_value());
    if (scenario_ && !scenario_->writePrefs(save_->store(), std::cerr)) return 2;

    // The desktop's device: this machine's network, memory and clock, and a real link opener.
    enableDesktopServices();
    world_ = std::make_unique<World>(WorldConfig{
        options_.assetDir, scenario_ ? scenario_->seed() : options_.seed, &save_->store()});
    if (scenario_ && !scenario_->applySettings(*world_, std::cerr)) return 2;
    auto errors = world_->loadSceneNow(scenario_ ? scenario_->scene() : options_.firstScene);
    if (!errors.empty()) {
        for (auto& e : errors) std::cerr << e.toString() << "\n";
        return 2;
    }
    // In the window a scenario's probes are watched as they come, not read at the end.
    if (scenario_) std::cout << std::unitbuf;
    if (scenario_) scenario_->start(*world_, std::cout, std::cerr);
    if (options_.demo) demo_.emplace(*world_, std::cout, options_.demoHunts);
    return 0;
}

int DesktopApp::run() {
    auto last = Clock::now();
    while (running_ && !cli::stopRequested()) {
        if (!pumpEvents()) break;
        const auto now = Clock::now();
        const double real = std::chrono::duration<double>(now - last).count();
        last = now;
        if (!tick(real)) break;
        draw(real);
        drawer_->noteWork(std::chrono::duration<double>(Clock::now() - now).count());
        pace();
    }
    if (scenario_ && status_ == 0 && scenario_->failures() > 0) status_ = 1;
    const int saved = cli::finalSave(save_->store(), std::cerr);
    if (cli::stopRequested()) return cli::stopStatus();
    if (status_ == 0) status_ = saved;
    return status_;
}

bool DesktopApp::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) return false;
        if (e.type == SDL_KEYDOWN) frontEndKey(e.key);
        if (e.type == SDL_WINDOWEVENT) windowEvent(e.window);
        if (uiLayer_->handle(*world_, e)) continue;
        if (!devices_->handle(*world_, e)) drawer_->handleEvent(e);
    }
    return true;
}

// The window's own keys, which the game never sees as actions: F11 full screen, F3 the debug
// overlay.
void DesktopApp::frontEndKey(const SDL_KeyboardEvent& k) {
    if (k.repeat) return;
    if (k.keysym.sym == SDLK_F11) {
        bool full = SDL_GetWindowFlags(window_.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (k.keysym.sym == SDLK_F3) drawer_->toggleDebug();
}

void DesktopApp::windowEvent(const SDL_WindowEvent& w) {
    if (!app_) return;
    switch (w.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            app_->setFocus(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            app_->setFocus(false);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            app_->enterBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            app_->enterForeground();
            break;
        default:
            break;
    }
}

bool DesktopApp::tick(double realSeconds) {
    // After a stall (a breakpoint, a dragged window) the world takes one short frame, not a
    // leap; the fixed physics steps inside stay the same either way.
    float dt = static_cast<float>(std::min(realSeconds, 0.1));
    // Timed runs (screenshots, scenarios) step in fixed frames, so they repeat.
    if (options_.quitAfter >= 0 || !options_.screenshots.empty()) dt = 1.f / 60.f;
    if (scenario_) {
        dt = static_cast<float>(scenario_->dt());
        if (!scenario_->runDue(*world_)) {
            status_ = 2;
            return false;
        }
        if (scenario_->finished(*world_, frames_)) return false;
    }
    ++frames_;
    if (demo_) {
        demo_->beforeFrame();
        if (demo_->done()) running_ = false;
    }
    devices_->update(*world_);
    // In the background, a game that should not run there waits.
    if (!app_ || !app_->suspended()) world_->step(dt);
    if (app_ && app_->quitRequested()) running_ = false;
    sound_->update(*world_);
    return true;
}

void DesktopApp::draw(double realSeconds) {
    int pw, ph;
    SDL_GL_GetDrawableSize(window_.window, &pw, &ph);
    drawer_->draw(pw, ph, realSeconds);
    uiLayer_->draw(*world_, pw, ph, drawer_->debug(), {drawer_->frameMs(), renderer_->drawCalls()},
                   realSeconds);
    adsLayer_->draw();
    if (options_.reportTargets) reportTargets();
    for (size_t i = 0; i < options_.screenshots.size(); ++i) {
        const auto& [at, file] = options_.screenshots[i];
        if (screenshotsTaken_[i] || world_->time().time + 1e-9 < at) continue;
        auto px = readPixels(pw, ph);
        if (!writePng(file, pw, ph, px)) {
            std::cerr << "wolfhunt: cannot write " << file << "\n";
            status_ = 1;
        }
        screenshotsTaken_[i] = true;
    }
    SDL_GL_SwapWindow(window_.window);
    if (options_.quitAfter >= 0 && world_->time().time + 1e-9 >= options_.quitAfter)
        running_ = false;
}

void DesktopApp::reportTargets() {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_.window, &ww, &wh);
    const HitTester tester{*world_, static_cast<float>(ww), static_cast<float>(wh)};
    listTargets(tester, targets_);
    keepPoints(tester, lastTargets_, targets_);
    if (targetsReported_ && targets_ == lastTargets_) return;
    targetsReported_ = true;
    std::swap(targets_, lastTargets_);
    std::cout << targetsJson(world_->time().time, lastTargets_) << std::endl;
}

void DesktopApp::pace() {
    if (vsync_) return;
    // Frames are due on a fixed 60 Hz schedule, each a frame after the last one's due time:
    // the sleep's own overshoot, or a slow frame, is made up by the frames after it instead of
    // adding up. A frame more than a whole frame behind starts the schedule again from now
    // rather than rushing to catch up.
    constexpr auto kFrame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    const auto now = Clock::now();
    if (nextFrame_ == Clock::time_point{}) nextFrame_ = now;
    nextFrame_ += kFrame;
    if (now - nextFrame_ > kFrame) {
        nextFrame_ = now;
        return;
    }
    std::this_thread::sleep_until(nextFrame_);
}

}  // namespace

int runDesktop(const DesktopOptions& options) {
    DesktopApp app(options);
    if (int status = app.init()) return status;
    return app.run();
}

}  // namespace wh::desktop
