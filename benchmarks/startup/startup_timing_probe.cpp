// Starts the real viewer on a repository and prints, as one JSON line, when each start-up phase was reached
// (CLOCK_REALTIME in nanoseconds, so the runner can measure from before it started the process), then how
// long one commit's changed files took to arrive and the CPU time spent idle after the load.
#include "app/sorvane_git_log_manager.h"
#include "app/viewer_start.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>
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

constexpr int k_idle_window_ms = 2000;
constexpr int k_give_up_ms = 120000;

QJsonObject& phases()
{
    static QJsonObject recorded;
    return recorded;
}

void mark(const char* phase)
{
    if (!phases().contains(QLatin1String(phase)))
        phases().insert(QLatin1String(phase), double(now_ns()));
}

void application_created()
{
    mark("application");
}

void finish(int status)
{
    std::printf("%s\n", QJsonDocument(phases()).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    QCoreApplication::exit(status);
}

// After the rows are painted: one commit's details, then the idle CPU of a quiet window.
void measure_details_and_idle(Sorvane_git_log_manager& manager)
{
    const QVariantList commits = manager.commits();
    const QString oid = commits.value(commits.size() > 1 ? 1 : 0).toMap().value(QStringLiteral("oid")).toString();
    phases().insert(QStringLiteral("details_oid"), oid);
    auto* context = new QObject(&manager);
    QObject::connect(&manager, &Sorvane_git_log_manager::commit_files_changed, context, [&manager, context] {
        if (manager.commit_files().isEmpty())
            return;
        mark("files");
        QObject::disconnect(&manager, nullptr, context, nullptr);
        QTimer::singleShot(500, context, [context] {
            const qint64 before = cpu_ms();
            QTimer::singleShot(k_idle_window_ms, context, [before] {
                phases().insert(QStringLiteral("idle_cpu_ms"), double(cpu_ms() - before));
                finish(0);
            });
        });
    });
    mark("details_requested");
    manager.request_commit_details(oid);
}

Q_COREAPP_STARTUP_FUNCTION(application_created)

}

int main(int argc, char** argv)
{
    mark("main");
    return sorvane::run_viewer(argc, argv, [](QQmlApplicationEngine& engine, Sorvane_git_log_manager& manager) {
        mark("root_loaded");
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) {
            finish(1);
            return;
        }
        // A frame counts as painting the rows only when it was prepared after they reached the model.
        QObject::connect(window, &QQuickWindow::afterAnimating, &manager, [] {
            if (phases().contains(QLatin1String("commits")))
                mark("rows_frame_prepared");
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, &manager, [&manager] {
            mark("first_frame");
            if (phases().contains(QLatin1String("rows_frame_prepared")) &&
                !phases().contains(QLatin1String("painted"))) {
                mark("painted");
                QTimer::singleShot(0, &manager, [&manager] { measure_details_and_idle(manager); });
            }
        });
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
    });
}
