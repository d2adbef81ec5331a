#pragma once

#include <functional>

class QQmlApplicationEngine;
class Sorvane_git_log_manager;

namespace sorvane {

// Called once the root window is loaded and its manager bootstrapped, before the event loop runs.
using Viewer_loaded_hook = std::function<void(QQmlApplicationEngine&, Sorvane_git_log_manager&)>;

// The viewer's whole start, event loop and teardown, as the program runs it; the exit status.
int run_viewer(int& argc, char** argv, const Viewer_loaded_hook& loaded);

}
