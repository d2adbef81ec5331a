/*
 * Maps a ring's data file twice, back to back, so that an access running off the end of the first
 * view goes on at the start of the file. The constructor checks the size, makes the file if no
 * usable one is there, and attaches; attach reserves the address range and lays both views into
 * it. A failure on the way leaves as an exception, and the destructor may also remove the file.
 */
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_data.h>
#include <corvix/detail/ipc/ring_exceptions.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>

namespace corvix {
namespace {

constexpr int mapping_attempts = 8;

// The PROT_NONE reservation of both views. The views are mapped into it with
// MAP_FIXED, so no other mapping of the process can take their place; what
// the views do not cover yet is unmapped here if an attempt fails.
class Reservation {
public:
    Reservation(void* base, std::size_t length) : m_base(static_cast<char*>(base)), m_length(length) {}
    ~Reservation()
    {
        // Nothing is handed over at first, so the whole range goes; after the first view only the
        // second half, and after both nothing.
        if (m_owned_from < m_length)
            munmap(m_base + m_owned_from, m_length - m_owned_from);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    char* base() const { return m_base; }
    // A view now owns the reservation's bytes up to `end`.
    void handed_over_to(std::size_t end) { m_owned_from = end; }

private:
    char* m_base;
    std::size_t m_length;
    std::size_t m_owned_from = 0;
};

bool usable_data_file(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

const std::string& checked_ring_directory(const std::string& directory, std::size_t ring_size)
{
    // attach reserves twice the size, and 2 * 2^63 would wrap to 0 in 64 bits.
    if (static_cast<std::uint64_t>(ring_size) >= (std::uint64_t{1} << 63))
        throw std::invalid_argument("Ring mapping reservation size cannot fit in size_t.");
    return directory;
}

Ring_data::Ring_data(const std::string& directory, const std::string& name, std::size_t ring_size,
                     ring_directory_policy policy, ipc::map_mode_t mode)
    : m_directory(checked_ring_directory(directory, ring_size), policy),
      m_creator_pid(detail::current_process_id()), m_element_count(ring_size), m_byte_size(ring_size),
      m_data_path(directory + "/" + name), m_mode(mode)
{
    const bool present = usable_data_file(m_data_path) || create();
    if (!present || !attach())
        throw ring_acquisition_failure_exception();
    m_path_hash = std::hash<std::string>()(m_data_path);
}

Ring_data::~Ring_data()
{
    m_base = nullptr;
    m_second_view.reset();
    m_first_view.reset();
    m_file.reset();
    // A forked child inherits this object, but its process id differs, so it leaves the parent's
    // file alone.
    if (m_remove_on_destruction && detail::current_process_id() == m_creator_pid)
        m_directory.remove(m_data_path);
}

bool Ring_data::create()
{
    return m_directory.create(m_data_path, m_byte_size, true);
}

bool file_holds(const ipc::file_mapping& file, std::uint64_t size)
{
    struct stat info {};
    return fstat(file.native_handle(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= size;
}

bool Ring_data::file_intact() const
{
    return m_file && file_holds(*m_file, m_byte_size);
}

bool Ring_data::attach()
{
    std::optional<ipc::file_mapping>& file = m_file;
    try {
        file.emplace(m_directory.open(m_data_path, m_mode == ipc::read_write ? ipc::read_write : ipc::read_only));
    } catch (...) {
        file.reset();
        return false;
    }
    // A shorter file would leave mapped pages without data behind them, and a longer one belongs
    // to a ring of another size.
    if (file->size() != m_byte_size) {
        file.reset();
        return false;
    }
    const std::size_t size = m_byte_size;
    for (int attempt = 1; attempt <= mapping_attempts; ++attempt) {
        void* reserved = mmap(nullptr, 2 * size, PROT_NONE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
        if (reserved == MAP_FAILED)
            break;
        Reservation reservation(reserved, 2 * size);
        try {
            m_first_view.emplace(*file, m_mode, 0, size, reservation.base(), MAP_FIXED);
            reservation.handed_over_to(size);
            // With a size of 4096, the byte at offset 4101 from the base is the one at offset 5.
            m_second_view.emplace(*file, m_mode, 0, size, reservation.base() + size, MAP_FIXED);
            reservation.handed_over_to(2 * size);
            if (m_first_view->address() == reservation.base() &&
                m_second_view->address() == reservation.base() + size && m_first_view->size() == size &&
                m_second_view->size() == size) {
                m_base = static_cast<char*>(m_first_view->address());
                return true;
            }
        } catch (const qvx::platform::Shared_mapping_refused& refused) {
            // A refused mapping is final and its reason is passed on; other exceptions lead to the
            // next attempt.
            m_second_view.reset();
            m_first_view.reset();
            file.reset();
            throw ring_acquisition_failure_exception(refused.what());
        } catch (...) {
        }
        // The views go before the reservation's destructor releases the rest, so each part of the
        // range is unmapped once.
        m_second_view.reset();
        m_first_view.reset();
        if (attempt < mapping_attempts)
            sched_yield();
    }
    file.reset();
    return false;
}

} // namespace corvix
