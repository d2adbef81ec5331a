/*
 * Turns down each request for containment: establishing and terminating share one helper with a
 * fixed message, while spawn configuration and release do nothing, so a caller can run its usual
 * sequence and learn from the return values that nothing is held.
 */
#include "process_custody/process_tree_containment.h"

namespace qvx::process_custody {
namespace {

constexpr const char* unavailable =
    "Darwin has no independent generation containment; final owner loss leaves cleanup unconfirmed";

bool refuse(std::string* error)
{
    // The error pointer may be null; false alone then carries the refusal.
    if (error)
        *error = unavailable;
    return false;
}

} // namespace

struct Process_tree_containment::Record {
    char unused = 0;
};

Process_tree_containment::Process_tree_containment() : record_(std::make_unique<Record>()) {}

Process_tree_containment::~Process_tree_containment() = default;

bool Process_tree_containment::establish(const std::string&, std::string* error)
{
    return refuse(error);
}

bool Process_tree_containment::available() const
{
    return false;
}

void Process_tree_containment::configure_spawn(Spawn_request&) const {}

void Process_tree_containment::release() {}

bool Process_tree_containment::terminate_and_observe_empty(int, std::string* error)
{
    return refuse(error);
}

} // namespace qvx::process_custody
