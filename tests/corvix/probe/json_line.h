#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::probe {

// One JSON object on one line of standard output, flushed at once.
class Json_line {
public:
    Json_line& number(std::string_view key, std::int64_t value);
    Json_line& flag(std::string_view key, bool value);
    Json_line& text(std::string_view key, std::string_view value);
    // An array of texts.
    Json_line& texts(std::string_view key, const std::vector<std::string>& values);
    // A value that is JSON already, such as an array.
    Json_line& raw(std::string_view key, std::string_view json);
    void emit() const;
    // The object as text, to nest it in another line.
    std::string object() const { return "{" + m_text + "}"; }

private:
    void key(std::string_view name);

    std::string m_text;
};

// {"error":TEXT}, for a command that cannot run; returns the exit status 1.
int fail(std::string_view message);

} // namespace corvix::probe
