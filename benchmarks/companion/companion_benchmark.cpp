// Run by hand: times the strict pre-scan and the full decode of a 2 MiB "sessions.upserted" event against
// Qt's own parse of the same bytes.
#include "companion/companion_preflight_limits.h"
#include "companion/json_preflight.h"
#include "companion/message_decoder.h"
#include "tests/companion/protocol_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cstdio>

namespace sorvane::companion {
namespace {

// Grows the event until its compact text passes 2 MiB and returns the last text that still fitted,
// so the document ends a little below the limit and never above it.
QByteArray two_mebibyte_snapshot()
{
    QJsonArray records;
    QByteArray text;
    while (true) {
        records.append(test::valid_session_record(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const QJsonObject event{{"type", "event"},
                                {"instance_epoch", "22222222-2222-4222-8222-222222222222"},
                                {"stream_id", "33333333-3333-4333-8333-333333333333"},
                                {"sequence", "1"},
                                {"name", "sessions.upserted"},
                                {"payload", QJsonObject{{"sessions", records}}}};
        // The text is written only at 64, 128, 192 records and so on. Writing it after each record
        // would make the building time grow with the square of the count.
        if (records.size() % 64 != 0)
            continue;
        const QByteArray next = QJsonDocument(event).toJson(QJsonDocument::Compact);
        // text still holds the previous step, 64 records shorter. It would be empty if the first
        // 64 records were already too large.
        if (next.size() > 2 * 1024 * 1024)
            return text;
        text = next;
    }
}

// The mean over all runs, so one slow run raises the result. For example, 40,000,000 ns over 20
// runs is 40 ms in total and 2 ms per run. runs must not be zero.
template <typename Work> double milliseconds_per_run(Work work, int runs)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / runs;
}

}
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    using namespace sorvane::companion;
    const QByteArray document = two_mebibyte_snapshot();
    const int runs = 20;
    const double scan = milliseconds_per_run(
        [&] { sorvane::preflight_json(document, k_companion_preflight_limits, nullptr); }, runs);
    const double parse = milliseconds_per_run([&] { QJsonDocument::fromJson(document); }, runs);
    const double decode =
        milliseconds_per_run([&] { decode_message(document, Message_size_class::standard); }, runs);
    // Both ratios take Qt's parse as 1: a pre-scan of 5 ms against a parse of 10 ms prints 0.50.
    std::printf("document %lld bytes\nQJsonDocument::fromJson %.2f ms\npre-scan %.2f ms (ratio %.2f)\n"
                "decode_message %.2f ms (ratio %.2f)\n",
                static_cast<long long>(document.size()), parse, scan, scan / parse, decode, decode / parse);
    return 0;
}
