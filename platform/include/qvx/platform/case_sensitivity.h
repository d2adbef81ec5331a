#pragma once

#include <string>

namespace qvx::platform {

enum class Case_sensitivity : int { sensitive = 0, insensitive = 1, unknown = 2 };

// Whether names in the directory compare with letter case: the casefold attribute, or a
// FAT or exFAT volume, makes it insensitive; a directory that cannot be examined is unknown.
Case_sensitivity directory_case_sensitivity(const std::string& directory);

}
