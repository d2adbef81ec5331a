// Ids: of instances, of type names as the coordinator hands them out and
// processes cache them, of published names in the cache of a process other
// than the coordinator's, and the waiters a publication answers.

#include "support/endpoint.h"
#include "support/process_fixture.h"
#include "support/stand_in_coordinator.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace corvix::test {
namespace {

using Count_call = Transceiver::RPCTC_d<decltype(&Endpoint::count), &Endpoint::count, 0, true, false>;
using Notify_call = Transceiver::RPCTC_d<decltype(&Endpoint::notify), &Endpoint::notify, 0, false, true>;
using Draining_call = Transceiver::RPCTC_d<decltype(&Endpoint::count), &Endpoint::count, 11, false, false>;

struct U64_body_for_ids {
    std::uint64_t value;
};

class corvix_messages_ids : public ::testing::Test {};

// Death tests of the threadsafe style run in a fresh process, where the counters start anew.
void expect_in_fresh_process(void (*body)())
{
    // The flag is global and stays set after the call. In this style the child re-executes the
    // test binary and runs the enclosing test up to the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assertion failures recorded in the child do not reach the parent's result, so the exit
    // status carries them: 1 if the body recorded one, 0 otherwise.
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An instance id holds the process index in its top 8 bits and a counter below. Index 2 with
// counter 4098 (0x1002) gives 0x0200000000001002.
TEST_F(corvix_messages_ids, the_first_instance_id_of_process_2_is_its_index_and_4098)
{
    expect_in_fresh_process([] {
        const Process_fixture runtime;
        const Endpoint first;
        if (first.instance_id() != ((std::uint64_t{2} << 56) | 4098)) {
            std::fprintf(stderr, "first id %llx\n", static_cast<unsigned long long>(first.instance_id()));
            std::exit(1);
        }
        if (make_instance_id() != ((std::uint64_t{2} << 56) | 4099))
            std::exit(1);
    });
}

TEST_F(corvix_messages_ids, the_coordinator_hands_out_0x80000003_then_0x80000004_and_keeps_them)
{
    expect_in_fresh_process([] {
        const Process_fixture runtime;
        Stand_in_coordinator coordinator;
        // Ids go out in order of first use, so these two lines must keep their order: swapped,
        // notify would get 0x80000003. The fixture's call count of zero shows that its own
        // coordinator was not the one that answered.
        const std::uint64_t count = Count_call::message_id();
        const std::uint64_t notify = Notify_call::message_id();
        const bool kept = coordinator.resolve_type(type_name_text<Count_call::request_message>()) == count;
        if (count != 0x80000003 || notify != 0x80000004 || !kept || runtime.coordinator.type_calls != 0)
            std::exit(1);
    });
}

TEST_F(corvix_messages_ids, an_explicit_id_needs_no_coordinator_and_a_type_name_is_asked_once)
{
    const Process_fixture runtime;
    // Names the same method as Count_call, but the 11 among its template arguments becomes the
    // message id itself, where the 0 in Count_call leaves the choice to the coordinator.
    EXPECT_EQ(Draining_call::message_id(), 11u);
    using Application_message = Message<U64_body_for_ids, (std::uint64_t{1} << 63) + 7>;
    EXPECT_EQ(Application_message::id(), (std::uint64_t{1} << 63) + 7);
    EXPECT_EQ(runtime.coordinator.type_calls, 0);
    // The first lookup raises the call count from 0 to 1 and the second leaves it there, so the
    // process's cache must have answered.
    const std::uint64_t first = get_type_id("corvix::test::Asked_once");
    EXPECT_EQ(get_type_id("corvix::test::Asked_once"), first);
    EXPECT_EQ(runtime.coordinator.type_calls, 1);
}

// Both types below declare this id, so whichever is looked up second collides.
constexpr std::uint64_t fixed_type_id = (std::uint64_t{1} << 63) + 0x7fff0001;

struct Fixed_type {
    static constexpr std::uint64_t explicit_type_id = fixed_type_id;
};
struct Other_fixed_type {
    static constexpr std::uint64_t explicit_type_id = fixed_type_id;
};

TEST_F(corvix_messages_ids, a_fixed_type_id_needs_no_coordinator_and_is_refused_to_another_name)
{
    const Process_fixture runtime;
    // Fixed_type has to come first, because the first name to use an explicit id owns it.
    // Repeating the lookup under the same name is no collision.
    EXPECT_EQ(get_type_id<Fixed_type>(), fixed_type_id);
    EXPECT_EQ(get_type_id<Fixed_type>(), fixed_type_id);
    EXPECT_EQ(runtime.coordinator.type_calls, 0);
    try {
        get_type_id<Other_fixed_type>();
        ADD_FAILURE() << "a second name took the id";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Explicit type id collision: id=" + std::to_string(fixed_type_id) + " existing='" +
                      type_name_text<Fixed_type>() + "' new='" + type_name_text<Other_fixed_type>() + "'");
    }
    EXPECT_EQ(get_type_id<Fixed_type>(), fixed_type_id);
}

TEST_F(corvix_messages_ids, the_compilers_spellings_of_a_type_give_one_text)
{
    using detail::detail_type_utils::type_text_of_signature;
    struct Case {
        const char* signature;
        const char* text;
    };
    // GCC writes [with T = ...] and may append aliases after a semicolon; Clang writes [T = ...].
    // The text must stop before that semicolon, yet keep a bracket belonging to the type, as in
    // int [3], and close up a spaced > >. If the spellings differed, processes built by different
    // compilers would ask for one type under two names.
    const Case cases[] = {
        {"const char* corvix::detail::detail_type_utils::ctti_name() [with T = std::vector<std::pair<int, long "
         "int> >]",
         "std::vector<std::pair<int, long int>>"},
        {"const char *corvix::detail::detail_type_utils::ctti_name() [T = std::vector<std::pair<int, long int>>]",
         "std::vector<std::pair<int, long int>>"},
        {"constexpr std::string_view f() [with T = a::B<c::D<1, true> >; std::string_view = "
         "std::basic_string_view<char>]",
         "a::B<c::D<1, true>>"},
        {"const char* f() [with T = int [3]]", "int [3]"},
        {"const char* f() [with T = void (a::B::*)(std::__cxx11::basic_string<char>, unsigned int)]",
         "void (a::B::*)(std::__cxx11::basic_string<char>, unsigned int)"},
        {"no type here", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(type_text_of_signature(c.signature), c.text) << c.signature;
    const std::string name = type_name_text<Count_call::request_message>();
    EXPECT_EQ(name.rfind("corvix::Message<corvix::Transceiver::unique_message_body<corvix::Transceiver::RPCTC_d<", 0),
              0u)
        << name;
    EXPECT_EQ(name.find("> >"), std::string::npos) << name;
    EXPECT_NE(name.find("&corvix::test::Endpoint::count, 0, true, false>"), std::string::npos) << name;
    // Both calls wrap Endpoint::count and differ only in the later template arguments, so the name
    // has to include those.
    EXPECT_NE(name, type_name_text<Draining_call::request_message>());
}

// Asks the parent, the coordinator, for a type id over a socket.
int s_coordinator_socket = -1;

std::uint64_t ask_parent(const std::string& name)
{
    // A request is a 4-byte length and the name's bytes, answered by an 8-byte id. The name must
    // not be empty, because the parent takes a zero length as the announcement of the final ids. A
    // failed transfer ends the child with status 3, which the parent's check of the exit status
    // reports.
    const std::uint32_t length = static_cast<std::uint32_t>(name.size());
    std::uint64_t id = 0;
    if (write(s_coordinator_socket, &length, sizeof length) != sizeof length ||
        write(s_coordinator_socket, name.data(), length) != static_cast<ssize_t>(length) ||
        read(s_coordinator_socket, &id, sizeof id) != sizeof id) {
        std::_Exit(3);
    }
    return id;
}

// A process other than the coordinator's that first uses the two methods in the given order.
pid_t spawn_user(int socket, bool count_first)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    // fork copied the state of the coordinator's process, so the child sheds it: no coordinator
    // object, an empty type cache and a resolver that goes through the socket. A cache left filled
    // could answer without asking the parent.
    s_coordinator_socket = socket;
    s_coord = nullptr;
    s_coord_id = coordinator_id;
    s_mproc->type_id_cache.scoped()->clear();
    detail::coordinator_calls().resolve_type = ask_parent;
    std::uint64_t ids[2];
    // The order of the calls varies, the slots do not: slot 0 is count, slot 1 notify. With
    // count_first false, this line fills ids[1] and the next ids[0].
    ids[count_first ? 0 : 1] = count_first ? Count_call::message_id() : Notify_call::message_id();
    ids[count_first ? 1 : 0] = count_first ? Notify_call::message_id() : Count_call::message_id();
    const std::uint32_t done = 0;
    if (write(socket, &done, sizeof done) != sizeof done || write(socket, ids, sizeof ids) != sizeof ids)
        std::_Exit(3);
    // _Exit runs no destructors or exit handlers, so the child does not tear down the fixture it
    // inherited.
    std::_Exit(0);
}

TEST_F(corvix_messages_ids, two_processes_using_two_methods_in_opposite_orders_agree_on_their_ids)
{
    const Process_fixture runtime;
    Stand_in_coordinator coordinator;
    int first[2];
    int second[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    const pid_t users[2] = {spawn_user(first[1], true), spawn_user(second[1], false)};
    close(first[1]);
    close(second[1]);
    std::uint64_t results[2][2] = {};
    // poll skips negative descriptors, so a finished user is retired by setting its fd to -1.
    pollfd sockets[2] = {{first[0], POLLIN, 0}, {second[0], POLLIN, 0}};
    for (int open = 2; open > 0;) {
        ASSERT_GT(poll(sockets, 2, 10000), 0);
        for (int user = 0; user < 2; ++user) {
            if (sockets[user].fd < 0 || sockets[user].revents == 0)
                continue;
            std::uint32_t length = 0;
            ASSERT_EQ(read(sockets[user].fd, &length, sizeof length), static_cast<ssize_t>(sizeof length));
            if (length == 0) {
                ASSERT_EQ(read(sockets[user].fd, results[user], sizeof results[user]),
                          static_cast<ssize_t>(sizeof results[user]));
                close(sockets[user].fd);
                sockets[user].fd = -1;
                --open;
                continue;
            }
            std::string name(length, '\0');
            ASSERT_EQ(read(sockets[user].fd, name.data(), length), static_cast<ssize_t>(length));
            // One coordinator serves both users, so the numbers depend on which request arrives
            // first. The checks at the end therefore compare the users with each other, not with
            // fixed ids.
            const std::uint64_t id = coordinator.resolve_type(name);
            ASSERT_EQ(write(sockets[user].fd, &id, sizeof id), static_cast<ssize_t>(sizeof id));
        }
    }
    for (const pid_t user : users) {
        int status = 0;
        ASSERT_EQ(waitpid(user, &status, 0), user);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(results[0][0], results[1][0]);
    EXPECT_EQ(results[0][1], results[1][1]);
    EXPECT_NE(results[0][0], results[0][1]);
    EXPECT_GE(results[0][0], 0x80000003u);
}

TEST_F(corvix_messages_ids, a_name_removed_while_the_coordinator_answers_is_not_cached)
{
    Process_fixture runtime;
    const Endpoint published("published");
    // An unknown name yields 0, and that 0 is not cached: two lookups cost two calls.
    EXPECT_EQ(get_instance_id("unknown"), 0u);
    EXPECT_EQ(get_instance_id("unknown"), 0u);
    EXPECT_EQ(runtime.coordinator.instance_calls, 2);

    bool raced = false;
    runtime.coordinator.after_instance_answer = [&] {
        if (!raced) {
            raced = true;
            runtime.process().instance_name_cache.invalidate_name("published");
        }
    };
    // This single lookup takes the count from 2 to 4, because the answer invalidated by the hook
    // is asked for again. Its result is returned but not kept, so the next lookup makes call 5.
    // That one is undisturbed and cached, and the last lookup adds none.
    EXPECT_EQ(get_instance_id("published"), published.instance_id());
    EXPECT_EQ(runtime.coordinator.instance_calls, 4);
    EXPECT_EQ(get_instance_id("published"), published.instance_id());
    EXPECT_EQ(runtime.coordinator.instance_calls, 5);
    EXPECT_EQ(get_instance_id("published"), published.instance_id());
    EXPECT_EQ(runtime.coordinator.instance_calls, 5);
}

TEST_F(corvix_messages_ids, invalidating_a_process_forgets_every_name_it_published)
{
    detail::Instance_name_cache cache;
    const std::uint64_t of_3 = (std::uint64_t{3} << 56);
    const std::uint64_t of_4 = (std::uint64_t{4} << 56);
    std::map<std::string, std::uint64_t> coordinator = {{"a", of_3 | 5000}, {"b", of_3 | 5001}, {"c", of_4 | 5000}};
    int asked = 0;
    auto resolver = [&](const std::string& name) {
        ++asked;
        return coordinator[name];
    };
    for (const char* name : {"a", "b", "c"})
        cache.resolve(name, resolver);
    // c is cached with 5000, so an invalidation for 4999 leaves it alone, while the call for
    // process 3 drops a and b together. The second round asks for those two only: 3 + 2 = 5.
    cache.invalidate_instance("c", of_4 | 4999);
    cache.invalidate_instance("", of_3 | 1);
    for (const char* name : {"a", "b", "c"})
        cache.resolve(name, resolver);
    EXPECT_EQ(asked, 5);
    cache.invalidate_instance("c", of_4 | 5000);
    cache.resolve("c", resolver);
    EXPECT_EQ(asked, 6);
}

TEST_F(corvix_messages_ids, the_waiters_of_a_name_fit_one_entry_per_process_whatever_waits)
{
    // Every process index waits, most of them with several callers.
    std::vector<std::uint64_t> senders;
    for (std::uint64_t index = 0; index < 256; ++index) {
        for (std::uint64_t caller = 0; caller < 3; ++caller)
            senders.push_back((index << 56) | (4098 + caller));
    }
    detail::set_deferred_reply_waiters(0x1234, senders);
    // Has to be an ASSERT, since the set below reads 256 entries. The 768 senders, three per
    // process index, collapse to one entry per index.
    ASSERT_EQ(s_tl_additional_piids_size, 256u);
    EXPECT_EQ(s_tl_common_function_iid, 0x1234u);
    const std::set<std::uint64_t> distinct(s_tl_additional_piids, s_tl_additional_piids + 256);
    EXPECT_EQ(distinct.size(), 256u);
    // An entry is the process index with 1 in the low bits, not the id of a caller, whose low bits
    // start at 4098.
    EXPECT_EQ(*distinct.rbegin(), (std::uint64_t{255} << 56) | 1);
    detail::set_deferred_reply_waiters(0x1234, {});
    EXPECT_EQ(s_tl_additional_piids_size, 0u);
    EXPECT_EQ(s_tl_common_function_iid, 0u);
}

} // namespace
} // namespace corvix::test
