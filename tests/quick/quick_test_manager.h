#pragma once

#include "framework/qvx_manager_base.h"

namespace sorvane::test {

// The root manager QML tests see as "qvx_startup_manager": the framework's own, with nothing to start.
class Quick_test_manager : public QVX_manager_base {
    Q_OBJECT

public:
    using QVX_manager_base::QVX_manager_base;

public Q_SLOTS:
    void prepare_for_exit() override {}

protected:
    void bootstrap_impl() override {}
};

}
