// corvix_probe cut DIR --seconds S [--seed N]
//   a writer process and a reader process on one message ring of DIR while this process cuts the ring's
//   files at random for S seconds: the data, control or anchor file to nothing, to a random length or back to
//   its whole length, a few milliseconds apart, and now and then removes all three so that the ring can
//   start afresh. Writer and reader give a cut ring up, and attach again until the time is over (the writer
//   also every 100 ms). Prints
//   {"seconds","cuts","removals","writer":{…},"reader":{…}}, each side with the rings it attached ("rings"),
//   gave up ("given_up") or could not attach ("refused"), the frames it wrote or read whole ("frames"), for
//   the reader also those it found damaged ("damaged"), and the signal that ended it ("signal", 0 for none;
//   -1 when it hung). Exits 1 when either side died of a signal, hung or failed.

#include "json_line.h"
#include "probe_commands.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace corvix::probe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t peer_id = 0x5c;
constexpr std::size_t ring_size = Message_ring_R::ring_size;
constexpr auto private_directory = ring_directory_policy::private_directory;

struct Side {
    std::int64_t rings = 0;
    std::int64_t given_up = 0;
    std::int64_t refused = 0;
    std::int64_t frames = 0;
    std::int64_t damaged = 0;
};

std::string base_name()
{
    return get_base_filename("req", peer_id, 0, 0);
}

// Frames of 64 bytes to 16 KiB, whose bytes after the prefix all hold the low byte of their index.
std::uint32_t frame_length(std::uint64_t index)
{
    return index % 97 == 0 ? 16384 : static_cast<std::uint32_t>(64 + 16 * (index % 61));
}

void write_frame(Ring_W<char>& writer, std::uint64_t index)
{
    const std::uint32_t length = frame_length(index);
    char* frame = writer.prepare_write(length, 8);
    Message_prefix prefix{};
    prefix.magic = message_magic;
    prefix.bytes_to_next_message = length;
    prefix.message_type_id = index;
    std::memcpy(frame, &prefix, sizeof prefix);
    std::memset(frame + sizeof prefix, static_cast<int>(index & 0xff), length - sizeof prefix);
    writer.done_writing();
}

bool frame_whole(const Message_prefix& frame)
{
    if (frame.bytes_to_next_message != frame_length(frame.message_type_id))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
    for (std::uint32_t at = sizeof(Message_prefix); at < frame.bytes_to_next_message; ++at) {
        if (bytes[at] != (frame.message_type_id & 0xff))
            return false;
    }
    return true;
}

Side run_writer(const std::string& directory, Clock::time_point end)
{
    Side side;
    std::uint64_t index = 0;
    while (Clock::now() < end) {
        try {
            Ring_W<char> writer(directory, base_name(), ring_size, private_directory);
            ++side.rings;
            // Files removed under the writer are whole to it, and new ones are the reader's: it attaches
            // again now and then.
            const Clock::time_point renewal = std::min(end, Clock::now() + 100ms);
            while (Clock::now() < renewal) {
                write_frame(writer, index++);
                ++side.frames;
            }
        } catch (const corrupted_ring_exception&) {
            ++side.given_up;
        } catch (const std::exception&) {
            ++side.refused;
            std::this_thread::sleep_for(1ms);
        }
    }
    return side;
}

// Stops the reader when no frame came for a while (its writer went, or gave the ring up) or at the end.
class Idle_stop {
public:
    Idle_stop(Ring_R<char>& reader, Clock::time_point end)
        : m_thread([this, &reader, end] {
              std::unique_lock<std::mutex> lock(m_mutex);
              while (!m_done && Clock::now() < end && Clock::now() - m_fed < 300ms)
                  m_changed.wait_for(lock, 20ms);
              reader.request_stop();
          })
    {
    }
    ~Idle_stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void fed()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_fed = Clock::now();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_fed = Clock::now();
    bool m_done = false;
    std::thread m_thread;
};

