/* The C interface between a worker plug-in and its host: host codes, the provider records, the host-services
   callback table, the descriptor, the create parameters, the entry points a plug-in exports and the remote-UI
   callbacks it draws its surface through. Kept valid C11 and C++; the layout is that of a 64-bit
   little-endian target. The provider request and response records are the control router's own, from its
   installed header control/qvx_provider_abi.h, which plug-ins compile against: the host reads a response in
   that layout, its error code (offset 24) before its message (offset 32). */
#ifndef QVX_PLUGIN_H
#define QVX_PLUGIN_H

#include "control/qvx_provider_abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QVX_PLUGIN_ASSERT static_assert
#else
#define QVX_PLUGIN_ASSERT _Static_assert
#endif

/* Codes every host-service callback answers; transports may pass other values through. */
#define QVX_HOST_OK 0
#define QVX_HOST_NOT_AVAILABLE 1
#define QVX_HOST_NOT_ENABLED 2
#define QVX_HOST_INVALID_ARGUMENTS 3
#define QVX_HOST_STALE 4
#define QVX_HOST_TORN_DOWN 5
#define QVX_HOST_BACKPRESSURE 6
#define QVX_HOST_FAILURE 7
#define QVX_HOST_NATIVE_RECEIPT_ACCEPTED 8

/* Largest payload of one worker event and of one binary credit request. */
#define QVX_WORKER_EVENT_MAX_PAYLOAD 65536u

typedef struct qvx_provider_lease_t {
    uint32_t struct_size;
    uint32_t lease_generation;
    uint64_t namespace_number;
    uint64_t class_number;
    uint64_t instance_number;
} qvx_provider_lease_t;

/* The first 32 bytes are the lease the event is addressed by. */
typedef struct qvx_provider_event_t {
    uint32_t struct_size;
    uint32_t lease_generation;
    uint64_t namespace_number;
    uint64_t class_number;
    uint64_t instance_number;
    uint64_t sequence;
    const char* event_type;
    const unsigned char* payload;
    uint32_t payload_size;
    const char* correlation_id;
} qvx_provider_event_t;

typedef struct qvx_provider_subscription_t {
    uint32_t struct_size;
    const char* provider_namespace;
    const char* provider_class_id;
    const char* instance_id;
    const char* event_type;
    const unsigned char* filter;
    uint32_t filter_size;
} qvx_provider_subscription_t;

typedef struct qvx_provider_delivered_event_t {
    uint32_t struct_size;
    uint32_t lease_generation;
    uint64_t namespace_number;
    uint64_t class_number;
    uint64_t instance_number;
    uint64_t subscription_id;
    uint64_t sequence;
    const char* event_type;
    const char* payload;
    uint32_t payload_size;
    const char* correlation_id;
} qvx_provider_delivered_event_t;

typedef void (*qvx_on_credit_fn)(void* user_data, int result);

/* Every function takes context first; the plug-in may call them from any of its threads. */
typedef struct qvx_host_services_t {
    uint32_t struct_size;
    void* context;
    int (*log)(void* context, int level, const char* message);
    int (*request_wake_after)(void* context, int64_t delay_ns, uint64_t cookie);
    int (*cancel_wake)(void* context, uint64_t cookie);
    int (*resolve_provider_lease)(void* context, const char* provider_namespace, const char* provider_class_id,
                                  const char* instance_id, uint64_t* out_lease_handle);
    int (*get_provider_lease)(void* context, uint64_t lease_handle, qvx_provider_lease_t* out_lease);
    int (*emit_provider_event)(void* context, const qvx_provider_event_t* event);
    int (*call_provider_action)(void* context, const qvx_provider_request_t* request,
                                qvx_provider_response_t* response);
    int (*read_provider_state)(void* context, const qvx_provider_request_t* request,
                               qvx_provider_response_t* response);
    int (*enumerate_provider_instances)(void* context, const qvx_provider_request_t* request,
                                        qvx_provider_response_t* response);
    int (*subscribe_provider_events)(void* context, const qvx_provider_subscription_t* subscription,
                                     uint64_t* out_subscription_id, uint64_t* out_lease_handle);
    int (*unsubscribe_provider_events)(void* context, uint64_t subscription_id);
    int (*emit_event_json)(void* context, const char* source, const char* stream, int stream_index,
                           double timestamp, const unsigned char* payload, unsigned int payload_size);
    int (*emit_event_binary)(void* context, const char* source, const char* stream, int stream_index,
                             double timestamp, const unsigned char* payload, unsigned int payload_size);
    int (*request_event_binary_credit)(void* context, unsigned int bytes, qvx_on_credit_fn on_credit,
                                       void* user_data);
    void (*cancel_event_binary_credit)(void* context);
} qvx_host_services_t;

