// Starts the real viewer on a repository and prints, as one JSON line, when each start-up phase was reached
// (CLOCK_REALTIME in nanoseconds, so the runner can measure from before it started the process), the
// process's CPU time by then (under "cpu_ms") and the GUI thread's (under "gui_cpu_ms"), then how long one
// commit's changed files took to arrive once the window had settled, when its details were complete (the
// revision number in), and the CPU time and the thread wake-ups of an idle window after that. With
// --diff=PATH it then opens the diff tab of that file in the same commit, with --filter=TEXT it then
// filters the whole history; the peak resident set is taken at each of these points.
//
//     startup_timing_probe REPOSITORY --user-data-dir=DIR [--diff=PATH] [--filter=TEXT]
#include "app/sorvane_git_log_manager.h"
#include "app/viewer_start.h"
#include "benchmarks/startup/startup_interactions.h"
#include "benchmarks/startup/startup_marks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sorvane::startup_bench;

constexpr int k_idle_window_ms = 2000;
constexpr int k_give_up_ms = 120000;
// The window counts as settled once no frame was swapped for this long.
constexpr int k_quiet_ms = 250;
constexpr int k_settle_at_most_ms = 5000;

// What the probe does after the idle window; empty when not asked for.
struct Follow_ups {
    QString diff_path;
    QString filter_text;
};

Follow_ups& follow_ups()
{
    static Follow_ups asked;
    return asked;
}

void record_peak_rss(const char* key)
{
    record(key, double(peak_rss_kib()));
}

void application_created()
{
    mark("application");
}

// Context switches of each thread of the process, by thread id and name: a timer or a poll wakes some
// thread each time.
QHash<QString, qint64> thread_wakeups()
{
    QHash<QString, qint64> switches;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        qint64 total = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.contains("ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        switches.insert(task + QLatin1Char(' ') + name, total);
    }
    return switches;
}

// Once the details are complete: the CPU time and the wake-ups (in all, and by thread) of a quiet window.
void measure_idle(QObject* context, std::function<void()> then)
{
    QTimer::singleShot(500, context, [context, then] {
        // Read before the CPU time: the reading is not the window's.
        const QHash<QString, qint64> woken = thread_wakeups();
        const qint64 before = cpu_ms();
        // The probe's own timer wakes the GUI thread once.
        QTimer::singleShot(k_idle_window_ms, context, [before, woken, then] {
            record("idle_cpu_ms", double(cpu_ms() - before));
            const QHash<QString, qint64> after = thread_wakeups();
            QJsonObject threads;
            qint64 total = 0;
            for (auto thread = after.cbegin(); thread != after.cend(); ++thread) {
                const qint64 switches = thread.value() - woken.value(thread.key());
                total += switches;
                if (switches > 0)
                    threads.insert(thread.key(), double(switches));
            }
            record("idle_wakeups", double(total));
            record("idle_woken_threads", threads);
            then();
        });
    });
}

// The follow-ups asked for, in turn: the diff tab of the details' commit, then the filter.
void run_follow_ups(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& oid)
{
    const auto filter_then_finish = [window, &manager] {
        const auto done = [] {
            record_peak_rss("peak_rss_kib");
            finish(0);
        };
        if (follow_ups().filter_text.isEmpty())
            done();
        else
            filter_commits(window, manager, follow_ups().filter_text, done);
    };
    if (follow_ups().diff_path.isEmpty() || oid.isEmpty()) {
        filter_then_finish();
        return;
    }
    open_diff_tab(window, manager, oid, follow_ups().diff_path, [filter_then_finish] {
        record_peak_rss("peak_rss_kib_diff");
        filter_then_finish();
    });
}

// One commit's details: the files, then (the revision number in) the end of loading, then the idle window
// and the follow-ups.
void measure_details_and_idle(QQuickWindow* window, Sorvane_git_log_manager& manager)
{
    const QVariantList commits = manager.commits();
    const QString oid = commits.value(commits.size() > 1 ? 1 : 0).toMap().value(QStringLiteral("oid")).toString();
    if (oid.isEmpty()) {
        // An empty list offers no commit: the idle window and the filter still run.
        record("details_error", QStringLiteral("the list is empty"));
        measure_idle(&manager, [window, &manager] { run_follow_ups(window, manager, QString()); });
        return;
    }
    record("details_oid", oid);
    auto* context = new QObject(&manager);
    QObject::connect(&manager, &Sorvane_git_log_manager::commit_files_changed, context, [&manager] {
        if (!manager.commit_files().isEmpty())
            mark("files");
    });
    QObject::connect(&manager, &Sorvane_git_log_manager::details_loading_changed, context,
                     [window, &manager, context, oid] {
                         if (manager.details_loading() || !reached("files"))
                             return;
                         mark("details_complete");
                         record_peak_rss("peak_rss_kib_details");
                         QObject::disconnect(&manager, nullptr, context, nullptr);
                         measure_idle(context, [window, &manager, oid] { run_follow_ups(window, manager, oid); });
                     });
    mark("details_requested");
    manager.request_commit_details(oid);
}

