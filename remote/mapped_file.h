#pragma once

#include <qvx/platform/shared_memory_guard.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace qvx::detail {

// A whole regular file mapped shared: read-only for a reader, read/write for the process that created it.
// Registered as a shared mapping while it is mapped, since another process may cut the file: a fault of any
// thread in it is repaired and marks it cut(). Unmapped and closed when destroyed; the file itself is never
// removed here.
class Mapped_file {
public:
    // Null for a missing file, anything but a regular file (a FIFO would block the open), an empty file,
    // a failed mapping or one the process's table of shared mappings has no room for (said on standard
    // error). Another process may cut the file later: its pages are read under a guard.
    static std::unique_ptr<Mapped_file> open_existing(const std::filesystem::path& path);
    // A new file of `size` zero bytes, owner read/write only. Null when a file or symbolic link already holds
    // the name, or when sizing or mapping fails; a file this call created is removed again then.
    static std::unique_ptr<Mapped_file> create(const std::filesystem::path& path, std::size_t size);

    Mapped_file(const Mapped_file&) = delete;
    Mapped_file& operator=(const Mapped_file&) = delete;
    ~Mapped_file();

    const unsigned char* address() const { return m_address; }
    // Null for a read-only mapping.
    unsigned char* writable_address() const { return m_writable ? m_address : nullptr; }
    std::size_t length() const { return m_length; }
    const platform::Shared_mapping_registration* registration() const { return &m_registration; }

private:
    Mapped_file(unsigned char* address, std::size_t length, int descriptor, bool writable,
                platform::Shared_mapping_registration registration);
    // Registers a new mapping; null, with the mapping undone and a line written, when refused.
    static std::unique_ptr<Mapped_file> registered(void* address, std::size_t length, int descriptor,
                                                   bool writable);

    unsigned char* m_address = nullptr;
    std::size_t m_length = 0;
    int m_descriptor = -1;
    bool m_writable = false;
    platform::Shared_mapping_registration m_registration;
};

}
