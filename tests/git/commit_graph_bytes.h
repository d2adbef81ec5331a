/*
 * Finds a chunk through the file's chunk table, changes its offset or id in place, and writes the
 * result to disk. An edit leaves the trailing checksum stale until reseal is called.
 */
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// Edits of commit-graph files (SHA-1 ones, as the tests write) for tests that feed faulty graphs.
namespace sorvane::test {

// entry is where the chunk's table row starts, offset where its data starts; an entry of -1 means
// not found.
struct Graph_chunk {
    qsizetype entry = -1;
    qsizetype offset = 0;
};

inline quint64 graph_number(const QByteArray& bytes, qsizetype at, int width)
{
    quint64 value = 0;
    for (int n = 0; n < width; ++n)
        value = value << 8 | quint8(bytes[at + n]);
    return value;
}

inline Graph_chunk chunk_of(const QByteArray& bytes, const char* id)
{
    // Rows start after the 8-byte header and hold a 4-byte id and an 8-byte offset; a zero id ends
    // the table.
    for (qsizetype entry = 8; entry + 12 <= bytes.size() && graph_number(bytes, entry, 4) != 0; entry += 12)
        if (bytes.mid(entry, 4) == id)
            return {entry, qsizetype(graph_number(bytes, entry + 4, 8))};
    ADD_FAILURE() << "no chunk " << id;
    return {};
}

inline void set_chunk_offset(QByteArray& bytes, const char* id, quint64 offset)
{
    const qsizetype entry = chunk_of(bytes, id).entry;
    for (int n = 0; n < 8; ++n)
        bytes[entry + 4 + n] = char(offset >> (56 - 8 * n));
}

inline void rename_chunk(QByteArray& bytes, const char* id, const char* name)
{
    bytes.replace(chunk_of(bytes, id).entry, 4, name);
}

inline void reseal(QByteArray& bytes)
{
    bytes.chop(20);
    bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

inline void write_graph_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}
