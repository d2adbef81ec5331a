#pragma once

// The coordinator's part that the transport itself needs: the type ids it
// hands out for names. Its registry of publications belongs to the process runtime.

#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace corvix {

class Coordinator : public Derived_transceiver<Coordinator> {
public:
    // Becomes the process's coordinator (s_coord) under a service id.
    Coordinator();
    ~Coordinator() override;

    // The id of a type name: a known name keeps its id, a new one takes the next counter value. Never 0.
    std::uint64_t resolve_type(const std::string& type_name);

private:
    std::mutex m_type_mutex;
};

// The counter behind run-time type ids: starts at 0x80000002, each new id is the incremented value.
std::uint64_t make_type_id();

} // namespace corvix
