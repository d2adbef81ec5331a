// The managed process options: every spelling, the numbers as the C library
// reads them, help and the exits (in a child), and seeded random command
// lines against a model that knows what each generated argument means.

#include "support/swarm_node_run.h"
#include "support/test_seed.h"

#include <corvix/detail/process/managed_process_options.h>

#include <gtest/gtest.h>

#include <QJsonArray>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

using detail::Managed_process_options;
using detail::Option_parse_result;

// Checks the option parser in two ways. The table starts a node for each command line, because
// some of them end the process, and compares exit status, output and the reported "options" line.
// The random test parses in this process instead: add_item builds argv and updates a Model at the
// same time, and expect_same then compares the parser's result with that model. The three endings
// tell apart a normal run with status 0, status 1 with the help text on standard error, and status
// 1 with no output.
enum class Ending { options, help, silent };

// Only the listed fields are compared, so a case names just what it is about. The cases that exit
// leave the list empty.
struct Table_case {
    const char* name;
    std::vector<std::string> arguments;
    Ending ending;
    // Expected fields of the "options" line.
    std::vector<std::pair<const char*, QJsonValue>> fields;
};

// A swarm id alone ends the process silently, so cases about how it is spelled need a coordinator
// and a branch as well.
const std::vector<std::string> join_identity = {"-d2", "-a1"};

std::vector<std::string> joined(std::vector<std::string> arguments)
{
    // The identity goes after the case's own arguments, so the option under test is read first.
    arguments.insert(arguments.end(), join_identity.begin(), join_identity.end());
    return arguments;
}

