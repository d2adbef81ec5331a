#pragma once

// A session whose worker runs in a real worker host spawned by this test process's interprocess runtime,
// which hears of its host's exit itself, and a trace of its signals as short lines ("phase 2",
// "crashed 2 9", "error TEXT", "start_finished 1 6") with the time each came. Each host carries a run marker;
// at the end no process may still carry it.

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "tests/hosted_worker/support/crash_test_access.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hosted_worker_test {

class Crash_fixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override;
    void TearDown() override;

    // A new session for this test's hosts, traced; the plug-in and payload are set anew.
    void make_session();
    // The plug-in and its payload for the next start; the payload gets a journal.
    void use(const char* plugin, QJsonObject payload = {});
    void restart_after_crash(bool enabled, int max_restarts, int cooldown_ms);
    // Starts the worker and waits until it runs; the trace starts afresh then.
    void start_running();
    QStringList journal_lines() const;
    // SIGKILL to the session's current host; false when it has none.
    bool kill_host();

    QStringList trace() const;
    void clear_trace();
    // When the line came into the trace (the first time after `since`), if it came within the time.
    std::optional<Clock::time_point> wait_for(const QString& line, Clock::time_point since = {},
                                              int timeout_ms = 30000);
    // Appends a line, from any thread.
    void note(const QString& line);

    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir tmpdir;
    std::unique_ptr<qvx::QVX_Hosted_worker_session> session;

private:
    void trace_signals();

    mutable std::mutex trace_mutex;
    std::vector<std::pair<QString, Clock::time_point>> lines;
};

QString exit_line(const char* name, const qvx::process_exit_t& exit);

}
