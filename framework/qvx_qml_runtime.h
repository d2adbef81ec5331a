#pragma once

class QQmlEngine;

// Readies one engine for the framework's QML: its types, fonts, text layout and chrome.
bool qvx_init_framework_qml_runtime(QQmlEngine& engine);