/* The descriptor revision this host reads, the smallest descriptor it accepts and the size of every error
   buffer it hands to an entry point. */
#define QVX_PLUGIN_ABI_REVISION 1u
#define QVX_PLUGIN_DESCRIPTOR_MIN_SIZE 56u
#define QVX_CREATE_PARAMS_SIZE 72u
#define QVX_PLUGIN_ERROR_CAPACITY 512u

/* Framework capability bits of the descriptor. */
#define QVX_CAPABILITY_REMOTE_UI 1u
#define QVX_CAPABILITY_RUNTIME_CONTROLS 2u
#define QVX_CAPABILITY_WAKE 4u
#define QVX_CAPABILITY_PROVIDER_ACTIONS_STATES 8u
#define QVX_CAPABILITY_PROVIDER_SUBSCRIPTIONS_EVENTS 16u
#define QVX_CAPABILITY_WHOLE_MESSAGE_INPUT 32u

/* Owned by the plug-in and valid while its library stays loaded; bytes past the known fields are ignored. */
typedef struct qvx_plugin_descriptor_t {
    uint32_t struct_size;
    uint32_t abi_revision;
    const char* plugin_id;
    const char* family;
    const char* version;
    const char* name;
    const char* description;
    uint64_t framework_capabilities;
} qvx_plugin_descriptor_t;

/* Texts are never null and live until qvx_create returns; a plug-in copies what it keeps. */
typedef struct qvx_create_params_t {
    uint32_t struct_size;
    uint32_t reserved;
    const qvx_host_services_t* host;
    const void* reserved_pointer;
    const char* family;
    const char* session_id;
    const char* package_id;
    const char* package_dir;
    const char* assets_dir;
    const char* payload_json;
} qvx_create_params_t;

/* The remote-UI surface a plug-in draws into: 32-bit premultiplied ARGB (pixel format 0). */
typedef struct qz_remote_ui_surface_desc_t {
    uint32_t struct_size;
    int32_t width;
    int32_t height;
    uint32_t pixel_format;
} qz_remote_ui_surface_desc_t;

/* Bit 0 of flags: width and height are known; bit 1: scale is known. */
typedef struct qz_remote_ui_initial_state_t {
    uint32_t struct_size;
    uint32_t flags;
    int32_t width;
    int32_t height;
    float scale;
} qz_remote_ui_initial_state_t;

/* Damage rectangles are {x, y, width, height} in surface pixels; end_frame's flags bit 0 damages the whole
   frame. The cursor is a remote cursor index. */
typedef struct qz_remote_ui_host_callbacks_t {
    uint32_t struct_size;
    void* context;
    void* (*create_surface)(void* context, const qz_remote_ui_surface_desc_t* desc);
    void* (*begin_frame)(void* context, void* surface, int width, int height, int* out_stride);
    void (*end_frame)(void* context, void* surface, unsigned damage_count, const int (*damage_rects)[4],
                      unsigned flags);
    void (*destroy_surface)(void* context, void* surface);
    void (*set_cursor)(void* context, void* surface, int cursor);
    int (*get_initial_state)(void* context, qz_remote_ui_initial_state_t* state);
} qz_remote_ui_host_callbacks_t;

/* Records of the entry points below that the host fills where it delivers them. */
/* One runtime control's new value; its texts live only during the call. Value types: 1 boolean, 2 integer,
   3 floating point, 4 text, 5 enumeration choice. reserved comes unchanged from the application. */
