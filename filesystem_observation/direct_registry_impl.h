#pragma once

#include "filesystem_observation/direct_native_drain.h"
#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/directory_scanner.h"
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/plan_budget.h"
#include "filesystem_observation/policy_epoch.h"

#include <QList>
#include <QMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace qvx::filesystem_observation::detail {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using path_name::Key;

inline constexpr Time time_zero{};
inline constexpr Time time_none = Time::max();

// Values taken from this process-wide counter start at 1; they are entry generations and root
// coverage revisions of every registry.
extern std::atomic<unsigned long long> s_next_coverage_revision;
inline unsigned long long take_generation()
{
    return s_next_coverage_revision.fetch_add(1);
}

struct Direct_registry::Impl : std::enable_shared_from_this<Direct_registry::Impl> {
    struct Root;
    struct Entry;

    // An element of an entry's list of users, embedded in a root or node; it leaves the list
    // when the record holding it goes.
    struct Link {
        Link() = default;
        ~Link() { unlink(); }
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;

        void push(Entry& owner, std::weak_ptr<Root> user);
        void unlink();

        Entry* entry = nullptr;
        std::weak_ptr<Root> root;
        Link* next = nullptr;
        Link** prev_next = nullptr;
    };

    struct Entry {
        QString path;
        Key key;
        unsigned long long registration = 0;
        unsigned long long generation = 0;
        QString reason;
        Coverage_state state = Coverage_state::pending;
        Time arm_at = time_zero;
        Time verify_at = time_zero;
        Time native_at = time_none;
        Link* links = nullptr;
    };

    struct Client;

    struct Root {
        struct Node {
            ~Node()
            {
                if (active)
                    active->store(false);
            }

            std::shared_ptr<Plan_charge> charge;
            std::shared_ptr<Entry> entry;
            Link link;
            std::shared_ptr<path_name::Policy_epoch> policy;
            int depth = 0;
            unsigned long long scan_id = 0;
            unsigned long long seen_generation = 0;
            std::shared_ptr<std::atomic<bool>> active;
            std::set<Key> children;
            std::set<Key> scanned;
            QString error;
            Time retry_at = time_zero;
            bool complete = false;
            bool failed = false;
            bool rescan = false;
            bool filter_pending = false;
            // What the node last added to its root's tally.
            struct Counted {
                bool present = false;
                bool pending = false;
                bool error = false;
                bool failed = false;
                bool filter_pending = false;
                bool in_flight = false;
                bool unarmed = false;
                unsigned long long generation = 0;
            } counted;
        };

        // Running counts over the nodes, so that a pass over a root costs what changed in it
        // rather than the size of its tree.
        struct Tally {
            int pending = 0;
            int errors = 0;
            int failed = 0;
            int filter_pending = 0;
            int in_flight = 0;
            int unarmed = 0;
            // Node entry generations with the number of nodes holding each.
            std::map<unsigned long long, int> generations;
        };

        unsigned long long id = 0;
        QString path;
        Key key;
        std::weak_ptr<Client> client;
        std::shared_ptr<path_name::Policy_epoch> policy;
        std::shared_ptr<Entry> entry;
        std::shared_ptr<Entry> parent;
        Link entry_link;
        Link parent_link;
        unsigned long long notified_entry_generation = 0;
        unsigned long long notified_parent_generation = 0;
        unsigned long long revision = 0;
        bool coverage_armed = false;
        Coverage_state read_state = Coverage_state::pending;
        QString read_reason;
        unsigned long long read_revision = 0;
        unsigned long long notified_generation = 0;
        QString notified_reason;
        Time parent_check_at = time_zero;
        Time scan_retry_at = time_none;
        bool resources_dirty = false;
        int pending_nodes = 0;
        int failed_nodes = 0;
        bool node_failed = false;
        Watch_mode mode = Watch_mode::recursive;
        int depth = 0;
        std::function<bool(const QString&, const QString&)> filter;
        unsigned long long filter_revision = 0;
        int continuity = 0;
        QString failure;
        bool top_failed = false;
        Time top_retry_at = time_zero;
        QMap<Key, std::shared_ptr<Node>> nodes;
        bool settled = false;
        bool attempted = false;
        Tally tally;
        // The nodes a scan pass acts on: those whose entry generation moved since they last saw
        // it, and the armed, incomplete ones with no scan in flight. Every other node is
        // complete, unarmed or being scanned, and a pass would only note that.
        std::set<Key> moved;
        std::set<Key> ready;
        // Nodes with an expansion error or a failed entry, for the coverage answer.
        std::set<Key> troubled;
    };
    using Node = Root::Node;

