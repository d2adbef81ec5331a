#pragma once

// A value that only the coordinator can give, cached in a spinlocked map. The
// resolver runs without the lock; an invalid answer is not cached.

#include <corvix/detail/process/spinlocked.h>

namespace corvix::detail {

template <typename Key, typename Value, typename Resolver>
Value cached_resolve(spinlocked_umap<Key, Value>& map, const Key& key, Resolver&& resolver, const Value& invalid)
{
    {
        auto entries = map.scoped();
        const auto found = entries->find(key);
        if (found != entries->end())
            return found->second;
    }
    Value value = resolver(key);
    if (value != invalid)
        map.set_value(key, value);
    return value;
}

} // namespace corvix::detail
