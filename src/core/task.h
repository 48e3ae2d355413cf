#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// A session's work that waits without holding anything else up: a coroutine that runs when
// it is awaited (or started) and hands its result to its awaiter when it ends. While it waits,
// the event loop runs everything else; no wait ever runs inside another.
//
// A task is awaited where it is made (`co_await Track(...)`), so arguments passed by
// reference outlive it. Destroying a task destroys its coroutine, and the task it awaits
// with it: a session that goes away takes its suspended work along.
namespace nettoria {

template <typename T = void> class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    // Its awaiter is still starting it: a task that ends now leaves the awaiter to go on by
    // itself, from its own frame, rather than resuming it from a deeper one.
    bool startedByAwaiter = false;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            const TaskPromiseBase& promise = done.promise();
            if (promise.startedByAwaiter || !promise.continuation)
                return std::noop_coroutine();
            // It ended after a wait, resumed from the event loop: its awaiter goes on.
            return promise.continuation;
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    // The program uses no exceptions: one escaping a task is a fault.
    void unhandled_exception() const noexcept { std::terminate(); }
};

template <typename T> struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    void return_value(T result) { value = std::move(result); }
};

template <> struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() const noexcept {}
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;

    // No work yet.
    Task() = default;
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Runs a task that nobody awaits (the top of a session's work) up to its first wait.
    void start() { m_handle.resume(); }
    // It has run to its end (or holds no work).
    bool done() const { return !m_handle || m_handle.done(); }

    bool await_ready() const noexcept { return false; }
    // Runs the task up to its end or its first wait. One that ends at once returns to the
    // awaiter without suspending it, so a loop of such awaits keeps the stack flat whether
    // or not the compiler makes a coroutine's resumption a tail call (a build with
    // AddressSanitizer does not).
    bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
        promise_type& promise = m_handle.promise();
        promise.continuation = awaiting;
        promise.startedByAwaiter = true;
        m_handle.resume();
        if (m_handle.done())
            return false;
        promise.startedByAwaiter = false;
        return true;
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_handle.promise().value);
    }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    void reset() {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }

    std::coroutine_handle<promise_type> m_handle;
};

template <typename T> Task<T> detail::TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> detail::TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

} // namespace nettoria
