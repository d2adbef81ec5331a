#pragma once

#include "hosted_worker/owner_thread_call_gate.h"
#include "hosted_worker/qvx_neutral_worker_exports.h"
#include "hosted_worker/qvx_package_manifest.h"
#include "hosted_worker/worker_family_adapter.h"
#include "remote/qvx_corvix_ui_rpc.h"
#include "remote/qvx_ui_initial_state.h"

#include <QJsonObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qvx {

class Qvx_neutral_worker_host_services;

namespace remote_ui_host_detail {
struct Remote_ui_surface;
}

enum class Hosted_worker_state : std::int32_t {
    unloaded = 0,
    loaded = 1,
    running = 2,
    stopping = 3,
    failed = 4
};

enum class Hosted_worker_library_unload_policy { close_library = 0, keep_library_loaded = 1 };

// The object a text holds as JSON; empty for anything else.
QJsonObject parse_json_object_or_empty(const std::string& text);

// The corvix name the host program registers its host under, and the application resolves.
std::string qvx_hosted_worker_host_name_for_process_index(unsigned int index);

// The worker side of a hosted worker: one worker library loaded, started and stopped any number of times and
// unloaded, on command of the application's remote calls, whose bodies run on the constructing (owner) thread
// behind a call gate. Construct it after corvix::init on the thread that then runs the Qt event loop; once
// the unload owner's finish_unload arrived and the gate drained, the host ends that loop.
class QVX_Hosted_worker_host : public QVX_Corvix_ui_input_receiver {
public:
    static constexpr std::uint64_t explicit_type_id = (std::uint64_t{1} << 63) + 0x76574B00;

    struct Host_worker_identity {
        std::uint64_t session_id = 0;
        std::uint64_t generation = 0;
        std::string store_directory;
        std::string ui_bridge_name;
        std::uint64_t ui_bridge_instance_id = 0;
        std::string event_bridge_name;
        bool family_events_enabled = false;
    };

    QVX_Hosted_worker_host();
    ~QVX_Hosted_worker_host() override;
    QVX_Hosted_worker_host(const QVX_Hosted_worker_host&) = delete;
    QVX_Hosted_worker_host& operator=(const QVX_Hosted_worker_host&) = delete;

    // The blocking calls of the remote calls below on the host `target`: carried out directly when it lives
    // in this process unless the call is transported only (unload, finish_unload), else sent; each but the
    // one-way finish_unload waits for its reply without a bound.
    static std::string rpc_load_worker(std::uint64_t target, const std::string& library_path,
                                       std::uint64_t session_id, std::uint64_t generation,
                                       bool enable_recovery);
    static std::string rpc_load_family_worker(std::uint64_t target, const std::string& adapter_path,
                                              const std::string& worker, const std::string& load_config_json,
                                              std::uint64_t session_id, std::uint64_t generation,
                                              bool enable_recovery);
    static std::string rpc_start(std::uint64_t target, const std::string& envelope, std::uint32_t flags,
                                 std::int32_t width, std::int32_t height, float scale);
    static std::string rpc_stop(std::uint64_t target);
    static std::string rpc_unload(std::uint64_t target);
    static void rpc_finish_unload(std::uint64_t target);
    static std::string rpc_set_runtime_control(std::uint64_t target, const std::string& name,
                                               std::uint32_t type, std::uint32_t reserved,
                                               std::uint8_t bool_value, std::int64_t integer_value,
                                               double float_value, const std::string& string_value,
                                               std::int32_t enum_index, const std::string& enum_value);
    static std::string
    rpc_deliver_provider_request(std::uint64_t target, const std::string& token,
                                 const std::string& call_context_json, const std::string& namespace_id,
                                 const std::string& class_id, const std::string& instance_id,
                                 std::uint32_t lease_generation, std::uint32_t request_kind,
                                 const std::string& callable_name, const std::string& arguments_json);
    static std::string rpc_deliver_provider_event(
        std::uint64_t target, const std::string& token, const std::string& namespace_id,
        const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
        std::uint64_t subscription_id, std::uint64_t sequence, const std::string& event_type,
        const std::string& payload_json, const std::string& correlation_id);
    static std::string rpc_submit_message(std::uint64_t target, std::uint64_t session_id,
                                          std::uint64_t generation, const std::string& message,
                                          const std::string& correlation_id, std::uint64_t deadline_unix_ms);

