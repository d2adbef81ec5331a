#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/type_id.h>

#include <functional>
#include <future>
#include <ios>
#include <mutex>
#include <unordered_map>

namespace corvix {
namespace detail {

Classified_exception classify_exception(std::exception_ptr exception)
{
    const auto text_of = [](const std::exception& caught) {
        return std::string(caught.what() ? caught.what() : "");
    };
    try {
        std::rethrow_exception(exception);
    } catch (const std::invalid_argument& caught) {
        return {exception_ids::invalid_argument, text_of(caught)};
    } catch (const std::domain_error& caught) {
        return {exception_ids::domain_error, text_of(caught)};
    } catch (const std::length_error& caught) {
        return {exception_ids::length_error, text_of(caught)};
    } catch (const std::out_of_range& caught) {
        return {exception_ids::out_of_range, text_of(caught)};
    } catch (const std::range_error& caught) {
        return {exception_ids::range_error, text_of(caught)};
    } catch (const std::overflow_error& caught) {
        return {exception_ids::overflow_error, text_of(caught)};
    } catch (const std::underflow_error& caught) {
        return {exception_ids::underflow_error, text_of(caught)};
    } catch (const std::ios_base::failure& caught) {
        return {exception_ids::ios_failure, text_of(caught)};
    } catch (const std::logic_error& caught) {
        return {exception_ids::logic_error, text_of(caught)};
    } catch (const rpc_unavailable& caught) {
        return {exception_ids::unavailable, text_of(caught)};
    } catch (const std::runtime_error& caught) {
        return {exception_ids::runtime_error, text_of(caught)};
    } catch (const std::exception& caught) {
        return {exception_ids::other_exception, text_of(caught)};
    } catch (...) {
        return {exception_ids::not_an_exception,
                "An exception was thrown whose type is not serialized by corvix"};
    }
}

namespace {

using Thrower = void (*)(const std::string&);

// Run-time ids that peers may send for these names instead of the reserved ones.
const std::unordered_map<std::uint64_t, Thrower>& named_throwers()
{
    // A failure reply read during the exit guard's teardown comes here after main returned: never destroyed.
    static const auto& table = *new const std::unordered_map<std::uint64_t, Thrower>([] {
        const std::pair<const char*, Thrower> names[] = {
            {"std::logic_error", throw_typed_exception<std::logic_error>},
            {"std::invalid_argument", throw_typed_exception<std::invalid_argument>},
            {"std::domain_error", throw_typed_exception<std::domain_error>},
            {"std::length_error", throw_typed_exception<std::length_error>},
            {"std::out_of_range", throw_typed_exception<std::out_of_range>},
            {"std::runtime_error", throw_typed_exception<std::runtime_error>},
            {"std::range_error", throw_typed_exception<std::range_error>},
            {"std::overflow_error", throw_typed_exception<std::overflow_error>},
            {"std::underflow_error", throw_typed_exception<std::underflow_error>},
            {"std::system_error", throw_typed_exception<std::runtime_error>},
            {"std::ios_base::failure", throw_typed_exception<std::ios_base::failure>},
            {"corvix::rpc_unavailable", throw_typed_exception<rpc_unavailable>},
            {"std::future_error", throw_typed_exception<std::logic_error>},
            {"std::regex_error", throw_typed_exception<std::runtime_error>},
            {"std::filesystem::filesystem_error", throw_typed_exception<std::runtime_error>},
            {"std::bad_optional_access", throw_generic_exception},
            {"std::bad_typeid", throw_generic_exception},
            {"std::bad_cast", throw_generic_exception},
            {"std::bad_weak_ptr", throw_generic_exception},
            {"std::bad_function_call", throw_generic_exception},
            {"std::bad_alloc", throw_generic_exception},
            {"std::bad_array_new_length", throw_generic_exception},
            {"std::bad_exception", throw_generic_exception},
            {"std::bad_variant_access", throw_generic_exception},
        };
        std::unordered_map<std::uint64_t, Thrower> built;
        for (const auto& [name, thrower] : names)
            built.emplace(get_type_id(name), thrower);
        return built;
    }());
    return table;
}

} // namespace
} // namespace detail

void throw_generic_exception(const std::string& text)
{
    throw std::runtime_error(text);
}

void string_to_exception(std::uint64_t type_id, const std::string& text)
{
    switch (type_id) {
    case exception_ids::invalid_argument:
        throw_typed_exception<std::invalid_argument>(text);
    case exception_ids::domain_error:
        throw_typed_exception<std::domain_error>(text);
    case exception_ids::length_error:
        throw_typed_exception<std::length_error>(text);
    case exception_ids::out_of_range:
        throw_typed_exception<std::out_of_range>(text);
    case exception_ids::range_error:
        throw_typed_exception<std::range_error>(text);
    case exception_ids::overflow_error:
        throw_typed_exception<std::overflow_error>(text);
    case exception_ids::underflow_error:
        throw_typed_exception<std::underflow_error>(text);
    case exception_ids::ios_failure:
        throw_typed_exception<std::ios_base::failure>(text);
    case exception_ids::logic_error:
        throw_typed_exception<std::logic_error>(text);
    case exception_ids::runtime_error:
    case exception_ids::other_exception:
    case exception_ids::not_an_exception:
        throw_typed_exception<std::runtime_error>(text);
    case exception_ids::unavailable:
        throw_typed_exception<rpc_unavailable>(text);
    default:
        break;
    }
    const auto& throwers = detail::named_throwers();
    const auto found = throwers.find(type_id);
    if (found != throwers.end())
        found->second(text);
    throw std::runtime_error(text);
}

} // namespace corvix
