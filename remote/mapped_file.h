#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

namespace qvx::detail {

// A whole regular file mapped read-only and shared; unmapped and closed when destroyed.
class Mapped_file {
public:
    // Null for a missing file, anything but a regular file (a FIFO would block the open), an empty file
    // or a failed mapping.
    static std::unique_ptr<Mapped_file> open_existing(const std::filesystem::path& path);

    Mapped_file(const Mapped_file&) = delete;
    Mapped_file& operator=(const Mapped_file&) = delete;
    ~Mapped_file();

    const unsigned char* address() const { return m_address; }
    std::size_t length() const { return m_length; }
    // Whether the file still holds every mapped byte: touching a page past a truncated end raises SIGBUS.
    bool still_covers_mapping() const;

private:
    Mapped_file(const unsigned char* address, std::size_t length, int descriptor);

    const unsigned char* m_address = nullptr;
    std::size_t m_length = 0;
    int m_descriptor = -1;
};

}
