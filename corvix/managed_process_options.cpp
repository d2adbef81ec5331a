#include <corvix/detail/process/managed_process_options.h>

#include <errno.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvix::detail {
namespace {

// The rules of strtol and strtoull in base 10: leading blanks and a sign are
// accepted, the number ends at the first non-digit; no digits or a value out
// of range is unreadable.
bool read_unsigned(const std::string& text, std::uint64_t* value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long read = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    *value = read;
    return true;
}

bool read_signed(const std::string& text, long* value)
{
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    *value = read;
    return true;
}

bool read_int(const std::string& text, int* value)
{
    long read = 0;
    if (!read_signed(text, &read) || read < INT_MIN || read > INT_MAX)
        return false;
    *value = static_cast<int>(read);
    return true;
}

// Each store answers false for a value that asks for the help text.
using Store = bool (*)(Managed_process_options& options, const std::string& value);
using Set_flag = void (*)(Managed_process_options& options);

bool store_branch_index(Managed_process_options& options, const std::string& value)
{
    long read = 0;
    if (!read_signed(value, &read))
        return false;
    const auto branch_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(read));
    if (branch_index < 1)
        return false;
    options.branch_index = branch_index;
    options.branch_index_text = value;
    return true;
}

template <std::uint64_t Managed_process_options::*Number, std::string Managed_process_options::*Text>
bool store_id(Managed_process_options& options, const std::string& value)
{
    if (!read_unsigned(value, &(options.*Number)))
        return false;
    options.*Text = value;
    return true;
}

template <std::uint32_t Managed_process_options::*Number>
bool store_low_32_bits(Managed_process_options& options, const std::string& value)
{
    std::uint64_t read = 0;
    if (!read_unsigned(value, &read))
        return false;
    options.*Number = static_cast<std::uint32_t>(read);
    return true;
}

bool store_custody_identity(Managed_process_options& options, const std::string& value)
{
    return read_unsigned(value, &options.managed_child_custody_identity);
}

template <std::string Managed_process_options::*Text>
bool store_text(Managed_process_options& options, const std::string& value)
{
    options.*Text = value;
    return true;
}

// An exit code or a timeout that cannot be read keeps the value it had.
bool store_lifeline_exit_code(Managed_process_options& options, const std::string& value)
{
    read_int(value, &options.lifeline_exit_code);
    return true;
}

bool store_lifeline_timeout(Managed_process_options& options, const std::string& value)
{
    int read = 0;
    if (read_int(value, &read))
        options.lifeline_timeout_ms = read < 0 ? 0 : read;
    return true;
}

struct Option {
    const char* name;
    char letter; // 0: no short form
    Store store; // null for a flag
    Set_flag set_flag;
};

// In the order in which an argument is tried against them.
constexpr Option options_table[] = {
    {"--branch_index", 'a', store_branch_index, nullptr},
    {"--swarm_id", 'b', store_id<&Managed_process_options::swarm_id, &Managed_process_options::swarm_id_text>,
     nullptr},
    {"--instance_id", 'c',
     store_id<&Managed_process_options::instance_id, &Managed_process_options::instance_id_text>, nullptr},
    {"--coordinator_id", 'd',
     store_id<&Managed_process_options::coordinator_id, &Managed_process_options::coordinator_id_text>,
     nullptr},
    {"--external_attach_token", 0, store_text<&Managed_process_options::external_attach_token>, nullptr},
    {"--external_attach_occurrence", 0,
     store_low_32_bits<&Managed_process_options::external_attach_occurrence>, nullptr},
    {"--recovery_occurrence", 'e', store_low_32_bits<&Managed_process_options::recovery_occurrence>, nullptr},
    {"--managed_child_custody_identity", 0, store_custody_identity, nullptr},
    {"--corvix_skip_startup_barrier", 0, nullptr,
     [](Managed_process_options& options) { options.skip_startup_barrier = true; }},
    {"--lifeline_handle", 0, store_text<&Managed_process_options::lifeline_handle>, nullptr},
    {"--lifeline_exit_code", 0, store_lifeline_exit_code, nullptr},
    {"--lifeline_timeout_ms", 0, store_lifeline_timeout, nullptr},
    {"--lifeline_disable", 0, nullptr,
     [](Managed_process_options& options) { options.lifeline_disabled = true; }},
};

