#pragma once

// An environment variable set for a scope, then restored or removed; the
// children a test starts meanwhile inherit it.

#include <stdlib.h>

#include <optional>
#include <string>

namespace corvix::test {

class Scoped_environment {
public:
    Scoped_environment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~Scoped_environment()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    Scoped_environment(const Scoped_environment&) = delete;
    Scoped_environment& operator=(const Scoped_environment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace corvix::test