Side run_reader(const std::string& directory, Clock::time_point end)
{
    Side side;
    while (Clock::now() < end) {
        try {
            Message_ring_R reader(directory, "req", peer_id, 0, 0);
            ++side.rings;
            Idle_stop idle(reader, end);
            Ring_wait_hint hint = Ring_wait_hint::normal;
            while (const Message_prefix* frame = reader.fetch_message(&hint)) {
                if (frame_whole(*frame))
                    ++side.frames;
                else
                    ++side.damaged;
                idle.fed();
            }
        } catch (const corrupted_ring_exception&) {
            ++side.given_up;
        } catch (const corrupted_message_exception&) {
            ++side.damaged;
        } catch (const std::exception&) {
            ++side.refused;
            std::this_thread::sleep_for(1ms);
        }
    }
    return side;
}

struct Child {
    pid_t pid = -1;
    int report = -1;
};

template <typename Run> Child start_side(Run run)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const Side side = run();
        const std::string line = Json_line()
                                     .number("rings", side.rings)
                                     .number("given_up", side.given_up)
                                     .number("refused", side.refused)
                                     .number("frames", side.frames)
                                     .number("damaged", side.damaged)
                                     .object();
        const bool sent = write(channel[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    return {pid, channel[0]};
}

// The child's report with its end: "signal" 0 when it exited, its signal, or -1 when it hung.
std::string finish_side(const Child& child, Clock::time_point limit, bool* sound)
{
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        sorvane::test::signal_process(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = read(child.report, buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(child.report);
    const int signal_number = ended == 0 ? -1 : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    *sound = *sound && ended != 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (report.size() < 2)
        report = "{}";
    report.insert(report.size() - 1,
                  std::string(report.size() > 2 ? "," : "") + "\"signal\":" + std::to_string(signal_number));
    return report;
}

} // namespace

int run_cut_command(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--seconds") != 0 || (argc != 3 && argc != 5) ||
        (argc == 5 && std::strcmp(argv[3], "--seed") != 0))
        return fail("usage: corvix_probe cut DIR --seconds S [--seed N]");
    const std::string directory = argv[0];
    const long seconds = std::atol(argv[2]);
    std::mt19937_64 random(argc == 5 ? std::strtoull(argv[4], nullptr, 10) : std::random_device{}());
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    const Child writer = start_side([&] { return run_writer(directory, end); });
    const Child reader = start_side([&] { return run_reader(directory, end); });
    if (writer.pid <= 0 || reader.pid <= 0)
        return fail("cannot start the writer and the reader");

    const std::string data = directory + "/" + base_name();
    const struct {
        std::string path;
        off_t whole;
    } files[] = {{data, off_t(ring_size)},
                 {data + "_control", off_t(sizeof(detail::Ring_control))},
                 {data + "_lifecycle", off_t(sizeof(Ring_lifecycle_guard_base::Anchor))}};
    std::int64_t cuts = 0;
    std::int64_t removals = 0;
    while (Clock::now() < end) {
        if (random() % 64 == 0) {
            for (const auto& file : files)
                unlink(file.path.c_str());
            ++removals;
        } else {
            const auto& file = files[random() % 3];
            const std::uint64_t choice = random() % 3;
            const off_t length = choice == 0   ? 0
                                 : choice == 1 ? off_t(random() % std::uint64_t(file.whole))
                                               : file.whole;
            cuts += truncate(file.path.c_str(), length) == 0 ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    bool sound = true;
    const Clock::time_point limit = Clock::now() + 30s;
    const std::string writer_report = finish_side(writer, limit, &sound);
    const std::string reader_report = finish_side(reader, limit, &sound);
    Json_line()
        .number("seconds", seconds)
        .number("cuts", cuts)
        .number("removals", removals)
        .raw("writer", writer_report)
        .raw("reader", reader_report)
        .emit();
    return sound ? 0 : 1;
}

} // namespace corvix::probe
