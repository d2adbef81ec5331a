#pragma once

class QQmlEngine;

// Makes the QML module "QVX_Framework" and its images reachable from the engine. False when the module's
// resources were not linked in.
bool qvx_init_framework_qml_module(QQmlEngine& engine);
