/*
 * Keeps each stream's tree of directory nodes matched with inotify watches. Paths are split into
 * names and followed or built down from the stream's top node; a node's role decides which events
 * its watch asks for, and several nodes may share one kernel watch. Starting a stream builds the
 * way to its roots and, unless it is sparse, watches the directories below them. A lost root gives
 * up its watches and is looked for again when an ancestor changes. The hub's mutex must be held
 * for work on the tree.
 */
#include "fsevents_hub.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace qvx::platform::fsevents::detail {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail when the path ends in a file or a
// symbolic link.
constexpr std::uint32_t entry_mask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::uint32_t chain_mask = entry_mask | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
constexpr std::uint32_t full_mask = chain_mask | IN_MODIFY | IN_CLOSE_WRITE;

std::string join(const std::string& directory, const std::string& name)
{
    return directory == "/" ? "/" + name : directory + "/" + name;
}

bool names_directory(const std::string& path)
{
    // lstat does not follow a final symbolic link, in agreement with IN_DONT_FOLLOW above.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}

std::string path_of(const Node* node)
{
    std::vector<const std::string*> names;
    // Names are gathered from the node upwards and written in reverse. The top node has no parent
    // and adds none, so on its own it gives "/".
    for (const Node* at = node; at && at->parent; at = at->parent)
        names.push_back(&at->name);
    if (names.empty())
        return "/";
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += '/';
        path += **it;
    }
    return path;
}

bool attached(const Node* node)
{
    while (node->parent)
        node = node->parent;
    // A subtree taken out by a move ends in a parentless node other than the stream's top.
    return node == &node->stream->top;
}

bool is_full(const Node* node)
{
    return node->root_index >= 0 || node->explicit_watches > 0 || node->expanded;
}

std::uint32_t watch_mask(const Node* node)
{
    // The full role wins over the ancestor role, so a root that lies above another root still gets
    // its content events.
    if (is_full(node))
        return full_mask;
    return node->ancestor ? entry_mask : chain_mask;
}

std::vector<std::string> split_components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        // Without a further slash, find returns npos and min turns it into the end. Empty parts
        // are skipped, so "/a//b/" gives "a" and "b".
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

