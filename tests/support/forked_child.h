#pragma once

#include <functional>
#include <string>

namespace sorvane::test {

struct Child_end {
    int status = 0;
    std::string complaint;

    bool exited(int code) const;
};

// Runs `body` in a forked child, so that a fault that ends the process ends the child instead of the test
// program. The body returns what went wrong, empty when nothing did; the child exits 0 after it. A non-empty
// `errors` path takes the child's standard error.
Child_end run_in_child(const std::function<std::string()>& body, const std::string& errors = {});

} // namespace sorvane::test
