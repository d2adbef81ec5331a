#include "control/control_provider_boundary.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qvx;

// Both JSON forms that cross processes, read from untrusted text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool context_ok = false;
    const QVX_provider_transport_call_context context =
        qvx_provider_transport_call_context_from_json(text, &context_ok);
    // A context that asks for external cancellation never carries a deadline, and a deadline is never 0.
    if (context_ok && context.external_cancellation == 0 &&
        !qvx_provider_deadline_ns_from_now_is_valid(context.deadline_ns_from_now))
        std::abort();
    if (context_ok && context.external_cancellation == 1 && context.deadline_ns_from_now != 0)
        std::abort();
    bool response_ok = false;
    const QVX_provider_transport_response response =
        qvx_provider_transport_response_from_json(text, &response_ok);
    if (!response_ok && response.host_code != 7)
        std::abort();
    return 0;
}
