#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>

namespace sorvane::companion {

// Overwrites the bytes in place before the buffer is released. Calling it on a copy that shares its buffer
// detaches first and leaves the other copy untouched, so key material lives only in buffers owned once.
void wipe_bytes(QByteArray& bytes);
// The same for a text; Qt's own copies of it elsewhere are out of reach.
void wipe_text(QString& text);

// Bytes from the operating system's random source.
QByteArray random_bytes(qsizetype count);

// One 256-bit key, wiped when it goes away; it cannot be copied, so no second copy is left behind.
class Key_bytes {
public:
    static constexpr std::size_t size = 32;

    Key_bytes() = default;
    ~Key_bytes();
    Key_bytes(const Key_bytes&) = delete;
    Key_bytes& operator=(const Key_bytes&) = delete;

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, size> bytes_{};
};

}