    struct Client {
        unsigned long long id = 0;
        std::function<void(const Native_batch&)> callback;
        QList<Watch_spec> specs;
        QList<Key> keys;
        Watch_mode mode = Watch_mode::recursive;
        std::function<bool(const QString&, const QString&)> filter;
        unsigned long long filter_revision = 0;
        std::shared_ptr<path_name::Policy_epoch> policy;
        QList<std::shared_ptr<Root>> roots;
        QMap<Key, QList<qsizetype>> root_index;
        QList<std::shared_ptr<Root>> replaced_roots;
        unsigned long long requested_revision = 0;
        unsigned long long applied_revision = 0;
        unsigned long long planned_revision = 0;
        unsigned long long settled_revision = 0;
        unsigned long long active_deliveries = 0;
        std::atomic<bool> attached{true};
        bool roots_changed = false;
    };

    struct Scan {
        std::weak_ptr<Root> root;
        std::weak_ptr<Node> node;
        unsigned long long generation = 0;
        bool first = true;
    };

    struct Notification {
        std::shared_ptr<Client> client;
        Native_batch batch;
    };

    struct Logical_change {
        std::shared_ptr<Entry> entry;
        Native_batch batch;
        bool lost = false;
    };

    struct Coverage_read {
        Key key;
        Coverage_state state = Coverage_state::pending;
        QString reason;
        unsigned long long revision = 0;
    };

    struct Read_view {
        QList<Coverage_read> reads;
        QMap<Key, QList<qsizetype>> index;
        QList<Key> keys;
        bool configured = false;

        const Coverage_read* find_root(const QString& directory) const;
    };

    using Schedule = std::map<std::pair<Time, unsigned long long>, std::weak_ptr<Root>>;
    using Native_schedule = std::map<std::pair<Time, const Entry*>, std::weak_ptr<Entry>>;

    explicit Impl(direct_limits_t direct_limits);

    direct_limits_t limits;
    Direct_native_drain native_drain;
    std::mutex mutex;
    mutable std::mutex read_mutex;
    QMap<unsigned long long, std::shared_ptr<const Read_view>> read_views;
    std::set<unsigned long long> dirty_reads;
    std::condition_variable state_changed;
    QMap<unsigned long long, std::shared_ptr<Client>> clients;
    std::shared_ptr<Plan_budget> plan_budget;
    Time arming_now = time_zero;
    bool dirty = true;
    std::set<unsigned long long> changed_clients;
    std::set<unsigned long long> attempting_clients;
    std::set<unsigned long long> replacing_clients;
    QMap<unsigned long long, std::weak_ptr<Root>> scan_roots;
    QMap<unsigned long long, std::weak_ptr<Root>> reconcile_roots;
    QMap<Key, std::weak_ptr<Entry>> retiring_entries;
    Schedule parent_schedule;
    Schedule scan_retry_schedule;
    Native_schedule native_schedule;
    QMap<unsigned long long, std::weak_ptr<Root>> roots;
    unsigned long long scan_cursor = 0;
    QMap<Key, std::shared_ptr<Entry>> entries;
    QMap<unsigned long long, std::weak_ptr<Entry>> entries_by_registration;
    Resource_counts usage;
    unsigned long long next_client_id = 0;
    unsigned long long next_registration_id = 0;
    unsigned long long next_root_id = 0;
    unsigned long long next_scan_id = 0;
    QMap<unsigned long long, Scan> scans;
    QList<Directory_scan_result> scan_results;
    unsigned long long scan_result_bytes = 0;
    std::unique_ptr<Directory_scanner> scanner;
    bool stopping = false;
    std::thread worker;
    std::thread::id worker_id;

