/*
 * Tries three environment variables in order through a lookup the caller passes in, so the choice
 * can be made without the real environment.
 */
#include "hosted_worker/framebuffer_store_directory.h"

#include <cstdlib>

namespace qvx {

std::string framebuffer_store_directory(const Environment_lookup& lookup)
{
    std::string directory = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = lookup(name);
        if (value && *value) {
            directory = value;
            break;
        }
    }
    // back() is valid because empty values were skipped above; "/tmp" becomes "/tmp/".
    if (directory.back() != '/' && directory.back() != '\\')
        directory += '/';
    return directory;
}

std::string framebuffer_store_directory()
{
    return framebuffer_store_directory([](const char* name) -> const char* { return std::getenv(name); });
}

}
