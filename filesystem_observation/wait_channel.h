#pragma once

#include "filesystem_observation/records.h"

#include <chrono>
#include <memory>
#include <optional>

namespace qvx::filesystem_observation {

// Holds at most one delivery for a thread that blocks in wait; a newer delivery replaces it.
class Wait_channel : public Delivery_channel {
public:
    Wait_channel();
    ~Wait_channel() override;

    void submit(Delivery delivery) override;
    void cancel() override;
    // Empty on timeout, on a cancelled channel, or when the held delivery is no longer valid.
    std::optional<Delivery> wait(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