    bool on_worker() const { return std::this_thread::get_id() == worker_id; }
    void stop();

    // Clients, read views and coverage.
    void publish_reads();
    Coverage_status coverage_status(const Root& root) const;
    void mark_read(const std::shared_ptr<Root>& root, bool full, unsigned long long floor);
    bool live(const std::shared_ptr<Root>& root) const;
    bool armed(const Root& root) const;

    // Roots, entries and plan budgets.
    std::shared_ptr<Entry> entry(const QString& path, const Key& key);
    std::shared_ptr<Node> make_node(const std::shared_ptr<Root>& root, const std::shared_ptr<Entry>& entry,
                                    int depth, std::shared_ptr<path_name::Policy_epoch> policy,
                                    QString& error);
    std::shared_ptr<Plan_charge> reserve_plan(unsigned long long bytes, QString& error);
    void refresh_root_resources(const std::shared_ptr<Root>& root);
    void schedule_parent(const std::shared_ptr<Root>& root, Time due);
    bool update_parents(std::unique_lock<std::mutex>& lock);
    void retire_entries(std::unique_lock<std::mutex>& lock);
    void release_replaced_roots();

    // Tallies: called after every change of a node's state or of its entry's native state.
    void tally(Root& root, Node& node);
    void untally(Root& root, Node& node);
    void tally_entry(const Entry& entry);
    // Takes a node out of its root: untallied and retired.
    QMap<Key, std::shared_ptr<Node>>::iterator erase_node(Root& root,
                                                          QMap<Key, std::shared_ptr<Node>>::iterator node);

    // Scans and reconciliation.
    void start_scans();
    void start_node_scan(const std::shared_ptr<Root>& root, const std::shared_ptr<Node>& node, int& in_flight,
                         Time& next_due, bool& changed);
    void schedule_scan_retry(const std::shared_ptr<Root>& root, Time due);
    // The node's listing is stale: list it again (after a running scan, if any) and re-read its root.
    void request_node_rescan(const std::shared_ptr<Root>& root, Node& node);
    void apply_scans(std::unique_lock<std::mutex>& lock);
    void apply_scan(Directory_scan_result result, std::unique_lock<std::mutex>& lock);
    void reconcile(QList<Notification>& notifications, bool full);
    Native_batch reconciliation(const Root& root) const;
    void notify_root(const std::shared_ptr<Root>& root, const Native_batch& batch,
                     QList<Notification>& notifications);

    // Native arming, loss and logical changes.
    void schedule_native(Entry& entry, Time due);
    bool arm_native_entries(QMap<Key, std::shared_ptr<Entry>>& entries, std::unique_lock<std::mutex>& lock);
    void lose(Entry& entry, const QString& reason, std::unique_lock<std::mutex>& lock, Coverage_state state);
    void mark_entry(const Entry& entry, bool full);
    QMap<unsigned long long, std::shared_ptr<Root>> interested_roots(const Entry& entry) const;
    bool ingest(const QList<Direct_change>& changes, QList<Notification>& notifications,
                std::unique_lock<std::mutex>& lock);
    bool ingest_logical_changes(const std::map<Entry*, Logical_change>& changes,
                                QList<Notification>& notifications, std::unique_lock<std::mutex>& lock);
    void apply_node_change(const std::shared_ptr<Root>& root, const Logical_change& change, Node* node,
                           Native_batch& accumulated, bool& changed);

    // Worker loop and client updates.
    void run();
    void update_clients();
    void mark_root(const std::shared_ptr<Root>& root);
    void retire_root(const std::shared_ptr<Root>& root);
    void retire_node(Node& node);
    void deliver(QList<Notification>& notifications, std::unique_lock<std::mutex>& lock);
    void finish_attempts();
    long long next_wait_timeout();
    void refresh_resource_usage();
    void take_scan_result(Directory_scan_result result);
};

// Merges a batch into a root's accumulated batch: a full rescan absorbs limited ones and repeated
// events are kept once.
void merge_into_accumulated(Native_batch& accumulated, const Native_batch& incoming);

}
