#pragma once

#include <QJsonValue>

#include <QtGlobal>

// The moments a start-up benchmark program reached, kept for one JSON line on standard output: each phase
// at CLOCK_REALTIME in nanoseconds (so the runner can measure from before it started the process) with the
// process's and the GUI thread's CPU milliseconds by then. Safe from any thread: frames are reported on the
// render thread.
namespace sorvane::startup_bench {

qint64 now_ns();
// The process's CPU time.
qint64 cpu_ms();
// The process's peak resident set (VmHWM), in KiB; -1 when unreadable.
qint64 peak_rss_kib();

// Whether the phase was reached.
bool reached(const char* phase);
// Stamps the phase; false when it was reached before. The first mark names the GUI thread whose CPU time
// the marks carry: make it from main().
bool mark(const char* phase);
// A value beside the phases.
void record(const char* key, const QJsonValue& value);
// Prints the line (phases, "cpu_ms", "gui_cpu_ms") and ends the event loop with the status.
void finish(int status);

}
