#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

namespace sorvane::companion::pairing_detail {

// A bounded big-endian record writer over a buffer allocated once at full capacity, so no reallocation
// leaves a secret behind; wiped on destruction. Once anything does not fit, nothing more is written.
class Pairing_writer {
public:
    explicit Pairing_writer(std::size_t capacity);
    ~Pairing_writer();
    Pairing_writer(const Pairing_writer&) = delete;
    Pairing_writer& operator=(const Pairing_writer&) = delete;

    void raw(QByteArrayView bytes);
    // A 16-bit length, then the bytes; 65536 bytes or more fail.
    void field(QByteArrayView bytes);
    void text(const QString& text);
    void u64(quint64 value);

    bool ok() const { return ok_; }
    std::size_t required() const { return required_; }
    QByteArrayView written() const;

private:
    unsigned char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::size_t required_ = 0;
    bool ok_ = true;
};

// The matching reader; a read past the end clears the ok flag and gives an empty field.
class Pairing_reader {
public:
    explicit Pairing_reader(QByteArrayView bytes) : bytes_(bytes) {}

    QByteArrayView raw(qsizetype count);
    QByteArrayView field();
    // Fails unless the field is UTF-8 that re-encodes to the same bytes and holds no U+0000.
    QString text();
    quint64 u64();

    bool ok() const { return ok_; }
    qsizetype position() const { return position_; }
    bool at_end() const { return position_ == bytes_.size(); }

private:
    QByteArrayView bytes_;
    qsizetype position_ = 0;
    bool ok_ = true;
};

}
