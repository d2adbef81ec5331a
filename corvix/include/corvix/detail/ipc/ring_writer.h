#pragma once

// The single writer of a ring. A frame is reserved at the private head,
// filled in place and published in one store, so readers never see half a
// frame. The ring is eight octiles; the writer never enters an octile that a
// reader guards, and evicts a reader that keeps it out for more than about
// 5 ms or has fallen a whole ring behind.
//
// The writer's progress rests on the control block, which every process of
// the account can write (see ring_control.h): such a process can hold the
// writer back without limit, by design of the trust boundary.

#include <corvix/detail/ipc/ring.h>

#include <qvx/platform/shared_memory_guard.h>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvix {

template <typename T> class Ring_W : public Ring<T, false> {
public:
    using Control = detail::Ring_control;

    // Creates or attaches the ring and takes its writer token: a second live
    // writer fails with ring_acquisition_failure_exception.
    Ring_W(const std::string& directory, const std::string& base_name, std::size_t ring_size,
           ring_directory_policy policy);
    // Closes the ring for its readers, waking every parked one, and gives the token back.
    ~Ring_W();

    // Address of `length` writable bytes; the calling thread holds the
    // writer until done_writing(). At most ring_size / 8 bytes. A ring given
    // up, or cut under the call, throws corrupted_ring_exception, as do the
    // other calls; a throw leaves the writer unclaimed.
    T* prepare_write(std::size_t length, std::size_t alignment);
    // Publishes everything reserved and wakes parked readers; returns the new
    // head. A frame whose bytes were cut under its writer, or a head stored
    // into a control block cut meanwhile, by any thread, is not reported
    // published: the ring is given up and the call throws.
    std::uint64_t done_writing();
    // Builds a message of type M in place from the arguments, with `extra`
    // bytes for its variable buffers, and returns it unpublished; a throw
    // leaves the writer as it was. Defined in corvix/detail/message.h.
    template <typename M, typename... Args> M* write(std::uint64_t extra, Args&&... args);
    void cancel_requests();
    // The sequence up to which frames are published.
    std::uint64_t published_head() const;

    std::uint64_t owner_instance_id() const { return m_owner_instance_id; }
    void set_owner_instance_id(std::uint64_t id) { m_owner_instance_id = id; }

private:
    class Octile_wait;

    void advance_writer_octile_if_needed(std::uint64_t offset);
    // Gives back a reservation of `length` bytes; the claim goes only when the write took it.
    void undo_reservation(std::uint64_t length, std::uint32_t claim_before);
    void release_token(const char* prefix) const;
    // Ends the claim; a cut since the frame was reserved gives the ring up.
    void release_claim();

    std::atomic<std::uint32_t> m_thread_claim{0};
    std::uint8_t m_current_octile = 0;
    std::uint64_t m_local_head = 0;
    std::uint32_t m_writer_thread_id = 0;
    pid_t m_writer_pid = 0;
    std::uint64_t m_writer_token = 0;
    std::uint64_t m_owner_instance_id = 0;
};

extern template class Ring_W<char>;

} // namespace corvix
