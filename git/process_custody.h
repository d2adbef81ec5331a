#pragma once

#include <QIODevice>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace sorvane {

// Holds one child process in custody through qvx_process_custody_owner: the caller's QProcess runs the owner,
// the owner runs the workload on the QProcess's pipes and reaps its whole process group when stopped or
// abandoned. Every operation runs on the thread that created the QProcess and may block it.
class Process_custody {
public:
    explicit Process_custody(QProcess* process);
    ~Process_custody();
    Process_custody(const Process_custody&) = delete;
    Process_custody& operator=(const Process_custody&) = delete;

    // The owner program was found, the control pair exists and the child-side step is installed.
    bool usable() const;
    bool start(QIODevice::OpenMode mode);
    bool start(const QString& program, const QStringList& arguments, QIODevice::OpenMode mode);
    void set_start_cancellation_predicate(std::function<bool()> predicate);

    void observe_owner(int timeout_ms);
    void request_stop();
    // 0 settled, 1 not settled within one wait of at most 1000 ms.
    int settle_bounded();
    int settle();
    // Waits until settled (false) or until the owner is lost (true: cleanup unconfirmed).
    bool finish_cleanup();

    bool workload_started();
    bool workload_finished();
    bool workload_normal_exit();
    int workload_exit_code();
    std::optional<int> workload_exit_signal();
    qint64 workload_process_id();
    bool workload_identity_is_live();
    int workload_observation();
    quint64 workload_creation_identity() const;
    int owner_event_descriptor() const;

    // A bounded settle did not settle; callers then wait without bound.
    bool settle_overran = false;

private:
    struct State;

    QProcess* process;
    std::unique_ptr<State> state;
    bool custody_usable = false;
    std::function<bool()> start_cancellation_predicate;
};

}
