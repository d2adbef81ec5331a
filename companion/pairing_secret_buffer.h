#pragma once

#include <QByteArrayView>

#include <cstddef>

namespace sorvane::companion {

// An owned heap copy of secret bytes, zeroed before it is released; it moves but never copies.
class Pairing_secret_buffer {
public:
    Pairing_secret_buffer() = default;
    explicit Pairing_secret_buffer(QByteArrayView bytes);
    ~Pairing_secret_buffer();
    Pairing_secret_buffer(Pairing_secret_buffer&& other) noexcept;
    Pairing_secret_buffer& operator=(Pairing_secret_buffer&& other) noexcept;
    Pairing_secret_buffer(const Pairing_secret_buffer&) = delete;
    Pairing_secret_buffer& operator=(const Pairing_secret_buffer&) = delete;

    QByteArrayView view() const { return QByteArrayView(data_, static_cast<qsizetype>(size_)); }
    bool empty() const { return size_ == 0; }
    void clear();

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

namespace pairing_detail {

// Zeroes the bytes and frees them; the one way our secret classes give memory back.
void release_secret_memory(unsigned char* data, std::size_t size);

// Test hook: sees every buffer our secret classes release, after wiping and before freeing.
using Released_secret_observer = void (*)(const unsigned char* data, std::size_t size);
void set_released_secret_observer(Released_secret_observer observer);

}

}
