#pragma once

// The host's exports, as the application's calls must name them too.

#include "hosted_worker/qvx_hosted_worker_host.h"
#include "remote/qvx_corvix_provider_rpc.h"

#include <corvix/detail/rpc_descriptor.h>

#include <type_traits>

namespace qvx::hosted_worker_host_rpc {

inline constexpr std::uint64_t base = std::uint64_t{1} << 63;
inline constexpr std::uint64_t load_worker_id = base + 0x76574B01;
inline constexpr std::uint64_t start_id = base + 0x76574B02;
inline constexpr std::uint64_t stop_id = base + 0x76574B03;
inline constexpr std::uint64_t set_runtime_control_id = base + 0x76574B05;
// The id the provider bridge delivers subscribed events under.
inline constexpr std::uint64_t deliver_provider_event_id = provider_event_rpc::deliver_provider_event_id;
inline constexpr std::uint64_t deliver_provider_request_id = base + 0x76574B08;
inline constexpr std::uint64_t submit_message_id = base + 0x76574B09;
inline constexpr std::uint64_t unload_id = base + 0x76574B0A;
inline constexpr std::uint64_t finish_unload_id = base + 0x76574B0B;
inline constexpr std::uint64_t load_family_worker_id = base + 0x76574B0C;
using Host = QVX_Hosted_worker_host;
// clang-format off
using load_worker = corvix::Transceiver::RPCTC_d<decltype(&Host::load_worker), &Host::load_worker, load_worker_id, true, false>;
using start = corvix::Transceiver::RPCTC_d<decltype(&Host::start), &Host::start, start_id, true, false>;
using stop = corvix::Transceiver::RPCTC_d<decltype(&Host::stop), &Host::stop, stop_id, true, false>;
using unload = corvix::Transceiver::RPCTC_d<decltype(&Host::unload), &Host::unload, unload_id, false, false>;
using load_family_worker = corvix::Transceiver::RPCTC_d<decltype(&Host::load_family_worker), &Host::load_family_worker, load_family_worker_id, true, false>;
using finish_unload = corvix::Transceiver::RPCTC_d<decltype(&Host::finish_unload), &Host::finish_unload, finish_unload_id, false, true>;
using set_runtime_control = corvix::Transceiver::RPCTC_d<decltype(&Host::set_runtime_control), &Host::set_runtime_control, set_runtime_control_id, true, false>;
using deliver_provider_request = corvix::Transceiver::RPCTC_d<decltype(&Host::deliver_provider_request), &Host::deliver_provider_request, deliver_provider_request_id, true, false>;
using deliver_provider_event = corvix::Transceiver::RPCTC_d<decltype(&Host::deliver_provider_event), &Host::deliver_provider_event, deliver_provider_event_id, true, false>;
using submit_message = corvix::Transceiver::RPCTC_d<decltype(&Host::submit_message), &Host::submit_message, submit_message_id, true, false>;
// clang-format on

// A member function's result and argument types, without its class.
template <typename> struct Call_signature;
template <typename R, typename C, typename... Args> struct Call_signature<R (C::*)(Args...)> {
    using type = R(Args...);
};

// The bridge lays out its deliveries by the receiver's declaration; the host decodes them by its own.
static_assert(
    std::is_same_v<Call_signature<decltype(&Host::deliver_provider_event)>::type,
                   Call_signature<decltype(&provider_event_rpc::Receiver::deliver_provider_event)>::type>);
}
