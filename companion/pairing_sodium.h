#pragma once

namespace sorvane::companion {

// Initialises libsodium once for the process; false when that failed.
bool pairing_sodium_ready();

}