    // The remote calls. Every reply is a text; one beginning "ERROR: " is a failure.
    std::string load_worker(const std::string& library_path, std::uint64_t session_id,
                            std::uint64_t generation, bool enable_recovery);
    std::string load_family_worker(const std::string& adapter_path, const std::string& worker,
                                   const std::string& load_config_json, std::uint64_t session_id,
                                   std::uint64_t generation, bool enable_recovery);
    std::string start(const std::string& envelope, std::uint32_t flags, std::int32_t width,
                      std::int32_t height, float scale);
    std::string stop();
    // Transported calls only: the caller is read from the request being handled.
    std::string unload();
    void finish_unload();
    std::string set_runtime_control(const std::string& name, std::uint32_t type, std::uint32_t reserved,
                                    std::uint8_t bool_value, std::int64_t integer_value, double float_value,
                                    const std::string& string_value, std::int32_t enum_index,
                                    const std::string& enum_value);
    // Answers a JSON object with the request's "host_code", "message" and, when present, "error_code" and
    // "payload".
    std::string deliver_provider_request(const std::string& token, const std::string& call_context_json,
                                         const std::string& namespace_id, const std::string& class_id,
                                         const std::string& instance_id, std::uint32_t lease_generation,
                                         std::uint32_t request_kind, const std::string& callable_name,
                                         const std::string& arguments_json);
    // The provider bridge's delivery of an event the worker subscribed to; answers
    // {"host_code":N,"unsubscribe_after_delivery":B}.
    std::string deliver_provider_event(const std::string& token, const std::string& namespace_id,
                                       const std::string& class_id, const std::string& instance_id,
                                       std::uint32_t lease_generation, std::uint64_t subscription_id,
                                       std::uint64_t sequence, const std::string& event_type,
                                       const std::string& payload_json, const std::string& correlation_id);
    // Answers a JSON object with the submission's "code" and, when there is one, its "error" text.
    std::string submit_message(std::uint64_t session_id, std::uint64_t generation, const std::string& message,
                               const std::string& correlation_id, std::uint64_t deadline_unix_ms);

    // The owner-thread bodies.
    std::string load_worker_in_process(const std::string& library_path, std::uint64_t session_id,
                                       std::uint64_t generation, bool enable_recovery);
    std::string load_family_worker_in_process(const std::string& adapter_path, const std::string& worker,
                                              const std::string& load_config_json, std::uint64_t session_id,
                                              std::uint64_t generation, bool enable_recovery);
    std::string start_in_process(const std::string& envelope, const qvx_ui_initial_state_t& initial_state);
    std::string stop_in_process();
    std::string unload_in_process();
    std::string set_runtime_control_in_process(const std::string& name, std::uint32_t type,
                                               std::uint32_t reserved, std::uint8_t bool_value,
                                               std::int64_t integer_value, double float_value,
                                               const std::string& string_value, std::int32_t enum_index,
                                               const std::string& enum_value);
    std::string deliver_provider_request_in_process(
        const std::string& token, const std::string& call_context_json, const std::string& namespace_id,
        const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
        std::uint32_t request_kind, const std::string& callable_name, const std::string& arguments_json);
    std::string deliver_provider_event_in_process(const std::string& token, const std::string& namespace_id,
                                                  const std::string& class_id, const std::string& instance_id,
                                                  std::uint32_t lease_generation,
                                                  std::uint64_t subscription_id, std::uint64_t sequence,
                                                  const std::string& event_type,
                                                  const std::string& payload_json,
                                                  const std::string& correlation_id);
    std::string submit_message_in_process(std::uint64_t session_id, std::uint64_t generation,
                                          const std::string& message, const std::string& correlation_id,
                                          std::uint64_t deadline_unix_ms);

    Hosted_worker_state worker_state() const { return m_worker_state.load(); }
    std::shared_ptr<const Host_worker_identity> identity() const;

    static void log_host_message(int level, const std::string& text);
    // The emit_json entry of the event callbacks handed to a family adapter; context is the host.
    static int event_emit_json_callback(void* context, std::uint64_t session_id, std::uint64_t generation,
                                        const char* source, const char* stream, int stream_index,
                                        double timestamp, const char* payload, std::uint32_t payload_length,
                                        std::uint32_t error_capacity, char* error_buffer);

    // Accepted only for the current session and start generation; handed to the worker on the thread of the
    // application object.
    void deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                          const std::string& payload) override;
    void deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                          const qvx_ui_state_message_t& state) override;

    // The remote-UI callbacks handed to the plug-in; context is the host. They may run on any plug-in thread.
    static void* ui_create_surface_callback(void* context, const qz_remote_ui_surface_desc_t* desc);
    static void* ui_begin_frame_callback(void* context, void* surface, int width, int height,
                                         int* out_stride);
    static void ui_end_frame_callback(void* context, void* surface, unsigned damage_count,
                                      const int (*damage_rects)[4], unsigned flags);
    static void ui_destroy_surface_callback(void* context, void* surface);
    static void ui_set_cursor_callback(void* context, void* surface, int cursor);
    static int ui_get_initial_state_callback(void* context, qz_remote_ui_initial_state_t* state);
    // Tells the UI bridge first when asked, then unmaps the store and removes its file.
    void destroy_remote_ui_surface(bool notify_bridge);

