/* Built as C11: the plug-in header must compile for C plug-ins, with its layout checks. */
#include "control/qvx_provider_abi.h"

#include "tests/control/provider_abi_layout.h"

void qvx_provider_abi_c_layout(size_t* request_size, size_t* extension_size, size_t* response_size,
                               size_t* request_extension_offset, size_t* response_message_offset)
{
    *request_size = sizeof(qvx_provider_request_t);
    *extension_size = sizeof(qvx_provider_request_extension_t);
    *response_size = sizeof(qvx_provider_response_t);
    *request_extension_offset = offsetof(qvx_provider_request_t, extension);
    *response_message_offset = offsetof(qvx_provider_response_t, message);
}
