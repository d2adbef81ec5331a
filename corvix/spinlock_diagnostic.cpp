#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/spinlock.h>

#include <unistd.h>

namespace corvix {

Spinlock_diagnostic& Spinlock_diagnostic::text(const char* characters)
{
    while (characters && *characters && m_length < capacity - 1)
        m_text[m_length++] = *characters++;
    return *this;
}

Spinlock_diagnostic& Spinlock_diagnostic::number(std::uint64_t value)
{
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && m_length < capacity - 1)
        m_text[m_length++] = digits[--count];
    return *this;
}

void Spinlock_diagnostic::print(const spinlock_site& site)
{
    if (site.file && *site.file) {
        const char* name = site.file;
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
