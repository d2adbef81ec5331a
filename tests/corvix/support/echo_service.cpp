#include "echo_service.h"

#include "call_timing.h"
#include "hostile_peer.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/handler_dispatch.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <ios>
#include <random>
#include <sstream>
#include <system_error>

namespace corvix::test {
namespace {

// An exported transceiver published under a given name.
class Named : public Derived_transceiver<Named> {
public:
    explicit Named(const std::string& name) { construct(name, 0); }
};

template <typename Descriptor>
void export_into(Echo_service& service, std::vector<std::function<void()>>& list)
{
    list.push_back(service.export_rpc_impl<Descriptor>());
}

std::string outcome_of(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

Echo_service::Echo_service(const std::string& name)
{
    construct("", 0);
    export_into<echo_rpc::echo_u64>(*this, m_withdrawals);
    export_into<echo_rpc::echo_text>(*this, m_withdrawals);
    export_into<echo_rpc::echo_strict>(*this, m_withdrawals);
    export_into<echo_rpc::make_text>(*this, m_withdrawals);
    export_into<echo_rpc::throw_kind>(*this, m_withdrawals);
    export_into<echo_rpc::sleep_then>(*this, m_withdrawals);
    export_into<echo_rpc::die_mid_frame>(*this, m_withdrawals);
    export_into<echo_rpc::wait_twice>(*this, m_withdrawals);
    export_into<echo_rpc::publish_name>(*this, m_withdrawals);
    export_into<echo_rpc::call_peer>(*this, m_withdrawals);
    export_into<echo_rpc::corrupt_own_ring>(*this, m_withdrawals);
    export_into<echo_rpc::send_event>(*this, m_withdrawals);
    export_into<echo_rpc::listen_throwing>(*this, m_withdrawals);
    export_into<echo_rpc::start_pending_call>(*this, m_withdrawals);
    export_into<echo_rpc::count_unicast>(*this, m_withdrawals);
    export_into<echo_rpc::unicast_count>(*this, m_withdrawals);
    export_into<echo_rpc::start_mixed>(*this, m_withdrawals);
    export_into<echo_rpc::mixed_report>(*this, m_withdrawals);
    export_into<echo_rpc::mixed_progress>(*this, m_withdrawals);
    export_into<echo_rpc::measure_echoes>(*this, m_withdrawals);
    export_into<echo_rpc::turn_hostile>(*this, m_withdrawals);
    if (!name.empty() && !assign_name(name))
        throw std::runtime_error("Echo service name refused.");
}

Echo_service::~Echo_service()
{
    m_ending.store(true);
    if (m_load.joinable())
        m_load.join();
    if (m_hostile.joinable())
        m_hostile.join();
    if (m_listener)
        m_listener();
    m_published.clear();
    destroy();
    for (const auto& withdraw : m_withdrawals)
        withdraw();
}

std::uint64_t Echo_service::throw_kind(std::uint64_t kind, const std::string& text)
{
    switch (kind) {
    case 19:
        throw std::invalid_argument(text);
    case 20:
        throw std::domain_error(text);
    case 21:
        throw std::length_error(text);
    case 22:
        throw std::out_of_range(text);
    case 23:
        throw std::range_error(text);
    case 24:
        throw std::overflow_error(text);
    case 25:
        throw std::underflow_error(text);
    case 26:
        throw std::ios_base::failure(text);
    case 27:
        throw std::logic_error(text);
    case 28:
        throw std::runtime_error(text);
    case 29:
        throw std::bad_alloc();
    case 30:
        throw 30;
    case 31:
        throw rpc_unavailable(text);
    case throw_system_error:
        throw std::system_error(std::make_error_code(std::errc::io_error), text);
    case throw_future_error:
        throw std::future_error(std::future_errc::broken_promise);
    case throw_int:
        throw 7;
    default:
        return kind;
    }
}

std::uint64_t Echo_service::sleep_then(std::uint64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return milliseconds;
}

std::uint64_t Echo_service::die_mid_frame()
{
    char* frame = s_mproc->reply_ring->prepare_write(4096, 8);
    std::memset(frame, 0x5a, 2048);
    sorvane::test::signal_process(::getpid(), SIGKILL);
    return 0;
}

std::uint64_t Echo_service::wait_twice(const std::string& name)
{
    const auto wait = [name] {
        return Transceiver::rpc_impl<coordinator_rpc::wait_for_instance>(s_coord_id, name);
    };
    auto first = std::async(std::launch::async, wait);
    auto second = std::async(std::launch::async, wait);
    const std::uint64_t a = first.get();
    const std::uint64_t b = second.get();
    return a == b ? a : 0;
}

std::uint64_t Echo_service::publish_name(const std::string& name)
{
    auto published = std::make_unique<Named>(name);
    const std::uint64_t id = published->instance_id();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_published.push_back(std::move(published));
    return id;
}

std::uint64_t Echo_service::call_peer(std::uint64_t target, std::uint64_t value)
{
    return Transceiver::rpc_impl<echo_rpc::echo_u64>(target, value);
}

void publish_corrupt_frame(Ring_W<char>& ring)
{
    char* frame = ring.prepare_write(64, 8);
    std::memset(frame, 0, 64);
    const std::uint64_t bad_magic = message_magic ^ 1;
    const std::uint32_t length = 64;
    std::memcpy(frame, &bad_magic, sizeof bad_magic);
    std::memcpy(frame + 8, &length, sizeof length);
    ring.done_writing();
}

std::uint64_t Echo_service::corrupt_own_ring()
{
    publish_corrupt_frame(*s_mproc->request_ring);
    return 1;
}

std::uint64_t Echo_service::turn_hostile(std::uint64_t milliseconds)
{
    if (m_hostile.joinable())
        return 0;
    m_hostile = std::thread([milliseconds, seed = instance_id()] {
        rewrite_own_rings_at_random(*s_mproc->request_ring, *s_mproc->reply_ring,
                                    std::chrono::milliseconds(milliseconds), seed);
    });
    return 1;
}

std::uint64_t Echo_service::send_event(std::uint64_t code)
{
    Ring_W<char>& ring = *s_mproc->request_ring;
    Echo_event* event = ring.write<Echo_event>(vb_size<Echo_event>(code), code);
    event->prefix.sender_instance_id = instance_id();
    event->prefix.receiver_instance_id = wildcard_remote;
    ring.done_writing();
    return code;
}

std::uint64_t Echo_service::listen_throwing()
{
    m_listener = activate_impl(
        echo_event_type, [](const Message_prefix&) { throw std::runtime_error("echo event handler failed"); },
        wildcard_remote);
    return 1;
}

std::uint64_t Echo_service::start_pending_call(std::uint64_t target, std::uint64_t milliseconds)
{
    auto handle = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(target, milliseconds);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = std::make_unique<Rpc_handle<std::uint64_t>>(std::move(handle));
    m_pending_target = target;
    return 1;
}

std::string Echo_service::pending_outcome()
{
    std::unique_ptr<Rpc_handle<std::uint64_t>> pending;
    std::uint64_t target = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        pending = std::move(m_pending);
        target = m_pending_target;
    }
    if (!pending)
        return {};
    const std::string waited = outcome_of([&] { pending->get(); });
    const std::string fresh = outcome_of([&] { Transceiver::rpc_impl<echo_rpc::echo_u64>(target, 1); });
    return "{\"pending\":\"" + waited + "\",\"new\":\"" + fresh + "\"}";
}

std::uint64_t Echo_service::start_mixed(std::uint64_t calls, const std::string& peer_names)
{
    std::vector<std::uint64_t> peers;
    std::istringstream names(peer_names);
    for (std::string name; std::getline(names, name, ',');)
        peers.push_back(get_instance_id(name));
    if (m_load.joinable())
        m_load.join();
    m_report.clear();
    m_mixed_done = 0;
    m_load = std::thread([this, calls, peers = std::move(peers)] { run_mixed(calls, peers); });
    return calls;
}

std::string Echo_service::mixed_report()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_report;
}

std::string Echo_service::measure_echoes(std::uint64_t target, std::uint64_t calls, std::uint64_t bytes,
                                         std::uint64_t interval_us)
{
    const std::string text(bytes, 'e');
    const Call_timing timing = time_calls(calls, interval_us, [&](std::uint64_t index) {
        return bytes == 0 ? Transceiver::rpc_impl<echo_rpc::echo_u64>(target, index) == index
                          : Transceiver::rpc_impl<echo_rpc::echo_text>(target, text) == text;
    });
    if (timing.calls_per_s == 0)
        return "{\"error\":\"wrong echo\"}";
    std::ostringstream report;
    report << "{\"p50_ns\":" << timing.p50_ns << ",\"p99_ns\":" << timing.p99_ns
           << ",\"calls_per_s\":" << timing.calls_per_s << "}";
    return report.str();
}

void Echo_service::run_mixed(std::uint64_t calls, std::vector<std::uint64_t> peers)
{
    std::uint64_t done = 0;
    std::uint64_t failures = 0;
    std::uint64_t cancelled = 0;
    std::minstd_rand random(static_cast<std::uint32_t>(instance_id()));
    peers.push_back(instance_id());
    for (std::uint64_t call = 0; call < calls && !m_ending.load(); ++call) {
        const std::uint64_t target = peers[random() % peers.size()];
        const std::uint64_t value = random();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        try {
            std::uint64_t answer = value;
            switch (call % 4) {
            case 0:
                // Non-strict: to itself it runs directly.
                answer =
                    target == instance_id()
                        ? Transceiver::rpc_impl<echo_rpc::echo_u64>(target, value)
                        : Transceiver::rpc_async_impl<echo_rpc::echo_u64>(target, value).get_until(deadline);
                break;
            case 1:
                answer =
                    Transceiver::rpc_async_impl<echo_rpc::echo_strict>(target, value).get_until(deadline);
                break;
            case 2:
                Transceiver::rpc_impl<echo_rpc::count_unicast>(target, std::uint64_t{1});
                break;
            default: {
                const std::string text = std::to_string(value);
                const std::string echoed =
                    target == instance_id()
                        ? Transceiver::rpc_impl<echo_rpc::echo_text>(target, text)
                        : Transceiver::rpc_async_impl<echo_rpc::echo_text>(target, text).get_until(deadline);
                answer = echoed == text ? value : ~value;
                break;
            }
            }
            failures += answer == value ? 0 : 1;
        } catch (const rpc_cancelled&) {
            ++cancelled;
        } catch (const std::exception&) {
            ++failures;
        }
        m_mixed_done = ++done;
    }
    std::ostringstream report;
    report << "{\"calls\":" << done << ",\"failures\":" << failures << ",\"cancelled\":" << cancelled << "}";
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_report = report.str();
}

} // namespace corvix::test
