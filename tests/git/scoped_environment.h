#pragma once

#include <QByteArray>

#include <optional>

namespace sorvane::test {

// Sets (or, without a value, removes) one variable of this process's environment and restores it on
// destruction.
class Scoped_environment_variable {
public:
    Scoped_environment_variable(const char* name, std::optional<QByteArray> value)
        : name(name),
          previous(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        apply(value);
    }
    ~Scoped_environment_variable() { apply(previous); }
    Scoped_environment_variable(const Scoped_environment_variable&) = delete;
    Scoped_environment_variable& operator=(const Scoped_environment_variable&) = delete;

private:
    void apply(const std::optional<QByteArray>& value) const
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    const char* name;
    std::optional<QByteArray> previous;
};

}
