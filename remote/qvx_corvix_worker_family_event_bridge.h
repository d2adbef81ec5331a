#pragma once

// The application's one endpoint through which worker hosts hand in worker events: JSON events, binary events
// answered later through a deferred reply, and native receipts that only the reserved host may publish. It
// holds no callbacks: each call goes to the registration of its (session id, generation).

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

inline constexpr std::size_t worker_binary_event_payload_limit = 65536;

namespace worker_event_text {
inline constexpr const char* receipt_accepted = "qvx.native_receipt.accepted";
inline constexpr const char* receipt_not_registered = "Native receipt capability is not registered";
inline constexpr const char* receipt_provenance =
    "Native receipt provenance does not match the reserved host";
inline constexpr const char* receipt_refused = "Native receipt retention or persistence was refused";
inline constexpr const char* receipt_failed = "Native receipt retention or persistence failed";
inline constexpr const char* binary_too_large = "Binary worker event exceeds its transport limit";
inline constexpr const char* binary_not_registered = "Binary worker event receiver is not registered";
inline constexpr const char* binary_unavailable = "Binary worker event receiver is unavailable";
inline constexpr const char* binary_retired = "Binary worker event receiver was retired";
inline constexpr const char* binary_failed = "Binary worker event receiver failed";
} // namespace worker_event_text

class QVX_Corvix_worker_family_event_bridge
    : public corvix::Derived_transceiver<QVX_Corvix_worker_family_event_bridge> {
public:
    // Every process knows the bridge's type by this id, without asking the coordinator.
    static constexpr std::uint64_t explicit_type_id = (std::uint64_t{1} << 63) + 0x76576000;

    // Unnamed until assign_name; its three methods exported.
    QVX_Corvix_worker_family_event_bridge();
    ~QVX_Corvix_worker_family_event_bridge() override;

    // The blocking calls of the exports below on the bridge `target`: the event is carried out directly when
    // the bridge lives in this process, the others always go through the rings; each waits for its reply
    // without a bound.
    static std::string rpc_emit_processor_event(std::uint64_t target, std::uint64_t session_id,
                                                std::uint64_t generation, const std::string& source,
                                                const std::string& stream, std::int32_t stream_index,
                                                double timestamp, const std::string& payload);
    static std::string rpc_publish_native_receipt(std::uint64_t target, std::uint64_t session_id,
                                                  std::uint64_t generation, const std::string& capability_id,
                                                  const std::string& payload);
    static std::string rpc_emit_processor_binary_event(std::uint64_t target, std::uint64_t session_id,
                                                       std::uint64_t generation, const std::string& source,
                                                       const std::string& stream, std::int32_t stream_index,
                                                       double timestamp, const std::string& payload,
                                                       std::uint64_t deadline_ms);

    // Always "": the event reaches the registration's JSON callback, or nobody.
    std::string emit_processor_event(std::uint64_t session_id, std::uint64_t generation,
                                     const std::string& source, const std::string& stream,
                                     std::int32_t stream_index, double timestamp, const std::string& payload);
    // "qvx.native_receipt.accepted" or a refusal.
    std::string publish_native_receipt(std::uint64_t session_id, std::uint64_t generation,
                                       const std::string& capability_id, const std::string& payload);
    // An immediate refusal, or nothing sent now: the deferred reply answers later.
    std::string emit_processor_binary_event(std::uint64_t session_id, std::uint64_t generation,
                                            const std::string& source, const std::string& stream,
                                            std::int32_t stream_index, double timestamp,
                                            const std::string& payload, std::uint64_t deadline_ms);

private:
    // Declared in export order; destroyed in the reverse.
    std::unique_ptr<corvix::Instantiator> m_event_export;
    std::unique_ptr<corvix::Instantiator> m_binary_event_export;
    std::unique_ptr<corvix::Instantiator> m_receipt_export;
};

namespace worker_event_rpc {
inline constexpr std::uint64_t base = std::uint64_t{1} << 63;
using Bridge = QVX_Corvix_worker_family_event_bridge;
// clang-format off
using emit_processor_event = corvix::Transceiver::RPCTC_d<decltype(&Bridge::emit_processor_event), &Bridge::emit_processor_event, base + 0x76576001, true, false>;
using publish_native_receipt = corvix::Transceiver::RPCTC_d<decltype(&Bridge::publish_native_receipt), &Bridge::publish_native_receipt, base + 0x76576002, false, false>;
using emit_processor_binary_event = corvix::Transceiver::RPCTC_d<decltype(&Bridge::emit_processor_binary_event), &Bridge::emit_processor_binary_event, base + 0x76576003, false, false>;
// clang-format on
} // namespace worker_event_rpc

// Creates the bridge under the name, or confirms the existing bridge of that very name; false otherwise,
// with the reason logged.
bool qvx_corvix_worker_family_event_bridge_init(const std::string& name);
// The bridge's name, "" while there is none.
std::string qvx_corvix_worker_family_event_bridge_name();
// Retires every registration, then destroys the bridge.
void qvx_corvix_worker_family_event_bridge_finalize();

} // namespace qvx
