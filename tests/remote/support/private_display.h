#pragma once

#include <string>

#include <sys/types.h>

namespace qvx::remote_test {

// An Xvfb server of this test program's own, on the first free display number, ended with the object.
class Private_display {
public:
    Private_display();
    ~Private_display();
    Private_display(const Private_display&) = delete;
    Private_display& operator=(const Private_display&) = delete;

    // ":N", or empty when the server did not come up.
    const std::string& name() const { return m_name; }

private:
    pid_t m_server = -1;
    std::string m_name;
};

}
