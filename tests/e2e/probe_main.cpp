#include "app/sorvane_git_log_manager.h"
#include "app/viewer_start.h"
#include "tests/e2e/probe_steps.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int k_window_width = 1400;
constexpr int k_window_height = 900;

int usage()
{
    std::fputs("usage: sorvane_ui_probe --user-data-dir=DIR REPO STEP...\n", stderr);
    return 2;
}

}

// Starts the viewer as the program does, on REPO with the profile DIR, in a 1400 x 900 window, and then
// drives it through the steps.
int main(int argc, char** argv)
{
    if (argc < 3 || std::strncmp(argv[1], "--user-data-dir=", 16) != 0)
        return usage();
    QStringList steps;
    for (int index = 3; index < argc; ++index)
        steps.append(QString::fromLocal8Bit(argv[index]));

    std::vector<std::string> kept{argv[0], argv[1], argv[2]};
    std::vector<char*> start_argv;
    for (std::string& argument : kept)
        start_argv.push_back(argument.data());
    start_argv.push_back(nullptr);
    int start_argc = int(kept.size());

    return sorvane::run_viewer(start_argc, start_argv.data(),
                               [&steps](QQmlApplicationEngine& engine, Sorvane_git_log_manager& manager) {
                                   auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
                                   if (window)
                                       window->resize(k_window_width, k_window_height);
                                   auto* probe =
                                       new sorvane::probe::Ui_probe(window, &manager, steps, &engine);
                                   probe->start();
                               });
}
