/*
 * Answers queries about commits from git's commit-graph files, either a single file or a chain of
 * layers. Loading checks the header, chunk table and fan-out of each layer and keeps chunk
 * offsets; the commit records are read later, on demand, so a query can still fail after a
 * successful load. Positions number the commits through all layers from the bottom up, and
 * layer_of turns one into a layer and an index within it before a record is read.
 */
#include "git/commit_graph.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace sorvane {
namespace {

// Takes four letters and the closing NUL. The first letter lands in the top byte, so "OIDF"
// becomes 0x4F494446, the same number big_endian_32 reads from the chunk table.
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

constexpr qint64 k_header_bytes = 8;
constexpr qint64 k_chunk_entry_bytes = 12;
constexpr qint64 k_fanout_bytes = 256 * 4;
constexpr qint64 k_block_bytes = 65536;
constexpr qint64 k_largest_chain_file = 1 << 20;
// Parent fields above these values are markers, so no position may reach them.
constexpr quint32 k_no_parent = 0x70000000;
// This bit has three uses: in a stored date offset it marks an overflow index, in the second
// parent field an index into the parent list, and in that list the last parent.
constexpr quint32 k_high_bit = 0x80000000;

quint32 big_endian_32(const char* bytes)
{
    // The cast to unsigned bytes matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and spoil the higher bits.
    const auto* b = reinterpret_cast<const uchar*>(bytes);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

quint64 big_endian_64(const char* bytes)
{
    return quint64(big_endian_32(bytes)) << 32 | big_endian_32(bytes + 4);
}

// A graph file read block by block as the walk needs it: a walk over a few commits reads a few blocks of a
// large file, and nothing is mapped that could shrink under it. A file that no longer holds the bytes asked
// for answers false.
class Block_file {
public:
    bool open(const QString& path)
    {
        file.setFileName(path);
        // isFile turns away directories and other special files. Qt's own buffering is off because
        // the blocks kept below already serve as the cache.
        return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const { return file.size(); }

    // Copies across block borders: 20 bytes from offset 65530 are 6 from block 0 and 14 from block
    // 1. On false, out may be partly filled.
    bool read(qint64 offset, qint64 length, char* out)
    {
        while (length > 0) {
            const qint64 index = offset / k_block_bytes;
            const qint64 within = offset % k_block_bytes;
            const QByteArray* block = this->block(index);
            // The last block is usually short, and a failed read leaves an empty one, so the bytes
            // actually held decide whether the request can be met.
            if (!block || within + std::min(length, k_block_bytes - within) > block->size())
                return false;
            const qint64 taken = std::min(length, k_block_bytes - within);
            std::memcpy(out, block->constData() + within, size_t(taken));
            out += taken;
            offset += taken;
            length -= taken;
        }
        return true;
    }

    std::optional<quint32> number_32(qint64 offset)
    {
        char bytes[4];
        return read(offset, 4, bytes) ? std::optional<quint32>(big_endian_32(bytes)) : std::nullopt;
    }

private:
    // Blocks stay cached as long as the object lives. The returned pointer survives later
    // insertions, as rehashing an unordered_map does not move its elements.
    const QByteArray* block(qint64 index)
    {
        const auto found = blocks.find(index);
        if (found != blocks.end())
            return &found->second;
        if (!file.seek(index * k_block_bytes))
            return nullptr;
        return &blocks.emplace(index, file.read(k_block_bytes)).first->second;
    }

    QFile file;
    std::unordered_map<qint64, QByteArray> blocks;
};

struct Layer {
    // QFile can be neither copied nor moved, so the pointer lets the vector of layers grow. It
    // also lets const queries seek and fill the cache; nothing locks that, so one graph must not
    // be queried from two threads at once.
    std::unique_ptr<Block_file> file = std::make_unique<Block_file>();
    QByteArray checksum;
    // Number of commits in the layers below; this layer owns the positions from base up to, but
    // not including, base + count.
    quint32 base = 0;
    quint32 count = 0;
    // This and the other qint64 fields are byte offsets from the start of the file, except
    // overflow_count and edge_count, which count entries. Those stay 0 without their chunk, so
    // that no index into it is accepted.
    qint64 fanout = 0;
    qint64 oids = 0;
    qint64 commits = 0;
    qint64 corrected_dates = 0;
    qint64 overflows = 0;
    qint64 overflow_count = 0;
    qint64 edges = 0;
    qint64 edge_count = 0;
    // Checksums of the lower layers, bottom first and back to back; empty in the bottom layer.
    QByteArray bases;
};

struct Layers {
    std::vector<Layer> layers;
    int hash_bytes = 0;
    quint32 total = 0;

    // The layer holding the position, with the position made the layer's own index.
    const Layer* layer_of(quint32& position) const
    {
        // With layers of 100 and 50 commits, position 130 becomes index 30 in the second. A
        // position past the end gives null and stays unchanged.
        for (const Layer& layer : layers)
            if (position >= layer.base && position - layer.base < layer.count) {
                position -= layer.base;
                return &layer;
            }
        return nullptr;
    }

    qint64 commit_record(const Layer& layer, quint32 index) const
    {
        // A record is the tree id, two parent fields of 4 bytes and 8 bytes with the date: 36
        // bytes with a 20-byte hash, so index 2 starts 72 bytes into the chunk.
        return layer.commits + qint64(index) * (hash_bytes + 16);
    }
};

struct Chunk {
    qint64 offset = 0;
    qint64 size = 0;
};

// Reads the header, chunk table, fan-out and bases of one graph file as the layer above `base` commits in
// `layer_index` lower layers; an empty answer is success, anything else says what does not add up.
QString read_layer(const QString& path, quint32 base, int layer_index, int& hash_bytes, Layer& layer)
{
    Block_file& file = *layer.file;
    if (!file.open(path))
        return QStringLiteral("%1 cannot be read").arg(path);
    char header[k_header_bytes];
    if (!file.read(0, k_header_bytes, header) || std::memcmp(header, "CGPH", 4) != 0 || header[4] != 1)
        return QStringLiteral("%1 is not a commit-graph of version 1").arg(path);
    // hash_bytes is 0 until the first layer sets it; later layers must use the same length,
    // because offsets and comparisons in the whole graph rely on one value.
    const int file_hash_bytes = header[5] == 1 ? 20 : header[5] == 2 ? 32 : 0;
    if (file_hash_bytes == 0 || (hash_bytes != 0 && file_hash_bytes != hash_bytes))
        return QStringLiteral("%1 names an unknown or mixed hash").arg(path);
    hash_bytes = file_hash_bytes;
    if (quint8(header[7]) != layer_index)
        return QStringLiteral("%1 does not stand on the layers below it").arg(path);

    const qint64 chunk_count = quint8(header[6]);
    // The table has one closing entry beyond the counted chunks, whose offset is the end of the
    // last chunk. Five chunks give 8 + 6 * 12 = 80 bytes.
    const qint64 table_end = k_header_bytes + (chunk_count + 1) * k_chunk_entry_bytes;
    // The file ends with its own checksum, which belongs to no chunk.
    const qint64 content_end = file.size() - hash_bytes;
    QByteArray table(table_end - k_header_bytes, Qt::Uninitialized);
    layer.checksum.resize(hash_bytes);
    if (table_end > content_end || !file.read(k_header_bytes, table.size(), table.data()) ||
        !file.read(content_end, hash_bytes, layer.checksum.data()))
        return QStringLiteral("%1 is truncated").arg(path);

    std::map<quint32, Chunk> chunks;
    for (qint64 n = 0; n < chunk_count; ++n) {
        const char* entry = table.constData() + n * k_chunk_entry_bytes;
        const quint64 offset = big_endian_64(entry + 4);
        // An entry is a 4-byte id and an 8-byte offset; a chunk's size follows from the offset of
        // the next entry. The comparison is made unsigned, before the casts, so a huge offset
        // cannot turn negative and pass.
        const quint64 next = big_endian_64(entry + k_chunk_entry_bytes + 4);
        if (offset < quint64(table_end) || next < offset || next > quint64(content_end))
            return QStringLiteral("%1 has a chunk outside the file").arg(path);
        if (!chunks.emplace(big_endian_32(entry), Chunk{qint64(offset), qint64(next - offset)}).second)
            return QStringLiteral("%1 has a chunk twice").arg(path);
    }
    const auto chunk = [&](quint32 id) -> const Chunk* {
        const auto found = chunks.find(id);
        return found == chunks.end() ? nullptr : &found->second;
    };

    const Chunk* fanout = chunk(k_oid_fanout);
    char fanout_bytes[k_fanout_bytes];
    if (!fanout || fanout->size != k_fanout_bytes || !file.read(fanout->offset, k_fanout_bytes, fanout_bytes))
        return QStringLiteral("%1 has no fan-out").arg(path);
    layer.fanout = fanout->offset;
    quint32 previous = 0;
    // Entry n counts the ids whose first byte is at most n. The values therefore cannot fall, and
    // the last one is the number of commits in the layer.
    for (int n = 0; n < 256; ++n) {
        const quint32 value = big_endian_32(fanout_bytes + n * 4);
        if (value < previous)
            return QStringLiteral("%1 has a fan-out that falls").arg(path);
        previous = value;
    }
    layer.base = base;
    layer.count = previous;
    // The sum is taken in 64 bits, since two 32-bit counts could wrap to a small number and pass.
    if (quint64(base) + layer.count >= k_no_parent)
        return QStringLiteral("%1 holds too many commits").arg(path);

    // Demands exactly one record per commit, so any index below count stays within the chunk. A
    // missing chunk fails like one of the wrong size.
    const auto sized = [&](quint32 id, qint64 record_bytes, qint64& offset) {
        const Chunk* found = chunk(id);
        if (!found || found->size != qint64(layer.count) * record_bytes)
            return false;
        offset = found->offset;
        return true;
    };
    if (!sized(k_oid_lookup, hash_bytes, layer.oids) || !sized(k_commit_data, hash_bytes + 16, layer.commits))
        return QStringLiteral("%1 does not hold its commits").arg(path);
    // dates() reads this chunk for each commit it is asked about, so a graph without it is refused
    // as a whole.
    if (!sized(k_corrected_dates, 4, layer.corrected_dates))
        return QStringLiteral("%1 has no corrected commit dates").arg(path);
    if (const Chunk* overflows = chunk(k_corrected_date_overflows)) {
        if (overflows->size % 8 != 0)
            return QStringLiteral("%1 has a broken date overflow chunk").arg(path);
        layer.overflows = overflows->offset;
        layer.overflow_count = overflows->size / 8;
    }
    if (const Chunk* edges = chunk(k_extra_edges)) {
        if (edges->size % 4 != 0)
            return QStringLiteral("%1 has a broken parent list chunk").arg(path);
        layer.edges = edges->offset;
        layer.edge_count = edges->size / 4;
    }
    if (layer_index > 0) {
        const Chunk* bases = chunk(k_base_graphs);
        // One checksum per lower layer; read_chain compares them with the layers it has loaded.
        layer.bases.resize(qsizetype(layer_index) * hash_bytes);
        if (!bases || bases->size != layer.bases.size() ||
            !file.read(bases->offset, layer.bases.size(), layer.bases.data()))
            return QStringLiteral("%1 does not name the layers below it").arg(path);
    }
    return {};
}

// git's chain file lists the layers bottom first, each by its checksum, which also names its file.
QString read_chain(const QString& graphs_directory, Layers& graph)
{
    // The line becomes part of a file name, so it must be a plain lower-case checksum; something
    // like "../x" is refused before a path is built from it.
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
        // The header stores the number of lower layers in one byte; this limit keeps each index
        // within it.
        if (index >= 255)
            return QStringLiteral("the commit-graph chain is too long");
        // The layer joins the graph before it is checked, so after a failure the graph is
        // incomplete and has to be dropped, as load does. The reference holds only until the next
        // layer is added.
        Layer& layer = graph.layers.emplace_back();
        const QString failure =
            read_layer(graphs_directory + QStringLiteral("/graph-%1.graph").arg(QString::fromLatin1(line)),
                       graph.total, index, graph.hash_bytes, layer);
        if (!failure.isEmpty())
            return failure;
        if (layer.checksum.toHex() != line)
            return QStringLiteral("a commit-graph layer is not the one its chain names");
        // With 20-byte hashes, the third layer must name the bottom layer in bytes 0 to 19 and the
        // second in bytes 20 to 39.
        for (int below = 0; below < index; ++below)
            if (layer.bases.mid(below * graph.hash_bytes, graph.hash_bytes) != graph.layers[below].checksum)
                return QStringLiteral("a commit-graph layer stands on other layers than its chain");
        // Raised only after the layer was read, because read_layer takes the old total as the
        // layer's base.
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
    // Existence alone decides: a single file that turns out to be broken is reported, and the
    // chain is not tried in its place.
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

// Tries the layers bottom first and adds the base of the one that holds the id. An id of the wrong
// length, an unknown id and a failed read all give no position.
std::optional<quint32> Commit_graph::position(QByteArrayView oid) const
{
    if (oid.size() != d->hash_bytes)
        return std::nullopt;
    const int first = quint8(oid[0]);
    QByteArray probe(d->hash_bytes, Qt::Uninitialized);
    for (const Layer& layer : d->layers) {
        // The fan-out narrows the search to ids sharing the first byte: for 0x2a, entry 41 is the
        // start and entry 42 the end, which is exclusive. Byte 0 has no entry before it and starts
        // at 0.
        const std::optional<quint32> start =
            first == 0 ? std::optional<quint32>(0) : layer.file->number_32(layer.fanout + (first - 1) * 4);
        const std::optional<quint32> end = layer.file->number_32(layer.fanout + first * 4);
        if (!start || !end)
            return std::nullopt;
        quint32 low = *start;
        quint32 high = *end;
        while (low < high) {
            const quint32 middle = low + (high - low) / 2;
            if (!layer.file->read(layer.oids + qint64(middle) * d->hash_bytes, d->hash_bytes, probe.data()))
                return std::nullopt;
            // memcmp compares unsigned bytes, which is the order the ids are stored in.
            const int order = std::memcmp(probe.constData(), oid.data(), size_t(d->hash_bytes));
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

// Empty when the position is past the last commit or the id cannot be read.
QByteArray Commit_graph::oid(quint32 position) const
{
    const Layer* layer = d->layer_of(position);
    QByteArray oid(d->hash_bytes, Qt::Uninitialized);
    if (!layer ||
        !layer->file->read(layer->oids + qint64(position) * d->hash_bytes, d->hash_bytes, oid.data()))
        return {};
    return oid;
}

std::optional<Commit_graph_dates> Commit_graph::dates(quint32 position) const
{
    const Layer* layer = d->layer_of(position);
    if (!layer)
        return std::nullopt;
    char record[8];
    const std::optional<quint32> stored =
        layer->file->number_32(layer->corrected_dates + qint64(position) * 4);
    if (!stored || !layer->file->read(d->commit_record(*layer, position) + d->hash_bytes + 8, 8, record))
        return std::nullopt;
    // The date has 34 bits: the lowest two bits of the first word stand above the second word, and
    // the other 30 bits are not part of it. Words 5 and 16 give (1 << 32) + 16 = 4294967312.
    const quint64 date = quint64(big_endian_32(record) & 3) << 32 | big_endian_32(record + 4);
    quint64 offset = *stored;
    // An offset too large for 31 bits is kept in the overflow chunk: 0x80000003 points to its
    // entry 3, the 8 bytes starting at byte 24.
    if (*stored & k_high_bit) {
        const qint64 index = *stored & ~k_high_bit;
        char overflow[8];
        if (index >= layer->overflow_count || !layer->file->read(layer->overflows + index * 8, 8, overflow))
            return std::nullopt;
        offset = big_endian_64(overflow);
    }
    // A sum that would wrap could place the corrected date before the commit date, so it counts as
    // unreadable.
    if (offset > std::numeric_limits<quint64>::max() - date)
        return std::nullopt;
    return Commit_graph_dates{date, date + offset};
}

// Gives the parents in recorded order, and none for a root commit. After false the list may hold
// some parents or one out of range, so it must not be used.
bool Commit_graph::parents(quint32 position, QVarLengthArray<quint32, 4>& parents) const
{
    parents.clear();
    const Layer* layer = d->layer_of(position);
    char record[8];
    if (!layer || !layer->file->read(d->commit_record(*layer, position) + d->hash_bytes, 8, record))
        return false;
    // A commit's parents lie in its own layer or below, never above, so the limit is the end of
    // this layer and not of the graph.
    const quint32 limit = layer->base + layer->count;
    const auto add = [&](quint32 parent) {
        parents.append(parent);
        return parent < limit;
    };
    const quint32 first = big_endian_32(record);
    if (first != k_no_parent && !add(first))
        return false;
    const quint32 second = big_endian_32(record + 4);
    // The value for no parent has its high bit clear, so it must be tested before the branch that
    // takes such values as a position.
    if (second == k_no_parent)
        return true;
    if (!(second & k_high_bit))
        return add(second);
    // With more than two parents, the field holds the index where the second and later ones start
    // in the parent list. Entries 7, 9 and 0x8000000C add parents 7, 9 and 12, and the high bit
    // ends the run.
    for (qint64 index = second & ~k_high_bit; index < layer->edge_count; ++index) {
        const std::optional<quint32> edge = layer->file->number_32(layer->edges + index * 4);
        if (!edge || !add(*edge & ~k_high_bit))
            return false;
        if (*edge & k_high_bit)
            return true;
    }
    // The list ended before an entry marked as last, or the start index was already beyond it.
    return false;
}

}
