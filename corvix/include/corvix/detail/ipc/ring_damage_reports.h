#pragma once

// What this process has said about damaged fields of ring control blocks.
// Another process can keep a field out of range while every operation meets
// it: each mapped block reports a field's value once, and a field whose
// value keeps changing its first few values only.

#include <cstdint>

namespace corvix::detail {

struct Ring_control;

// True when the line for `value` of `field` in this block is still to be written; it then counts as written.
bool damage_still_unreported(const Ring_control& control, const char* field, std::uint64_t value);
// A block newly mapped where an earlier one was: nothing is reported for it yet.
void forget_reported_damage(const Ring_control& control);

} // namespace corvix::detail
