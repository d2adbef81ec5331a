#include "probe_commands.h"
#include "probe_output.h"

#include "tests/hosted_worker/support/provider_race.h"

#include <QJsonArray>
#include <QStringList>

namespace qvx::hosted_worker_probe {

int run_provider_race_command(int argc, char** argv)
{
    QList<int> values;
    QString error;
    if (!read_positive_options(argc, argv, {QStringLiteral("rounds")}, &values, &error))
        return fail(error);
    const hosted_worker_test::Provider_race_result result = hosted_worker_test::run_provider_race(values[0]);
    QJsonArray codes;
    for (const int code : result.late_subscribe_codes)
        codes.append(code);
    print_json({
        {QStringLiteral("rounds"), result.rounds},
        {QStringLiteral("max_return_ms"), result.max_return_ms},
        {QStringLiteral("drain_skipped_logs"), result.drain_skipped_logs},
        {QStringLiteral("late_subscribe_codes"), codes},
        {QStringLiteral("subscriptions_left"), result.subscriptions_left},
    });
    return 0;
}

}
