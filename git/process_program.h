#pragma once

#include "git/process_options.h"

#include <QString>

#include <optional>

namespace sorvane {

// The program a run would start: a name with a directory part unchanged, otherwise the absolute file found on
// the absolute entries of the run's PATH.
std::optional<QString> resolve_process_program(const QString& program, const Process_options& options);

}