Node* find_node(Stream* stream, const std::string& path)
{
    Node* node = &stream->top;
    for (const auto& name : split_components(path)) {
        const auto it = node->children.find(name);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

Node* ensure_child(Node* parent, const std::string& name)
{
    // A new name gets an empty slot, which is filled below; an existing node is returned
    // unchanged.
    auto& slot = parent->children[name];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->name = name;
        slot->parent = parent;
        slot->stream = parent->stream;
    }
    return slot.get();
}

bool valid_utf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The sequence needs the bytes up to i + extra: a two-byte lead at index 4 of a 5-byte
        // text gives 5 >= 5 and is refused.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length. The bytes C0 AF decode to 0x2F, below
        // 0x80, so this overlong form is refused, as are surrogates and values above 0x10FFFF.
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool Hub::acquire_watch(Node* node, int* error)
{
    const std::string path = path_of(node);
    // The kernel keeps one watch per directory, so nodes of other streams get the same descriptor.
    // IN_MASK_ADD widens its mask; a plain add would replace it and could end events the others
    // rely on.
    const int wd = ::inotify_add_watch(m_inotify_fd, path.c_str(), watch_mask(node) | IN_MASK_ADD);
    if (wd < 0) {
        *error = errno;
        ++m_add_failures[errno];
        return false;
    }
    if (wd == node->wd)
        return true;
    const bool fresh = m_watches.find(wd) == m_watches.end();
    // Only a new kernel watch counts against the limit, not a shared one, and a limit of 0 means
    // none. ENOSPC is also what inotify reports at its own limit.
    if (fresh && m_watch_limit != 0 && m_watches.size() >= m_watch_limit) {
        ::inotify_rm_watch(m_inotify_fd, wd);
        *error = ENOSPC;
        ++m_add_failures[ENOSPC];
        return false;
    }
    // The old watch is given up only once the new one is certain; they differ when the path has
    // come to name another directory.
    release_watch(node);
    m_watches[wd].users.push_back(node);
    node->wd = wd;
    return true;
}

void Hub::release_watch(Node* node)
{
    if (node->wd < 0)
        return;
    const auto it = m_watches.find(node->wd);
    node->wd = -1;
    if (it == m_watches.end())
        return;
    auto& users = it->second.users;
    users.erase(std::remove(users.begin(), users.end(), node), users.end());
    // The kernel watch lasts until its last user leaves. Its closing IN_IGNORED record then finds
    // no entry and is dropped by dispatch.
    if (users.empty()) {
        ::inotify_rm_watch(m_inotify_fd, it->first);
        m_watches.erase(it);
    }
}

void Hub::release_subtree(Node* node)
{
    release_watch(node);
    for (auto& [name, child] : node->children)
        release_subtree(child.get());
}

void Hub::mark_stale(Node* node)
{
    // Unlike discard, this keeps the nodes and their explicit counts; watch_directory or expand
    // can clear the mark later.
    node->stale = true;
    release_watch(node);
    for (auto& [name, child] : node->children)
        mark_stale(child.get());
}

void Hub::discard(Node* node)
{
    release_subtree(node);
    Node* parent = node->parent;
    auto it = parent->children.find(node->name);
    // Ownership moves to the graveyard because callers further up may still hold pointers to this
    // node. The node must have a parent.
    m_graveyard.push_back(std::move(it->second));
    parent->children.erase(it);
}

void Hub::prune(Node* node)
{
    // Climbs while nodes serve no purpose. With root /r, unwatching /r/a/b removes b, then a if
    // nothing else lies below it, and stops at the root.
    while (node->parent && node->root_index < 0 && !node->ancestor && node->explicit_watches == 0 &&
           !node->expanded && node->children.empty()) {
        Node* parent = node->parent;
        discard(node);
        node = parent;
    }
}

void Hub::lose_root(Stream* stream, Root& root, Event_flags flag, Event_id id)
{
    if (!root.present)
        return;
    // Cleared first so that a loss seen by both the root's own watch and its parent's is reported
    // once.
    root.present = false;
    emit(stream, root.path, flag | event_flag::item_is_dir, id);
    emit(stream, root.path, event_flag::root_changed, 0);
    release_watch(root.node);
    // The root node itself is not marked, as recover_roots will watch it again; the nodes below
    // may belong to a directory that does not return.
    for (auto& [name, child] : root.node->children)
        mark_stale(child.get());
}

void Hub::lose_roots_below(Stream* stream, Node* node, Event_flags flag, Event_id id)
{
    for (auto& root : stream->roots) {
        // A root is affected when the way up from it passes `node`.
        for (const Node* at = root.node; at; at = at->parent) {
            if (at == node) {
                lose_root(stream, root, flag, id);
                break;
            }
        }
    }
    // Ancestors from here down also give up their watches, so that recover_roots takes them anew
    // for whatever the paths name by then.
    std::vector<Node*> pending{node};
    while (!pending.empty()) {
        Node* at = pending.back();
        pending.pop_back();
        if (!at->ancestor)
            continue;
        release_watch(at);
        for (auto& [name, child] : at->children)
            pending.push_back(child.get());
    }
}

void Hub::recover_roots(Stream* stream)
{
    for (auto& root : stream->roots) {
        if (root.present)
            continue;
        // Watches go on from the top down before the root is checked, so a directory created after
        // the check is reported by its parent's watch. If one fails, the root stays lost until a
        // later attempt.
        std::vector<Node*> chain;
        for (Node* at = root.node->parent; at; at = at->parent)
            chain.push_back(at);
        bool reachable = true;
        for (auto it = chain.rbegin(); it != chain.rend() && reachable; ++it) {
            int error = 0;
            if ((*it)->ancestor && (*it)->wd < 0)
                reachable = acquire_watch(*it, &error);
        }
        int error = 0;
        if (!reachable || !names_directory(root.path) || !acquire_watch(root.node, &error))
            continue;
        root.present = true;
        emit(stream, root.path, event_flag::root_changed, 0);
        if (!stream->sparse())
            expand(root.node, false, 0);
    }
}

// With `announce`, entries already present are reported as created: they may have appeared before
// the new directory had a watch. Directories that cannot be listed or watched turn into rescan
// events.
void Hub::expand(Node* node, bool announce, Event_id id)
{
    const std::string path = path_of(node);
    DIR* directory = ::opendir(path.c_str());
    if (!directory) {
        emit(node->stream, path, event_flag::must_scan_sub_dirs, id);
        return;
    }
    // Collected first and visited after closedir, so the recursion holds one directory open at a
    // time however deep the tree is.
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool directory_entry = entry->d_type == DT_DIR;
        // Some file systems leave the entry type unset, so it has to be looked up.
        if (entry->d_type == DT_UNKNOWN)
            directory_entry = names_directory(join(path, name));
        if (announce)
            emit(node->stream, join(path, name),
                 event_flag::item_created |
                     (directory_entry ? event_flag::item_is_dir : event_flag::item_is_file),
                 id);
        if (directory_entry)
            subdirectories.push_back(name);
    }
    ::closedir(directory);
    for (const auto& name : subdirectories) {
        Node* child = ensure_child(node, name);
        child->expanded = true;
        // handle ignores records for stale nodes, so a node left from an earlier directory must be
        // cleared.
        child->stale = false;
        int error = 0;
        if (acquire_watch(child, &error))
            expand(child, announce, id);
        else
            emit(node->stream, path_of(child), event_flag::must_scan_sub_dirs, id);
    }
}

