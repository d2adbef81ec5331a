/*
 * Gives the framebuffer tests a raw view of a store's mapped bytes, so that the layout is checked
 * at fixed offsets.
 */
#pragma once

#include "hosted_worker/framebuffer_store.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace hosted_worker_test {

template <typename T> T peek(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline std::filesystem::path directory_of(const QTemporaryDir& directory)
{
    return directory.path().toStdString();
}

inline const unsigned char* slot_of(const qvx::Framebuffer_store& store, std::uint32_t index)
{
    // Widening the index first keeps the offset in a large store from wrapping at 32 bits.
    return store.file_bytes() + qvx::Framebuffer_store::header_bytes + std::size_t(index) * store.slot_size();
}

// Offsets a reader relies on.
namespace framebuffer_offsets {
// Counted from the start of the file; the offsets below count from the start of a slot.
inline constexpr std::size_t published_sequence = 16;
inline constexpr std::size_t lock = 0;
inline constexpr std::size_t frame_sequence = 8;
inline constexpr std::size_t damage_count = 36;
inline constexpr std::size_t damage = 40;
inline constexpr std::size_t flags = 168;
}

}
