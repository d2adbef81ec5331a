/*
 * Makes a uniquely named directory with mkdtemp and deletes its whole tree on destruction; when
 * mkdtemp fails, the path stays empty and nothing is removed.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace corvix::test {

Temp_dir::Temp_dir() : Temp_dir(std::filesystem::temp_directory_path().string()) {}

Temp_dir::Temp_dir(const std::string& parent)
{
    std::string pattern = parent + "/corvix_test_XXXXXX";
    if (mkdtemp(pattern.data()))
        m_path = pattern;
}

Temp_dir::~Temp_dir()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace corvix::test
