#pragma once

#include <qvx/platform/fsevents.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qvx::platform::fsevents {

namespace detail {

using Clock = std::chrono::steady_clock;

// One directory of a stream's tree; its path is rebuilt from the names up to "/",
// so re-parenting a node renames its whole subtree.
struct Node {
    std::string name;
    Node* parent = nullptr;
    Stream* stream = nullptr;
    std::map<std::string, std::unique_ptr<Node>> children;
    int wd = -1;
    int root_index = -1;
    bool ancestor = false;
    int explicit_watches = 0;
    bool expanded = false;
    bool stale = false;
};

struct Root {
    std::string path;
    Node* node = nullptr;
    bool present = false;
};

// Shared with queued deliveries, which call back only while the stream is active.
struct Gate {
    std::atomic<bool> active{false};
    Callback callback = nullptr;
    void* info = nullptr;
    Stream* stream = nullptr;
};

struct Pending_event {
    std::string path;
    Event_flags flags = 0;
    Event_id id = 0;
};

}

struct Stream {
    Callback callback = nullptr;
    void* info = nullptr;
    unsigned flags = 0;
    detail::Clock::duration latency{};
    Serial_queue* queue = nullptr;
    std::shared_ptr<detail::Gate> gate = std::make_shared<detail::Gate>();
    bool started = false;
    detail::Node top;
    std::vector<detail::Root> roots;
    std::vector<detail::Pending_event> pending;
    std::unordered_map<std::string, std::size_t> pending_index;
    detail::Clock::time_point first_pending{};
    detail::Clock::time_point last_delivery{};
    bool delivered = false;
    // Whole-tree streams: subtrees between their MOVED_FROM and MOVED_TO, by cookie.
    std::map<std::uint32_t, std::unique_ptr<detail::Node>> moving;

    bool sparse() const { return (flags & create_flag::sparse) != 0; }
};

namespace detail {

// The process-wide inotify hub: one descriptor, one reader thread. It never calls user code and
// never blocks on a queue; deliveries are posted to the streams' queues.
class Hub {
public:
    // Null when inotify is unavailable; made on first success and kept for the process's life.
    static Hub* acquire();

    std::mutex mutex;

    // Everything below runs with mutex held.
    void attach(Stream* stream);
    void detach(Stream* stream);
    bool start_stream(Stream* stream);
    void stop_stream(Stream* stream);
    bool watch_directory(Stream* stream, const std::string& directory, int* error);
    void unwatch_directory(Stream* stream, const std::string& directory);
    // Reads what the kernel has queued, so that records from before a change of watches are
    // applied to the watches as they were; the reader is woken to deliver what this produced.
    void catch_up();
    void deliver(Stream* stream);
    void emit(Stream* stream, const std::string& path, Event_flags flags, Event_id id);
    Counters counters() const;
    void set_paused(bool paused);
    bool paused() const { return m_paused; }
    void set_watch_limit(std::size_t limit) { m_watch_limit = limit; }
    // Safe without mutex.
    void wake();

private:
    struct Watch {
        std::vector<Node*> users;
    };

    Hub(int inotify_fd, int wake_fd);
    void run();
    int poll_timeout_ms(Clock::time_point now) const;
    void deliver_due(Clock::time_point now);
    void drain();
    void dispatch(int wd, std::uint32_t mask, std::uint32_t cookie, const std::string& name, Event_id id);
    void handle(Node* node, std::uint32_t mask, std::uint32_t cookie, const std::string& name, Event_id id);
    void handle_ancestor(Node* node, Node* child, std::uint32_t mask, Event_id id);
    void handle_whole_tree(Node* node, Node* child, std::uint32_t mask, std::uint32_t cookie,
                           const std::string& name, Event_id id);
    void overflow(Event_id id);
    void resync(Stream* stream, Event_id id);
    void finish_moves();

    bool acquire_watch(Node* node, int* error);
    void release_watch(Node* node);
    void release_subtree(Node* node);
    void mark_stale(Node* node);
    void discard(Node* node);
    void prune(Node* node);
    void lose_root(Stream* stream, Root& root, Event_flags flag, Event_id id);
    void lose_roots_below(Stream* stream, Node* node, Event_flags flag, Event_id id);
    void recover_roots(Stream* stream);
    void expand(Node* node, bool announce, Event_id id);

    int m_inotify_fd;
    int m_wake_fd;
    bool m_paused = false;
    std::size_t m_watch_limit = 0;
    std::unordered_map<int, Watch> m_watches;
    std::vector<Stream*> m_streams;
    std::vector<std::unique_ptr<Node>> m_graveyard;
    std::uint64_t m_overflows = 0;
    std::uint64_t m_drops = 0;
    std::map<int, std::uint64_t> m_add_failures;
    std::thread m_reader;
};

Event_id next_event_id();
Event_id last_event_id();
std::string path_of(const Node* node);
bool attached(const Node* node);
bool is_full(const Node* node);
std::uint32_t watch_mask(const Node* node);
Node* find_node(Stream* stream, const std::string& path);
Node* ensure_child(Node* parent, const std::string& name);
std::vector<std::string> split_components(const std::string& path);
bool valid_utf8(const std::string& text);

}

}
