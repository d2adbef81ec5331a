#pragma once

namespace hosted_worker_test {

// Waits until the runtime, after its shutdown, has finalised; false when it did not within the limit.
bool runtime_finalized();

}
