#include "probe_commands.h"
#include "probe_output.h"

#include "tests/hosted_worker/support/binary_window_run.h"

#include <QStringList>

namespace qvx::hosted_worker_probe {

int run_binary_window_command(int argc, char** argv)
{
    QList<int> values;
    QString error;
    if (!read_positive_options(argc, argv, {QStringLiteral("calls"), QStringLiteral("reply-ms")}, &values,
                               &error))
        return fail(error);
    const hosted_worker_test::Binary_window_run run =
        hosted_worker_test::run_binary_window(values[0], std::chrono::milliseconds(values[1]));
    if (run.error)
        return fail(QString::fromStdString(*run.error));
    print_json({
        {QStringLiteral("admitted"), run.admitted},
        {QStringLiteral("backpressure"), run.backpressure},
        {QStringLiteral("completed"), run.completed},
    });
    return 0;
}

}
