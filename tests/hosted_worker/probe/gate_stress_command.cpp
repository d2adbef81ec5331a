#include "probe_commands.h"
#include "probe_output.h"

#include "tests/hosted_worker/support/gate_stress.h"

#include <QStringList>

namespace qvx::hosted_worker_probe {

int run_gate_stress_command(int argc, char** argv)
{
    QList<int> values;
    QString error;
    if (!read_positive_options(argc, argv,
                               {QStringLiteral("threads"), QStringLiteral("calls"), QStringLiteral("rounds")},
                               &values, &error))
        return fail(error);
    const hosted_worker_test::Gate_stress_totals totals =
        hosted_worker_test::run_gate_stress({values[0], values[1], values[2]});
    print_json({
        {QStringLiteral("rounds"), values[2]},
        {QStringLiteral("calls"), qint64(totals.calls)},
        {QStringLiteral("ran"), qint64(totals.ran)},
        {QStringLiteral("refused"), qint64(totals.refused)},
        {QStringLiteral("cancelled"), qint64(totals.cancelled)},
        {QStringLiteral("drained_action_runs"), qint64(totals.drained_action_runs)},
        {QStringLiteral("drained_off_owner"), qint64(totals.drained_off_owner)},
        {QStringLiteral("late_bodies"), qint64(totals.late_bodies)},
        {QStringLiteral("counters_left"), qint64(totals.counters_left)},
    });
    return 0;
}

}