TEST(corvix_startup_options, each_case_reads_or_exits_as_the_runtime_start_does)
{
    // A key absent from a QJsonObject reads as Undefined, which differs from Null, so these
    // expectations need the field to be present and null.
    const QJsonValue null_value(QJsonValue::Null);
    // Out-of-range numbers are treated by option. Exit code 4294967296 is ignored and leaves 99,
    // occurrence 4294967297 is cut to 1, and swarm id 2^64 asks for help. The branch index is cut
    // first and checked afterwards, so 4294967297 becomes 1 and is accepted, but 4294967296
    // becomes 0 and asks for help. Joining as process index 3 gives the instance id 3 * 2^56 + 1 =
    // 216172782113783809.
    const Table_case cases[] = {
        {"swarm id, = in one argument", joined({"--swarm_id=42"}), Ending::options, {{"swarm_id", "42"}}},
        {"swarm id, two arguments", joined({"--swarm_id", "42"}), Ending::options, {{"swarm_id", "42"}}},
        {"swarm id, -b42", joined({"-b42"}), Ending::options, {{"swarm_id", "42"}}},
        {"swarm id, -b=42", joined({"-b=42"}), Ending::options, {{"swarm_id", "42"}}},
        {"swarm id, -b 42", joined({"-b", "42"}), Ending::options, {{"swarm_id", "42"}}},
        {"nothing given",
         {},
         Ending::options,
         {{"branch_index", -1},
          {"swarm_id", null_value},
          {"instance_id", null_value},
          {"coordinator_id", null_value},
          {"recovery_occurrence", 0},
          {"lifeline_exit_code", 99},
          {"lifeline_timeout_ms", 100},
          {"lifeline_disable", false},
          {"corvix_skip_startup_barrier", false},
          {"road", "found"}}},
        {"branch index 2x reads 2", {"--branch_index=2x"}, Ending::options, {{"branch_index", 2}}},
        {"blanks and a sign before a number",
         {"--branch_index", " +7"},
         Ending::options,
         {{"branch_index", 7}}},
        {"timeout -5 becomes 0", {"--lifeline_timeout_ms=-5"}, Ending::options, {{"lifeline_timeout_ms", 0}}},
        {"timeout abc keeps 100",
         {"--lifeline_timeout_ms=abc"},
         Ending::options,
         {{"lifeline_timeout_ms", 100}}},
        {"timeout abc keeps an earlier 7",
         {"--lifeline_timeout_ms=7", "--lifeline_timeout_ms", "abc"},
         Ending::options,
         {{"lifeline_timeout_ms", 7}}},
        {"exit code beyond int is ignored",
         {"--lifeline_exit_code=4294967296"},
         Ending::options,
         {{"lifeline_exit_code", 99}}},
        {"exit code read", {"--lifeline_exit_code", "-4"}, Ending::options, {{"lifeline_exit_code", -4}}},
        {"token --help is a token",
         {"--external_attach_token", "--help"},
         Ending::options,
         {{"external_attach_token", "--help"}}},
        {"occurrence 4294967297 keeps its low 32 bits",
         {"--recovery_occurrence=4294967297"},
         Ending::options,
         {{"recovery_occurrence", 1}}},
        {"short occurrence", {"-e3"}, Ending::options, {{"recovery_occurrence", 3}}},
        {"branch index cut to 32 bits before its check",
         {"-a=4294967297"},
         Ending::options,
         {{"branch_index", 1}}},
        {"a later option overwrites",
         {"-e3", "--recovery_occurrence=9"},
         Ending::options,
         {{"recovery_occurrence", 9}}},
        {"flags",
         {"--corvix_skip_startup_barrier", "--lifeline_disable", "--lifeline_handle=12"},
         Ending::options,
         {{"corvix_skip_startup_barrier", true}, {"lifeline_disable", true}, {"lifeline_handle", "12"}}},
        {"a flag with a value, -h with more, a cut name: ignored",
         {"--lifeline_disable=1", "-hx", "--swarm", "x"},
         Ending::options,
         {{"lifeline_disable", false}, {"swarm_id", null_value}}},
        {"attach occurrence and custody identity",
         {"--external_attach_occurrence=5", "--managed_child_custody_identity=18446744073709551615"},
         Ending::options,
         {{"external_attach_occurrence", 5}, {"managed_child_custody_identity", "18446744073709551615"}}},
        {"branch 1 joins as process index 3",
         {"--swarm_id", "5", "--coordinator_id", "2", "--branch_index", "1"},
         Ending::options,
         {{"road", "join"}, {"process_instance_id", QString::number((3ULL << 56) + 1)}}},
        {"an instance id wins over the branch index",
         {"-b5", "-d2", "-a1", "--instance_id", "7"},
         Ending::options,
         {{"road", "join"}, {"process_instance_id", "7"}}},
        {"--help", {"--help"}, Ending::help, {}},
        {"-h after options", {"-e1", "-h"}, Ending::help, {}},
        {"branch index 0", {"--branch_index=0"}, Ending::help, {}},
        {"branch index -3", {"--branch_index", "-3"}, Ending::help, {}},
        {"branch index 2^32, 0 in 32 bits", {"-a4294967296"}, Ending::help, {}},
        {"branch index of letters", {"-ax"}, Ending::help, {}},
        {"a trailing --instance_id", {"-e1", "--instance_id"}, Ending::help, {}},
        {"a trailing -b", {"-b"}, Ending::help, {}},
        {"swarm id out of range", {"--swarm_id=18446744073709551616"}, Ending::help, {}},
        {"empty occurrence", {"--external_attach_occurrence="}, Ending::help, {}},
        {"a lone swarm id", {"--swarm_id=42"}, Ending::silent, {}},
        {"swarm and coordinator without branch or instance", {"-b42", "-d2"}, Ending::silent, {}},
        {"swarm with branch but no coordinator", {"-b42", "-a1"}, Ending::silent, {}},
    };
    for (const Table_case& table_case : cases) {
        SCOPED_TRACE(table_case.name);
        // The first argument selects the node's command; the case's own arguments follow it.
        std::vector<std::string> arguments{"options"};
        arguments.insert(arguments.end(), table_case.arguments.begin(), table_case.arguments.end());
        const Swarm_node_run run = run_swarm_node(arguments);
        switch (table_case.ending) {
        case Ending::options: {
            // Stops here on failure, since the event lines read below exist only after a normal
            // run.
            ASSERT_EQ(run.exit_status, 0) << run.standard_error;
            // Looked up by event name, so other lines the node prints do not matter.
            const QJsonObject line = run.event("options");
            for (const auto& [key, value] : table_case.fields)
                EXPECT_EQ(line.value(key), value) << key;
            // The closing "done" line shows that the node ran to its end and did not stop after
            // reporting its options.
            EXPECT_EQ(run.lines.back().value("event").toString(), "done");
            EXPECT_TRUE(run.lines.back().value("ok").toBool());
            break;
        }
        case Ending::help:
            // Help ends with status 1 even when it was asked for with --help, and its text goes to
            // standard error alone.
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.standard_error, detail::managed_process_help_text());
            EXPECT_EQ(run.standard_output, "");
            break;
        case Ending::silent:
            // Here the options could be read but do not form a usable identity, and the process
            // leaves without an explanation.
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.standard_error, "");
            EXPECT_EQ(run.standard_output, "");
            break;
        }
    }
}

