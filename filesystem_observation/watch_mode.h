#pragma once

namespace qvx::filesystem_observation {

// How far the registry expands a watched directory; any other value behaves as recursive.
enum class Watch_mode : int {
    interest_only = 0,
    recursive = 1,
    depth_limited = 2,
};

}
