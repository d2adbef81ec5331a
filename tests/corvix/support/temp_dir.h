#pragma once

#include <string>

namespace corvix::test {

// A fresh directory (mode 0700) under the system's temporary directory, or
// under `parent`, removed with everything in it.
class Temp_dir {
public:
    Temp_dir();
    explicit Temp_dir(const std::string& parent);
    ~Temp_dir();
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace corvix::test
