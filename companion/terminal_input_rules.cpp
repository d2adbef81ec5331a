#include "companion/terminal_input_rules.h"

#include "companion/wire_text.h"

namespace sorvane::companion {

bool is_terminal_input_version_supported(int version)
{
    return version == 5;
}

bool is_terminal_input_key_name(QStringView name)
{
    static constexpr const char* keys[] = {
        "up",     "down",      "left", "right", "home",   "end", "page_up", "page_down", "insert",
        "delete", "backspace", "tab",  "enter", "escape", "f1",  "f2",      "f3",        "f4",
        "f5",     "f6",        "f7",   "f8",    "f9",     "f10", "f11",     "f12"};
    const QLatin1String shift("shift+");
    const QStringView key = name.startsWith(shift) ? name.sliced(shift.size()) : name;
    for (const char* candidate : keys) {
        if (key == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool is_terminal_input_paste(QStringView text)
{
    return !text.isEmpty() && utf8_size(text) <= 24576 && text.isValidUtf16();
}

bool is_terminal_input_text(QStringView text)
{
    if (text.isEmpty() || utf8_size(text) > 1024 || !text.isValidUtf16())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool is_terminal_input_method_event(QStringView preedit, QStringView commit, int replacement_start,
                                    int replacement_length, int cursor)
{
    return utf8_size(preedit) + utf8_size(commit) <= 32768 && preedit.isValidUtf16() &&
           commit.isValidUtf16() && replacement_start >= -1048576 && replacement_start <= 1048576 &&
           replacement_length >= 0 && replacement_length <= 1048576 && cursor >= 0 &&
           cursor <= preedit.size();
}

bool is_terminal_input_control_character(QStringView text)
{
    if (text.size() != 1)
        return false;
    const char16_t c = text.front().unicode();
    return (c >= u'a' && c <= u'z') || c == 0x20 || c == 0x3F || c == 0x40 || (c >= 0x5B && c <= 0x5F);
}

}