typedef struct qvx_runtime_control_choice_t {
    uint32_t struct_size;
    int32_t index;
    const char* text;
} qvx_runtime_control_choice_t;

typedef struct qvx_runtime_control_value_t {
    uint32_t struct_size;
    uint32_t padding;
    const char* name;
    uint32_t type;
    uint32_t reserved;
    union {
        uint8_t boolean;
        int64_t integer;
        double floating;
        const char* text;
        qvx_runtime_control_choice_t choice;
    } value;
} qvx_runtime_control_value_t;

/* Who called a provider request the plug-in serves; empty texts are null. */
typedef struct qvx_provider_call_context_t {
    uint32_t struct_size;
    uint32_t reserved;
    const char* caller_session_id;
    uint64_t caller_worker_generation;
    const char* caller_package_id;
    const char* caller_family_id;
    uint64_t caller_lease_handle;
    uint32_t caller_lease_generation;
    uint32_t reserved2;
} qvx_provider_call_context_t;

/* A whole UTF-8 message; text is followed by a NUL byte not counted in text_size. */
typedef struct qvx_whole_message_t {
    uint32_t struct_size;
    uint32_t padding;
    uint64_t generation;
    const char* text;
    uint32_t text_size;
    uint32_t padding2;
    const char* correlation_id;
    uint64_t deadline_unix_ms;
} qvx_whole_message_t;

/* One remote-UI input as it travelled: version 2 for a "QUIE" record, 1 for a "QIUT" touch or "QUIF"
   file-drop packet. The bytes are not NUL-terminated and live only during the call. */
typedef struct qz_remote_ui_payload_t {
    uint32_t struct_size;
    uint32_t version;
    uint32_t size;
    uint32_t padding;
    const unsigned char* data;
} qz_remote_ui_payload_t;

/* One remote-UI state change. Kinds: 1 resize, 2 focus, 3 visible, 4 scale factor, 5 dark mode, 6 render
   scale, 8 presentation cadence. */
typedef struct qz_remote_ui_state_t {
    uint32_t struct_size;
    uint32_t kind;
    int32_t width;
    int32_t height;
    float value;
    uint8_t flag;
    uint8_t reserved[3];
} qz_remote_ui_state_t;

/* The exported entry points, each named as its type without "_fn". Integer results are 0 for success. */
typedef const qvx_plugin_descriptor_t* (*qvx_get_plugin_descriptor_fn)(void);
typedef int (*qvx_create_fn)(const qvx_create_params_t* params, uint32_t error_capacity, char* error_buffer,
                             void** instance_out);
typedef int (*qvx_on_stop_fn)(void* instance);
typedef void (*qvx_reset_fn)(void* instance);
typedef void (*qvx_destroy_fn)(void* instance);
typedef int (*qvx_on_wake_fn)(void* instance, uint64_t cookie);
typedef int (*qvx_on_provider_event_fn)(void* instance, const qvx_provider_delivered_event_t* event);
typedef int (*qvx_on_provider_request_fn)(void* instance, const qvx_provider_call_context_t* context,
                                          const qvx_provider_request_t* request,
                                          qvx_provider_response_t* response);
typedef void (*qvx_runtime_controls_init_fn)(void* instance);
typedef int (*qvx_runtime_controls_set_value_fn)(void* instance, const qvx_runtime_control_value_t* value,
                                                 uint32_t error_capacity, char* error_buffer);
typedef void (*qvx_runtime_controls_shutdown_fn)(void* instance);
typedef int (*qvx_submit_message_fn)(void* instance, const qvx_whole_message_t* message, uint32_t error_capacity,
                                     char* error_buffer);
typedef int (*qz_remote_ui_init_v2_fn)(void* instance, const qz_remote_ui_host_callbacks_t* callbacks,
                                       uint32_t error_capacity, char* error_buffer);
