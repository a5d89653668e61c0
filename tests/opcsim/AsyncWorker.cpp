/*
 * Runs posted tasks one at a time, by due time, on a single thread that the first Post starts. The
 * queue, the thread handle and the stop flag sit in a Core that the object and the thread share,
 * so the thread can finish after the object is gone. Stop lets the running task end; tasks still
 * queued are then destroyed without being run.
 */
#include "AsyncWorker.h"

#include <objbase.h>
#include <map>

#include "platform/CriticalSection.h"

namespace opcsim {

struct AsyncWorker::Core {
    Core() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Core() {
        if (wake) CloseHandle(wake);
    }
    platform::CriticalSection cs;
    // Tasks due at the same tick run in the order they were posted, since a multimap puts equal
    // keys behind those already there.
    std::multimap<ULONGLONG, Task> queue;  // by due tick count
    HANDLE wake;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    bool stopping = false;
};

namespace {

// Signals an event when the last copy of the task holding it goes: the task ran
// or was dropped.
class DoneSignal {
public:
    explicit DoneSignal(HANDLE event) noexcept : m_event(event) {}
    ~DoneSignal() { SetEvent(m_event); }
    DoneSignal(const DoneSignal&) = delete;
    DoneSignal& operator=(const DoneSignal&) = delete;

private:
    HANDLE m_event;
};

// The module the code runs in, referenced for the thread, so that a DLL stays
// loaded until the thread has left it. Null in an executable.
HMODULE ReferenceOwnModule() noexcept {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ReferenceOwnModule),
                            &module))
        return nullptr;
    if (module == GetModuleHandleW(nullptr)) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

}  // namespace

AsyncWorker::AsyncWorker() : m_core(std::make_shared<Core>()) {}

AsyncWorker::~AsyncWorker() { Stop(); }

bool AsyncWorker::Post(DWORD delayMs, Task task) {
    platform::CriticalSectionLock lock(m_core->cs);
    if (m_core->stopping || !m_core->wake) return false;
    if (!m_core->thread) {
        HMODULE module = ReferenceOwnModule();
        // Carries a reference to Core and the module over to the thread, which deletes the pair;
        // if no thread starts, both are given back here.
        auto* start = new std::pair<std::shared_ptr<Core>, HMODULE>(m_core, module);
        m_core->thread = CreateThread(nullptr, 0, &ThreadMain, start, 0, &m_core->threadId);
        if (!m_core->thread) {
            delete start;
            if (module) FreeLibrary(module);
            return false;
        }
    }
    m_core->queue.emplace(GetTickCount64() + delayMs, std::move(task));
    SetEvent(m_core->wake);
    return true;
}

HRESULT AsyncWorker::RunAndWait(DWORD delayMs, Task task) {
    // Waiting here for a task queued on this same thread would never end, so the task runs at once
    // and the delay is ignored.
    if (IsWorkerThread()) {
        task();
        return S_OK;
    }
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return HRESULT_FROM_WIN32(GetLastError());
    bool posted;
    {
        // This copy goes at the end of the block. If Post refuses the task, the other copy goes
        // too, so the event is set and the wait below returns at once.
        auto signal = std::make_shared<DoneSignal>(done);
        posted = Post(delayMs, [task = std::move(task), signal] { task(); });
    }
    WaitServingCalls(done);
    CloseHandle(done);
    return posted ? S_OK : E_UNEXPECTED;
}

bool AsyncWorker::IsWorkerThread() const noexcept {
    platform::CriticalSectionLock lock(m_core->cs);
    return m_core->thread && m_core->threadId == GetCurrentThreadId();
}

void AsyncWorker::Stop() noexcept {
    HANDLE thread;
    DWORD threadId;
    {
        platform::CriticalSectionLock lock(m_core->cs);
        m_core->stopping = true;
        thread = m_core->thread;
        threadId = m_core->threadId;
        m_core->thread = nullptr;
    }
    if (m_core->wake) SetEvent(m_core->wake);
    if (!thread) return;
    // When a task on the worker thread calls Stop, waiting would mean waiting for itself.
    if (threadId != GetCurrentThreadId()) WaitServingCalls(thread);
    CloseHandle(thread);
}

void AsyncWorker::WaitServingCalls(HANDLE handle) noexcept {
    DWORD index = 0;
    // In a single-threaded apartment this wait still serves incoming COM calls, so a task may call
    // back into the waiting thread without a deadlock.
    HRESULT hr = CoWaitForMultipleHandles(0, INFINITE, 1, &handle, &index);
    if (hr == CO_E_NOTINITIALIZED) WaitForSingleObject(handle, INFINITE);
}

DWORD WINAPI AsyncWorker::ThreadMain(void* param) {
    auto* start = static_cast<std::pair<std::shared_ptr<Core>, HMODULE>*>(param);
    std::shared_ptr<Core> core = std::move(start->first);
    HMODULE module = start->second;
    delete start;

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        Task task;
        DWORD wait = INFINITE;
        {
            platform::CriticalSectionLock lock(core->cs);
            if (core->stopping) break;
            if (!core->queue.empty()) {
                const ULONGLONG now = GetTickCount64();
                auto first = core->queue.begin();
                if (first->first <= now) {
                    task = std::move(first->second);
                    core->queue.erase(first);
                } else {
                    wait = static_cast<DWORD>(first->first - now);
                }
            }
        }
        if (task) {
            try {
                task();
            } catch (...) {
                // A task's failure is its own; the thread goes on.
            }
            task = nullptr;
            continue;
        }
        // The event stays set until a wait consumes it, so a Post that comes between the look at
        // the queue and this wait still wakes the thread.
        WaitForSingleObject(core->wake, wait);
    }
    std::multimap<ULONGLONG, Task> dropped;
    {
        platform::CriticalSectionLock lock(core->cs);
        dropped.swap(core->queue);
    }
    // Destroyed outside the lock, because what the tasks captured may run code of its own, and
    // before CoUninitialize, while COM is still usable.
    dropped.clear();
    CoUninitialize();
    // FreeLibraryAndExitThread does not return and runs no destructors, so the reference has to be
    // dropped by hand.
    core.reset();
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace opcsim
