/*
 * Stores document recovery records as files named after the SHA-256 of their content, and reads
 * them back. A record is a 36-byte header, compact JSON metadata, the current bytes and the loaded
 * bytes, with the digest taken over all four in that order. Reading checks name, header, lengths,
 * metadata and digest before handing anything out. Writing computes the name first, keeps an
 * intact record that already has it, and otherwise replaces the file in one step. The replaceable
 * flag links the two: it tells the writer whether a failed check permits overwriting.
 */
#include "text/workspace_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtEndian>

namespace qvx::text::workspace {
namespace {

// 8 bytes of magic, 4 of version and three 8-byte lengths: 8 + 4 + 24 = 36.
constexpr qint64 header_size = 36;
constexpr char magic[8] = {'Q', 'V', 'X', 'T', 'E', 'X', 'T', '\0'};
constexpr quint32 format_version = 1;
// Bounds the memory used when a record is only verified.
constexpr qint64 hash_slice = 65536;
const QLatin1StringView record_suffix(".qvxtext");

// Junctions are Windows directory links that isSymLink does not cover.
bool is_link(const QFileInfo& info)
{
    return info.isSymLink() || info.isJunction();
}

// Writes the lengths at offsets 12, 20 and 28, where read_header expects them. Big-endian order
// keeps the bytes, and with them the digest, the same on every machine.
QByteArray record_header(qint64 metadata_size, qint64 current_size, qint64 loaded_size)
{
    QByteArray header(header_size, '\0');
    char* out = header.data();
    std::copy(std::begin(magic), std::end(magic), out);
    qToBigEndian<quint32>(format_version, out + 8);
    qToBigEndian<qint64>(metadata_size, out + 12);
    qToBigEndian<qint64>(current_size, out + 20);
    qToBigEndian<qint64>(loaded_size, out + 28);
    return header;
}

QString digest_name(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex()) + record_suffix;
}

// Damaged content may be replaced; a failing device may not.
bool fail_content(const QFile& file, const QString& text, QString& error, bool* replaceable)
{
    error = text;
    // Without a device error the bytes themselves are at fault, and only then may the writer
    // replace them.
    if (replaceable)
        *replaceable = file.error() == QFileDevice::NoError;
    return false;
}

// A part of length zero succeeds with an empty array. The caller passes sizes that read_header has
// already bounded by the file size.
bool read_exactly(QFile& file, qint64 size, QByteArray& bytes)
{
    bytes = file.read(size);
    return bytes.size() == size;
}

bool hash_rest(QFile& file, QCryptographicHash& hash)
{
    while (!file.atEnd()) {
        const QByteArray slice = file.read(hash_slice);
        // An empty slice before the end means that the read failed; without this exit the loop
        // would not finish.
        if (slice.isEmpty())
            return false;
        hash.addData(slice);
    }
    return file.error() == QFileDevice::NoError;
}

bool open_record_file(const QString& path, const QString& name, QFile& file, QString& error,
                      bool* replaceable)
{
    const QFileInfo info(path);
    if (!record_name_valid(name) || !info.isFile() || is_link(info)) {
        error = QStringLiteral("A document recovery record is missing or unavailable: %1").arg(name);
        // A dangling link does not "exist" for QFileInfo, so links are tested separately;
        // replacement is allowed only if the path holds nothing at all.
        if (replaceable)
            *replaceable = record_name_valid(name) && !info.exists() && !is_link(info);
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("A document recovery record could not be read: %1").arg(file.errorString());
        return false;
    }
    return true;
}

struct Part_lengths {
    qint64 metadata = 0;
    qint64 current = 0;
    qint64 loaded = 0;
};

bool read_header(QFile& file, QByteArray& header, Part_lengths& lengths, QString& error, bool* replaceable)
{
    header = file.read(header_size);
    if (header.size() != header_size || !std::equal(std::begin(magic), std::end(magic), header.constData()) ||
        qFromBigEndian<quint32>(header.constData() + 8) != format_version)
        return fail_content(
            file, QStringLiteral("A document recovery record is damaged or uses an unsupported format."),
            error, replaceable);
    lengths.metadata = qFromBigEndian<qint64>(header.constData() + 12);
    lengths.current = qFromBigEndian<qint64>(header.constData() + 20);
    lengths.loaded = qFromBigEndian<qint64>(header.constData() + 28);
    // Clamped so that a file that shrinks after the header was read gives a room of 0 instead of a
    // negative number.
    const qint64 room = std::max(file.size(), header_size) - header_size;
    // Each length is compared with the space still left instead of being summed, so huge values
    // cannot overflow. With 100 bytes there is room for 64; metadata of 20 and current of 30 leave
    // at most 14 for loaded.
    if (lengths.metadata < 0 || lengths.metadata > room || lengths.current < 0 ||
        lengths.current > room - lengths.metadata || lengths.loaded < 0 ||
        lengths.loaded > room - lengths.metadata - lengths.current)
        return fail_content(file, QStringLiteral("A document recovery record has invalid content lengths."),
                            error, replaceable);
    // The parts must fill the file exactly: in the same example a loaded length of 10 leaves 4
    // bytes over and is refused.
    if (room - lengths.metadata - lengths.current > lengths.loaded)
        return fail_content(file,
                            QStringLiteral("A document recovery record has unexpected trailing content."),
                            error, replaceable);
    return true;
}

bool write_whole(QSaveFile& file, const QByteArray& bytes, qint64& written_bytes)
{
    const qint64 written = file.write(bytes);
    // A failed write returns -1, which must not lower the count; a partial write is still counted.
    written_bytes += std::max<qint64>(written, 0);
    return written == bytes.size();
}

}