typedef void (*qz_on_remote_ui_input_v2_fn)(void* instance, const qz_remote_ui_payload_t* payload);
typedef void (*qz_on_remote_ui_state_fn)(void* instance, const qz_remote_ui_state_t* state);
typedef void (*qz_remote_ui_shutdown_fn)(void* instance);
/* Optional remote-UI extensions. */
typedef void (*qz_on_remote_ui_touch_v1_fn)(void* instance, const qz_remote_ui_payload_t* payload);
typedef int (*qz_on_remote_ui_file_drop_v1_fn)(void* instance, const qz_remote_ui_payload_t* payload);
typedef void (*qz_on_remote_ui_render_scale_v1_fn)(void* instance, const qz_remote_ui_state_t* state);

QVX_PLUGIN_ASSERT(sizeof(qvx_provider_call_context_t) == 56, "call context size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_session_id) == 8, "call context session");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_worker_generation) == 16, "call context generation");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_package_id) == 24, "call context package");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_family_id) == 32, "call context family");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_lease_handle) == 40, "call context lease");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_call_context_t, caller_lease_generation) == 48, "call context lease gen");
QVX_PLUGIN_ASSERT(sizeof(qvx_runtime_control_value_t) == 40, "runtime control size");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, name) == 8, "runtime control name");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, type) == 16, "runtime control type");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, reserved) == 20, "runtime control reserved");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, value) == 24, "runtime control value");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, value.choice.index) == 28, "runtime control index");
QVX_PLUGIN_ASSERT(offsetof(qvx_runtime_control_value_t, value.choice.text) == 32, "runtime control choice");
QVX_PLUGIN_ASSERT(sizeof(qvx_whole_message_t) == 48, "whole message size");
QVX_PLUGIN_ASSERT(offsetof(qvx_whole_message_t, generation) == 8, "whole message generation");
QVX_PLUGIN_ASSERT(offsetof(qvx_whole_message_t, text) == 16, "whole message text");
QVX_PLUGIN_ASSERT(offsetof(qvx_whole_message_t, text_size) == 24, "whole message text_size");
QVX_PLUGIN_ASSERT(offsetof(qvx_whole_message_t, correlation_id) == 32, "whole message correlation");
QVX_PLUGIN_ASSERT(offsetof(qvx_whole_message_t, deadline_unix_ms) == 40, "whole message deadline");
QVX_PLUGIN_ASSERT(sizeof(qvx_provider_lease_t) == 32, "lease size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_lease_t, lease_generation) == 4, "lease lease_generation");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_lease_t, namespace_number) == 8, "lease namespace_number");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_lease_t, class_number) == 16, "lease class_number");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_lease_t, instance_number) == 24, "lease instance_number");

QVX_PLUGIN_ASSERT(sizeof(qvx_provider_event_t) == 72, "event size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, lease_generation) == 4, "event lease_generation");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, namespace_number) == 8, "event namespace_number");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, class_number) == 16, "event class_number");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, instance_number) == 24, "event instance_number");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, sequence) == 32, "event sequence");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, event_type) == 40, "event event_type");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, payload) == 48, "event payload");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, payload_size) == 56, "event payload_size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_event_t, correlation_id) == 64, "event correlation_id");

QVX_PLUGIN_ASSERT(sizeof(qvx_provider_subscription_t) == 56, "subscription size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, provider_namespace) == 8, "subscription namespace");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, provider_class_id) == 16, "subscription class");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, instance_id) == 24, "subscription instance_id");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, event_type) == 32, "subscription event_type");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, filter) == 40, "subscription filter");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_subscription_t, filter_size) == 48, "subscription filter_size");

QVX_PLUGIN_ASSERT(sizeof(qvx_provider_delivered_event_t) == 80, "delivered event size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, lease_generation) == 4, "delivered generation");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, namespace_number) == 8, "delivered namespace");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, class_number) == 16, "delivered class");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, instance_number) == 24, "delivered instance");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, subscription_id) == 32, "delivered subscription");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, sequence) == 40, "delivered sequence");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, event_type) == 48, "delivered event_type");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, payload) == 56, "delivered payload");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, payload_size) == 64, "delivered payload_size");
QVX_PLUGIN_ASSERT(offsetof(qvx_provider_delivered_event_t, correlation_id) == 72, "delivered correlation_id");

QVX_PLUGIN_ASSERT(sizeof(qvx_host_services_t) == 136, "host services size");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, context) == 8, "host services context");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, log) == 16, "host services log");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, request_wake_after) == 24, "host services request_wake_after");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, cancel_wake) == 32, "host services cancel_wake");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, resolve_provider_lease) == 40, "host services resolve lease");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, get_provider_lease) == 48, "host services get lease");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, emit_provider_event) == 56, "host services provider event");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, call_provider_action) == 64, "host services action");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, read_provider_state) == 72, "host services state");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, enumerate_provider_instances) == 80, "host services enumerate");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, subscribe_provider_events) == 88, "host services subscribe");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, unsubscribe_provider_events) == 96, "host services unsubscribe");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, emit_event_json) == 104, "host services emit_event_json");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, emit_event_binary) == 112, "host services emit_event_binary");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, request_event_binary_credit) == 120, "host services credit");
QVX_PLUGIN_ASSERT(offsetof(qvx_host_services_t, cancel_event_binary_credit) == 128, "host services cancel");

