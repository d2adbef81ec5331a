// The worker host program loads Qt Core and no other Qt module: its dynamic section, read from the file.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hosted_worker_test {
namespace {

std::vector<char> file_bytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename T> bool read_at(const std::vector<char>& bytes, std::size_t offset, T* out)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

// The DT_NEEDED names of a 64-bit ELF file, found through its dynamic section and that section's strings.
::testing::AssertionResult needed_libraries(const std::vector<char>& bytes, std::vector<std::string>* names)
{
    Elf64_Ehdr header{};
    if (!read_at(bytes, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return ::testing::AssertionFailure() << "not a 64-bit ELF file";
    const auto section = [&](std::size_t index, Elf64_Shdr* out) {
        return read_at(bytes, header.e_shoff + index * header.e_shentsize, out);
    };
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr dynamic{};
        Elf64_Shdr strings{};
        if (!section(index, &dynamic))
            return ::testing::AssertionFailure() << "section " << index << " lies outside the file";
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        if (!section(dynamic.sh_link, &strings))
            return ::testing::AssertionFailure() << "the dynamic strings lie outside the file";
        for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            if (!read_at(bytes, dynamic.sh_offset + at, &entry) || entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED)
                continue;
            const std::size_t name_at = strings.sh_offset + entry.d_un.d_val;
            if (name_at >= bytes.size())
                return ::testing::AssertionFailure() << "a needed name lies outside the file";
            names->emplace_back(bytes.data() + name_at,
                                strnlen(bytes.data() + name_at, bytes.size() - name_at));
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no dynamic section";
}

TEST(hosted_worker_host_program, needs_qt_core_and_no_other_qt_module)
{
    const std::vector<char> bytes = file_bytes(HOSTED_WORKER_HOST_PROGRAM);
    std::vector<std::string> needed;
    ASSERT_TRUE(needed_libraries(bytes, &needed));
    std::vector<std::string> qt;
    std::copy_if(needed.begin(), needed.end(), std::back_inserter(qt),
                 [](const std::string& name) { return name.rfind("libQt", 0) == 0; });
    EXPECT_EQ(qt, std::vector<std::string>{"libQt6Core.so.6"}) << ::testing::PrintToString(needed);
}

}
}
