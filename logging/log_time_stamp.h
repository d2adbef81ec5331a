#pragma once

#include <string>

// The current local time as "%Y-%b-%d %H:%M:%S", always with English month abbreviations.
std::string current_log_time_stamp();
