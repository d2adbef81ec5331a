#include "git/commit_graph.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace sorvane {
namespace {

constexpr quint32 chunk_id(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 | quint32(quint8(name[2])) << 8 |
           quint32(quint8(name[3]));
}

constexpr quint32 k_oid_fanout = chunk_id("OIDF");
constexpr quint32 k_oid_lookup = chunk_id("OIDL");
constexpr quint32 k_commit_data = chunk_id("CDAT");
// git 2.36 and later write and read corrected dates only under these names; older "GDAT" chunks could hold
// wrong overflow values and are ignored, by git as here.
constexpr quint32 k_corrected_dates = chunk_id("GDA2");
constexpr quint32 k_corrected_date_overflows = chunk_id("GDO2");
constexpr quint32 k_extra_edges = chunk_id("EDGE");
constexpr quint32 k_base_graphs = chunk_id("BASE");

constexpr qsizetype k_header_bytes = 8;
constexpr qsizetype k_chunk_entry_bytes = 12;
constexpr qsizetype k_fanout_bytes = 256 * 4;
constexpr qint64 k_largest_file = qint64(1) << 31;
constexpr qint64 k_largest_chain_file = 1 << 20;
// Parent fields above these values are markers, so no position may reach them.
constexpr quint32 k_no_parent = 0x70000000;
constexpr quint32 k_high_bit = 0x80000000;

quint32 big_endian_32(const char* bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

quint64 big_endian_64(const char* bytes)
{
    return quint64(big_endian_32(bytes)) << 32 | big_endian_32(bytes + 4);
}

struct Layer {
    QByteArray bytes;
    QByteArray checksum;
    quint32 base = 0;
    quint32 count = 0;
    const char* fanout = nullptr;
    const char* oids = nullptr;
    const char* commits = nullptr;
    const char* corrected_dates = nullptr;
    const char* overflows = nullptr;
    qsizetype overflow_count = 0;
    const char* edges = nullptr;
    qsizetype edge_count = 0;
    const char* bases = nullptr;
};

struct Layers {
    std::vector<Layer> layers;
    int hash_bytes = 0;
    quint32 total = 0;

    // The layer holding the position, with the position made the layer's own index.
    const Layer* layer_of(quint32& position) const
    {
        for (const Layer& layer : layers)
            if (position >= layer.base && position - layer.base < layer.count) {
                position -= layer.base;
                return &layer;
            }
        return nullptr;
    }

    const char* commit_record(const Layer& layer, quint32 index) const
    {
        return layer.commits + qsizetype(index) * (hash_bytes + 16);
    }
};

struct Chunk {
    qsizetype offset = 0;
    qsizetype size = 0;
};

// Reads one graph file as the layer above `base` commits in `layer_index` lower layers; an empty answer is
// success, anything else says what does not add up.
QString read_layer(const QString& path, quint32 base, int layer_index, int& hash_bytes, Layer& layer)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read").arg(path);
    if (file.size() > k_largest_file)
        return QStringLiteral("%1 is too large").arg(path);
    layer.bytes = file.readAll();
    const QByteArray& bytes = layer.bytes;
    const char* data = bytes.constData();
    if (bytes.size() < k_header_bytes || std::memcmp(data, "CGPH", 4) != 0 || data[4] != 1)
        return QStringLiteral("%1 is not a commit-graph of version 1").arg(path);
    const int file_hash_bytes = data[5] == 1 ? 20 : data[5] == 2 ? 32 : 0;
    if (file_hash_bytes == 0 || (hash_bytes != 0 && file_hash_bytes != hash_bytes))
        return QStringLiteral("%1 names an unknown or mixed hash").arg(path);
    hash_bytes = file_hash_bytes;
    if (quint8(data[7]) != layer_index)
        return QStringLiteral("%1 does not stand on the layers below it").arg(path);

    const qsizetype chunk_count = quint8(data[6]);
    const qsizetype table_end = k_header_bytes + (chunk_count + 1) * k_chunk_entry_bytes;
    const qsizetype content_end = bytes.size() - hash_bytes;
    if (table_end > content_end)
        return QStringLiteral("%1 is truncated").arg(path);
    const QCryptographicHash::Algorithm algorithm =
        hash_bytes == 20 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
    layer.checksum = bytes.sliced(content_end);
    if (QCryptographicHash::hash(QByteArrayView(bytes).first(content_end), algorithm) != layer.checksum)
        return QStringLiteral("%1 fails its checksum").arg(path);

    std::map<quint32, Chunk> chunks;
    for (qsizetype n = 0; n < chunk_count; ++n) {
        const char* entry = data + k_header_bytes + n * k_chunk_entry_bytes;
        const quint64 offset = big_endian_64(entry + 4);
        const quint64 next = big_endian_64(entry + k_chunk_entry_bytes + 4);
        if (offset < quint64(table_end) || next < offset || next > quint64(content_end))
            return QStringLiteral("%1 has a chunk outside the file").arg(path);
        if (!chunks.emplace(big_endian_32(entry), Chunk{qsizetype(offset), qsizetype(next - offset)}).second)
            return QStringLiteral("%1 has a chunk twice").arg(path);
    }
    const auto chunk = [&](quint32 id) -> const Chunk* {
        const auto found = chunks.find(id);
        return found == chunks.end() ? nullptr : &found->second;
    };

    const Chunk* fanout = chunk(k_oid_fanout);
    if (!fanout || fanout->size != k_fanout_bytes)
        return QStringLiteral("%1 has no fan-out").arg(path);
    layer.fanout = data + fanout->offset;
    quint32 previous = 0;
    for (int n = 0; n < 256; ++n) {
        const quint32 value = big_endian_32(layer.fanout + n * 4);
        if (value < previous)
            return QStringLiteral("%1 has a fan-out that falls").arg(path);
        previous = value;
    }
    layer.base = base;
    layer.count = previous;
    if (quint64(base) + layer.count >= k_no_parent)
        return QStringLiteral("%1 holds too many commits").arg(path);

    const auto sized = [&](quint32 id, qsizetype record_bytes) -> const char* {
        const Chunk* found = chunk(id);
        return found && found->size == qsizetype(layer.count) * record_bytes ? data + found->offset : nullptr;
    };
    layer.oids = sized(k_oid_lookup, hash_bytes);
    layer.commits = sized(k_commit_data, hash_bytes + 16);
    if (!layer.oids || !layer.commits)
        return QStringLiteral("%1 does not hold its commits").arg(path);
    layer.corrected_dates = sized(k_corrected_dates, 4);
    if (!layer.corrected_dates)
        return QStringLiteral("%1 has no corrected commit dates").arg(path);
    if (const Chunk* overflows = chunk(k_corrected_date_overflows)) {
        if (overflows->size % 8 != 0)
            return QStringLiteral("%1 has a broken date overflow chunk").arg(path);
        layer.overflows = data + overflows->offset;
        layer.overflow_count = overflows->size / 8;
    }
    if (const Chunk* edges = chunk(k_extra_edges)) {
        if (edges->size % 4 != 0)
            return QStringLiteral("%1 has a broken parent list chunk").arg(path);
        layer.edges = data + edges->offset;
        layer.edge_count = edges->size / 4;
    }
    if (layer_index > 0) {
        const Chunk* bases = chunk(k_base_graphs);
        if (!bases || bases->size != qsizetype(layer_index) * hash_bytes)
            return QStringLiteral("%1 does not name the layers below it").arg(path);
        layer.bases = data + bases->offset;
    }
    return {};
}

// git's chain file lists the layers bottom first, each by its checksum, which also names its file.
QString read_chain(const QString& graphs_directory, Layers& graph)
{
    static const QRegularExpression checksum(QStringLiteral("^([0-9a-f]{40}|[0-9a-f]{64})$"));
    const QString chain_path = graphs_directory + QStringLiteral("/commit-graph-chain");
    QFile chain(chain_path);
    if (!QFileInfo(chain_path).isFile() || !chain.open(QIODevice::ReadOnly))
        return QStringLiteral("no commit-graph");
    if (chain.size() > k_largest_chain_file)
        return QStringLiteral("the commit-graph chain is too long");
    const QList<QByteArray> lines = chain.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        if (!checksum.match(QString::fromLatin1(line)).hasMatch())
            return QStringLiteral("the commit-graph chain names a layer by something else than its checksum");
        const int index = int(graph.layers.size());
        if (index >= 255)
            return QStringLiteral("the commit-graph chain is too long");
        Layer& layer = graph.layers.emplace_back();
        const QString failure =
            read_layer(graphs_directory + QStringLiteral("/graph-%1.graph").arg(QString::fromLatin1(line)),
                       graph.total, index, graph.hash_bytes, layer);
        if (!failure.isEmpty())
            return failure;
        if (layer.checksum.toHex() != line)
            return QStringLiteral("a commit-graph layer is not the one its chain names");
        for (int below = 0; below < index; ++below)
            if (std::memcmp(layer.bases + below * graph.hash_bytes, graph.layers[below].checksum.constData(),
                            graph.hash_bytes) != 0)
                return QStringLiteral("a commit-graph layer stands on other layers than its chain");
        graph.total += layer.count;
    }
    if (graph.layers.empty())
        return QStringLiteral("the commit-graph chain is empty");
    return {};
}

}

