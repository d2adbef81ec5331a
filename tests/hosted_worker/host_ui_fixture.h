#pragma once

#include "host_fixture.h"

#include "remote/qvx_corvix_ui_bridge.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hosted_worker_test {

// A worker host with its framebuffer files in the fixture's directory and a UI bridge published in this
// process, whose calls for session 7, start generation 3 are recorded in order as they arrive: "created G"
// (with whether the new and the previous file exist), "frame G", "destroyed" (with whether the file
// exists), "cursor N", "touch B", "drop B", "scale B". While answers are held, surface_created and
// surface_destroyed return only once this thread runs its posted events, as the application's bridge answers
// on its GUI thread; one that waited its whole bound is recorded as "unanswered".
class hosted_worker_host_ui : public hosted_worker_host {
protected:
    static constexpr const char* bridge_name = "hosted_worker_test_ui_bridge";

    void SetUp() override;
    void TearDown() override;

    // tp_ui (or another test plug-in) loaded and started with the bridge named in the envelope.
    std::string start_with_bridge(const char* plugin = "tp_ui", QJsonObject payload = {});
    std::vector<std::string> calls() const;
    // The framebuffer files in the fixture's directory.
    QStringList framebuffer_files() const;
    // Runs what the host posted to the application thread.
    static void run_posted();
    void hold_answers(bool held);
    // The held calls waiting for this thread now.
    int waiting_answers() const;

private:
    void record(std::string call);
    void await_answer();

    std::unique_ptr<qvx::QVX_Corvix_ui_bridge> m_bridge;
    std::function<void()> m_unregister;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::string m_last_path;
    std::atomic<bool> m_hold_answers{false};
    std::atomic<int> m_waiting_answers{0};
    QByteArray m_previous_tmpdir;
    bool m_had_tmpdir = false;
};

}
