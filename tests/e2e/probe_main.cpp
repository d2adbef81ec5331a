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
#include <utility>
#include <vector>

namespace {

constexpr int k_window_width = 1400;
constexpr int k_window_height = 900;

constexpr const char* k_viewer_panel = "sorvane_git_log_viewer";
constexpr const char* k_panel_timers[] = {"git_log_manager_sync_timer", "git_log_commit_navigation_timer"};

// What the manager still does: an idle viewer has its scope, has asked for a list and loads nothing.
QStringList manager_work(const Sorvane_git_log_manager& manager)
{
    const std::pair<bool, const char*> states[] = {
        {manager.repo_path().isEmpty(), "no repository"},
        {manager.scope_loading(), "scope_loading"},
        {!manager.commits_requested(), "no list requested"},
        {manager.branches_loading(), "branches_loading"},
        {manager.commits_loading(), "commits_loading"},
        {manager.details_loading(), "details_loading"},
        {manager.branch_prune_loading(), "branch_prune_loading"},
        {manager.diff_loading(), "diff_loading"},
    };
    QStringList work;
    for (const auto& [holds, name] : states) {
        if (holds)
            work.append(QString::fromLatin1(name));
    }
    return work;
}

// The panel puts work off to its next turn: a query typed while a list loaded, a branch table that came
// meanwhile, a new manager. That work may ask for a new list once the manager is idle again.
QStringList panel_work(QQuickWindow& window)
{
    const QQuickItem* panel =
        sorvane::probe::find_named_item(window.contentItem(), QString::fromLatin1(k_viewer_panel));
    if (!panel)
        return {QStringLiteral("no viewer panel")};
    QStringList work;
    for (const char* flag : {"commit_query_pending", "branch_sync_pending"}) {
        if (panel->property(flag).toBool())
            work.append(QString::fromLatin1(flag));
    }
    for (const char* name : k_panel_timers) {
        const QObject* timer = panel->findChild<QObject*>(QString::fromLatin1(name));
        if (!timer || timer->property("running").toBool())
            work.append(QString::fromLatin1(name));
    }
    return work;
}

// Scope known, a list requested, nothing loading, and nothing the panel has put off.
sorvane::probe::Idle_watch viewer_idle_watch(Sorvane_git_log_manager& manager, QQuickWindow* window)
{
    sorvane::probe::Idle_watch watch;
    watch.idle = [manager = QPointer<Sorvane_git_log_manager>(&manager),
                  window = QPointer<QQuickWindow>(window)] {
        if (!manager || !window || !manager_work(*manager).isEmpty())
            return false;
        if (panel_work(*window).isEmpty())
            return true;
        // The put-off work runs within the next turns of the event loop; a frame brings the check back after
        // it.
        window->update();
        return false;
    };
    // A wait that runs out names what held it; an idle viewer that shows an error names the error, as an empty
    // list alone does not say why it is empty.
    watch.describe = [manager = QPointer<Sorvane_git_log_manager>(&manager),
                      window = QPointer<QQuickWindow>(window)] {
        if (!manager || !window)
            return QStringLiteral("the viewer is gone");
        const QStringList work = manager_work(*manager) + panel_work(*window);
        if (!work.isEmpty())
            return QStringLiteral("still %1").arg(work.join(QStringLiteral(", ")));
        if (!manager->error_text().isEmpty())
            return QStringLiteral("the viewer shows the error: %1").arg(manager->error_text());
        return QString();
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
