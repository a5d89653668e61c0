/*
 * Lets a test steer the simulation from outside. Most methods hand their arguments to a part of
 * the shared SimRuntime, such as its items, planned failures, options or log, so the effect is
 * seen by whatever else uses that runtime. Injected callbacks and shutdown requests go to client
 * sinks as tasks given to the runtime's worker. Groups are found by name across the servers in the
 * runtime, so one name can stand for several groups.
 */
#include "SimControl.h"

#include <string>

#include "Callbacks.h"
#include "GroupTable.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"

namespace opcsim {

namespace {

// The constructor that calls this is noexcept, so an exception from Acquire would end the process;
// here it becomes a null pointer.
std::shared_ptr<SimRuntime> AcquireRuntime() noexcept {
    try {
        return SimRuntime::Acquire();
    } catch (...) {
        return nullptr;
    }
}

// Each server's table adds at most one group, so two servers that both have a group "G" give two
// entries, in the order of Servers(). The shared pointers keep the groups alive after the lookup,
// which matters for tasks that run later.
std::vector<std::shared_ptr<GroupState>> GroupsNamed(SimRuntime& runtime, const std::wstring& name) {
    std::vector<std::shared_ptr<GroupState>> groups;
    for (const auto& table : runtime.Servers())
        if (auto state = table->StateByName(name)) groups.push_back(std::move(state));
    return groups;
}

DWORD WINAPI KillAfterDelay(void* delay) {
    // The delay travels in the pointer value itself, so there is no memory to share with the
    // creating thread or to free.
    Sleep(static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(delay)));
    // The class objects are withdrawn from the multithreaded apartment they live in.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SimRuntime::EndServerProcess(3);
    return 0;
}

}  // namespace

SimControlImpl::SimControlImpl() noexcept : m_runtime(AcquireRuntime()) {}