bool record_name_valid(const QString& name)
{
    // 64 hex digits plus the 8 characters of the suffix. Uppercase is refused because toHex writes
    // lowercase and the name is compared with it directly.
    if (name.size() != 72 || !name.endsWith(record_suffix))
        return false;
    for (qsizetype i = 0; i < 64; ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Passing a null record only verifies the file. The output record is assigned after the last
// check, so a failure leaves it as it was.
bool read_record(const QString& directory, const QString& name, Record* record, QString& error,
                 bool* replaceable)
{
    if (replaceable)
        *replaceable = false;
    QFile file;
    if (!open_record_file(QDir(directory).filePath(name), name, file, error, replaceable))
        return false;
    QByteArray header;
    Part_lengths lengths;
    if (!read_header(file, header, lengths, error, replaceable))
        return false;
    const QString short_read = QStringLiteral("A document recovery record could not be read completely.");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The digest includes the header, so a changed length is noticed even if the parts still fit
    // the file.
    hash.addData(header);
    QByteArray metadata_bytes;
    if (!read_exactly(file, lengths.metadata, metadata_bytes))
        return fail_content(file, short_read, error, replaceable);
    hash.addData(metadata_bytes);
    QJsonParseError parse_error;
    const QJsonDocument metadata = QJsonDocument::fromJson(metadata_bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !metadata.isObject())
        return fail_content(file, QStringLiteral("A document recovery record has invalid metadata."), error,
                            replaceable);
    QByteArray current;
    QByteArray loaded;
    if (record) {
        if (!read_exactly(file, lengths.current, current) || !read_exactly(file, lengths.loaded, loaded))
            return fail_content(file, short_read, error, replaceable);
        hash.addData(current);
        hash.addData(loaded);
    } else if (!hash_rest(file, hash)) {
        return fail_content(file, short_read, error, replaceable);
    }
    // The position test also catches a file that grew while being read. The digest is compared
    // with the first 64 characters of the name, which open_record_file has already checked for
    // form.
    if (file.error() != QFileDevice::NoError || file.pos() != file.size() ||
        QString::fromLatin1(hash.result().toHex()) != name.left(64))
        return fail_content(file, QStringLiteral("A document recovery record failed its integrity check."),
                            error, replaceable);
    if (record)
        *record = {metadata.object(), std::move(current), std::move(loaded)};
    return true;
}

// Equal content leads to the same name, so writing a record that is already stored intact succeeds
// without touching the disk, and written_bytes stays unchanged.
bool write_record(const QString& directory, const Record& record, Record_write& written, QString& error)
{
    const QByteArray metadata = QJsonDocument(record.metadata).toJson(QJsonDocument::Compact);
    const QByteArray header =
        record_header(metadata.size(), record.current_bytes.size(), record.loaded_bytes.size());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray* part : {&header, &metadata, &record.current_bytes, &record.loaded_bytes})
        hash.addData(*part);
    written.name = digest_name(hash.result());
    const QString path = QDir(directory).filePath(written.name);
    const QFileInfo info(path);
    if (info.exists() || is_link(info)) {
        bool replaceable = false;
        if (read_record(directory, written.name, nullptr, error, &replaceable))
            return true;
        // A link, an unreadable file or a device error ends the write here and keeps the error
        // from read_record. Damaged content, or a file that has vanished meanwhile, goes on to be
        // written afresh with the error cleared.
        if (!replaceable)
            return false;
        error.clear();
    }
    QSaveFile file(path);
    // With the fallback off, failing to create the temporary file is an error instead of a direct
    // overwrite that could leave half a record.
    file.setDirectWriteFallback(false);
    // Unsaved text is readable by its owner alone.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("A document recovery record could not be written: %1").arg(file.errorString());
        return false;
    }
    // Must follow the order used for the digest above, or the stored file would not match its own
    // name.
    for (const QByteArray* part : {&header, &metadata, &record.current_bytes, &record.loaded_bytes}) {
        if (!write_whole(file, *part, written.written_bytes)) {
            error = QStringLiteral("A document recovery record could not be written completely: %1")
                        .arg(file.errorString());
            return false;
        }
    }
    // Only this moves the temporary file to its final name. On the earlier returns QSaveFile
    // discards it, and whatever was at the path remains.
    if (!file.commit()) {
        error =
            QStringLiteral("A document recovery record could not be committed: %1").arg(file.errorString());
        return false;
    }
    return true;
}

}
