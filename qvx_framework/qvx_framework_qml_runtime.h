#pragma once

class QQmlEngine;

// Makes the QML modules "QVX_Framework" and "QVX_Framework.Attention" and the images reachable from the
// engine. False when the modules' resources were not linked in.
bool qvx_init_framework_qml_module(QQmlEngine& engine);