STDMETHODIMP SimControlImpl::Reset() {
    return platform::ComBoundary([&] {
        m_runtime->Reset();
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::DefineItem(LPCWSTR szItemID, VARTYPE vtCanonical, DWORD dwAccessRights) {
    return platform::ComBoundary([&] { return m_runtime->Items().Define(szItemID, vtCanonical, dwAccessRights); });
}

STDMETHODIMP SimControlImpl::SetItemValue(LPCWSTR szItemID, VARIANT vValue, WORD wQuality) {
    return platform::ComBoundary([&] { return m_runtime->Items().SetValue(szItemID, vValue, wQuality); });
}

STDMETHODIMP SimControlImpl::SetItemTimeStamp(LPCWSTR szItemID, FILETIME ftTimeStamp) {
    return platform::ComBoundary([&] { return m_runtime->Items().SetTimeStamp(szItemID, ftTimeStamp); });
}

STDMETHODIMP SimControlImpl::SetItemErrors(LPCWSTR szItemID, HRESULT hrRead, HRESULT hrWrite) {
    return platform::ComBoundary([&] { return m_runtime->Items().SetErrors(szItemID, hrRead, hrWrite); });
}

STDMETHODIMP SimControlImpl::GetItemValue(LPCWSTR szItemID, VARIANT* pvValue, WORD* pwQuality,
                                          FILETIME* pftTimeStamp) {
    RETURN_HR_IF(E_POINTER, !pvValue || !pwQuality || !pftTimeStamp);
    // VariantInit, not VariantClear, because an output parameter may hold garbage on entry. If the
    // read fails, the caller gets VT_EMPTY while quality and time stamp stay untouched.
    VariantInit(pvValue);
    return platform::ComBoundary([&] {
        ItemSample sample;
        RETURN_IF_FAILED(m_runtime->Items().Read(szItemID, &sample));
        *pwQuality = sample.quality;
        *pftTimeStamp = sample.timeStamp;
        return sample.value.detach_to(pvValue);
    });
}

STDMETHODIMP SimControlImpl::InjectCallback(OPCSIMCALLBACK eKind, LPCWSTR szGroupName, DWORD dwTransid,
                                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues,
                                            WORD* pwQualities, FILETIME* pftTimeStamps, HRESULT* pErrors,
                                            BOOL bWait, DWORD* pdwGroupsReached) {
    RETURN_HR_IF_NULL(E_POINTER, pdwGroupsReached);
    *pdwGroupsReached = 0;
    return platform::ComBoundary([&] {
        const bool withValues = eKind == OPCSIM_DATACHANGE || eKind == OPCSIM_READCOMPLETE;
        // Kinds outside the range have to stop here, because the default branch of the switch
        // below would send them as cancel completions.
        RETURN_HR_IF(E_INVALIDARG, !szGroupName || eKind < OPCSIM_DATACHANGE || eKind > OPCSIM_CANCELCOMPLETE);
        // Arrays may be null when the count is 0, and a cancel completion ignores them altogether.
        // Only the two kinds with values need values, qualities and time stamps.
        if (dwCount > 0 && eKind != OPCSIM_CANCELCOMPLETE) {
            RETURN_HR_IF(E_INVALIDARG, !phClientItems || !pErrors);
            RETURN_HR_IF(E_INVALIDARG, withValues && (!pvValues || !pwQualities || !pftTimeStamps));
        }
        auto groups = GroupsNamed(*m_runtime, szGroupName);
        RETURN_HR_IF(OPC_E_NOTFOUND, groups.empty());

        // The task may outlive this call: it owns copies of the arrays.
        auto data = std::make_shared<DataBatch>();
        auto writes = std::make_shared<WriteBatch>();
        // Only the batch that fits the kind is filled. With OPCSIM_WRITECOMPLETE and a count of 2,
        // writes gets two handles and two errors and data stays empty; with OPCSIM_CANCELCOMPLETE
        // the loop never starts.
        for (DWORD i = 0; i < dwCount && eKind != OPCSIM_CANCELCOMPLETE; ++i) {
            if (withValues) {
                data->Add(phClientItems[i], pvValues[i], pwQualities[i], pftTimeStamps[i], pErrors[i]);
            } else {
                writes->clientHandles.push_back(phClientItems[i]);
                writes->errors.push_back(pErrors[i]);
            }
        }
        // Everything is captured by value, and the shared pointers keep groups and batches alive
        // until the task has run. Client handle and sinks are looked up when the task runs, so a
        // change made after queuing still counts.
        AsyncWorker::Task send = [groups, eKind, dwTransid, data, writes] {
            for (const auto& group : groups) {
                const OPCHANDLE clientGroup = group->Settings().clientHandle;
                const SinkList& sinks = *group->Sinks();
                switch (eKind) {
                    case OPCSIM_DATACHANGE: SendDataChange(sinks, dwTransid, clientGroup, *data); break;
                    case OPCSIM_READCOMPLETE: SendReadComplete(sinks, dwTransid, clientGroup, *data); break;
                    case OPCSIM_WRITECOMPLETE: SendWriteComplete(sinks, dwTransid, clientGroup, *writes); break;
                    default: SendCancelComplete(sinks, dwTransid, clientGroup); break;
                }
            }
        };
        AsyncWorker& worker = m_runtime->Worker();
        // With bWait a failure of the run is returned to the caller. Without it, success only
        // means that the task was queued, and the count below is the number of groups found, not
        // of callbacks delivered.
        if (bWait)
            RETURN_IF_FAILED(worker.RunAndWait(0, std::move(send)));
        else
            RETURN_HR_IF(E_FAIL, !worker.Post(0, std::move(send)));
        *pdwGroupsReached = static_cast<DWORD>(groups.size());
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::RequestShutdown(LPCWSTR szReason, DWORD* pdwSinksCalled) {
    RETURN_HR_IF_NULL(E_POINTER, pdwSinksCalled);
    *pdwSinksCalled = 0;
    return platform::ComBoundary([&] {
        // A null reason reaches the sinks as an empty string.
        const std::wstring reason = szReason ? szReason : L"";
        auto sinkLists = m_runtime->ShutdownSinks();
        size_t called = 0;
        // Capturing by reference relies on RunAndWait returning only after the task has ended.
        // With Post, called, reason and sinkLists could be gone before the task used them.
        RETURN_IF_FAILED(m_runtime->Worker().RunAndWait(0, [&] {
            for (const auto& sinks : sinkLists) called += SendShutdownRequest(*sinks, reason.c_str());
        }));
        *pdwSinksCalled = static_cast<DWORD>(called);
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::FailCall(LPCWSTR szMethod, HRESULT hrResult, DWORD dwTimes) {
    // A null or empty method name is refused before a failure is planned.
    RETURN_HR_IF(E_INVALIDARG, !szMethod || !*szMethod);
    return platform::ComBoundary([&] {
        m_runtime->Failures().Add(szMethod, hrResult, dwTimes);
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::SetOption(LPCWSTR szName, VARIANT vValue) {
    return platform::ComBoundary([&] { return m_runtime->Options().Set(szName, vValue); });
}

STDMETHODIMP SimControlImpl::SetStatus(OPCSERVERSTATE dwServerState, BOOL bFixedTime, FILETIME ftCurrentTime) {
    return platform::ComBoundary([&] {
        m_runtime->SetStatus(dwServerState, bFixedTime != FALSE, ftCurrentTime);
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::GetCallLog(BSTR* pbstrLog) {
    RETURN_HR_IF_NULL(E_POINTER, pbstrLog);
    *pbstrLog = nullptr;
    return platform::ComBoundary([&] { return platform::Bstr(m_runtime->Log().Text()).copy_to(pbstrLog); });
}

STDMETHODIMP SimControlImpl::ClearCallLog() {
    return platform::ComBoundary([&] {
        m_runtime->Log().Clear();
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::GetGroupInfo(LPCWSTR szGroupName, OPCSIMGROUPINFO* pInfo) {
    RETURN_HR_IF(E_POINTER, !szGroupName || !pInfo);
    *pInfo = OPCSIMGROUPINFO{};
    return platform::ComBoundary([&] {
        auto groups = GroupsNamed(*m_runtime, szGroupName);
        RETURN_HR_IF(OPC_E_NOTFOUND, groups.empty());
        // If several servers have a group of this name, only the first one found is described,
        // whereas InjectCallback reaches them all.
        groups.front()->Describe(pInfo);
        return S_OK;
    });
}

STDMETHODIMP SimControlImpl::KillServer(DWORD dwDelay) {
    // Allowed only when the simulation runs in a server process of its own; loaded into a client,
    // it would take the client down with it.
    RETURN_HR_IF(E_NOTIMPL, !SimRuntime::InServerProcess());
    // A separate thread does the killing so that this call can still return to the client. dwDelay
    // is the time the reply has to get out before the process ends.
    HANDLE thread = CreateThread(nullptr, 0, &KillAfterDelay,
                                 reinterpret_cast<void*>(static_cast<DWORD_PTR>(dwDelay)), 0, nullptr);
    RETURN_HR_IF_NULL(HRESULT_FROM_WIN32(GetLastError()), thread);
    // Closing the handle doesn't stop the thread; nobody waits for it.
    CloseHandle(thread);
    return S_OK;
}

}  // namespace opcsim
