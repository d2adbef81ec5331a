/*
 * Writes and reads records made of raw bytes, 64-bit numbers and length-prefixed fields, all
 * numbers big-endian. Both classes funnel every access through their raw method, which does the
 * bounds check and keeps a failure flag that is never set back. A caller can therefore chain
 * several calls and test ok() once, before using the results.
 */
#include "companion/pairing_record_io.h"

#include "companion/pairing_secret_buffer.h"
#include "companion/secret_bytes.h"

#include <QStringDecoder>

#include <cstring>

namespace sorvane::companion::pairing_detail {

Pairing_writer::Pairing_writer(std::size_t capacity)
    : buffer_(new unsigned char[capacity]()), capacity_(capacity)
{
}

Pairing_writer::~Pairing_writer()
{
    release_secret_memory(buffer_, capacity_);
}

void Pairing_writer::raw(QByteArrayView bytes)
{
    const auto count = static_cast<std::size_t>(bytes.size());
    // Counted even after a failure, so required() tells the capacity the whole record needs. With
    // capacity 10 and 8 bytes used, a 4-byte field still gets its 2-byte length in, then fails,
    // and required() is 14.
    required_ += count;
    // Comparing with the space left avoids the overflow that size_ + count could have; size_ never
    // exceeds capacity_.
    if (!ok_ || capacity_ - size_ < count) {
        ok_ = false;
        return;
    }
    if (count != 0)
        std::memcpy(buffer_ + size_, bytes.data(), count);
    size_ += count;
}

void Pairing_writer::field(QByteArrayView bytes)
{
    if (bytes.size() >= 65536) {
        required_ += 2 + static_cast<std::size_t>(bytes.size());
        ok_ = false;
        return;
    }
    // High byte first: a length of 300 becomes 0x01 0x2c.
    const char length[2] = {static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)};
    raw(QByteArrayView(length, 2));
    raw(bytes);
}

void Pairing_writer::text(const QString& text)
{
    // The UTF-8 form is a second copy of a text that may be secret, so it is wiped after writing.
    QByteArray utf8 = text.toUtf8();
    field(utf8);
    wipe_bytes(utf8);
}

void Pairing_writer::u64(quint64 value)
{
    char bytes[8];
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
    raw(QByteArrayView(bytes, 8));
}

QByteArrayView Pairing_writer::written() const
{
    return QByteArrayView(buffer_, static_cast<qsizetype>(size_));
}

QByteArrayView Pairing_reader::raw(qsizetype count)
{
    if (!ok_ || count < 0 || bytes_.size() - position_ < count) {
        ok_ = false;
        return {};
    }
    const QByteArrayView slice = bytes_.sliced(position_, count);
    position_ += count;
    return slice;
}

QByteArrayView Pairing_reader::field()
{
    const QByteArrayView length = raw(2);
    if (!ok_)
        return {};
    // The casts stop a byte of 0x80 or more from being sign-extended into a wrong count.
    const auto count = static_cast<qsizetype>((static_cast<unsigned char>(length[0]) << 8) |
                                              static_cast<unsigned char>(length[1]));
    return raw(count);
}

QString Pairing_reader::text()
{
    const QByteArrayView bytes = field();
    if (!ok_)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError() || decoded.contains(QChar(u'\0')) || decoded.toUtf8() != bytes) {
        ok_ = false;
        return {};
    }
    return decoded;
}

quint64 Pairing_reader::u64()
{
    // After a failed read the view is empty and the result is 0, the same as a stored zero; ok()
    // tells them apart.
    const QByteArrayView bytes = raw(8);
    quint64 value = 0;
    for (const char byte : bytes)
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

}
