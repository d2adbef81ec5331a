#pragma once

// The engine's widget header uses Qt's lower-case keywords, which this project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <ScintillaEditBase.h>
#undef signals
#undef slots
