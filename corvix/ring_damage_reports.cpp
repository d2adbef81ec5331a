/*
 * Remembers in one process-wide table which damaged field values of which control block were
 * already reported, so that repeated operations do not flood the output.
 */
#include <corvix/detail/ipc/ring_damage_reports.h>

#include <cstddef>
#include <cstring>
#include <mutex>

namespace corvix::detail {
namespace {

constexpr std::size_t capacity = 64;
constexpr unsigned values_per_field = 4;

struct Reported {
    const Ring_control* control = nullptr;
    const char* field = nullptr;
    std::uint64_t value = 0;
};

// A fixed table, since reports come from under the rings' spinlocks; when it is full, the oldest entry goes.
std::mutex s_mutex;
Reported s_reported[capacity];
std::size_t s_next = 0;

} // namespace

bool damage_still_unreported(const Ring_control& control, const char* field, std::uint64_t value)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    unsigned values = 0;
    for (const Reported& entry : s_reported) {
        // Empty entries have a null control, which ends the test before strcmp could be given
        // their null field.
        if (entry.control != &control || std::strcmp(entry.field, field) != 0)
            continue;
        if (entry.value == value)
            return false;
        ++values;
    }
    if (values >= values_per_field)
        return false;
    // Only the pointer to the field name is kept, so the name must outlive the table's entry, as a
    // string literal does.
    s_reported[s_next] = {&control, field, value};
    s_next = (s_next + 1) % capacity;
    return true;
}

void forget_reported_damage(const Ring_control& control)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    for (Reported& entry : s_reported) {
        if (entry.control == &control)
            entry = {};
    }
}

} // namespace corvix::detail
