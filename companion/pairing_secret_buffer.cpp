/*
 * Holds secret bytes in a heap array with a single owner and zeroes them before freeing.
 * Destruction, clear() and move assignment all end in release_secret_memory, which also frees
 * buffers of other classes and must get memory from new[].
 */
#include "companion/pairing_secret_buffer.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace sorvane::companion {
namespace pairing_detail {
namespace {

std::atomic<Released_secret_observer> g_observer{nullptr};

}

void release_secret_memory(unsigned char* data, std::size_t size)
{
    if (!data)
        return;
    // sodium_memzero is used because a plain memset before delete may be optimised away.
    sodium_memzero(data, size);
    if (const Released_secret_observer observer = g_observer.load(std::memory_order_acquire))
        observer(data, size);
    delete[] data;
}

void set_released_secret_observer(Released_secret_observer observer)
{
    g_observer.store(observer, std::memory_order_release);
}

}

Pairing_secret_buffer::Pairing_secret_buffer(QByteArrayView bytes)
{
    // Empty input allocates nothing and leaves the pointer null, which the release function
    // accepts.
    if (bytes.isEmpty())
        return;
    size_ = static_cast<std::size_t>(bytes.size());
    data_ = new unsigned char[size_];
    std::memcpy(data_, bytes.data(), size_);
}

Pairing_secret_buffer::~Pairing_secret_buffer()
{
    clear();
}

// The source is left null and empty, so its destructor does not free the array a second time.
Pairing_secret_buffer::Pairing_secret_buffer(Pairing_secret_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

Pairing_secret_buffer& Pairing_secret_buffer::operator=(Pairing_secret_buffer&& other) noexcept
{
    // Without this test a self-move would wipe the secret it should keep.
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void Pairing_secret_buffer::clear()
{
    pairing_detail::release_secret_memory(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}
