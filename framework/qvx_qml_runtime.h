#pragma once

class QQmlEngine;

// Once per process: the framework's singletons and policy types for QML.
void ensure_framework_qml_types_registered();

// Readies one engine for the framework's QML: its types, fonts, text layout and chrome.
bool qvx_init_framework_qml_runtime(QQmlEngine& engine);
