#pragma once

// The coordinator's methods that the transport itself calls: type ids, which
// it hands out for names, and the publication of transceiver names, whose
// registry belongs to the process runtime that derives from this class.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvix {

class Coordinator : public Derived_transceiver<Coordinator> {
public:
    // Becomes the process's coordinator (s_coord) under a service id.
    Coordinator();
    ~Coordinator() override;

    // The id of a type name: a known name keeps its id, a new one takes the next counter value. Never 0.
    std::uint64_t resolve_type(const std::string& type_name);

    // The instance published under a name, 0 when none is.
    virtual std::uint64_t resolve_instance(const std::string& name) = 0;
    // Answers when the name is published; the answer may come later, through a deferral.
    virtual std::uint64_t wait_for_instance(const std::string& name) = 0;
    // The instance id when the name was published, 0 when the publication was refused.
    virtual std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                              const std::string& name) = 0;
    virtual bool unpublish_transceiver(std::uint64_t instance_id) = 0;
    // Ends a process's initialisation, whose reservation a launch or a branch took.
    virtual void mark_initialization_complete(std::uint64_t process_instance_id) = 0;

    // One log record of the text as it is, at the info level.
    void print(const std::string& text);

    // A process announces that it drains; the answer is the head of this process's reply ring,
    // up to which the announcer reads before it goes.
    std::uint64_t begin_process_draining(std::uint64_t process_instance_id);
    void note_draining_state_change();
    // True once every process this coordinator knows drains; false after the bound.
    bool wait_for_all_draining(std::uint64_t process_instance_id);
    bool draining(std::uint64_t process_index) const;

protected:
    // Exports the methods above under their fixed ids; the most derived constructor calls it.
    void export_coordinator_rpcs();
    // A new incarnation of a process is not draining; a departed one counts as drained.
    void set_draining(std::uint64_t process_index, bool draining);

private:
    bool all_known_processes_draining();

    std::array<std::atomic<bool>, 128> m_draining{};
    std::mutex m_draining_state_lock;
    std::uint64_t m_draining_state_generation = 0;
    std::atomic<bool> m_draining_state_waiter{false};
    std::condition_variable m_draining_state_condition;
    const std::int64_t m_draining_wait_seconds = 20;

    std::mutex m_type_mutex;
    std::vector<std::function<void()>> m_withdrawals;
};

// The coordinator's methods as remote procedures, under their fixed ids.
namespace coordinator_rpc {
using resolve_type = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                          &Coordinator::resolve_type, 1, true, false>;
using resolve_instance = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                              &Coordinator::resolve_instance, 2, true, false>;
using wait_for_instance = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                               &Coordinator::wait_for_instance, 3, false, false>;
using publish_transceiver =
    Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(std::uint64_t, std::uint64_t, const std::string&),
                         &Coordinator::publish_transceiver, 4, false, false>;
using unpublish_transceiver = Transceiver::RPCTC_d<bool (Coordinator::*)(std::uint64_t),
                                                   &Coordinator::unpublish_transceiver, 5, true, false>;
using begin_process_draining = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(std::uint64_t),
                                                    &Coordinator::begin_process_draining, 11, true, false>;
using print =
    Transceiver::RPCTC_d<void (Coordinator::*)(const std::string&), &Coordinator::print, 7, true, false>;
using mark_initialization_complete =
    Transceiver::RPCTC_d<void (Coordinator::*)(std::uint64_t), &Coordinator::mark_initialization_complete, 8,
                         true, false>;
} // namespace coordinator_rpc

// The counter behind run-time type ids: starts at 0x80000002, each new id is the incremented value.
std::uint64_t make_type_id();

} // namespace corvix
