/*
 * Runs sodium_init once, accepts its already-initialised result of 1, and keeps the outcome
 * without retrying.
 */
#include "companion/pairing_sodium.h"

#include <sodium.h>

#include <mutex>

namespace sorvane::companion {

bool pairing_sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

}
