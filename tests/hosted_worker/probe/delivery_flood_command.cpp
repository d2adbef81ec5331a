// delivery-flood --threads T --seconds S --seed N: T threads hand phase, close, crash, provider and retirement
// work to one hosted worker session for S seconds while slots on phase_changed move it between two threads;
// prints {"seed":N,"max_queued_events","order_violations","lost","twice","moves"}.

#include "probe_commands.h"
#include "probe_output.h"
#include "tests/hosted_worker/support/delivery_flood.h"

#include <cstdio>

namespace qvx::hosted_worker_probe {

int run_delivery_flood_command(int argc, char** argv)
{
    QList<int> values;
    QString error;
    if (!read_positive_options(argc, argv, {QStringLiteral("threads"), QStringLiteral("seconds"),
                                            QStringLiteral("seed")},
                               &values, &error))
        return fail(error);
    // Each flooding thread is a real thread: a count the system cannot start is refused, not thrown.
    constexpr int most_threads = 256;
    if (values[0] > most_threads)
        return fail(QStringLiteral("--threads takes at most %1").arg(most_threads));
    hosted_worker_test::Delivery_flood_options options;
    options.threads = values[0];
    options.duration = std::chrono::seconds(values[1]);
    options.seed = static_cast<std::uint64_t>(values[2]);
    const hosted_worker_test::Delivery_flood_report report = hosted_worker_test::run_delivery_flood(options);
    // In this order, which a JSON object would not keep.
    std::printf("{\"seed\":%d,\"max_queued_events\":%d,\"order_violations\":%d,\"lost\":%d,\"twice\":%d,"
                "\"moves\":%d}\n",
                values[2], report.max_queued_events, report.order_violations, report.lost, report.twice,
                report.moves);
    std::fflush(stdout);
    return 0;
}

}
