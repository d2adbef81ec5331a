/*
 * Gathers named moments and values in one process-wide set of JSON objects and prints them as a
 * single line. Stamping a phase stores the wall-clock time and two CPU readings under the same
 * key, once; other values are put beside the stamps, and finishing merges all of it before ending
 * the event loop. The shared objects are reached under one mutex, since frames are reported on the
 * render thread.
 */
#include "benchmarks/startup/startup_marks.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

namespace sorvane::startup_bench {
namespace {

// The GUI thread's own CPU time, readable from the render thread too; the first call names the thread.
qint64 gui_cpu_ms()
{
    static const pthread_t gui_thread = pthread_self();
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(gui_thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    // 2 s and 345678901 ns give 2345.
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// phases holds stamps and recorded values alike, so a key passed to record() also counts as
// reached.
struct Marks {
    std::mutex lock;
    QJsonObject phases;
    QJsonObject cpu;
    QJsonObject gui_cpu;
};

Marks& marks()
{
    static Marks recorded;
    return recorded;
}

}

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
    // The microseconds are added before dividing: 600 user and 700 system make 1 ms, where
    // dividing each first would give 0.
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

qint64 peak_rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Dropping the six characters of the label and the padding leaves a number and its unit;
        // the first word is kept.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool reached(const char* phase)
{
    Marks& recorded = marks();
    const std::lock_guard<std::mutex> hold(recorded.lock);
    return recorded.phases.contains(QLatin1String(phase));
}

bool mark(const char* phase)
{
    // Read before the lock is taken, so waiting for another thread does not delay the stamp.
    const qint64 at = now_ns();
    Marks& recorded = marks();
    const std::lock_guard<std::mutex> hold(recorded.lock);
    if (recorded.phases.contains(QLatin1String(phase)))
        return false;
    recorded.phases.insert(QLatin1String(phase), double(at));
    recorded.cpu.insert(QLatin1String(phase), double(cpu_ms()));
    recorded.gui_cpu.insert(QLatin1String(phase), double(gui_cpu_ms()));
    return true;
}

void record(const char* key, const QJsonValue& value)
{
    Marks& recorded = marks();
    const std::lock_guard<std::mutex> hold(recorded.lock);
    // Unlike mark(), a second call with the same key replaces the value.
    recorded.phases.insert(QLatin1String(key), value);
}

void finish(int status)
{
    Marks& recorded = marks();
    const std::lock_guard<std::mutex> hold(recorded.lock);
    QJsonObject printed = recorded.phases;
    printed.insert(QStringLiteral("cpu_ms"), recorded.cpu);
    printed.insert(QStringLiteral("gui_cpu_ms"), recorded.gui_cpu);
    std::printf("%s\n", QJsonDocument(printed).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    QCoreApplication::exit(status);
}

}
