#include "hosted_worker/qvx_dynamic_library.h"

#include <dlfcn.h>

namespace qvx {

namespace {

bool fail(std::string* error_out, std::string text)
{
    if (error_out != nullptr)
        *error_out = std::move(text);
    return false;
}

}

bool load_dynamic_library(const std::string& path, void** handle_out, std::string* error_out)
{
    if (handle_out == nullptr)
        return fail(error_out, "missing output handle");
    if (path.empty() || path.front() != '/')
        return fail(error_out, "library path is not absolute");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return fail(error_out,
                    std::string("dlopen failed: ") + (reason != nullptr ? reason : "unknown error"));
    }
    *handle_out = handle;
    if (error_out != nullptr)
        error_out->clear();
    return true;
}

}