struct Commit_graph::Data : Layers {};

Commit_graph::Commit_graph(std::unique_ptr<const Data> data) : d(std::move(data)) {}

Commit_graph::~Commit_graph() = default;

// Like git, the single file comes first and the chain only where there is none.
Commit_graph_load Commit_graph::load(const QString& objects_directory)
{
    auto data = std::make_unique<Data>();
    const QString info = objects_directory + QStringLiteral("/info");
    const QString single = info + QStringLiteral("/commit-graph");
    QString failure;
    if (QFileInfo::exists(single)) {
        failure = read_layer(single, 0, 0, data->hash_bytes, data->layers.emplace_back());
        data->total = data->layers.front().count;
    } else {
        failure = read_chain(info + QStringLiteral("/commit-graphs"), *data);
    }
    if (!failure.isEmpty())
        return {nullptr, failure};
    return {std::shared_ptr<const Commit_graph>(new Commit_graph(std::move(data))), QString()};
}

int Commit_graph::hash_length() const
{
    return d->hash_bytes;
}

quint32 Commit_graph::commit_count() const
{
    return d->total;
}

std::optional<quint32> Commit_graph::position(QByteArrayView oid) const
{
    if (oid.size() != d->hash_bytes)
        return std::nullopt;
    const int first = quint8(oid[0]);
    for (const Layer& layer : d->layers) {
        quint32 low = first == 0 ? 0 : big_endian_32(layer.fanout + (first - 1) * 4);
        quint32 high = big_endian_32(layer.fanout + first * 4);
        while (low < high) {
            const quint32 middle = low + (high - low) / 2;
            const int order =
                std::memcmp(layer.oids + qsizetype(middle) * d->hash_bytes, oid.data(), d->hash_bytes);
            if (order == 0)
                return layer.base + middle;
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
    }
    return std::nullopt;
}

QByteArray Commit_graph::oid(quint32 position) const
{
    const Layer* layer = d->layer_of(position);
    if (!layer)
        return {};
    return QByteArray(layer->oids + qsizetype(position) * d->hash_bytes, d->hash_bytes);
}

std::optional<quint64> Commit_graph::corrected_date(quint32 position) const
{
    const Layer* layer = d->layer_of(position);
    if (!layer)
        return std::nullopt;
    const char* record = d->commit_record(*layer, position) + d->hash_bytes + 8;
    const quint64 date = quint64(big_endian_32(record) & 3) << 32 | big_endian_32(record + 4);
    const quint32 stored = big_endian_32(layer->corrected_dates + qsizetype(position) * 4);
    quint64 offset = stored;
    if (stored & k_high_bit) {
        const qsizetype index = stored & ~k_high_bit;
        if (index >= layer->overflow_count)
            return std::nullopt;
        offset = big_endian_64(layer->overflows + index * 8);
    }
    if (offset > std::numeric_limits<quint64>::max() - date)
        return std::nullopt;
    return date + offset;
}

bool Commit_graph::parents(quint32 position, QVarLengthArray<quint32, 4>& parents) const
{
    parents.clear();
    const Layer* layer = d->layer_of(position);
    if (!layer)
        return false;
    const quint32 limit = layer->base + layer->count;
    const char* record = d->commit_record(*layer, position) + d->hash_bytes;
    const auto add = [&](quint32 parent) {
        parents.append(parent);
        return parent < limit;
    };
    const quint32 first = big_endian_32(record);
    if (first != k_no_parent && !add(first))
        return false;
    const quint32 second = big_endian_32(record + 4);
    if (second == k_no_parent)
        return true;
    if (!(second & k_high_bit))
        return add(second);
    for (qsizetype index = second & ~k_high_bit; index < layer->edge_count; ++index) {
        const quint32 edge = big_endian_32(layer->edges + index * 4);
        if (!add(edge & ~k_high_bit))
            return false;
        if (edge & k_high_bit)
            return true;
    }
    return false;
}

}
