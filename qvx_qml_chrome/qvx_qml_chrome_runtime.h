#pragma once

class QQmlEngine;

// Makes the chrome's resources and types available and points the engine at the "QVX_Chrome" module.
// False when the module's qmldir resource is not linked in; the types are registered in either case.
bool qvx_init_qml_chrome_runtime(QQmlEngine& engine);
