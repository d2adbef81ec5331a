/*
 * Keeps each root's counters and key sets in step with its nodes without walking all of them. A
 * node remembers in counted what it last added to root.tally, so an update subtracts that snapshot
 * and adds a fresh one, while removal only subtracts. Code that changes a node or its entry has to
 * call tally or tally_entry afterwards, or the totals keep reflecting the old snapshot.
 */
#include "filesystem_observation/direct_registry_impl.h"

namespace qvx::filesystem_observation::detail {

namespace {

void count(bool counted, int& total, int sign)
{
    if (counted)
        total += sign;
}

template <typename Counted>
void apply(Direct_registry::Impl::Root::Tally& tally, const Counted& counted, int sign)
{
    count(counted.pending, tally.pending, sign);
    count(counted.error, tally.errors, sign);
    count(counted.failed, tally.failed, sign);
    count(counted.filter_pending, tally.filter_pending, sign);
    count(counted.in_flight, tally.in_flight, sign);
    count(counted.unarmed, tally.unarmed, sign);
    // A generation is dropped when its count reaches zero, so the keys are the generations in use:
    // with two nodes at 5, moving one to 6 gives 5:1 and 6:1, and moving the other leaves 6:2.
    if (sign > 0) {
        ++tally.generations[counted.generation];
        return;
    }
    const auto held = tally.generations.find(counted.generation);
    if (held != tally.generations.end() && --held->second == 0)
        tally.generations.erase(held);
}

void place(std::set<Key>& set, const Key& key, bool member)
{
    if (member)
        set.insert(key);
    else
        set.erase(key);
}

}

void Direct_registry::Impl::tally(Root& root, Node& node)
{
    // The live fields may have changed since the last call, so only the stored snapshot undoes the
    // earlier addition exactly.
    if (node.counted.present)
        apply(root.tally, node.counted, -1);
    const Entry& node_entry = *node.entry;
    const bool armed = node_entry.registration != 0;
    const bool moved = node.seen_generation != node_entry.generation;
    node.counted = {true,        !node.complete,       !node.error.isEmpty(),
                    node.failed, node.filter_pending,  node.scan_id != 0,
                    !armed,      node_entry.generation};
    apply(root.tally, node.counted, 1);
    const Key& key = node_entry.key;
    place(root.moved, key, moved);
    // Requiring !moved keeps ready and moved disjoint.
    place(root.ready, key, !moved && armed && !node.complete && node.scan_id == 0);
    place(root.troubled, key, !node.error.isEmpty() || node_entry.state == Coverage_state::failed);
}

void Direct_registry::Impl::untally(Root& root, Node& node)
{
    if (!node.counted.present)
        return;
    apply(root.tally, node.counted, -1);
    node.counted = {};
    const Key& key = node.entry->key;
    root.moved.erase(key);
    root.ready.erase(key);
    root.troubled.erase(key);
}

void Direct_registry::Impl::tally_entry(const Entry& target)
{
    for (const Link* link = target.links; link; link = link->next) {
        const auto root = link->root.lock();
        if (!root)
            continue;
        const auto node = root->nodes.constFind(target.key);
        // A node under the same key may be bound to a different entry object, hence the identity
        // test.
        if (node != root->nodes.constEnd() && node.value()->entry.get() == &target)
            tally(*root, *node.value());
    }
}

QMap<Key, std::shared_ptr<Direct_registry::Impl::Node>>::iterator
Direct_registry::Impl::erase_node(Root& root, QMap<Key, std::shared_ptr<Node>>::iterator node)
{
    // untally reads the key through node.entry, so it runs before the node is retired.
    untally(root, *node.value());
    retire_node(*node.value());
    return root.nodes.erase(node);
}

}
