#pragma once

#include "logging/log_entry.h"

#include <string_view>

// The 12-character tag that joins the time stamp to the message; empty for a value that is not one known
// level bit.
std::string_view log_level_tag(Log_entry::Level level);
