#pragma once

class QQmlEngine;

// Makes the QML module "QVX_Logger" and the path-aware text it uses reachable from the engine. False when
// the module's resources were not linked in.
bool qvx_init_logger_qml_runtime(QQmlEngine& engine);
