// Reports its arguments and open descriptors (number and inode) on the
// descriptor named by its first argument, then exits.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Exits with 2 without arguments, 3 if the descriptor list can't be opened and 4 if the report is
// not written in full.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int report = std::atoi(argv[1]);
    std::string text;
    for (int index = 1; index < argc; ++index)
        text += std::string("arg ") + argv[index] + "\n";
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return 3;
    // Listing the directory opens a descriptor of its own, which is left out because the program
    // did not start with it.
    const int own = dirfd(directory);
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor == own)
            continue;
        struct stat status {};
        fstat(descriptor, &status);
        text += "fd " + std::to_string(descriptor) + " " + std::to_string(status.st_ino) + "\n";
    }
    closedir(directory);
    // One write carries the whole report; a short one counts as failure.
    return write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
}
