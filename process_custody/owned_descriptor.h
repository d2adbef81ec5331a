#pragma once

#include <memory>
#include <string>

namespace qvx::process_custody::detail {

// One owned descriptor in a heap record, so a moved-from owner stays usable.
class Owned_descriptor {
public:
    Owned_descriptor();
    explicit Owned_descriptor(int descriptor);
    ~Owned_descriptor();
    Owned_descriptor(Owned_descriptor&& other) noexcept;
    Owned_descriptor& operator=(Owned_descriptor&& other) noexcept;
    Owned_descriptor(const Owned_descriptor&) = delete;
    Owned_descriptor& operator=(const Owned_descriptor&) = delete;

    bool valid() const;
    int native() const;
    int waitable() const;
    int close();
    // Makes the descriptor non-blocking.
    bool prepare_for_owner(std::string* error);
    // Closes what is held and takes `descriptor`.
    void adopt(int descriptor);

private:
    struct Record {
        int descriptor = -1;
    };
    std::unique_ptr<Record> record_;
};

} // namespace qvx::process_custody::detail