private:
    void setup_ui_callbacks();
    void dispatch_ui_input(const qvx_ui_input_message_t& message);
    void dispatch_ui_state(const qvx_ui_state_message_t& state);
    bool answer_file_drop_query();
    // Holding the surface lock: takes the record out and counts the destruction.
    std::unique_ptr<remote_ui_host_detail::Remote_ui_surface> take_remote_ui_surface_locked(bool notify_bridge);
    // Without it: tells the bridge first when asked, then unmaps the store and removes its file.
    void retire_remote_ui_surface(std::unique_ptr<remote_ui_host_detail::Remote_ui_surface> surface,
                                  const Host_worker_identity& current, bool notify_bridge);
    void* create_surface(const qz_remote_ui_surface_desc_t* desc);
    void* begin_frame(void* surface, int width, int height, int* out_stride);
    void end_frame(void* surface, unsigned damage_count, const int (*damage_rects)[4], unsigned flags);
    void set_cursor(void* surface, int cursor);

    bool load_dll(const std::string& path);
    void unload_dll(Hosted_worker_library_unload_policy policy);
    void publish_identity(const std::function<void(Host_worker_identity&)>& change);
    void destroy_plugin_instance();
    std::string start_plugin(const std::string& envelope);
    std::string stop_plugin();
    bool load_family_adapter(const std::string& path, std::string* error_out);
    void unload_family_adapter(Hosted_worker_library_unload_policy policy);
    void clear_family_adapter_event_callbacks();
    std::string start_family_adapter(const std::string& envelope);
    std::string stop_family_adapter();
    std::string start_family_adapter_remote_ui(const std::string& envelope);
    void cleanup_family_adapter_remote_ui(bool notify_bridge);
    void clear_family_adapter_ui_callbacks();
    std::string unload_family_adapter_worker();
    void request_exit_after_unload();
    // The sender of the request being handled when it is a transported call of the export, else 0.
    std::uint64_t transported_caller(std::uint64_t export_id, bool expects_reply) const;

    std::function<void()> m_withdraw_load_worker;
    std::function<void()> m_withdraw_start;
    std::function<void()> m_withdraw_stop;
    std::function<void()> m_withdraw_unload;
    std::function<void()> m_withdraw_finish_unload;
    std::function<void()> m_withdraw_load_family_worker;
    std::function<void()> m_withdraw_set_runtime_control;
    std::function<void()> m_withdraw_deliver_provider_request;
    std::function<void()> m_withdraw_deliver_provider_event;
    std::function<void()> m_withdraw_submit_message;

    void* m_plugin_library = nullptr;
    Qvx_neutral_worker_exports m_plugin_exports;
    qz_on_remote_ui_touch_v1_fn m_touch_input_entry = nullptr;
    qz_on_remote_ui_file_drop_v1_fn m_file_drop_entry = nullptr;
    qz_on_remote_ui_render_scale_v1_fn m_render_scale_entry = nullptr;
    qz_remote_ui_host_callbacks_t m_ui_callbacks{};
    // Guards the surface record and the three below against a plug-in thread in a callback while stop or
    // unload destroys it; never held while the UI bridge is called.
    std::mutex m_surface_mutex;
    std::unique_ptr<remote_ui_host_detail::Remote_ui_surface> m_remote_ui_surface;
    // A creation waiting for the bridge's answer, which no other creation may overtake.
    bool m_surface_creation_pending = false;
    // Destructions so far, and the last one that told the bridge: a call that waited for the bridge finds by
    // them that its surface went meanwhile.
    std::uint64_t m_surface_destructions = 0;
    std::uint64_t m_last_told_destruction = 0;
    const qvx_plugin_descriptor_t* m_plugin_descriptor = nullptr;
    Qvx_package_metadata m_package_metadata;
    std::unique_ptr<Qvx_neutral_worker_host_services> m_host_services;
    void* m_adapter_library = nullptr;
    Worker_family_adapter_entries m_adapter_entries;
    std::uint64_t m_adapter_instance = 0;
    qvx_worker_family_event_callbacks_t m_adapter_event_callbacks{};
    bool m_family_ui_callbacks_installed = false;
    void* m_plugin_instance = nullptr;
    bool m_remote_ui_capable = false;
    bool m_runtime_controls_capable = false;
    bool m_provider_forwarding_configured = false;
    bool m_whole_message_input_capable = false;
    mutable std::mutex m_identity_mutex;
    std::shared_ptr<const Host_worker_identity> m_identity;
    std::string m_provider_bridge_token;
    std::string m_package_directory;
    std::string m_assets_directory;
    qvx_ui_initial_state_t m_ui_initial_state{};
    std::atomic<Hosted_worker_state> m_worker_state{Hosted_worker_state::unloaded};
    std::atomic<bool> m_ui_dispatch_enabled{false};
    void* m_owner_thread_id = nullptr;
    std::mutex m_exit_mutex;
    std::uint64_t m_unload_owner = 0;
    bool m_gate_drained = false;
    bool m_finish_unload_received = false;
    bool m_exit_requested = false;
    QObject m_owner_object;
    Owner_thread_call_gate m_call_gate;
};

}
