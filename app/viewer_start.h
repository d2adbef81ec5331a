#pragma once

#include <functional>

class QQmlApplicationEngine;
class Sorvane_git_log_manager;

namespace sorvane {

using Viewer_hook = std::function<void(QQmlApplicationEngine&, Sorvane_git_log_manager&)>;

// What a probe may watch of the start; the program itself sets none.
struct Viewer_hooks {
    // Once the engine and the manager are ready, right before the root file loads.
    Viewer_hook engine_ready;
    // Once the root window is loaded and its manager bootstrapped, before the event loop runs.
    Viewer_hook loaded;
};

// The viewer's whole start, event loop and teardown, as the program runs it; the exit status.
int run_viewer(int& argc, char** argv, const Viewer_hooks& hooks);

}