bool Hub::start_stream(Stream* stream)
{
    catch_up();
    for (std::size_t index = 0; index < stream->roots.size(); ++index) {
        auto& root = stream->roots[index];
        Node* node = &stream->top;
        const auto names = split_components(root.path);
        for (const auto& name : names) {
            // Marked before stepping down, so the root itself is left out: for /a/b the top node
            // and a become ancestors, b does not.
            if ((stream->flags & create_flag::watch_root) != 0)
                node->ancestor = true;
            node = ensure_child(node, name);
        }
        node->root_index = static_cast<int>(index);
        root.node = node;
    }
    // A second pass, because watch_mask depends on roles that the first must have set for all
    // roots.
    for (auto& root : stream->roots) {
        std::vector<Node*> chain;
        for (Node* at = root.node->parent; at; at = at->parent)
            chain.push_back(at);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            int error = 0;
            // A parent that cannot be watched does not fail the start; the root may still be
            // watchable itself.
            if ((*it)->ancestor && (*it)->wd < 0 && !acquire_watch(*it, &error))
                break;
        }
        int error = 0;
        if (!names_directory(root.path) || !acquire_watch(root.node, &error)) {
            // One unusable root fails the whole stream, and watches already taken are released.
            stop_stream(stream);
            return false;
        }
        root.present = true;
    }
    // emit drops events of a stream that is not started, so this comes before the expansion, which
    // may report directories to rescan.
    stream->started = true;
    stream->gate->active = true;
    if (!stream->sparse()) {
        for (auto& root : stream->roots)
            expand(root.node, false, 0);
    }
    return true;
}

void Hub::stop_stream(Stream* stream)
{
    // Deliveries already queued check the gate and return without calling back. Pending events are
    // thrown away, and repeating the call does no harm, as when invalidate follows stop.
    stream->gate->active = false;
    stream->started = false;
    release_subtree(&stream->top);
    for (auto& [cookie, node] : stream->moving)
        release_subtree(node.get());
    stream->moving.clear();
    for (auto& root : stream->roots)
        root.present = false;
    stream->pending.clear();
    stream->pending_index.clear();
}

bool Hub::watch_directory(Stream* stream, const std::string& directory, int* error)
{
    catch_up();
    Root* owner = nullptr;
    for (auto& root : stream->roots) {
        // The prefix must end at a slash: root /a/b covers /a/b/c but not /a/bc. Among nested
        // roots the longest match owns the directory.
        const bool within =
            directory == root.path || (directory.compare(0, root.path.size(), root.path) == 0 &&
                                       (root.path == "/" || directory[root.path.size()] == '/'));
        if (within && (!owner || root.path.size() > owner->path.size()))
            owner = &root;
    }
    if (!stream->started || !owner || directory.empty() || directory.front() != '/') {
        *error = EINVAL;
        return false;
    }
    if (!owner->present) {
        *error = ENOENT;
        return false;
    }
    const auto below = split_components(directory.substr(owner->path.size()));
    Node* node = owner->node;
    for (std::size_t i = 0; i < below.size(); ++i) {
        node = ensure_child(node, below[i]);
        // Counted before the watch is taken, so that watch_mask asks for the full set of events.
        if (i + 1 == below.size())
            ++node->explicit_watches;
        // Directories on the way keep a watch that still fits; the last one is always acquired
        // again to widen its mask.
        if (node->wd >= 0 && !node->stale && i + 1 < below.size())
            continue;
        const bool was_stale = node->stale;
        node->stale = false;
        if (!acquire_watch(node, error)) {
            // Restores the node's state, then prune removes nodes that serve nothing else,
            // including those this call made on the way.
            node->stale = was_stale;
            if (i + 1 == below.size())
                --node->explicit_watches;
            prune(node);
            return false;
        }
    }
    // A present root already has a full watch, so only its count rises.
    if (below.empty())
        ++node->explicit_watches;
    return true;
}

void Hub::unwatch_directory(Stream* stream, const std::string& directory)
{
    Node* node = find_node(stream, directory);
    if (!node || node->explicit_watches == 0)
        return;
    // Each successful watch_directory needs its own call here; the node can go only when the count
    // reaches 0.
    --node->explicit_watches;
    prune(node);
}

}
