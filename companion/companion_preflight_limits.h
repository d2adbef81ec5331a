#pragma once

#include "companion/json_preflight.h"

namespace sorvane::companion {

// The pre-scan limits of every companion message.
inline constexpr Json_preflight_limits k_companion_preflight_limits = {
    32,      // max_depth
    1000000, // max_values
    256,     // max_object_members
    32768,   // max_array_items
    262144,  // max_string_bytes
    128,     // max_number_bytes
    false,   // allow_leading_bom
    true,    // integers_as_int64
};

}
