// The server's own thread. Everything the server does on its own initiative runs
// here: group updates at their rates, asynchronous completions, injected
// callbacks and shutdown requests. It lives in the multithreaded apartment and
// reaches client sinks through the global interface table, so a client in a
// single-threaded apartment receives the calls on its own thread, as from any
// real server.
#pragma once
#include <windows.h>
#include <functional>
#include <memory>

namespace opcsim {

class AsyncWorker {
public:
    using Task = std::function<void()>;

    AsyncWorker();
    ~AsyncWorker();
    AsyncWorker(const AsyncWorker&) = delete;
    AsyncWorker& operator=(const AsyncWorker&) = delete;

    // Runs task on the worker thread delayMs from now. False once stopped (the
    // task is dropped).
    bool Post(DWORD delayMs, Task task);

    // Runs task on the worker thread and returns once it has run (or was
    // dropped). Meanwhile the calling thread goes on serving incoming COM calls,
    // so a callback into its own apartment gets through.
    HRESULT RunAndWait(DWORD delayMs, Task task);

    bool IsWorkerThread() const noexcept;

    // Ends the thread; tasks not yet run are dropped. From the worker thread
    // itself the thread ends after the task in progress.
    void Stop() noexcept;

    // Waits for handle while serving incoming COM calls when the thread has an apartment.
    static void WaitServingCalls(HANDLE handle) noexcept;

private:
    struct Core;
    static DWORD WINAPI ThreadMain(void* param);
    std::shared_ptr<Core> m_core;
};

}  // namespace opcsim
