/* The C structures through which plug-ins reach the control router. Kept valid C11 and C++. */
#ifndef QVX_PROVIDER_ABI_H
#define QVX_PROVIDER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* C++ has static_assert as a keyword, while C11 spells it _Static_assert; the macro lets one list
   of checks serve both languages. */
#define QVX_PROVIDER_ABI_ASSERT static_assert
#else
#define QVX_PROVIDER_ABI_ASSERT _Static_assert
#endif

/* Three 32-bit fields leave no padding, hence the 12 bytes checked below. */
typedef struct qvx_provider_request_extension_t {
    uint32_t struct_size;
    uint32_t version;
    uint32_t deadline_policy;
} qvx_provider_request_extension_t;

/* Field order is part of the binary contract. The compiler pads 4 bytes after struct_size,
   lease_generation and payload_size, because the 8-byte field that follows each must start at a
   multiple of 8: lease_generation ends at 20, so provider_namespace starts at 24. */
typedef struct qvx_provider_request_t {
    uint32_t struct_size;
    uint64_t lease_handle;
    uint32_t lease_generation;
    const char* provider_namespace;
    const char* provider_class;
    const char* instance_id;
    const char* name;
    const unsigned char* payload;
    uint32_t payload_size;
    uint64_t deadline_ns_from_now;
    const char* request_id;
    /* Occupies bytes 88 to 95; dropping it would move extension from 96 to 88. */
    const void* reserved;
    /* Held by pointer, so a change to the extension's own size leaves the request's 104 bytes as
       they are. */
    const qvx_provider_request_extension_t* extension;
} qvx_provider_request_t;

/* The two leading 32-bit fields fill 8 bytes together, so payload follows without padding; the
   only gap is the 4 bytes after payload_size. */
typedef struct qvx_provider_response_t {
    uint32_t struct_size;
    uint32_t host_code;
    const unsigned char* payload;
    uint32_t payload_size;
    const char* error_code;
    const char* message;
} qvx_provider_response_t;

/* The layout plug-ins are built against, on a 64-bit little-endian target. */
QVX_PROVIDER_ABI_ASSERT(sizeof(qvx_provider_request_t) == 104, "request size");
/* The size check alone would miss two swapped fields of equal width: exchanging provider_class and
   instance_id still gives 104 bytes, but plug-ins already built would read the wrong string. The
   offsets catch that at compile time. */
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, struct_size) == 0, "request struct_size");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, lease_handle) == 8, "request lease_handle");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, lease_generation) == 16, "request lease_generation");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, provider_namespace) == 24, "request provider_namespace");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, provider_class) == 32, "request provider_class");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, instance_id) == 40, "request instance_id");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, name) == 48, "request name");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, payload) == 56, "request payload");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, payload_size) == 64, "request payload_size");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, deadline_ns_from_now) == 72, "request deadline");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, request_id) == 80, "request request_id");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, reserved) == 88, "request reserved");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_t, extension) == 96, "request extension");
/* Separate checks, because the request's layout contains just a pointer to this structure and
   would not notice a change in it. */
QVX_PROVIDER_ABI_ASSERT(sizeof(qvx_provider_request_extension_t) == 12, "extension size");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_extension_t, version) == 4, "extension version");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_request_extension_t, deadline_policy) == 8, "extension policy");
/* The last field starts at 32 and is an 8-byte pointer, which gives 40 with no padding at the end. */
QVX_PROVIDER_ABI_ASSERT(sizeof(qvx_provider_response_t) == 40, "response size");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_response_t, host_code) == 4, "response host_code");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_response_t, payload) == 8, "response payload");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_response_t, payload_size) == 16, "response payload_size");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_response_t, error_code) == 24, "response error_code");
QVX_PROVIDER_ABI_ASSERT(offsetof(qvx_provider_response_t, message) == 32, "response message");

#undef QVX_PROVIDER_ABI_ASSERT

#ifdef __cplusplus
}
#endif

#endif
