#pragma once

// A named set of member processes that meet at named barriers. It lives in
// the coordinator's process; a member arrives by one blocking call and every
// member of the cycle is answered at once, with the same flush target.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvix {

// Which open cycles a process leaves: every one, or only those whose names are not the runtime's own.
enum class Barrier_scope : std::uint32_t { all_barriers = 0, user_barriers = 1 };

// The runtime's own barrier names: "_corvix_" after at most one "_corvix_processing_phase/".
bool is_internal_barrier_name(const std::string& barrier_name);

class Process_group : public Derived_transceiver<Process_group> {
public:
    struct Barrier {
        std::mutex lock;
        // The cycle is open while this is not empty.
        std::unordered_set<std::uint64_t> pending;
        std::unordered_set<std::uint64_t> arrived;
        std::int32_t mode = 0;
        // The id every deferred caller of the cycle is answered under; 0 once a drop completed it.
        std::uint64_t common_function_iid = 0;
    };
    struct Barrier_completion {
        std::uint64_t common_function_iid = 0;
        std::vector<std::uint64_t> recipients;
    };

    // Under a service id of this process, the barrier exported.
    Process_group();
    ~Process_group() override;

    void set(const std::unordered_set<std::uint64_t>& members);
    void add_member(std::uint64_t process_iid);
    void remove_member(std::uint64_t process_iid);
    std::unordered_set<std::uint64_t> members();

    // The caller is the process whose request this thread handles. Answers with the flush target
    // once every expected member arrived; the earlier arrivals are deferred until then.
    std::uint64_t barrier(const std::string& barrier_name, std::int32_t mode);
    // Takes the process out of the open cycles; appends those it completes.
    void drop_from_inflight_barriers(std::uint64_t process_iid, std::vector<Barrier_completion>& completions,
                                     Barrier_scope scope);
    // The members the open cycle of the barrier still waits for; empty without one.
    std::vector<std::uint64_t> barrier_laggards(const std::string& barrier_name);
    // Answers every recipient, each with the head current just before its own answer.
    void emit_barrier_completions(const std::vector<Barrier_completion>& completions);

    // The blocking call of barrier() on the group `target`; always through the rings.
    static std::uint64_t rpc_barrier(std::uint64_t target, const std::string& barrier_name, std::int32_t mode);

    // Resolves the type id of "corvix::Process_group".
    std::uint64_t resolved_type_id()
    {
        initialize_type_id();
        return type_id();
    }
    // The coordinator published the group's name, which its destruction withdraws.
    void note_published() { mark_published(); }

private:
    std::unordered_map<std::string, std::shared_ptr<Barrier>> m_barriers;
    std::unordered_set<std::uint64_t> m_member_ids;
    std::mutex m_group_lock;
    std::function<void()> m_barrier_export;
};

namespace process_group_rpc {
// Always through the rings, also from the group's own process.
using barrier = Transceiver::RPCTC_d<std::uint64_t (Process_group::*)(const std::string&, std::int32_t),
                                     &Process_group::barrier, 9, false, false>;
} // namespace process_group_rpc

} // namespace corvix
