#pragma once

#include "control/qvx_neutral_provider_transport.h"
#include "hosted_worker/qvx_neutral_event_transport.h"
#include "hosted_worker/provider_subscription_callback_state.h"
#include "qvx/plugin/qvx_plugin.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qvx {

inline constexpr std::int64_t qvx_max_wake_delay_ns = 86400000000000; // 24 hours

struct Qvx_neutral_worker_host_services_config {
    bool wake_enabled = false;
    std::int64_t max_wake_delay_ns = qvx_max_wake_delay_ns;
    bool provider_forwarding_enabled = false;
    std::shared_ptr<Qvx_neutral_provider_transport> provider_transport;
    std::shared_ptr<Qvx_neutral_event_transport> event_transport;
    QString package_id;
    QString family_id;
    QString session_id;
    std::uint64_t worker_generation = 0;
};

// One provider namespace, class and optional instance at one lease generation of the class.
struct Provider_lease_record {
    std::uint64_t lease_handle = 0;
    std::uint32_t lease_generation = 0;
    std::uint64_t namespace_number = 0;
    std::uint64_t class_number = 0;
    std::uint64_t instance_number = 0;
    QString provider_namespace;
    QString provider_class_id;
    QString instance_id;
};

struct Qvx_neutral_wake_dispatch_result {
    std::uint64_t cookie = 0;
    int result = 0;
};

// The host side of one started plug-in instance: the C callback table handed to the plug-in, the lock that
// serialises calls into its entry points, its wakes and worker events, and the open, invalidated or torn-down
// state every callback checks. Callbacks answer host codes and never let an exception into the plug-in.
class Qvx_neutral_worker_host_services {
public:
    enum class Provider_route { action = 0, state = 1, enumerate = 2 };
    using Wake_function = int (*)(void* instance, std::uint64_t cookie);
    using Provider_event_receiver = int (*)(void* instance, const qvx_provider_delivered_event_t* event);

    // Holds the entry-point lock; calls into the plug-in run inside one.
    class Entrypoint_scope {
    public:
        explicit Entrypoint_scope(Qvx_neutral_worker_host_services& services);
        ~Entrypoint_scope();
        Entrypoint_scope(const Entrypoint_scope&) = delete;
        Entrypoint_scope& operator=(const Entrypoint_scope&) = delete;

    private:
        Qvx_neutral_worker_host_services& services;
    };

    explicit Qvx_neutral_worker_host_services(Qvx_neutral_worker_host_services_config config);
    ~Qvx_neutral_worker_host_services();
    Qvx_neutral_worker_host_services(const Qvx_neutral_worker_host_services&) = delete;
    Qvx_neutral_worker_host_services& operator=(const Qvx_neutral_worker_host_services&) = delete;

    const qvx_host_services_t* host_services() const { return &callbacks; }

    template <typename Callable> decltype(auto) run_entrypoint(Callable&& callable)
    {
        Entrypoint_scope scope(*this);
        return std::forward<Callable>(callable)();
    }
    bool holds_entrypoint_lock_on_this_thread() const;

    void set_provider_event_receiver(void* instance, Provider_event_receiver on_provider_event);
    bool teardown_started() const;
    void begin_teardown();
    void invalidate_generation();
    void report_provider_delivery_drain_skipped(const char* operation);

    int log(int level, const char* message);

    int request_wake_after(std::int64_t delay_ns, std::uint64_t cookie);
    int cancel_wake(std::uint64_t cookie);
    std::size_t pending_wake_count() const;
    int dispatch_due_wakes(std::chrono::steady_clock::time_point now, void* instance, Wake_function on_wake,
                           std::vector<Qvx_neutral_wake_dispatch_result>* results);

    int emit_event_json(const char* source, const char* stream, int stream_index, double timestamp,
                        const unsigned char* payload, unsigned int payload_size);
    int emit_event_binary(const char* source, const char* stream, int stream_index, double timestamp,
                          const unsigned char* payload, unsigned int payload_size);
    int request_event_binary_credit(unsigned int bytes, qvx_on_credit_fn on_credit, void* user_data);
    void cancel_event_binary_credit();

    int resolve_provider_lease(const char* provider_namespace, const char* provider_class_id,
                               const char* instance_id, std::uint64_t* out_lease_handle);
    int get_provider_lease(std::uint64_t lease_handle, qvx_provider_lease_t* out_lease);
    int emit_provider_event(const qvx_provider_event_t* event);
    int call_provider_route(const qvx_provider_request_t* request, qvx_provider_response_t* response,
                            Provider_route route);
    int subscribe_provider_events(const qvx_provider_subscription_t* subscription,
                                  std::uint64_t* out_subscription_id, std::uint64_t* out_lease_handle);
    int unsubscribe_provider_events(std::uint64_t subscription_id);

