#pragma once

// An export that does nothing with a one-way call shaped like a frame notice (three numbers), and a
// reply-bearing call that answers once every earlier call from the same process was served: what a frame
// notice through the UI bridge is measured against. Both are resolved by signature, so that a peer that
// includes this header calls them by the export's name.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace qvx::test {

class Empty_one_way_export : public corvix::Derived_transceiver<Empty_one_way_export> {
public:
    explicit Empty_one_way_export(const std::string& name)
    {
        construct("", 0);
        m_withdraw_nothing = export_rpc_impl<nothing_call>();
        m_withdraw_answer = export_rpc_impl<answer_call>();
        assign_name(name);
    }
    ~Empty_one_way_export() override
    {
        m_withdraw_answer();
        m_withdraw_nothing();
        destroy();
    }

    void nothing(std::uint64_t, std::uint64_t, std::uint64_t)
    {
        arrived.fetch_add(1, std::memory_order_relaxed);
    }
    std::string answer() { return {}; }

    // clang-format off
    using nothing_call = corvix::Transceiver::RPCTC_d<decltype(&Empty_one_way_export::nothing), &Empty_one_way_export::nothing, 0, true, true>;
    using answer_call = corvix::Transceiver::RPCTC_d<decltype(&Empty_one_way_export::answer), &Empty_one_way_export::answer, 0, true, false>;
    // clang-format on

    std::atomic<std::uint64_t> arrived{0};

private:
    std::function<void()> m_withdraw_nothing;
    std::function<void()> m_withdraw_answer;
};

}
