#ifndef PROVIDER_ABI_LAYOUT_H
#define PROVIDER_ABI_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout as a C compiler sees it. */
void qvx_provider_abi_c_layout(size_t* request_size, size_t* extension_size, size_t* response_size,
                               size_t* request_extension_offset, size_t* response_message_offset);

#ifdef __cplusplus
}
#endif

#endif
