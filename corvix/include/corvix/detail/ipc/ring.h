#pragma once

// A message ring: one writer process fills it, up to 127 reader processes
// consume it. Three files of the private ring directory: the data (mapped
// twice), the control block and the lifecycle anchor.

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/ring_data.h>
#include <corvix/detail/ipc/ring_directory.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_lifecycle.h>

#include <qvx/platform/shared_memory_guard.h>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace corvix {

// The base name of a ring: the kind ("req" or "rep") and the writing
// process's swarm-wide id in hexadecimal, then its custody id and occurrence
// when they are not 0.
std::string get_base_filename(const std::string& prefix, std::uint64_t process_instance_id,
                              std::uint32_t occurrence, std::uint64_t custody);

// Is_reader: the reader side maps the data read-only, the writer side
// read-write; both map the control block read-write.
template <typename T, bool Is_reader> class Ring {
public:
    using Control = detail::Ring_control;

    // Creates or attaches the three files and claims an attachment record.
    Ring(const std::string& directory, const std::string& base_name, std::size_t ring_size,
         ring_directory_policy policy);
    // Detaches; the last process to detach removes the data and control files.
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    detail::publish_file_result create();
    bool attach();

    std::uint64_t element_count() const { return m_data.element_count(); }
    std::uint64_t byte_size() const { return m_data.byte_size(); }
    T* base() const { return m_data.base(); }
    Control* control() const { return m_control; }
    const std::string& data_path() const { return m_data.data_path(); }
    std::uint64_t ring_identity() const { return m_data.path_hash(); }
    pid_t creator_pid() const { return m_guard.creator_pid(); }
    // Whether the control and data files still hold every mapped byte. Any
    // process of the account can cut them short; a reader checks before it
    // touches the views, so that the cut is that ring's failure, not a fault.
    bool files_intact() const;
    // Whether a file of the ring was found cut short: the ring is then used no more.
    bool given_up() const { return m_given_up.load(std::memory_order_acquire); }

    // Runs `body` under shared_guard(): every touch of the ring's memory that
    // is not inside one of the ring's own calls. A ring given up before, or
    // one whose file was cut under the body (by any thread), throws
    // corrupted_ring_exception instead of returning: the pages of a cut file
    // read zero from then on.
    template <typename Body> auto guarded(Body&& body) const;

protected:
    // The control block and both data views, as registered shared mappings.
    qvx::platform::Shared_memory_guard shared_guard() const;
    // Whether the control file was cut short, or cut and grown again: a block
    // that lost its fingerprint reads zero throughout, which no field's
    // owner or damage of one field explains.
    bool control_cut_or_wiped() const;
    // Writes the line once and marks the ring given up.
    void give_up() const;
    [[noreturn]] void refuse_cut() const;

    // The reader's slot, named in the line of a cut; -1 on the writer side.
    std::int32_t m_reported_slot = -1;

private:
    Ring_lifecycle_guard_base m_guard;
    Ring_data m_data;
    std::optional<ipc::file_mapping> m_control_file;
    std::optional<ipc::mapped_region> m_control_mapping;
    std::string m_control_path;
    Control* m_control = nullptr;
    mutable std::atomic<bool> m_given_up{false};
};

template <typename T, bool Is_reader>
template <typename Body>
auto Ring<T, Is_reader>::guarded(Body&& body) const
{
    using Result = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<Result>) {
        guarded([&body] {
            body();
            return true;
        });
    } else {
        const qvx::platform::Shared_memory_guard guard = shared_guard();
        if (given_up() || guard.failed())
            refuse_cut();
        std::optional<Result> result;
        // What the body threw on zero pages is no news: the cut is.
        try {
            result.emplace(body());
        } catch (...) {
            if (!guard.failed())
                throw;
        }
        if (guard.failed())
            refuse_cut();
        return std::move(*result);
    }
}

extern template class Ring<char, true>;
extern template class Ring<char, false>;

} // namespace corvix
