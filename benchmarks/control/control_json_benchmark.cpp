/*
 * Times the control JSON functions beside Qt's on one payload of 450 records: checking and sizing
 * beside Qt's writing, and scanning and parsing beside Qt's parsing. The map and its text are each
 * built once and shared by the benchmarks.
 */
#include "control/control_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace qvx::remote_control_internal;

namespace {

// About 60 KiB of compact JSON: nested records of texts, numbers and lists.
QVariantMap sixty_kib_map()
{
    QVariantMap map;
    for (int i = 0; i < 450; ++i) {
        // Padding to four digits gives record_0000 to record_0449, so the map's key order is also
        // the numeric order.
        map.insert(QStringLiteral("record_%1").arg(i, 4, 10, QChar('0')),
                   QVariantMap{{"name", QStringLiteral("document %1 with a longer title").arg(i)},
                               {"line", qint64(i) * 1000},
                               {"ratio", i / 7.0},
                               {"tags", QVariantList{"alpha", "beta", i}},
                               {"open", i % 2 == 0}});
    }
    return map;
}

const QVariantMap& payload()
{
    static const QVariantMap map = sixty_kib_map();
    return map;
}

const std::string& payload_text()
{
    static const std::string text =
        QJsonDocument(QJsonObject::fromVariantMap(payload())).toJson(QJsonDocument::Compact).toStdString();
    return text;
}

void check_and_size(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvx_control_json_is_valid_payload(payload()));
        // The payload stays below 65536 bytes, so the limit is not passed and the whole map has to
        // be counted.
        benchmark::DoNotOptimize(is_encoded_json_size_within(payload(), 65536));
    }
    state.SetLabel(std::to_string(payload_text().size()) + " bytes");
}

void qt_write_compact(benchmark::State& state)
{
    // Turning the map into a JSON document is timed too, since Qt cannot write the map without it.
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromVariant(payload()).toJson(QJsonDocument::Compact));
}

void scan_and_parse(benchmark::State& state)
{
    QVariantMap arguments;
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_arguments_json(payload_text(), &arguments, &error));
}

void qt_parse(benchmark::State& state)
{
    // Converted before the loop, so the copy is not timed. Going on to a QVariantMap below gives
    // the same kind of result as parse_arguments_json.
    const QByteArray bytes = QByteArray::fromStdString(payload_text());
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).object().toVariantMap());
}

}

BENCHMARK(check_and_size);
BENCHMARK(qt_write_compact);
BENCHMARK(scan_and_parse);
BENCHMARK(qt_parse);
BENCHMARK_MAIN();