enum class Match { none, matched, missing_value };

struct Matched {
    Match match = Match::none;
    std::string value;
    bool took_next = false;
};

// One argument against one option; `next` is the following argument or null.
Matched match_option(const Option& option, const char* argument, const char* next)
{
    Matched result;
    const std::size_t name_length = std::strlen(option.name);
    const auto value_from_next = [&] {
        if (!next)
            return Matched{Match::missing_value, {}, false};
        return Matched{Match::matched, next, true};
    };
    if (std::strcmp(argument, option.name) == 0)
        return option.store ? value_from_next() : Matched{Match::matched, {}, false};
    if (!option.store)
        return result;
    if (std::strncmp(argument, option.name, name_length) == 0 && argument[name_length] == '=')
        return Matched{Match::matched, argument + name_length + 1, false};
    if (option.letter != 0 && argument[0] == '-' && argument[1] == option.letter) {
        if (argument[2] == '\0')
            return value_from_next();
        return Matched{Match::matched, argument + (argument[2] == '=' ? 3 : 2), false};
    }
    return result;
}

} // namespace

Option_parse_result parse_managed_process_options(int argc, char const* const* argv,
                                                  Managed_process_options& options)
{
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)
            return Option_parse_result::show_help;
        const char* next = index + 1 < argc ? argv[index + 1] : nullptr;
        for (const Option& option : options_table) {
            const Matched matched = match_option(option, argument, next);
            if (matched.match == Match::none)
                continue;
            if (matched.match == Match::missing_value)
                return Option_parse_result::show_help;
            if (option.store) {
                if (!option.store(options, matched.value))
                    return Option_parse_result::show_help;
            } else {
                option.set_flag(options);
            }
            if (matched.took_next)
                ++index;
            break;
        }
    }
    return Option_parse_result::parsed;
}

const std::string& managed_process_help_text()
{
    static const std::string text =
        "\nManaged process options:\n"
        "  --help                   (optional) produce help message and exit\n"
        "  --branch_index arg       used by the coordinator process, when it invokes\n"
        "                           itself\n"
        "                           with a different entry index. It must be 1 or\n"
        "                           greater.\n"
        "  --swarm_id arg           unique identifier of the swarm that is being joined\n"
        "  --instance_id arg        the instance id assigned to the new process\n"
        "  --coordinator_id arg     the instance id of the coordinator that this\n"
        "                           process should refer to\n"
        "  --external_attach_token arg token produced by an external-process\n"
        "                           invitation\n"
        "  --recovery_occurrence arg (optional) number of times the process recovered an\n"
        "                           abnormal termination.\n";
    return text;
}

void log_to_standard_streams(std::uint32_t level, const std::string& text)
{
    std::FILE* stream = level <= 1 ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void exit_with_managed_process_help(Log_line_sink sink)
{
    sink(0, managed_process_help_text());
    std::exit(1);
}

Swarm_road choose_swarm_road(const Managed_process_options& options)
{
    if (options.swarm_id_text.empty())
        return Swarm_road::found;
    if (options.coordinator_id_text.empty() ||
        (options.branch_index_text.empty() && options.instance_id_text.empty()))
        return Swarm_road::incomplete;
    return Swarm_road::join;
}

std::uint64_t joining_process_instance_id(const Managed_process_options& options)
{
    if (!options.instance_id_text.empty())
        return options.instance_id;
    const auto process_index =
        static_cast<std::uint64_t>((static_cast<std::int64_t>(options.branch_index) + 2) % 256);
    return (process_index << 56) + 1;
}

} // namespace corvix::detail
