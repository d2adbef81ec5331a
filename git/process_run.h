#pragma once

#include "git/process_options.h"

#include <QStringList>

namespace sorvane {

// Runs a program to its end under process custody on the calling thread; blocks until custody has settled.
Git_process_result run_process(const QString& program, const QStringList& arguments, Process_options options);

}
