/*
 * Maps a whole file into memory, either an existing one for reading or a new one for reading and
 * writing. Both ways in open a descriptor, map it and pass the pair to registered(), which enters
 * the range in the shared mapping guard and builds the owning object. From that call on, the
 * descriptor and mapping are released by registered() on refusal or by the destructor.
 */
#include "remote/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace qvx::detail {

Mapped_file::Mapped_file(unsigned char* address, std::size_t length, int descriptor, bool writable,
                         platform::Shared_mapping_registration registration)
    : m_address(address), m_length(length), m_descriptor(descriptor), m_writable(writable),
      m_registration(std::move(registration))
{
}

Mapped_file::~Mapped_file()
{
    // Members are destroyed after this body, so the registration is dropped by hand first;
    // otherwise it would still cover a range that munmap has given back for reuse.
    m_registration = {};
    if (m_address)
        munmap(m_address, m_length);
    if (m_descriptor >= 0)
        close(m_descriptor);
}

std::unique_ptr<Mapped_file> Mapped_file::open_existing(const std::filesystem::path& path)
{
    // Non-blocking, so that a FIFO put in the file's place cannot hold the caller in open.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file examined is the one that gets
    // mapped. An empty file is refused because mmap rejects a length of zero.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        close(descriptor);
        return nullptr;
    }
    const auto length = std::size_t(status.st_size);
    void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        close(descriptor);
        return nullptr;
    }
    return registered(address, length, descriptor, false);
}

std::unique_ptr<Mapped_file> Mapped_file::create(const std::filesystem::path& path, std::size_t size)
{
    // Exclusive and not through a symbolic link: a name someone else placed is never written or truncated.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    void* address = MAP_FAILED;
    // Extending the new file fills it with zero bytes. A size of 0 passes ftruncate but fails in
    // mmap, so the file is removed again below.
    if (ftruncate(descriptor, off_t(size)) == 0)
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    std::unique_ptr<Mapped_file> mapped;
    // registered() closes the descriptor itself when refused, so only the branch that never
    // reached it closes here.
    if (address != MAP_FAILED)
        mapped = registered(address, size, descriptor, true);
    else
        close(descriptor);
    if (!mapped)
        unlink(path.c_str());
    return mapped;
}

std::unique_ptr<Mapped_file> Mapped_file::registered(void* address, std::size_t length, int descriptor,
                                                     bool writable)
{
    try {
        platform::Shared_mapping_registration registration(address, length);
        // The constructor is private, which rules out std::make_unique.
        return std::unique_ptr<Mapped_file>(new Mapped_file(static_cast<unsigned char*>(address), length,
                                                            descriptor, writable, std::move(registration)));
    } catch (const platform::Shared_mapping_refused& refused) {
        const std::string line = std::string("[remote] ") + refused.what() + "\n";
        static_cast<void>(!write(STDERR_FILENO, line.data(), line.size()));
    }
    munmap(address, length);
    close(descriptor);
    return nullptr;
}

}
