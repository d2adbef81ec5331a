#pragma once

#include "companion/companion_diagnostics.h"

#include <QStringView>

namespace sorvane {

// Companion diagnostics go to the application log; a fatal one is reported without ending the process.
void route_companion_diagnostic_to_qvx(companion::Companion_diagnostic_severity severity, QStringView text);

}
