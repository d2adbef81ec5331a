#include "caught_class.h"

#include <corvix/detail/rpc_exceptions.h>

#include <ios>
#include <stdexcept>
#include <typeinfo>

namespace corvix::test {
namespace {

template <typename Exception> std::string exactly(const std::exception& error, const char* name)
{
    return typeid(error) == typeid(Exception) ? name : "other";
}

} // namespace

std::string caught_class(const std::function<void()>& call, std::string* what)
{
    try {
        call();
        return "none";
    } catch (const std::exception& error) {
        *what = error.what();
        if (dynamic_cast<const rpc_unavailable*>(&error))
            return exactly<rpc_unavailable>(error, "corvix::rpc_unavailable");
        if (const auto* failure = dynamic_cast<const std::ios_base::failure*>(&error))
            return failure->code() == std::io_errc::stream ? "std::ios_base::failure" : "other";
        const std::pair<const std::type_info*, const char*> classes[] = {
            {&typeid(std::invalid_argument), "std::invalid_argument"},
            {&typeid(std::domain_error), "std::domain_error"},
            {&typeid(std::length_error), "std::length_error"},
            {&typeid(std::out_of_range), "std::out_of_range"},
            {&typeid(std::range_error), "std::range_error"},
            {&typeid(std::overflow_error), "std::overflow_error"},
            {&typeid(std::underflow_error), "std::underflow_error"},
            {&typeid(std::logic_error), "std::logic_error"},
            {&typeid(std::runtime_error), "std::runtime_error"},
        };
        for (const auto& [type, name] : classes) {
            if (typeid(error) == *type)
                return name;
        }
        return "other";
    } catch (...) {
        return "other";
    }
}

} // namespace corvix::test
