#pragma once

// The coordinator's methods that the transport itself calls: type ids, which
// it hands out for names, and the publication of transceiver names, whose
// registry belongs to the process runtime that derives from this class.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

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

protected:
    // Exports the methods above under their fixed ids; the most derived constructor calls it.
    void export_coordinator_rpcs();

private:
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
using unpublish_transceiver =
    Transceiver::RPCTC_d<bool (Coordinator::*)(std::uint64_t), &Coordinator::unpublish_transceiver, 5, true, false>;
} // namespace coordinator_rpc

// The counter behind run-time type ids: starts at 0x80000002, each new id is the incremented value.
std::uint64_t make_type_id();

} // namespace corvix
