/*
 * Maps a byte range of a file with mmap and owns the mapping until it is destroyed or moved away.
 * The constructor checks the request, extends it down to a page boundary, maps it and registers
 * it. Two views of the result are kept: the page-aligned base and length that munmap needs, and
 * the address and size the caller asked for. Moving hands both over and leaves null pointers
 * behind, so the source unmaps nothing.
 */
#include <corvix/detail/ipc/file_mapping.h>

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace corvix::ipc {
namespace {

[[noreturn]] void refuse(int code, const char* what)
{
    throw std::system_error(code, std::generic_category(), what);
}

} // namespace

mapped_region::mapped_region(const file_mapping& file, map_mode_t mode, std::uint64_t offset,
                             std::size_t size, void* address_hint, int extra_flags)
{
    if (mode == read_write && file.mode() != read_write)
        refuse(EPERM, "mapped_region: read_write view requires read_write file");
    // The subtractions below are unsigned: an offset past the end would wrap to a huge remaining
    // size.
    if (offset > file.size())
        refuse(EINVAL, "mapped_region: offset beyond end of file");
    // Size 0 asks for the rest of the file: 10000 bytes with offset 4096 give a view of 5904. At
    // the very end nothing is left, and mmap rejects a length of zero.
    if (size == 0) {
        if (offset == file.size())
            refuse(EINVAL, "mapped_region: zero-length mapping");
        size = static_cast<std::size_t>(file.size() - offset);
    } else if (size > file.size() - offset) {
        refuse(EINVAL, "mapped_region: mapping extends beyond file size");
    }
    const std::size_t page = detail::query_system_page_size();
    // mmap takes only page-aligned file offsets. With 4096-byte pages, offset 5000 gives an
    // adjustment of 904 and an aligned offset of 4096, and m_address then lies 904 bytes into the
    // mapping.
    const auto adjustment = static_cast<std::size_t>(offset % page);
    if (size > std::numeric_limits<std::size_t>::max() - adjustment)
        refuse(EOVERFLOW, "mapped_region: adjusted mapping size does not fit in size_t");
    if ((extra_flags & MAP_ANONYMOUS) != 0)
        refuse(EINVAL, "mapped_region: MAP_ANONYMOUS not valid with file-backed mapping");
    const std::uint64_t aligned_offset = offset - adjustment;
    if (aligned_offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        refuse(EINVAL, "mapped_region: aligned offset does not fit in off_t");
    void* hint = address_hint ? static_cast<char*>(address_hint) - adjustment : nullptr;
    const int protection = mode == read_only ? PROT_READ : PROT_READ | PROT_WRITE;
    // A private mapping keeps writes out of the file, so a copy_on_write view needs no read_write
    // file.
    const int sharing = mode == copy_on_write ? MAP_PRIVATE : MAP_SHARED;
    void* base = mmap(hint, size + adjustment, protection, extra_flags | sharing, file.native_handle(),
                      static_cast<off_t>(aligned_offset));
    if (base == MAP_FAILED)
        throw std::system_error(errno, std::system_category(), "mmap failed");
    // A constructor that throws runs no destructor, so a failed registration has to release the
    // mapping here.
    try {
        m_registration = qvx::platform::Shared_mapping_registration(base, size + adjustment);
    } catch (...) {
        munmap(base, size + adjustment);
        throw;
    }
    m_base = base;
    m_length = size + adjustment;
    m_address = static_cast<char*>(base) + adjustment;
    m_size = size;
    m_mode = mode;
}

mapped_region::~mapped_region()
{
    unmap();
}

mapped_region::mapped_region(mapped_region&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)), m_length(std::exchange(other.m_length, 0)),
      m_address(std::exchange(other.m_address, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mode(other.m_mode), m_registration(std::move(other.m_registration))
{
}

mapped_region& mapped_region::operator=(mapped_region&& other) noexcept
{
    if (this != &other) {
        // The present mapping has to go before its base and length are overwritten, or nothing
        // could unmap it any more.
        unmap();
        m_base = std::exchange(other.m_base, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mode = other.m_mode;
        m_registration = std::move(other.m_registration);
    }
    return *this;
}

void mapped_region::unmap() noexcept
{
    m_registration = {};
    if (m_base)
        munmap(m_base, m_length);
    m_base = nullptr;
    m_address = nullptr;
}

void mapped_region::flush(std::size_t offset, std::size_t length)
{
    if (offset > m_size)
        refuse(EINVAL, "mapped_region::flush: offset beyond mapping size");
    if (length == 0)
        length = m_size - offset;
    else if (length > m_size - offset)
        refuse(EINVAL, "mapped_region::flush: length exceeds mapping size");
    // Only a read_write view has changes that can reach the file.
    if (length == 0 || m_mode != read_write || !m_address)
        return;
    const auto address = reinterpret_cast<std::uintptr_t>(m_address);
    if (offset > std::numeric_limits<std::uintptr_t>::max() - address)
        refuse(EOVERFLOW, "mapped_region::flush: address overflow (base+offset)");
    const std::uintptr_t start = address + offset;
    if (length > std::numeric_limits<std::uintptr_t>::max() - start)
        refuse(EOVERFLOW, "mapped_region::flush: address overflow (start+len)");
    // msync needs a page-aligned start, and the length grows by what the start moved back: with
    // 4096-byte pages, 100 bytes at address 5000 become 1004 bytes at 4096.
    const std::uintptr_t page_start = start - start % detail::query_system_page_size();
    int result;
    while ((result = msync(reinterpret_cast<void*>(page_start), start + length - page_start, MS_SYNC)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0)
        throw std::system_error(errno, std::system_category(), "msync failed");
}

} // namespace corvix::ipc

namespace corvix::detail {

std::size_t query_system_page_size()
{
    static const std::size_t s_page_size = [] {
        long size = sysconf(_SC_PAGESIZE);
        if (size <= 0)
            size = sysconf(_SC_PAGESIZE);
        if (size <= 0)
            size = getpagesize();
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return s_page_size;
}

} // namespace corvix::detail
