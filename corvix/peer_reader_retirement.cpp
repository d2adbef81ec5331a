#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/managed_process.h>

#include <signal.h>

#include <algorithm>

namespace corvix {
namespace {

// Removes the map entry only while it still holds this reader: a newer reader of the process stays.
void remove_if_current(Managed_process& process, const std::shared_ptr<Process_message_reader>& reader)
{
    const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(process.peer_readers_mutex);
    const auto found = process.peer_readers.find(reader->peer_instance_id());
    if (found != process.peer_readers.end() && found->second == reader)
        process.peer_readers.erase(found);
}

constexpr double retirement_slice_seconds = 5.0;

// Waits in slices with a line each, as long as a teardown waits for a reader: one that never stops must not
// hold the teardown that joins this worker. Given up, it stays in the map, stopping, for the teardown.
std::function<void()> retirement_body(Managed_process& process,
                                      std::shared_ptr<Process_message_reader> reader)
{
    return [&process, reader = std::move(reader)] {
        const double limit = Process_message_reader::stop_limit_seconds;
        for (double waited = 0; !reader->stop_and_wait(std::min(retirement_slice_seconds, limit - waited));) {
            waited = std::min(waited + retirement_slice_seconds, limit);
            const bool given_up = waited >= limit;
            Log_stream(given_up ? log_level::error : log_level::warning)
                << "External process reader retirement " << (given_up ? "gave up" : "still waits") << " after "
                << waited << " seconds for the reader of process " << reader->peer_instance_id() << ".\n";
            if (given_up)
                return;
        }
        remove_if_current(process, reader);
    };
}

constexpr const char* retirement_worker_name = "external_process_reader_retirement_worker_start";

} // namespace

void Managed_process::retire_external_process_reader(const std::shared_ptr<Process_message_reader>& reader)
{
    if (!reader || reader->custody() != 0)
        return;
    reader->stop_nowait();
    try {
        start_owned_lifecycle_worker(retirement_body(*this, reader), retirement_worker_name,
                                     reader->peer_instance_id(), reader->occurrence());
    } catch (...) {
        log_raw(log_level::warning, "External process reader retirement worker failed to start\n");
        run_after_current_handler([this, reader] {
            try {
                start_owned_lifecycle_worker(retirement_body(*this, reader), retirement_worker_name,
                                             reader->peer_instance_id(), reader->occurrence());
            } catch (...) {
                log_raw(log_level::error, "External process reader retirement retry failed to start\n");
            }
        });
    }
}

void Managed_process::retire_failed_process_reader(const std::shared_ptr<Process_message_reader>& reader)
{
    if (reader->custody() == 0) {
        retire_external_process_reader(reader);
        return;
    }
    // Stopping cancels the calls that wait on the child; the child is ended, and its custody's release takes
    // the reader out, as after any crash.
    reader->stop_nowait();
    const detail::Managed_child_occurrence_token token =
        child_custody_occurrence_token_exact(reader->custody(), reader->peer_instance_id(), reader->occurrence());
    retire_child_communication(token, reader);
    end_unread_child(token);
}

void Managed_process::end_unread_child(const detail::Managed_child_occurrence_token& token)
{
    if (token.record.expired())
        return;
    // Nothing it writes is read any more, and nobody hears that it would answer: it ends as a crash, which its
    // custody, its recovery and whoever follows its exit take as any other.
    Log_stream(log_level::warning) << "Managed child " << token.process_instance_id << " occurrence "
                                   << token.occurrence << " can no longer be read; it is ended.\n";
    const Managed_child_native_error error = signal_child_native_exact(token, SIGKILL);
    if (error.kind != 0)
        Log_stream(log_level::error) << "Managed child " << token.process_instance_id << " occurrence "
                                     << token.occurrence << " could not be ended: " << error.message << ".\n";
}

void Managed_process::remove_process_reader(std::uint64_t process_id, double timeout_seconds)
{
    std::shared_ptr<Process_message_reader> reader;
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
        const auto found = peer_readers.find(process_id);
        if (found == peer_readers.end())
            return;
        reader = std::move(found->second);
        peer_readers.erase(found);
    }
    if (reader)
        reader->stop_and_wait(timeout_seconds);
}

} // namespace corvix
