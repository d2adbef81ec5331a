#pragma once

#include "hosted_worker/framebuffer_store.h"

#include <cstdint>

namespace qvx::remote_test {

// One colour per frame sequence, so that a read mixing two frames shows.
inline std::uint32_t colour_of_sequence(std::uint64_t sequence)
{
    return 0xFF000000u | (std::uint32_t(sequence * 2654435761u) & 0x00FFFFFFu);
}

// Slot `index` of the store's file, for tests that shape what the reader meets.
inline unsigned char* slot_of(const Framebuffer_store& store, std::uint32_t index)
{
    return store.file_bytes() + Framebuffer_store::header_bytes + std::size_t(index) * store.slot_size();
}

}
