#include "process_custody/owned_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qvx::process_custody::detail {

Owned_descriptor::Owned_descriptor() : record_(std::make_unique<Record>()) {}

Owned_descriptor::Owned_descriptor(int descriptor) : record_(std::make_unique<Record>())
{
    record_->descriptor = descriptor;
}

Owned_descriptor::~Owned_descriptor()
{
    if (record_)
        close();
}

Owned_descriptor::Owned_descriptor(Owned_descriptor&& other) noexcept : record_(std::move(other.record_))
{
    other.record_ = std::make_unique<Record>();
}

Owned_descriptor& Owned_descriptor::operator=(Owned_descriptor&& other) noexcept
{
    if (this == &other)
        return *this;
    close();
    record_ = std::move(other.record_);
    other.record_ = std::make_unique<Record>();
    return *this;
}

bool Owned_descriptor::valid() const
{
    return record_->descriptor >= 0;
}

int Owned_descriptor::native() const
{
    return record_->descriptor;
}

int Owned_descriptor::waitable() const
{
    return record_->descriptor;
}

int Owned_descriptor::close()
{
    if (record_->descriptor < 0)
        return record_->descriptor;
    const int result = ::close(record_->descriptor);
    record_->descriptor = -1;
    return result;
}

bool Owned_descriptor::prepare_for_owner(std::string* error)
{
    const int flags = fcntl(record_->descriptor, F_GETFL);
    if (flags != -1 && fcntl(record_->descriptor, F_SETFL, flags | O_NONBLOCK) != -1)
        return true;
    *error = std::string("fcntl(O_NONBLOCK): ") + std::strerror(errno);
    return false;
}

void Owned_descriptor::adopt(int descriptor)
{
    close();
    record_->descriptor = descriptor;
}

} // namespace qvx::process_custody::detail
