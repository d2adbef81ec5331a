/*
 * Builds one JSON object as text, member by member, and prints it as one line. Each adding method
 * lets key() write the comma and the name, appends its value and returns the object, so calls
 * chain. m_text holds the members without the outer braces, which are added only on output.
 */
#include "json_line.h"

#include <cstdio>

namespace corvix::probe {
namespace {

void append_escaped(std::string& out, std::string_view value)
{
    out += '"';
    for (const char character : value) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below without this cast.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += character;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += character;
        }
    }
    out += '"';
}

} // namespace

void Json_line::key(std::string_view name)
{
    if (!m_text.empty())
        m_text += ',';
    append_escaped(m_text, name);
    m_text += ':';
}

Json_line& Json_line::number(std::string_view name, std::int64_t value)
{
    key(name);
    m_text += std::to_string(value);
    return *this;
}

Json_line& Json_line::flag(std::string_view name, bool value)
{
    key(name);
    m_text += value ? "true" : "false";
    return *this;
}

Json_line& Json_line::text(std::string_view name, std::string_view value)
{
    key(name);
    append_escaped(m_text, value);
    return *this;
}

Json_line& Json_line::texts(std::string_view name, const std::vector<std::string>& values)
{
    key(name);
    m_text += '[';
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index != 0)
            m_text += ',';
        append_escaped(m_text, values[index]);
    }
    m_text += ']';
    return *this;
}

Json_line& Json_line::raw(std::string_view name, std::string_view json)
{
    key(name);
    // Nothing is escaped or checked here, so malformed text breaks the whole line.
    m_text += json;
    return *this;
}

void Json_line::emit() const
{
    std::printf("{%s}\n", m_text.c_str());
    // Output to a pipe is normally buffered in full, so a process that keeps running or is killed
    // would otherwise hold its line back.
    std::fflush(stdout);
}

int fail(std::string_view message)
{
    Json_line().text("error", message).emit();
    return 1;
}

} // namespace corvix::probe
