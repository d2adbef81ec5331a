// Starts the real viewer on a repository and prints, as one JSON line, when each start-up phase was reached
// (CLOCK_REALTIME in nanoseconds, so the runner can measure from before it started the process), the
// process's CPU time by then (under "cpu_ms") and the GUI thread's (under "gui_cpu_ms"), then how long one
// commit's changed files took to arrive once the window had settled, when its details were complete (the
// revision number in), and the CPU time and the thread wake-ups of an idle window after that.
#include "app/sorvane_git_log_manager.h"
#include "app/viewer_start.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QHash>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

namespace {

qint64 now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The GUI thread's own CPU time, readable from the render thread too.
qint64 gui_cpu_ms()
{
    static const pthread_t gui_thread = pthread_self();
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(gui_thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

constexpr int k_idle_window_ms = 2000;
constexpr int k_give_up_ms = 120000;
// The window counts as settled once no frame was swapped for this long.
constexpr int k_quiet_ms = 250;
constexpr int k_settle_at_most_ms = 5000;

// Frames are reported on the render thread: every access goes through this lock.
std::mutex& phase_lock()
{
    static std::mutex lock;
    return lock;
}

QJsonObject& phases()
{
    static QJsonObject recorded;
    return recorded;
}

QJsonObject& phase_cpu()
{
    static QJsonObject recorded;
    return recorded;
}

QJsonObject& phase_gui_cpu()
{
    static QJsonObject recorded;
    return recorded;
}

bool reached(const char* phase)
{
    const std::lock_guard<std::mutex> hold(phase_lock());
    return phases().contains(QLatin1String(phase));
}

// False when the phase was reached before.
bool mark(const char* phase)
{
    const qint64 at = now_ns();
    const std::lock_guard<std::mutex> hold(phase_lock());
    if (phases().contains(QLatin1String(phase)))
        return false;
    phases().insert(QLatin1String(phase), double(at));
    phase_cpu().insert(QLatin1String(phase), double(cpu_ms()));
    phase_gui_cpu().insert(QLatin1String(phase), double(gui_cpu_ms()));
    return true;
}

void record(const char* key, const QJsonValue& value)
{
    const std::lock_guard<std::mutex> hold(phase_lock());
    phases().insert(QLatin1String(key), value);
}

void application_created()
{
    mark("application");
}

void finish(int status)
{
    const std::lock_guard<std::mutex> hold(phase_lock());
    QJsonObject printed = phases();
    printed.insert(QStringLiteral("cpu_ms"), phase_cpu());
    printed.insert(QStringLiteral("gui_cpu_ms"), phase_gui_cpu());
    std::printf("%s\n", QJsonDocument(printed).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    QCoreApplication::exit(status);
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
void measure_idle(QObject* context)
{
    QTimer::singleShot(500, context, [context] {
        // Read before the CPU time: the reading is not the window's.
        const QHash<QString, qint64> woken = thread_wakeups();
        const qint64 before = cpu_ms();
        // The probe's own timer wakes the GUI thread once.
        QTimer::singleShot(k_idle_window_ms, context, [before, woken] {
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
            finish(0);
        });
    });
}

// One commit's details: the files, then (the revision number in) the end of loading, then the idle window.
void measure_details_and_idle(Sorvane_git_log_manager& manager)
{
    const QVariantList commits = manager.commits();
    const QString oid = commits.value(commits.size() > 1 ? 1 : 0).toMap().value(QStringLiteral("oid")).toString();
    record("details_oid", oid);
    auto* context = new QObject(&manager);
    QObject::connect(&manager, &Sorvane_git_log_manager::commit_files_changed, context, [&manager] {
        if (!manager.commit_files().isEmpty())
            mark("files");
    });
    QObject::connect(&manager, &Sorvane_git_log_manager::details_loading_changed, context,
                     [&manager, context] {
                         if (manager.details_loading() || !reached("files"))
                             return;
                         mark("details_complete");
                         QObject::disconnect(&manager, nullptr, context, nullptr);
                         measure_idle(context);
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
    const auto settled = [quiet, &manager] {
        if (reached("settled"))
            return;
        quiet->stop();
        QObject::disconnect(quiet, nullptr, nullptr, nullptr);
        mark("settled");
        quiet->deleteLater();
        measure_details_and_idle(manager);
    };
    QObject::connect(quiet, &QTimer::timeout, &manager, settled);
    QObject::connect(window, &QQuickWindow::afterAnimating, quiet, [quiet] { quiet->start(); });
    QTimer::singleShot(k_settle_at_most_ms, quiet, settled);
    quiet->start();
}

Q_COREAPP_STARTUP_FUNCTION(application_created)

}

int main(int argc, char** argv)
{
    gui_cpu_ms();
    mark("main");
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
        QObject::connect(&manager, &Sorvane_git_log_manager::commits_changed, &manager, [&manager, window] {
            if (manager.commits().isEmpty())
                return;
            mark("commits");
            window->update();
        });
        QTimer::singleShot(k_give_up_ms, &manager, [] { finish(1); });
    };
    return sorvane::run_viewer(argc, argv, hooks);
}
