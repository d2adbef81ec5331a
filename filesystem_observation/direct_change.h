#pragma once

#include "filesystem_observation/native_batch.h"

#include <QList>

namespace qvx::filesystem_observation::detail {

struct Direct_change {
    unsigned long long registration_id = 0;
    Native_batch batch;
    // The native registration for the directory is no longer trustworthy.
    bool lost = false;
};

struct Native_wait_result {
    // In ascending registration id.
    QList<Direct_change> changes;
    bool lost = false;
};

}
