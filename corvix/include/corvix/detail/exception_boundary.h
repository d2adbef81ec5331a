#pragma once

// Thread bodies and stored handlers that must never let an exception out run
// inside a boundary that logs it as a warning and swallows it.

#include <functional>
#include <utility>

namespace corvix::detail {

class Exception_boundary {
public:
    explicit Exception_boundary(const char* label) : m_label(label) {}

    static void run_protected(const char* label, const std::function<void()>& body) noexcept;

    // The callable wrapped in this boundary, e.g. as a thread body.
    std::function<void()> wrap(std::function<void()> body) const
    {
        return [label = m_label, body = std::move(body)] { run_protected(label, body); };
    }

private:
    const char* m_label;
};

} // namespace corvix::detail
