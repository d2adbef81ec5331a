#include "tests/quick/qml_registrations.h"

#include "app/sorvane_diff_view.h"

namespace sorvane::test {

void register_start_up_qml_types()
{
    // The registrations, one line each, as start-up makes them.
    sorvane::register_diff_view_type();
}

}
