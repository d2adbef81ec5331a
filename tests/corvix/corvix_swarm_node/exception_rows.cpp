#include "exception_rows.h"

#include "../support/caught_class.h"
#include "node_line.h"

#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <future>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvix::swarm_node {
namespace {

struct Row {
    const char* thrown;
    std::function<void()> raise;
};

// One row per kind the transport tells apart, in the order it tests them.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table{
        {"std::invalid_argument", [] { throw std::invalid_argument("invalid argument"); }},
        {"std::domain_error", [] { throw std::domain_error("domain error"); }},
        {"std::length_error", [] { throw std::length_error("length error"); }},
        {"std::out_of_range", [] { throw std::out_of_range("out of range"); }},
        {"std::range_error", [] { throw std::range_error("range error"); }},
        {"std::overflow_error", [] { throw std::overflow_error("overflow error"); }},
        {"std::underflow_error", [] { throw std::underflow_error("underflow error"); }},
        {"std::ios_base::failure", [] { throw std::ios_base::failure("stream failure"); }},
        {"std::future_error", [] { throw std::future_error(std::future_errc::no_state); }},
        {"corvix::rpc_unavailable", [] { throw rpc_unavailable("unavailable"); }},
        {"corvix::rpc_timeout", [] { throw rpc_timeout(); }},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }},
        {"int", [] { throw 30; }},
    };
    return table;
}

class Thrower : public Derived_transceiver<Thrower> {
public:
    Thrower() { construct("", 0); }
    ~Thrower() override { destroy(); }

    void raise(std::uint64_t row) { rows().at(row).raise(); }
};

// Strict, so that even a call from this process travels through its rings.
using raise_rpc = Transceiver::RPCTC_d<decltype(&Thrower::raise), &Thrower::raise,
                                       (std::uint64_t{1} << 63) + 200, false, false>;

} // namespace

void report_transported_exceptions()
{
    Thrower thrower;
    const std::function<void()> withdraw = thrower.export_rpc_impl<raise_rpc>();
    for (std::uint64_t row = 0; row < rows().size(); ++row) {
        std::string what;
        const std::string caught =
            test::caught_class([&] { Transceiver::rpc_impl<raise_rpc>(thrower.instance_id(), row); }, &what);
        event_line("exception")
            .text("thrown", rows()[row].thrown)
            .text("caught", caught)
            .text("what", what)
            .emit();
    }
    withdraw();
}

} // namespace corvix::swarm_node
