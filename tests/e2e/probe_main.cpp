#include "app/sorvane_git_log_manager.h"
#include "app/viewer_start.h"
#include "tests/e2e/probe_items.h"
#include "tests/e2e/probe_steps.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int k_window_width = 1400;
constexpr int k_window_height = 900;

constexpr const char* k_viewer_panel = "sorvane_git_log_viewer";
constexpr const char* k_panel_timers[] = {"git_log_manager_sync_timer", "git_log_commit_navigation_timer"};

bool manager_idle(const Sorvane_git_log_manager& manager)
{
    return !manager.repo_path().isEmpty() && !manager.scope_loading() && manager.commits_requested() &&
           !manager.branches_loading() && !manager.commits_loading() && !manager.details_loading() &&
           !manager.branch_prune_loading() && !manager.diff_loading();
}

// The panel puts work off to its next turn: a query typed while a list loaded, a branch table that came
// meanwhile, a new manager. That work may ask for a new list once the manager is idle again.
bool panel_holds_work(QQuickWindow& window)
{
    const QQuickItem* panel =
        sorvane::probe::find_named_item(window.contentItem(), QString::fromLatin1(k_viewer_panel));
    if (!panel)
        return true;
    if (panel->property("commit_query_pending").toBool() || panel->property("branch_sync_pending").toBool())
        return true;
    for (const char* name : k_panel_timers) {
        const QObject* timer = panel->findChild<QObject*>(QString::fromLatin1(name));
        if (!timer || timer->property("running").toBool())
            return true;
    }
    return false;
}

// Scope known, a list requested, nothing loading, and nothing the panel has put off.
sorvane::probe::Idle_watch viewer_idle_watch(Sorvane_git_log_manager& manager, QQuickWindow* window)
{
    sorvane::probe::Idle_watch watch;
    watch.idle = [manager = QPointer<Sorvane_git_log_manager>(&manager),
                  window = QPointer<QQuickWindow>(window)] {
        if (!manager || !window || !manager_idle(*manager))
            return false;
        if (!panel_holds_work(*window))
            return true;
        // The put-off work runs within the next turns of the event loop; a frame brings the check back after
        // it.
        window->update();
        return false;
    };
    watch.watch = [&manager, window = QPointer<QQuickWindow>(window)](QObject* receiver,
                                                                      std::function<void()> check) {
        QList<QMetaObject::Connection> connections;
        for (auto signal :
             {&Sorvane_git_log_manager::scope_changed, &Sorvane_git_log_manager::scope_loading_changed,
              &Sorvane_git_log_manager::branches_loading_changed,
              &Sorvane_git_log_manager::commits_loading_changed,
              &Sorvane_git_log_manager::details_loading_changed,
              &Sorvane_git_log_manager::branch_prune_loading_changed,
              &Sorvane_git_log_manager::diff_loading_changed})
            connections.append(QObject::connect(&manager, signal, receiver, check, Qt::QueuedConnection));
        if (window)
            connections.append(QObject::connect(window, &QQuickWindow::frameSwapped, receiver, check));
        return connections;
    };
    watch.name = QStringLiteral("the viewer");
    return watch;
}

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

    sorvane::Viewer_hooks hooks;
    hooks.loaded = [&steps](QQmlApplicationEngine& engine, Sorvane_git_log_manager& manager) {
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (window)
            window->resize(k_window_width, k_window_height);
        auto* probe =
            new sorvane::probe::Ui_probe(window, viewer_idle_watch(manager, window), steps, &engine);
        probe->start();
    };
    return sorvane::run_viewer(start_argc, start_argv.data(), hooks);
}