TEST(corvix_startup_options, the_help_text_names_the_documented_options_only)
{
    const std::string& help = detail::managed_process_help_text();
    // The prefix is compared exactly, including the leading line end and the two blanks before
    // --help.
    EXPECT_EQ(help.rfind("\nManaged process options:\n  --help ", 0), 0u);
    for (const char* listed :
         {"--branch_index arg", "--swarm_id arg", "--instance_id arg", "--coordinator_id arg",
          "--external_attach_token arg", "--recovery_occurrence arg"})
        EXPECT_NE(help.find(listed), std::string::npos) << listed;
    // The lifeline options are accepted by the parser, yet the help text must not mention them at
    // all.
    EXPECT_EQ(help.find("lifeline"), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
}

// The model: generated arguments whose meaning is known when they are made.

enum class Kind { branch, id, low_32, custody, text, flag, exit_code, timeout };

// A letter of 0 means that the option has no short form. The kind decides both which values are
// generated and how the model applies them.
struct Modelled_option {
    const char* name;
    char letter;
    Kind kind;
};

// Options of one kind are told apart by name in Model::apply, so a new row of an existing kind may
// need a branch there too; without it the value would land in another option's field.
constexpr Modelled_option modelled[] = {
    {"--branch_index", 'a', Kind::branch},
    {"--swarm_id", 'b', Kind::id},
    {"--instance_id", 'c', Kind::id},
    {"--coordinator_id", 'd', Kind::id},
    {"--external_attach_token", 0, Kind::text},
    {"--external_attach_occurrence", 0, Kind::low_32},
    {"--recovery_occurrence", 'e', Kind::low_32},
    {"--managed_child_custody_identity", 0, Kind::custody},
    {"--corvix_skip_startup_barrier", 0, Kind::flag},
    {"--lifeline_handle", 0, Kind::text},
    {"--lifeline_exit_code", 0, Kind::exit_code},
    {"--lifeline_timeout_ms", 0, Kind::timeout},
    {"--lifeline_disable", 0, Kind::flag},
};

// A number text and what strtol and strtoull make of it.
struct Number_text {
    std::string text;
    bool digits = false;    // any digit after the blanks and the sign
    bool too_large = false; // magnitude beyond 64 bits
    bool negative = false;
    // Without the sign, and left at 0 when there are no digits or the number is too large, so
    // those flags must be looked at first.
    std::uint64_t magnitude = 0;
};

// Records the facts while it puts the text together, so the model never has to parse the text
// back. The repeated empty entries in the lists make plain numbers more frequent than decorated
// ones.
Number_text make_number(std::minstd_rand& random)
{
    Number_text number;
    const char* const blanks[] = {"", "", "", " ", "\t "};
    const char* const signs[] = {"", "", "", "+", "-"};
    const char* const tails[] = {"", "", "", "x", "z7", " 1", "abc"};
    const std::string blank = blanks[random() % 5];
    const std::string sign = signs[random() % 5];
    number.negative = sign == "-";
    std::string digits;
    switch (random() % 6) {
    case 0:
        number.magnitude = random() % 1001;
        digits = std::to_string(number.magnitude);
        break;
    case 1:
        // The generator stays below 2^31, so three times its value reaches about 6.4 * 10^9 and
        // falls on both sides of the 32-bit limit 4294967296.
        number.magnitude = static_cast<std::uint32_t>(random()) * 3ULL;
        digits = std::to_string(number.magnitude);
        break;
    case 2:
        // One draw fills the bits from 33 up and the other those from 1 to 31, so the values
        // spread over the 64-bit range. Those above 2^63 - 1 are too large for a signed reading
        // but fine for an unsigned one.
        number.magnitude =
            (static_cast<std::uint64_t>(random()) << 33) ^ (static_cast<std::uint64_t>(random()) << 1);
        digits = std::to_string(number.magnitude);
        break;
    case 3: {
        // The values at and next to the limits of 32 and 64 bits, signed and unsigned, where a
        // wrong comparison or cast would show.
        const char* const boundaries[] = {"4294967295",          "4294967296",          "4294967297",
                                          "2147483647",          "2147483648",          "9223372036854775807",
                                          "9223372036854775808", "18446744073709551615"};
        digits = boundaries[random() % 8];
        // Each boundary fits into 64 bits and has neither sign nor tail here, so the conversion is
        // exact.
        number.magnitude = std::strtoull(digits.c_str(), nullptr, 10);
        break;
    }
    case 4: {
        // The first one is 2^64, the smallest magnitude that no longer fits.
        const char* const beyond[] = {"18446744073709551616", "99999999999999999999",
                                      "123456789012345678901234"};
        digits = beyond[random() % 3];
        number.too_large = true;
        break;
    }
    default:
        break; // no digits at all
    }
    number.digits = !digits.empty();
    // Digits "12" with the tail "z7" give "12z7", which reads as 12. Without digits the tail " 1"
    // would itself be read as the number 1 and contradict the digits flag, so only "abc" or
    // nothing may follow.
    number.text = blank + sign + digits + (number.digits ? tails[random() % 7] : (random() % 2 ? "abc" : ""));
    return number;
}

// strtol: the value, or nothing for no digits and out of range.
std::optional<long> as_long(const Number_text& number)
{
    // Too many digits count as a failure here, although strtol itself would return a clamped value
    // and set errno.
    if (!number.digits || number.too_large)
        return std::nullopt;
    if (number.negative) {
        // The negative side reaches one further: a magnitude of 2^63 is the smallest long, whereas
        // the same magnitude without a sign is out of range.
        if (number.magnitude > 9223372036854775808ULL)
            return std::nullopt;
        // Negated as unsigned, because 2^63 has no positive long to negate. For 5 this gives 2^64
        // - 5, which converts to -5.
        return static_cast<long>(0 - number.magnitude);
    }
    if (number.magnitude > 9223372036854775807ULL)
        return std::nullopt;
    return static_cast<long>(number.magnitude);
}

// strtoull: a minus sign negates in unsigned arithmetic.
std::optional<std::uint64_t> as_unsigned(const Number_text& number)
{
    if (!number.digits || number.too_large)
        return std::nullopt;
    // "-1" therefore reads as 18446744073709551615 and is not refused.
    return number.negative ? 0 - number.magnitude : number.magnitude;
}

// Options start from the same defaults as the object given to the parser, so an option that was
// not generated must come back unchanged. Later values overwrite earlier ones, as items are
// applied in command line order.
struct Model {
    Managed_process_options options;
    bool help = false;

    // Applies one value; false when it asks for help.
    bool apply(const Modelled_option& option, const std::string& text, const Number_text* number)
    {
        switch (option.kind) {
        case Kind::branch: {
            const std::optional<long> value = as_long(*number);
            // The check looks at the low 32 bits as a signed number: 4294967297 gives 1 and
            // passes, 2147483648 turns negative and asks for help.
            if (!value || static_cast<std::int32_t>(static_cast<std::uint32_t>(*value)) < 1)
                return false;
            options.branch_index = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
            // The text is kept as given, with its blanks, sign and tail, even though the number
            // was cut.
            options.branch_index_text = text;
            return true;
        }
        case Kind::id: {
            const std::optional<std::uint64_t> value = as_unsigned(*number);
            if (!value)
                return false;
            const std::string name = option.name;
            // std::tie yields references, so assigning through the bound names writes into the
            // options themselves. All three branches have the same tuple type, which the
            // conditional expression needs.
            auto [id, id_text] = name == "--swarm_id" ? std::tie(options.swarm_id, options.swarm_id_text)
                                 : name == "--instance_id"
                                     ? std::tie(options.instance_id, options.instance_id_text)
                                     : std::tie(options.coordinator_id, options.coordinator_id_text);
            id = *value;
            id_text = text;
            return true;
        }
        // Larger numbers are cut and not refused: 4294967298 gives 2, and "-1" gives 4294967295.
        // Only missing digits or more than 64 bits ask for help.
        case Kind::low_32: {
            const std::optional<std::uint64_t> value = as_unsigned(*number);
            if (!value)
                return false;
            (std::string(option.name) == "--recovery_occurrence" ? options.recovery_occurrence
                                                                 : options.external_attach_occurrence) =
                static_cast<std::uint32_t>(*value);
            return true;
        }
        // Uses the full 64 bits, unlike the occurrences above.
        case Kind::custody: {
            const std::optional<std::uint64_t> value = as_unsigned(*number);
            if (!value)
                return false;
            options.managed_child_custody_identity = *value;
            return true;
        }
        // Any text will do, the empty one and one that looks like an option included.
        case Kind::text:
            (std::string(option.name) == "--lifeline_handle" ? options.lifeline_handle
                                                             : options.external_attach_token) = text;
            return true;
        case Kind::exit_code:
        case Kind::timeout: {
            const std::optional<long> value = as_long(*number);
            // A value that cannot be read or does not fit an int leaves the earlier one in place
            // and never asks for help. A timeout of -5 becomes 0, while an exit code of -4 stays
            // -4.
            if (value && *value >= INT_MIN && *value <= INT_MAX) {
                if (option.kind == Kind::exit_code)
                    options.lifeline_exit_code = static_cast<int>(*value);
                else
                    options.lifeline_timeout_ms = *value < 0 ? 0 : static_cast<int>(*value);
            }
            return true;
        }
        // The number pointer is null for flags, so it must not be used in this case.
        case Kind::flag:
            (std::string(option.name) == "--lifeline_disable" ? options.lifeline_disabled
                                                              : options.skip_startup_barrier) = true;
            return true;
        }
        return true;
    }
};

// Adds one generated item to argv and to the model; false once the model asks for help.
bool add_item(std::minstd_rand& random, std::vector<std::string>& argv, Model& model, bool last)
{
    // Of twenty choices one asks for help, three add noise and the other sixteen add a known
    // option.
    const unsigned choice = random() % 20;
    if (choice == 0) {
        argv.push_back(random() % 2 ? "--help" : "-h");
        return false;
    }
    if (choice <= 3) {
        // All of these must leave the options untouched. That includes "--", which does not end
        // the reading of options: items added after it still count in the model.
        const char* const noise[] = {"--swarm",
                                     "--lifeline_disable=1",
                                     "--corvix_skip_startup_barrier=yes",
                                     "-hx",
                                     "--help=1",
                                     "-x",
                                     "-z=4",
                                     "positional",
                                     "",
                                     "--unknown=5",
                                     "-",
                                     "--"};
        argv.push_back(noise[random() % 12]);
        return true;
    }
    const Modelled_option& option = modelled[random() % std::size(modelled)];
    if (option.kind == Kind::flag) {
        // Flags are only added bare, because with "=value" they belong to the noise above.
        argv.push_back(option.name);
        return model.apply(option, "", nullptr);
    }
    Number_text number;
    std::string value;
    if (option.kind == Kind::text) {
        // Texts that look like options show that a separate value is taken as it is: --help after
        // --external_attach_token is the token and not a request for help.
        const char* const texts[] = {"", "tok en", "--help", "-h", "--swarm_id=3", "-b7", "12", "é"};
        value = texts[random() % 8];
    } else {
        number = make_number(random);
        value = number.text;
    }
    // The order matters: the two long forms come first, so a remainder by 2 picks only those for
    // an option without a letter, and anything from short_attached on is a short form.
    enum { long_equals, long_separate, short_attached, short_equals, short_separate };
    int form = static_cast<int>(random() % (option.letter ? 5 : 2));
    // An empty value attached to "-b" would leave a bare "-b", which takes the next argument as
    // its value. "-b=" keeps the value empty.
    if (form == short_attached && value.empty())
        form = short_equals;
    const std::string short_name = std::string("-") + option.letter;
    // Only the last item may lack its value, because otherwise the next item's first argument
    // would be taken for it and the model would be wrong.
    if (last && random() % 4 == 0) {
        // The value is missing: the option ends the command line.
        argv.push_back(form >= short_attached ? short_name : option.name);
        return false;
    }
    switch (form) {
    case long_equals:
        argv.push_back(std::string(option.name) + "=" + value);
        break;
    case long_separate:
        argv.push_back(option.name);
        argv.push_back(value);
        break;
    case short_attached:
        argv.push_back(short_name + value);
        break;
    case short_equals:
        argv.push_back(short_name + "=" + value);
        break;
    default:
        argv.push_back(short_name);
        argv.push_back(value);
        break;
    }
    // Applied only after argv holds the value. A false result, such as for a branch index of 0,
    // makes the caller stop adding items.
    return model.apply(option, value, &number);
}

// Uses EXPECT throughout, so one failing round lists all the fields that differ.
void expect_same(const Managed_process_options& found, const Managed_process_options& model)
{
    EXPECT_EQ(found.branch_index, model.branch_index);
    EXPECT_EQ(found.branch_index_text, model.branch_index_text);
    EXPECT_EQ(found.swarm_id, model.swarm_id);
    EXPECT_EQ(found.swarm_id_text, model.swarm_id_text);
    EXPECT_EQ(found.instance_id, model.instance_id);
    EXPECT_EQ(found.instance_id_text, model.instance_id_text);
    EXPECT_EQ(found.coordinator_id, model.coordinator_id);
    EXPECT_EQ(found.coordinator_id_text, model.coordinator_id_text);
    EXPECT_EQ(found.external_attach_token, model.external_attach_token);
    EXPECT_EQ(found.external_attach_occurrence, model.external_attach_occurrence);
    EXPECT_EQ(found.recovery_occurrence, model.recovery_occurrence);
    EXPECT_EQ(found.managed_child_custody_identity, model.managed_child_custody_identity);
    EXPECT_EQ(found.skip_startup_barrier, model.skip_startup_barrier);
    EXPECT_EQ(found.lifeline_handle, model.lifeline_handle);
    EXPECT_EQ(found.lifeline_exit_code, model.lifeline_exit_code);
    EXPECT_EQ(found.lifeline_timeout_ms, model.lifeline_timeout_ms);
    EXPECT_EQ(found.lifeline_disabled, model.lifeline_disabled);
}

// The brackets make empty arguments and blanks visible in the failure message.
std::string shown(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& argument : argv)
        text += " [" + argument + "]";
    return text;
}

