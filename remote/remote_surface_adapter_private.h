#pragma once

// The adapter's state, shared by its lifecycle, callback delivery and input sources.

#include "hosted_worker/owner_thread_call_gate.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_ui_surface_handler_registry.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace qvx {

// The target of every queued and blocking callback: a child of the adapter while it lives, and alive after it
// until the drained action has run and no callback runs through it; then it deletes itself.
class QVX_Corvix_remote_surface_callback_context : public QObject {
public:
    explicit QVX_Corvix_remote_surface_callback_context(QVX_Corvix_remote_surface_adapter* adapter)
        : QObject(adapter), adapter(adapter)
    {
    }

    // Owner thread only; the context may be gone afterwards.
    void delete_if_finished()
    {
        if (drained && detached && active_callbacks == 0)
            delete this;
    }

    QVX_Corvix_remote_surface_adapter* adapter;
    int active_callbacks = 0;
    bool drained = false;
    bool detached = false;
};

struct QVX_Corvix_remote_surface_adapter::Private {
    explicit Private(std::uint64_t session_id) : session_id(session_id) {}

    // No other arm or disconnect happened since the one that produced `epoch`, and delivery is open.
    bool armed_and_current(std::uint64_t epoch, std::uint64_t generation) const
    {
        const std::lock_guard lock(delivery_mutex);
        return delivery_epoch == epoch && start_generation.load() == generation && !delivery_closed;
    }

    const std::uint64_t session_id;

    // Lock order: delivery_mutex, the record's own lock, state_mutex, registration_mutex.
    mutable std::mutex delivery_mutex;
    mutable std::mutex state_mutex;
    std::mutex registration_mutex;

    // Under delivery_mutex (start_generation also read without it).
    std::atomic<std::uint64_t> start_generation{0};
    std::uint64_t input_receiver_instance = 0;
    std::uint64_t delivery_epoch = 0;
    bool delivery_closed = false;
    bool closed_for_shutdown = false;

    std::atomic<bool> delivery_drained{false};
    // Shared so that a disconnect can still read it after a slot deleted the adapter.
    std::shared_ptr<std::atomic<std::uint64_t>> thread_change_count =
        std::make_shared<std::atomic<std::uint64_t>>(1);

    // Under state_mutex.
    std::string framebuffer_path_utf8;
    QVX_Remote_surface_attachment attachment;
    Input_request_handler input_request_handler;
    State_request_handler state_request_handler;

    std::atomic<std::uint64_t> store_generation{0};
    std::atomic<bool> transport_connected{false};
    std::atomic<bool> surface_present{false};
    std::atomic<std::uint64_t> producer_process_id{0};
    std::atomic<std::uint64_t> accepted_frame_ready_count{0};
    std::atomic<bool> attachment_routed{false};

    std::shared_ptr<QVX_Corvix_remote_surface_recorded_state> recorded_state =
        std::make_shared<QVX_Corvix_remote_surface_recorded_state>();

    // Under registration_mutex.
    std::function<void()> bridge_registration;
    Ui_surface_handler_token handler_liveness;

    QVX_Corvix_remote_surface_callback_context* callback_context = nullptr;
    std::shared_ptr<Owner_thread_call_gate> call_gate;
};

// The callback delivery's way to the adapter's owner-thread callbacks and state.
struct Remote_surface_adapter_access {
    static QVX_Corvix_remote_surface_adapter::Private& state(QVX_Corvix_remote_surface_adapter& adapter)
    {
        return *adapter.d;
    }
    static void surface_created(QVX_Corvix_remote_surface_adapter& adapter, const std::string& path,
                                std::uint64_t store_generation, std::uint64_t producer_process_id)
    {
        adapter.on_surface_created(path, store_generation, producer_process_id);
    }
    static void surface_destroyed(QVX_Corvix_remote_surface_adapter& adapter) { adapter.on_surface_destroyed(); }
    static void cursor_changed(QVX_Corvix_remote_surface_adapter& adapter, std::int32_t shape)
    {
        adapter.on_cursor_changed(shape);
    }
    static void frame_ready(QVX_Corvix_remote_surface_adapter& adapter, std::uint64_t store_generation)
    {
        adapter.on_frame_ready(store_generation);
    }
    static void touch_input_supported(QVX_Corvix_remote_surface_adapter& adapter, bool supported)
    {
        adapter.on_touch_input_supported(supported);
    }
    static void file_drop_supported(QVX_Corvix_remote_surface_adapter& adapter, bool supported)
    {
        adapter.on_file_drop_supported(supported);
    }
    static void render_scale_supported(QVX_Corvix_remote_surface_adapter& adapter, bool supported)
    {
        adapter.on_render_scale_supported(supported);
    }
};

namespace remote_surface_delivery {
// The gate's drained action for this context: on the owner thread it marks the context drained and tells the
// adapter once; from another thread it queues itself there.
void run_drained_action(QVX_Corvix_remote_surface_callback_context* context);
// Step one of the drained action, on the context's thread.
void finish_drain(QVX_Corvix_remote_surface_callback_context* context);
}

}
