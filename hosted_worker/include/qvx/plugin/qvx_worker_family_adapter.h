#ifndef QVX_WORKER_FAMILY_ADAPTER_H
#define QVX_WORKER_FAMILY_ADAPTER_H

/* The C interface of a worker family adapter library as the worker host calls it. Every entry with a text
   buffer gets a zero-filled buffer and its capacity; the adapter may write a NUL-terminated UTF-8 text, and a
   non-zero result is a failure. The adapter instance is an opaque value the adapter makes; 0 is none. */

#include "qvx/plugin/qvx_plugin.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVX_WORKER_FAMILY_ADAPTER_ABI_REVISION 2u
#define QVX_WORKER_FAMILY_ADAPTER_CREATE_CAPACITY 512u
#define QVX_WORKER_FAMILY_ADAPTER_TEXT_CAPACITY 262144u

/* 0 success; 2 failure with a message in the error buffer. The payload is read by its length. */
typedef int (*qvx_worker_family_emit_json_fn)(void* context, uint64_t session_id, uint64_t generation,
                                              const char* source, const char* stream, int stream_index,
                                              double timestamp, const char* payload, uint32_t payload_length,
                                              uint32_t error_capacity, char* error_buffer);

typedef struct qvx_worker_family_event_callbacks_t {
    uint32_t struct_size;
    uint32_t reserved;
    void* context;
    qvx_worker_family_emit_json_fn emit_json;
} qvx_worker_family_event_callbacks_t;

typedef uint32_t (*qvx_worker_family_adapter_abi_revision_fn)(void);
typedef int (*qvx_worker_family_adapter_create_fn)(uint64_t* instance_out, uint32_t error_capacity,
                                                   char* error_buffer);
typedef void (*qvx_worker_family_adapter_destroy_fn)(uint64_t instance);
typedef int (*qvx_worker_family_adapter_load_fn)(uint64_t instance, const char* worker,
                                                 const char* load_config_json, uint64_t session_id,
                                                 uint64_t generation, bool enable_recovery, uint32_t capacity,
                                                 char* buffer);
typedef int (*qvx_worker_family_adapter_start_fn)(uint64_t instance, const char* start_envelope_json,
                                                  uint32_t capacity, char* buffer);
typedef int (*qvx_worker_family_adapter_text_fn)(uint64_t instance, uint32_t capacity, char* buffer);
typedef int (*qvx_worker_family_adapter_set_runtime_control_fn)(uint64_t instance,
                                                                const qvx_runtime_control_value_t* value,
                                                                uint32_t capacity, char* buffer);
typedef int (*qvx_worker_family_adapter_set_ui_callbacks_fn)(uint64_t instance,
                                                             const qz_remote_ui_host_callbacks_t* callbacks,
                                                             uint32_t capacity, char* buffer);
typedef int (*qvx_worker_family_adapter_set_event_callbacks_fn)(
    uint64_t instance, const qvx_worker_family_event_callbacks_t* callbacks, uint32_t capacity, char* buffer);
typedef void (*qvx_worker_family_adapter_dispatch_remote_ui_input_v2_fn)(uint64_t instance,
                                                                         const qz_remote_ui_payload_t* input);
typedef void (*qvx_worker_family_adapter_dispatch_remote_ui_state_fn)(uint64_t instance,
                                                                      const qz_remote_ui_state_t* state);

#ifdef __cplusplus
}
#endif

#endif
