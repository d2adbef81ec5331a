#pragma once

// Worker events as the session receives them through the process-wide worker-family event bridge, and the
// optional process-wide observer of their delivery, which measures how terminal-canvas image events travel.

#include <cstdint>
#include <functional>

namespace qvx {

struct Hosted_worker_event_diagnostic {
    // 0 received, 1 queued, 2 delivering, 3 dropped.
    std::uint32_t stage = 0;
    // 0 no image identity, 1 batch, 2 image chunk, 3 whole image.
    std::uint32_t shape = 0;
    // 0 none, 1 a "terminal_canvas_images" event, 2 one inside a "terminal_canvas_row_coverage" event.
    std::uint32_t identity_source = 0;
    // A batch: 0 none, 1 exactly one image event, 2 more (the identity then stays empty).
    std::uint32_t identity_count = 0;
    std::uint64_t observation_sequence = 0;
    std::uint64_t session_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t surface_id = 0;
    std::uint64_t revision = 0;
    std::uint64_t image_revision = 0;
    std::uint64_t demand_generation = 0;
    std::int64_t chunk_index = -1;
    std::uint64_t chunk_count = 0;
    std::int64_t first_logical_row = -1;
    std::int64_t rows = 0;
    std::int32_t stream_index = 0;
    double timestamp = 0.0;
    // Steady-clock nanoseconds; 0 while not reached.
    std::int64_t received_at_ns = 0;
    std::int64_t inspection_started_at_ns = 0;
    std::int64_t inspected_at_ns = 0;
    std::int64_t queued_at_ns = 0;
    std::int64_t reported_at_ns = 0;
    // Stage 0: 0 decoded, 1 not a JSON object, 2 inspection threw; stage 1: the post result; stage 3: 1 session
    // destroyed, 2 generation retired, 3 could not be queued.
    std::uint32_t detail = 0;
};

// Installs the observer, or removes it with an empty function. Sessions take it when they start.
void set_hosted_worker_event_diagnostic_observer(std::function<void(const Hosted_worker_event_diagnostic&)> observer);

}