// A click comes to a window that has finished its start-up work (views still making rows off screen, for
// one): the details are asked for once no frame was swapped for a while.
void when_settled(QQuickWindow* window, Sorvane_git_log_manager& manager)
{
    auto* quiet = new QTimer(&manager);
    quiet->setSingleShot(true);
    quiet->setInterval(k_quiet_ms);
    const auto settled = [quiet, window, &manager] {
        if (reached("settled"))
            return;
        quiet->stop();
        QObject::disconnect(quiet, nullptr, nullptr, nullptr);
        mark("settled");
        quiet->deleteLater();
        measure_details_and_idle(window, manager);
    };
    QObject::connect(quiet, &QTimer::timeout, &manager, settled);
    QObject::connect(window, &QQuickWindow::afterAnimating, quiet, [quiet] { quiet->start(); });
    QTimer::singleShot(k_settle_at_most_ms, quiet, settled);
    quiet->start();
}

Q_COREAPP_STARTUP_FUNCTION(application_created)

// Takes the probe's own options out of the command line; the viewer gets the rest.
std::vector<std::string> viewer_arguments(int argc, char** argv)
{
    std::vector<std::string> kept;
    for (int index = 0; index < argc; ++index) {
        const char* argument = argv[index];
        if (index > 0 && std::strncmp(argument, "--diff=", 7) == 0)
            follow_ups().diff_path = QString::fromLocal8Bit(argument + 7);
        else if (index > 0 && std::strncmp(argument, "--filter=", 9) == 0)
            follow_ups().filter_text = QString::fromLocal8Bit(argument + 9);
        else
            kept.emplace_back(argument);
    }
    return kept;
}

}

int main(int argc, char** argv)
{
    mark("main");
    std::vector<std::string> kept = viewer_arguments(argc, argv);
    std::vector<char*> start_argv;
    for (std::string& argument : kept)
        start_argv.push_back(argument.data());
    start_argv.push_back(nullptr);
    int start_argc = int(kept.size());

    sorvane::Viewer_hooks hooks;
    hooks.engine_ready = [](QQmlApplicationEngine& engine, Sorvane_git_log_manager&) {
        mark("engine_ready");
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [](QObject* root) {
            if (root)
                mark("root_created");
        });
    };
    hooks.loaded = [](QQmlApplicationEngine& engine, Sorvane_git_log_manager& manager) {
        mark("root_loaded");
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) {
            finish(1);
            return;
        }
        QObject::connect(window, &QWindow::visibleChanged, &manager, [](bool visible) {
            if (visible)
                mark("window_shown");
        });
        QObject::connect(
            window, &QQuickWindow::sceneGraphInitialized, &manager, [] { mark("scene_graph"); },
            Qt::DirectConnection);
        // A frame counts as painting the rows only when it was prepared after they reached the model.
        QObject::connect(window, &QQuickWindow::afterAnimating, &manager, [] {
            if (reached("commits"))
                mark("rows_frame_prepared");
        });
        // Stamped on the render thread, as the frame is swapped.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &manager,
            [window, &manager] {
                mark("first_frame");
                if (reached("rows_frame_prepared") && mark("painted"))
                    QTimer::singleShot(0, &manager, [window, &manager] { when_settled(window, manager); });
            },
            Qt::DirectConnection);
        QObject::connect(&manager, &Sorvane_git_log_manager::scope_changed, &manager, [] { mark("scope"); });
        QObject::connect(&manager, &Sorvane_git_log_manager::branches_changed, &manager, [&manager] {
            if (!manager.branches().isEmpty())
                mark("branches");
        });
        // The rows are in once the list has them, or once the first request found none (the default date
        // range may be empty): the list clears itself while it loads.
        QObject::connect(&manager, &Sorvane_git_log_manager::commits_changed, &manager, [&manager, window] {
            if (manager.commits().isEmpty() && (manager.commits_loading() || !manager.commits_requested()))
                return;
            if (mark("commits"))
                record("commit_rows", double(manager.commits().size()));
            window->update();
        });
        QTimer::singleShot(k_give_up_ms, &manager, [] { finish(1); });
    };
    return sorvane::run_viewer(start_argc, start_argv.data(), hooks);
}