// CORVIX_TEST_SEED repeats a run.
TEST(corvix_startup_options, random_command_lines_read_as_the_model_says)
{
    std::minstd_rand random(announced_test_seed());
    int helps = 0;
    for (int round = 0; round < 4000; ++round) {
        // The first entry takes the place of the program's name and is not an option.
        std::vector<std::string> argv{"program"};
        Model model;
        const unsigned items = random() % 9;
        // Stops at the first item that asks for help, since nothing after it could change the
        // outcome. The last flag is true just for the final planned item, the only one that may
        // lack its value.
        for (unsigned item = 0; item < items && !model.help; ++item)
            model.help = !add_item(random, argv, model, item + 1 == items);
        // Filled once argv is complete, because adding to argv could move its strings and leave
        // these pointers dangling.
        std::vector<const char*> pointers;
        for (const std::string& argument : argv)
            pointers.push_back(argument.c_str());
        Managed_process_options found;
        const Option_parse_result result =
            detail::parse_managed_process_options(static_cast<int>(pointers.size()), pointers.data(), found);
        SCOPED_TRACE("round " + std::to_string(round) + ":" + shown(argv));
        ASSERT_EQ(result == Option_parse_result::show_help, model.help);
        helps += model.help ? 1 : 0;
        // After a help result the parser may have filled some fields already, so the options are
        // compared only when the whole line was read.
        if (!model.help)
            expect_same(found, model.options);
        // The EXPECT checks do not leave the loop on their own; without this one fault could be
        // reported in thousands of rounds.
        if (HasFailure())
            return;
    }
    // Both outcomes were exercised.
    EXPECT_GT(helps, 200);
    // The two bounds are 5% and 95% of the 4000 rounds, wide enough for any ordinary seed but not
    // for a generator that yields nearly one outcome.
    EXPECT_LT(helps, 3800);
}

} // namespace
} // namespace corvix::test
