#pragma once

namespace sorvane::test {

// The QML types start-up registers, so that QML tests load against the same modules.
void register_start_up_qml_types();

}
