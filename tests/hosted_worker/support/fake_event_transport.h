#pragma once

#include "hosted_worker/qvx_neutral_event_transport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hosted_worker_test {

// Records events and answers with a set code; grants credit inline, from a thread of its own, or keeps the
// credit function until grant() or cancel.
class Fake_event_transport : public qvx::Qvx_neutral_event_transport {
public:
    enum class Credit { inline_grant, other_thread, held };

    explicit Fake_event_transport(Credit credit = Credit::inline_grant) : credit(credit) {}
    ~Fake_event_transport() override;

    int emit_event_json(const qvx::Qvx_neutral_worker_event& event) override;
    int emit_event_binary(const qvx::QVX_Neutral_worker_binary_event& event) override;
    int request_event_binary_credit(unsigned long bytes, std::function<void(int)> on_credit) override;
    void cancel_event_binary_credit() override;

    // Calls the held credit function with result, as the window would.
    void grant(int result);
    bool holds_credit() const;

    int result = 0;
    std::vector<qvx::Qvx_neutral_worker_event> json_events;
    std::vector<qvx::QVX_Neutral_worker_binary_event> binary_events;
    std::vector<unsigned long> credit_requests;
    int cancels = 0;

private:
    void join_granters();

    Credit credit;
    mutable std::mutex mutex;
    std::function<void(int)> held;
    std::vector<std::thread> granters;
};

}
