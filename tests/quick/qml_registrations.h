#pragma once

class QQmlEngine;

namespace sorvane::test {

// The QML types start-up registers, so that QML tests load against the same modules.
void register_start_up_qml_types();

// What start-up sets up on its engine (import paths, per-engine singletons), for each test engine.
void initialize_engine_qml_runtimes(QQmlEngine& engine);

}
