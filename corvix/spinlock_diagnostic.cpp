/*
 * Puts a spinlock message together in a fixed buffer through chained calls and writes it to
 * standard error in one go, with the waiter's place and a newline added at the end.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/spinlock.h>

#include <unistd.h>

namespace corvix {

// The last byte of the buffer stays unused: at most 511 characters.
Spinlock_diagnostic& Spinlock_diagnostic::text(const char* characters)
{
    m_length = detail::append_text(m_text, m_length, capacity - 1, characters);
    return *this;
}

Spinlock_diagnostic& Spinlock_diagnostic::number(std::uint64_t value)
{
    m_length = detail::append_decimal(m_text, m_length, capacity - 1, value);
    return *this;
}

void Spinlock_diagnostic::print(const spinlock_site& site)
{
    if (site.file && *site.file) {
        const char* name = site.file;
        // Keeps what follows the last slash of either kind: "src/ipc/a.cpp" becomes "a.cpp".
        for (const char* cursor = site.file; *cursor; ++cursor) {
            if (*cursor == '/' || *cursor == '\\')
                name = cursor + 1;
        }
        text(" Waiter at ").text(name).text(":").number(site.line).text(".");
    }
    text("\n");
    detail::write_fully(STDERR_FILENO, m_text, m_length);
}

} // namespace corvix