QVX_PLUGIN_ASSERT(sizeof(qvx_plugin_descriptor_t) == 56, "descriptor size");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, abi_revision) == 4, "descriptor abi_revision");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, plugin_id) == 8, "descriptor plugin_id");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, family) == 16, "descriptor family");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, version) == 24, "descriptor version");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, name) == 32, "descriptor name");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, description) == 40, "descriptor description");
QVX_PLUGIN_ASSERT(offsetof(qvx_plugin_descriptor_t, framework_capabilities) == 48, "descriptor capabilities");

QVX_PLUGIN_ASSERT(sizeof(qvx_create_params_t) == 72, "create params size");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, reserved) == 4, "create params reserved");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, host) == 8, "create params host");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, reserved_pointer) == 16, "create params reserved_pointer");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, family) == 24, "create params family");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, session_id) == 32, "create params session_id");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, package_id) == 40, "create params package_id");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, package_dir) == 48, "create params package_dir");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, assets_dir) == 56, "create params assets_dir");
QVX_PLUGIN_ASSERT(offsetof(qvx_create_params_t, payload_json) == 64, "create params payload_json");

QVX_PLUGIN_ASSERT(sizeof(qz_remote_ui_surface_desc_t) == 16, "surface desc size");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_surface_desc_t, width) == 4, "surface desc width");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_surface_desc_t, height) == 8, "surface desc height");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_surface_desc_t, pixel_format) == 12, "surface desc pixel_format");

QVX_PLUGIN_ASSERT(sizeof(qz_remote_ui_initial_state_t) == 20, "initial state size");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_initial_state_t, flags) == 4, "initial state flags");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_initial_state_t, width) == 8, "initial state width");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_initial_state_t, height) == 12, "initial state height");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_initial_state_t, scale) == 16, "initial state scale");

QVX_PLUGIN_ASSERT(sizeof(qz_remote_ui_host_callbacks_t) == 64, "remote UI callbacks size");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, context) == 8, "remote UI callbacks context");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, create_surface) == 16, "remote UI create_surface");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, begin_frame) == 24, "remote UI begin_frame");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, end_frame) == 32, "remote UI end_frame");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, destroy_surface) == 40, "remote UI destroy_surface");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, set_cursor) == 48, "remote UI set_cursor");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_host_callbacks_t, get_initial_state) == 56, "remote UI initial state");

QVX_PLUGIN_ASSERT(sizeof(qz_remote_ui_payload_t) == 24, "remote UI payload size");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_payload_t, size) == 8, "remote UI payload size field");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_payload_t, data) == 16, "remote UI payload data");

QVX_PLUGIN_ASSERT(sizeof(qz_remote_ui_state_t) == 24, "remote UI state size");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_state_t, width) == 8, "remote UI state width");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_state_t, value) == 16, "remote UI state value");
QVX_PLUGIN_ASSERT(offsetof(qz_remote_ui_state_t, flag) == 20, "remote UI state flag");

#undef QVX_PLUGIN_ASSERT

#ifdef __cplusplus
}
#endif

#endif