    // An event that arrives from outside for one of these subscriptions; the flag reports that the plug-in
    // removed the subscription from inside this very delivery.
    int deliver_provider_event_from_transport(const QVX_control_provider_delivered_event& event,
                                              bool* unsubscribe_after_delivery);
    static QVX_control_result
    deliver_provider_event_from_callback(const std::shared_ptr<Provider_subscription_callback_state>& state,
                                         const QVX_control_provider_delivered_event& event);
    int deliver_provider_event(const QVX_control_provider_delivered_event& event);
    std::uint64_t dropped_provider_event_count() const;
    bool called_from_provider_delivery() const;

private:
    // The functions of the C table: each clears the plug-in's out-parameters, answers 3 for a null context
    // and 7 for an exception.
    static qvx_host_services_t callback_table(Qvx_neutral_worker_host_services* services);
    static int log_callback(void* context, int level, const char* message);
    static int request_wake_after_callback(void* context, std::int64_t delay_ns, std::uint64_t cookie);
    static int cancel_wake_callback(void* context, std::uint64_t cookie);
    static int resolve_provider_lease_callback(void* context, const char* provider_namespace,
                                               const char* provider_class_id, const char* instance_id,
                                               std::uint64_t* out_lease_handle);
    static int get_provider_lease_callback(void* context, std::uint64_t lease_handle,
                                           qvx_provider_lease_t* out_lease);
    static int emit_provider_event_callback(void* context, const qvx_provider_event_t* event);
    template <Provider_route route>
    static int provider_route_callback(void* context, const qvx_provider_request_t* request,
                                       qvx_provider_response_t* response);
    static int subscribe_provider_events_callback(void* context, const qvx_provider_subscription_t* subscription,
                                                  std::uint64_t* out_subscription_id,
                                                  std::uint64_t* out_lease_handle);
    static int unsubscribe_provider_events_callback(void* context, std::uint64_t subscription_id);
    static int emit_event_json_callback(void* context, const char* source, const char* stream, int stream_index,
                                        double timestamp, const unsigned char* payload, unsigned int payload_size);
    static int emit_event_binary_callback(void* context, const char* source, const char* stream,
                                          int stream_index, double timestamp, const unsigned char* payload,
                                          unsigned int payload_size);
    static int request_event_binary_credit_callback(void* context, unsigned int bytes, qvx_on_credit_fn on_credit,
                                                    void* user_data);
    static void cancel_event_binary_credit_callback(void* context);

    enum class Ending { invalidate, tear_down };
    struct Deactivation {
        bool self_delivery = false;
        bool left_running = false;
    };
    using Callback_state = std::shared_ptr<Provider_subscription_callback_state>;

    static Qvx_neutral_worker_host_services* begin_provider_callback_delivery(const Callback_state& state);
    static void end_provider_callback_delivery(const Callback_state& state);
    static Deactivation deactivate_provider_callback_state(const Callback_state& state, bool drain);
    static void request_provider_callback_unsubscribe_after_delivery(const Callback_state& state);
    static bool take_provider_callback_unsubscribe_after_delivery(const Callback_state& state);
    std::vector<Callback_state> provider_callback_states_locked() const;
    // Called from inside an entry point or a delivery on this thread, a removal must not wait for deliveries
    // on other threads, which may be waiting for this one.
    bool call_is_reentrant() const;
    void deactivate_after_removal(const Callback_state& state, const char* operation);
    void forget_subscription(std::uint64_t subscription_id, std::uint64_t lease_handle);
    int call_provider_event_receiver(const qvx_provider_delivered_event_t& record);
    static bool parse_payload_object(const unsigned char* bytes, unsigned int size, QVariantMap* out);
    Provider_lease_record add_provider_lease_locked(const QString& provider_namespace, const QString& class_id,
                                                    const QString& instance_id, std::uint32_t generation);

    int callback_gate_locked() const;
    bool provider_identity_complete() const;
    void end_service(Ending ending, const char* operation);
    // The gate's code, 2 for an incomplete identity, else 0 with the transport taken.
    int open_provider_transport_locked(std::shared_ptr<Qvx_neutral_provider_transport>* transport) const;
    // The gate's code or the lease's refusal, else 0 with the lease and the transport taken.
    int open_route_lease(const qvx_provider_request_t& request, Provider_lease_record* lease,
                         std::shared_ptr<Qvx_neutral_provider_transport>* transport);
    std::uint64_t provider_numeric_id_locked(const QString& key);
    // The gate's code, 2 without an event transport, else 0 with the transport taken.
    int open_event_transport(std::shared_ptr<Qvx_neutral_event_transport>* transport);
    template <typename Event> int emit_worker_event(const char* source, const char* stream, int stream_index,
                                                    double timestamp, const unsigned char* payload,
                                                    unsigned int payload_size);
    int fire_wake(void* instance, Wake_function on_wake, std::uint64_t cookie);

    Qvx_neutral_worker_host_services_config config;
    std::shared_ptr<Qvx_neutral_provider_transport> provider_transport;
    std::shared_ptr<Qvx_neutral_event_transport> event_transport;
    qvx_host_services_t callbacks{};
    std::mutex credit_mutex;
    mutable std::mutex state_mutex;
    std::recursive_mutex entrypoint_mutex;
    std::atomic<std::thread::id> entrypoint_owner{};
    int entrypoint_depth = 0;
    bool active = true;
    bool tearing_down = false;
    std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> wakes;
    std::unordered_map<std::uint64_t, Provider_lease_record> leases;
    std::uint64_t next_lease_handle = 1;
    std::unordered_map<std::string, std::uint64_t> numeric_ids;
    std::uint64_t next_numeric_id = 1;
    std::unordered_map<std::uint64_t, std::uint64_t> subscription_leases;
    std::unordered_map<std::uint64_t, Callback_state> subscription_states;
    std::vector<Callback_state> pending_subscription_states;
    std::uint64_t dropped_provider_events = 0;
    void* provider_event_receiver_instance = nullptr;
    Provider_event_receiver provider_event_receiver = nullptr;
};

}
