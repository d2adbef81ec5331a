#pragma once

class QQmlEngine;

// The resource whose presence shows that the "QVX_Framework" module is linked in.
inline constexpr char qvx_framework_qmldir_resource[] = ":/qvx_framework/qml/QVX_Framework/qmldir";

// Makes the QML modules "QVX_Framework" and "QVX_Framework.Attention" and the images reachable from the
// engine. False when the modules' resources were not linked in.
bool qvx_init_framework_qml_module(QQmlEngine& engine);
