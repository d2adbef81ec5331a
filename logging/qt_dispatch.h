#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

// Runs work on the thread of a QObject: posted (fire and forget) or as a blocking call.
namespace qvx::qt {

enum class Post_result : int {
    posted = 0,
    null_receiver = 1,
    no_thread = 2,
    rejected = 3,
    storage_failed = 4,
};

enum class Dispatch_errc : int {
    null_receiver = 0,
    no_thread = 1,
    rejected = 2,
    cancelled = 3,
};

class Dispatch_error : public std::runtime_error {
public:
    Dispatch_error(Dispatch_errc code, const char* message);
    Dispatch_errc code() const noexcept { return m_code; }

private:
    Dispatch_errc m_code;
};

[[noreturn]] void throw_dispatch_error(Dispatch_errc code);

// Exceptions thrown by posted work are dropped; only the logger uses this, since it must not log about
// itself.
struct Ignore_exceptions {
    void operator()(std::exception_ptr) const noexcept {}
};
inline constexpr Ignore_exceptions ignore_exceptions{};

namespace detail {

// Work queued to a thread that has ended would never run, and a blocking caller would wait forever.
inline bool has_live_thread(const QObject* receiver)
{
    const QThread* thread = receiver->thread();
    return thread && !thread->isFinished();
}

// Reports an exception of posted work as a Qt warning, which the message handler turns into a log entry.
struct Qt_warning_reporter {
    void operator()(std::exception_ptr error) const noexcept;
};
inline constexpr Qt_warning_reporter qt_warning_reporter{};

template <typename T, typename Member, typename... Args> class Member_task {
public:
    template <typename... Given>
    Member_task(T* receiver, Member member, Given&&... args)
        : m_receiver(receiver), m_member(member), m_args(std::forward<Given>(args)...)
    {
    }

    void operator()()
    {
        std::apply([this](auto&&... args) { (m_receiver->*m_member)(std::move(args)...); },
                   std::move(m_args));
    }

private:
    T* m_receiver;
    Member m_member;
    std::tuple<Args...> m_args;
};

// The unit handed to Qt's queue: owns the task and the policy, runs the task at most once.
template <typename Task, typename Policy> class Post_operation {
public:
    template <typename... Args>
    explicit Post_operation(const Policy& policy, Args&&... args)
        : m_task(std::forward<Args>(args)...), m_policy(policy)
    {
    }

    void execute()
    {
        if (m_done)
            return;
        m_done = true;
        try {
            m_task();
        } catch (...) {
            report(std::current_exception());
        }
    }

private:
    // Runs from the event loop: nothing may escape into Qt, not even from the policy itself.
    void report(const std::exception_ptr& error) noexcept
    {
        try {
            m_policy(error);
        } catch (...) {
        }
    }

    Task m_task;
    Policy m_policy;
    bool m_done = false;
};

template <typename Task, typename Policy, typename... Args>
Post_result post_impl(QObject* receiver, const Policy& policy, Args&&... args) noexcept
{
    if (!receiver)
        return Post_result::null_receiver;
    try {
        if (!has_live_thread(receiver))
            return Post_result::no_thread;
    } catch (...) {
        return Post_result::rejected;
    }

    using Operation = Post_operation<Task, Policy>;
    std::unique_ptr<Operation> operation;
    try {
        operation = std::make_unique<Operation>(policy, std::forward<Args>(args)...);
    } catch (...) {
        return Post_result::storage_failed;
    }

    try {
        // Always queued, also on the receiver's own thread, so the work never runs inside the caller.
        const bool queued = QMetaObject::invokeMethod(
            receiver, [operation = std::move(operation)]() { operation->execute(); }, Qt::QueuedConnection);
        return queued ? Post_result::posted : Post_result::rejected;
    } catch (...) {
        return Post_result::rejected;
    }
}

template <typename Task, typename Result> class Call_operation {
public:
    template <typename Given> explicit Call_operation(Given&& task) : m_task(std::forward<Given>(task)) {}

    void execute()
    {
        try {
            if (!m_task)
                throw std::logic_error("Qt blocking dispatch started without a task.");
            if constexpr (std::is_void_v<Result>)
                (*m_task)();
            else
                m_result.emplace((*m_task)());
        } catch (...) {
            m_error = std::current_exception();
        }
        m_task.reset();
    }

    void discard_task() { m_task.reset(); }
    std::exception_ptr error() const { return m_error; }

    Result take_result()
    {
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_result);
    }

private:
    std::optional<Task> m_task;
    std::exception_ptr m_error;
    std::conditional_t<std::is_void_v<Result>, std::monostate, std::optional<Result>> m_result;
};

template <typename Operation> class Call_event {
public:
    Call_event(std::shared_ptr<Operation> operation, std::promise<void> done)
        : m_operation(std::move(operation)), m_done(std::move(done))
    {
    }
    Call_event(Call_event&&) = default;
    Call_event& operator=(Call_event&&) = default;

    // Discarded unrun (receiver gone, thread ended): the task goes and the promise breaks.
    ~Call_event()
    {
        if (m_operation)
            m_operation->discard_task();
    }

    void operator()()
    {
        std::shared_ptr<Operation> operation = std::move(m_operation);
        if (!operation)
            return;
        operation->execute();
        operation.reset();
        try {
            m_done.set_value();
        } catch (...) {
        }
    }

private:
    std::shared_ptr<Operation> m_operation;
    std::promise<void> m_done;
};

template <typename Observer>
concept Submission_observer = requires(const Observer& observer)
{
    observer.submitted();
};

struct No_submission_observer {
    void submitted() const noexcept {}
};
inline constexpr No_submission_observer no_submission_observer{};

template <typename Task, typename Observer>
requires Submission_observer<Observer>
auto blocking_call_impl(QObject* receiver, const Observer& observer, Task&& task)
    -> std::invoke_result_t<Task&>
{
    using Result = std::invoke_result_t<Task&>;
    if (!receiver)
        throw_dispatch_error(Dispatch_errc::null_receiver);
    if (!has_live_thread(receiver))
        throw_dispatch_error(Dispatch_errc::no_thread);
    if (receiver->thread() == QThread::currentThread())
        return task();

    using Operation = Call_operation<std::decay_t<Task>, Result>;
    auto operation = std::make_shared<Operation>(std::forward<Task>(task));
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    if (!QMetaObject::invokeMethod(receiver, Call_event<Operation>(operation, std::move(done)),
                                   Qt::QueuedConnection))
        throw_dispatch_error(Dispatch_errc::rejected);
    observer.submitted();

    try {
        finished.get();
    } catch (const std::future_error& error) {
        if (error.code() == std::future_errc::broken_promise)
            throw_dispatch_error(Dispatch_errc::cancelled);
        throw;
    }
    if (std::exception_ptr error = operation->error())
        std::rethrow_exception(error);
    return operation->take_result();
}

}

// Posts a callable to the receiver's thread.
template <typename Policy, typename Callable>
Post_result post(QObject* receiver, const Policy& policy, Callable&& work) noexcept
{
    return detail::post_impl<std::decay_t<Callable>>(receiver, policy, std::forward<Callable>(work));
}

// Posts a member call on object (which lives on the receiver's thread); the arguments are moved into the
// call.
template <typename Policy, typename T, typename Member, typename... Args>
requires std::is_member_function_pointer_v<Member> Post_result post(QObject* receiver, const Policy& policy,
                                                                    T* object, Member member, Args&&... args)
noexcept
{
    return detail::post_impl<detail::Member_task<T, Member, std::decay_t<Args>...>>(
        receiver, policy, object, member, std::forward<Args>(args)...);
}

// Runs the task on the receiver's thread and waits for it; throws Dispatch_error or the task's own exception.
template <typename Task> auto blocking_call(QObject* receiver, Task&& task)
{
    return detail::blocking_call_impl<Task>(receiver, detail::no_submission_observer,
                                            std::forward<Task>(task));
}

}
