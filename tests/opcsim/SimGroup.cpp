/*
 * Carries each OPC group operation from a COM call to the shared GroupState and brings the outcome
 * back as an HRESULT and per-item arrays. The IOPC methods first pass through Intercept, which
 * logs them and may answer at once, and only then check their arguments, so a call with bad
 * arguments is logged too. Output arrays are built in local TaskMemArray objects and detached to
 * the caller at the end, after the state has done its work. Renaming and cloning also need the
 * GroupTable, which is held weakly and may already be gone.
 */
#include "SimGroup.h"

#include "GroupTable.h"
#include "LogText.h"
#include "TaskMem.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/HResult.h"
#include "platform/SnapshotEnum.h"

namespace opcsim {

namespace {

// Handles the server gives a refused item when a test asks for garbage there.
constexpr OPCHANDLE kGarbageHandleBase = 0xBAD00000;

// Runs for the log before the arguments are checked, so a null array is accepted and yields just
// the count. An active item "A" with requested type 5 and no blob adds " [A vt=5 blob=0 active=1
// client=...]".
std::wstring ItemDefinitions(DWORD count, const OPCITEMDEF* items) {
    std::wstring text = Count(count);
    if (!items) return text;
    for (DWORD i = 0; i < count; ++i) {
        const OPCITEMDEF& d = items[i];
        // A wide string must not be constructed from a null pointer, so a missing item ID is
        // logged as "(null)".
        text += L" [" + std::wstring(d.szItemID ? d.szItemID : L"(null)") + L" vt=" +
                std::to_wstring(d.vtRequestedDataType) + L" blob=" + std::to_wstring(d.dwBlobSize) +
                L" active=" + std::to_wstring(d.bActive ? 1 : 0) + L" client=" + Hex(d.hClient) + L"]";
    }
    return text;
}

// The enum value comes from the caller and can hold any integer, so both known sources are tested
// explicitly.
bool ValidSource(OPCDATASOURCE source) noexcept { return source == OPC_DS_CACHE || source == OPC_DS_DEVICE; }

}  // namespace

// The state must not be null. The data point is initialised from m_state, not from the parameter,
// which has been moved from by then; this relies on m_state being declared before m_dataPoint in
// the class.
SimGroup::SimGroup(std::shared_ptr<GroupState> state, std::weak_ptr<GroupTable> table)
    : m_state(std::move(state)),
      m_table(std::move(table)),
      m_dataPoint(this, m_state->Sinks(), &m_state->Runtime(), L"IOPCDataCallback") {}

// The state is shared and can outlive this object, so the last release retires it explicitly
// instead of leaving that to its destruction.
void SimGroup::FinalRelease() { m_state->Retire(); }

// Looks up the switch on every query, so turning one off affects later queries but not interface
// pointers already handed out. IOPCItemMgt is not routed through here and stays available. Each
// branch casts to its own base because every interface has a different address within the object.
HRESULT SimGroup::QuerySwitched(void* self, REFIID iid, void** out) {
    auto* group = static_cast<SimGroup*>(self);
    const SimOptions& options = group->m_state->Runtime().Options();
    IUnknown* itf = nullptr;
    if (IsEqualIID(iid, IID_IOPCGroupStateMgt) && options.Enabled(SimSwitch::GroupStateMgt))
        itf = static_cast<IOPCGroupStateMgt*>(group);
    else if (IsEqualIID(iid, IID_IOPCSyncIO) && options.Enabled(SimSwitch::GroupSyncIO))
        itf = static_cast<IOPCSyncIO*>(group);
    else if (IsEqualIID(iid, IID_IOPCAsyncIO2) && options.Enabled(SimSwitch::GroupAsyncIO2))
        itf = static_cast<IOPCAsyncIO2*>(group);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer) && options.Enabled(SimSwitch::GroupConnectionPoints))
        itf = static_cast<IConnectionPointContainer*>(group);
    // An interface that is switched off looks the same to the client as one that is not
    // implemented, and out is not written.
    RETURN_HR_IF_NULL(E_NOINTERFACE, itf);
    // The reference belongs to the caller, as QueryInterface requires.
    itf->AddRef();
    *out = itf;
    return S_OK;
}

// The runtime is asked first, so calls on a retired group still reach it and a planned result wins
// over E_FAIL. Callers leave their result variable uninitialised and may read it only when this
// returns true.
bool SimGroup::Intercept(const wchar_t* method, const std::wstring& details, HRESULT* result) {
    if (m_state->Runtime().Intercept(method, details, result)) return true;
    if (m_state->Retired()) {
        *result = E_FAIL;
        return true;
    }
    return false;
}

// Applies perItem to every handle in order; one refusal does not stop the rest. Callers must
// already have checked that count is not zero and that handles and errors are not null. With three
// handles of which the second is refused, the caller gets S_FALSE and the array S_OK, error code,
// S_OK.
template <class PerItem>
HRESULT SimGroup::ForEachHandle(DWORD count, const OPCHANDLE* handles, HRESULT** errors, PerItem perItem) {
    // The array is handed over only after the loop, so if perItem throws, *errors keeps the null
    // that the callers stored there.
    TaskMemArray<HRESULT> results(count);
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        results[i] = perItem(i, handles[i]);
        // Any code other than S_OK counts, including success codes that carry a remark, so S_OK
        // overall means S_OK for every handle.
        if (results[i] != S_OK) hr = S_FALSE;
    }
    *errors = results.detach();
    return hr;
}

// IOPCItemMgt

STDMETHODIMP SimGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                                HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        // Outputs are cleared before anything can return, so a planned failure or a rejected
        // argument leaves no stray pointer for the client to free. The pointers have not been
        // checked yet, hence the tests.
        if (ppAddResults) *ppAddResults = nullptr;
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCItemMgt::AddItems", ItemDefinitions(dwCount, pItemArray), &planned)) return planned;
        // An empty request is an error, not a successful call with empty arrays.
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !pItemArray || !ppAddResults || !ppErrors);
        // Both arrays are allocated before the first AddItem call, ahead of any change to the
        // state.
        TaskMemArray<OPCITEMRESULT> results(dwCount);
        TaskMemArray<HRESULT> errors(dwCount);
        // Read once, so a change of the option during the call cannot apply to only some of the
        // items.
        const bool garbage = m_state->Runtime().Options().GarbageHandleOnFailedAdd();
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < dwCount; ++i) {
            errors[i] = m_state->AddItem(pItemArray[i], &results[i]);
            // Only real failures turn the overall result into S_FALSE; an item added with another
            // success code still counts as added.
            if (FAILED(errors[i])) {
                hr = S_FALSE;
                // Overwrites whatever handle the refused item has with one derived from its
                // position: the third item, i = 2, gets 0xBAD00002. The error code still tells the
                // client not to use it.
                if (garbage) results[i].hServer = kGarbageHandleBase + i;
            }
        }
        *ppAddResults = results.detach();
        *ppErrors = errors.detach();
        return hr;
    });
}

// Follows the same path as AddItems, but asks the state only for validation and never plants
// garbage handles. The blob flag is passed on but does not appear in the log.
STDMETHODIMP SimGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                                     OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppValidationResults) *ppValidationResults = nullptr;
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCItemMgt::ValidateItems", ItemDefinitions(dwCount, pItemArray), &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !pItemArray || !ppValidationResults || !ppErrors);
        TaskMemArray<OPCITEMRESULT> results(dwCount);
        TaskMemArray<HRESULT> errors(dwCount);
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < dwCount; ++i) {
            errors[i] = m_state->ValidateItem(pItemArray[i], bBlobUpdate, &results[i]);
            // As in AddItems, success codes other than S_OK leave the overall result at S_OK.
            if (FAILED(errors[i])) hr = S_FALSE;
        }
        *ppValidationResults = results.detach();
        *ppErrors = errors.detach();
        return hr;
    });
}

STDMETHODIMP SimGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        // HandleList runs before the null check below, so it receives phServer even when that is
        // null.
        if (Intercept(L"IOPCItemMgt::RemoveItems", Count(dwCount) + L' ' + HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !ppErrors);
        // Handles are removed one at a time, so those before a refused one stay removed. A handle
        // listed twice is passed to RemoveItem twice.
        return ForEachHandle(dwCount, phServer, ppErrors,
                             [&](DWORD, OPCHANDLE h) { return m_state->RemoveItem(h); });
    });
}

STDMETHODIMP SimGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        // The flag is logged as 0 or 1 whatever nonzero value the client sent, while the state
        // receives the original BOOL.
        if (Intercept(L"IOPCItemMgt::SetActiveState",
                      Count(dwCount) + L" active=" + std::to_wstring(bActive ? 1 : 0) + L' ' +
                          HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !ppErrors);
        return ForEachHandle(dwCount, phServer, ppErrors,
                             [&](DWORD, OPCHANDLE h) { return m_state->SetItemActive(h, bActive); });
    });
}

STDMETHODIMP SimGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                        HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        // Only the server handles are logged; the new client handles are not.
        if (Intercept(L"IOPCItemMgt::SetClientHandles",
                      Count(dwCount) + L' ' + HandleList(L"handles", dwCount, phServer), &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !phClient || !ppErrors);
        // The index pairs each server handle with the client handle at the same position, so both
        // arrays must hold dwCount entries.
        return ForEachHandle(dwCount, phServer, ppErrors,
                             [&](DWORD i, OPCHANDLE h) { return m_state->SetItemClientHandle(h, phClient[i]); });
    });
}

STDMETHODIMP SimGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                                    HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        std::wstring details = Count(dwCount) + L' ' + HandleList(L"handles", dwCount, phServer) + L" types=";
        // A null type array ends the loop at once and leaves the list empty. Types 3 and 5 are
        // logged as "types=3,5".
        for (DWORD i = 0; pRequestedDatatypes && i < dwCount; ++i)
            details += (i ? L"," : L"") + std::to_wstring(pRequestedDatatypes[i]);
        HRESULT planned;
        if (Intercept(L"IOPCItemMgt::SetDatatypes", details, &planned)) return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !pRequestedDatatypes || !ppErrors);
        return ForEachHandle(dwCount, phServer, ppErrors, [&](DWORD i, OPCHANDLE h) {
            // Each type is applied on its own, so one refused type does not undo those already
            // set.
            return m_state->SetItemDatatype(h, pRequestedDatatypes[i]);
        });
    });
}

// A null ppUnk needs no error of its own, because the call cannot succeed anyway. The call is
// still logged, and a planned result can replace E_NOINTERFACE.
STDMETHODIMP SimGroup::CreateEnumerator(REFIID riid, LPUNKNOWN* ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    HRESULT planned;
    if (Intercept(L"IOPCItemMgt::CreateEnumerator", L"", &planned)) return planned;
    // This server offers no item attribute enumerator.
    return E_NOINTERFACE;
}

// IOPCGroupStateMgt

STDMETHODIMP SimGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                                FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                                OPCHANDLE* phServerGroup) {
    return platform::ComBoundary([&] {
        // Only the name is cleared early, because it is the only output holding memory the client
        // must free.
        if (ppName) *ppName = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCGroupStateMgt::GetState", L"", &planned)) return planned;
        RETURN_HR_IF(E_INVALIDARG, !pUpdateRate || !pActive || !ppName || !pTimeBias || !pPercentDeadband ||
                                       !pLCID || !phClientGroup || !phServerGroup);
        // All values but the server handle come from this one snapshot, so they belong together
        // even if the settings change meanwhile. The name, which needs an allocation, is copied
        // before the other outputs are written.
        const GroupSettings s = m_state->Settings();
        *ppName = TaskMemString(s.name);
        *pUpdateRate = s.updateRate;
        *pActive = s.active;
        *pTimeBias = s.timeBias;
        *pPercentDeadband = s.percentDeadband;
        *pLCID = s.lcid;
        *phClientGroup = s.clientHandle;
        *phServerGroup = m_state->ServerHandle();
        return S_OK;
    });
}

STDMETHODIMP SimGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                                LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) {
    return platform::ComBoundary([&] {
        // Optional inputs are logged as "null" when absent. The time bias, deadband and locale are
        // not logged.
        std::wstring details;
        details += L"rate=" + (pRequestedUpdateRate ? std::to_wstring(*pRequestedUpdateRate) : L"null");
        details += L" active=" + (pActive ? std::to_wstring(*pActive ? 1 : 0) : L"null");
        details += L" client=" + (phClientGroup ? Hex(*phClientGroup) : L"null");
        HRESULT planned;
        if (Intercept(L"IOPCGroupStateMgt::SetState", details, &planned)) return planned;
        // The revised rate is required even when no new rate is requested, since ChangeSettings is
        // given this pointer in either case.
        RETURN_HR_IF(E_INVALIDARG, !pRevisedUpdateRate);
        // The deadband is a percentage, with 0 and 100 both allowed. It is checked before
        // ChangeSettings, so a value out of range changes none of the settings.
        RETURN_HR_IF(E_INVALIDARG, pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100));
        m_state->ChangeSettings(pRequestedUpdateRate, pActive, pTimeBias, pPercentDeadband, pLCID, phClientGroup,
                                pRevisedUpdateRate);
        // If the client asks for 5 and ChangeSettings reports 10, the result is
        // OPC_S_UNSUPPORTEDRATE. That is a success code: the call went through, at another rate.
        // Without a requested rate there is nothing to compare and the result is S_OK.
        return pRequestedUpdateRate && *pRequestedUpdateRate != *pRevisedUpdateRate ? OPC_S_UNSUPPORTEDRATE : S_OK;
    });
}

STDMETHODIMP SimGroup::SetName(LPCWSTR szName) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCGroupStateMgt::SetName", L"name=" + Text(szName), &planned)) return planned;
        // A client can hold the group longer than its table exists. Locking keeps the table alive
        // for this call, or gives null and E_FAIL when it is gone.
        std::shared_ptr<GroupTable> table = m_table.lock();
        RETURN_HR_IF_NULL(E_FAIL, table);
        return table->Rename(*m_state, szName);
    });
}

STDMETHODIMP SimGroup::CloneGroup(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
    return platform::ComBoundary([&] {
        if (ppUnk) *ppUnk = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCGroupStateMgt::CloneGroup", L"name=" + Text(szName), &planned)) return planned;
        RETURN_HR_IF_NULL(E_INVALIDARG, ppUnk);
        std::shared_ptr<GroupTable> table = m_table.lock();
        RETURN_HR_IF_NULL(E_FAIL, table);
        // A clone starts inactive, with the original's settings and items.
        GroupSettings settings = m_state->Settings();
        // Edits a copy, so the original keeps its name and active state. A null name reaches
        // Create as an empty one.
        settings.name = szName ? szName : L"";
        settings.active = FALSE;
        OPCHANDLE handle;
        DWORD revised;
        // The original's state is passed along as the source for the clone. Create also reports a
        // server handle and a revised rate, which this method has no outputs for, so both are
        // dropped.
        HRESULT hr = table->Create(settings, riid, reinterpret_cast<void**>(ppUnk), &handle, &revised, m_state.get());
        // Any success code from Create becomes plain S_OK.
        return FAILED(hr) ? hr : S_OK;
    });
}

// IOPCSyncIO

STDMETHODIMP SimGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                            OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppItemValues) *ppItemValues = nullptr;
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCSyncIO::Read",
                      L"source=" + std::to_wstring(dwSource) + L' ' + Count(dwCount) + L' ' +
                          HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        // The source is checked once for the whole call, so a bad one fails the call instead of
        // showing up as an error per item.
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !ppItemValues || !ppErrors || !ValidSource(dwSource));
        TaskMemArray<OPCITEMSTATE> values(dwCount);
        TaskMemArray<HRESULT> errors(dwCount);
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < dwCount; ++i) {
            errors[i] = m_state->ReadItem(dwSource, phServer[i], &values[i]);
            // Stricter than AddItems: a read that succeeds with a remark also makes the overall
            // result S_FALSE, which tells the client to look at the errors.
            if (errors[i] != S_OK) hr = S_FALSE;
        }
        *ppItemValues = values.detach();
        *ppErrors = errors.detach();
        return hr;
    });
}

STDMETHODIMP SimGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        // The values to be written are left out of the log.
        if (Intercept(L"IOPCSyncIO::Write", Count(dwCount) + L' ' + HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !pItemValues || !ppErrors);
        // Values are matched to handles by position and written one by one; a refused write does
        // not hold back the later ones.
        return ForEachHandle(dwCount, phServer, ppErrors,
                             [&](DWORD i, OPCHANDLE h) { return m_state->WriteItem(h, pItemValues[i]); });
    });
}

// IOPCAsyncIO2

STDMETHODIMP SimGroup::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                            HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCAsyncIO2::Read",
                      Count(dwCount) + L" transid=" + std::to_wstring(dwTransactionID) + L' ' +
                          HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !pdwCancelID || !ppErrors);
        TaskMemArray<HRESULT> errors(dwCount);
        // The state takes the whole request in one call and fills the error array itself, because
        // all items share one transaction and one cancel ID.
        HRESULT hr = m_state->AsyncRead(dwCount, phServer, dwTransactionID, pdwCancelID, errors.get());
        // A failed request leaves *ppErrors null. S_FALSE counts as success here, so the client
        // gets the array when only some items were refused.
        if (SUCCEEDED(hr)) *ppErrors = errors.detach();
        return hr;
    });
}

STDMETHODIMP SimGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                             DWORD* pdwCancelID, HRESULT** ppErrors) {
    return platform::ComBoundary([&] {
        if (ppErrors) *ppErrors = nullptr;
        HRESULT planned;
        // Both the synchronous and asynchronous Write exist in this class; the interface name in
        // the log text tells them apart.
        if (Intercept(L"IOPCAsyncIO2::Write",
                      Count(dwCount) + L" transid=" + std::to_wstring(dwTransactionID) + L' ' +
                          HandleList(L"handles", dwCount, phServer),
                      &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, dwCount == 0 || !phServer || !pItemValues || !pdwCancelID || !ppErrors);
        TaskMemArray<HRESULT> errors(dwCount);
        HRESULT hr =
            m_state->AsyncWrite(dwCount, phServer, pItemValues, dwTransactionID, pdwCancelID, errors.get());
        // As with the asynchronous Read, the error array goes to the client only if the request
        // was accepted.
        if (SUCCEEDED(hr)) *ppErrors = errors.detach();
        return hr;
    });
}

STDMETHODIMP SimGroup::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCAsyncIO2::Refresh2",
                      L"source=" + std::to_wstring(dwSource) + L" transid=" + std::to_wstring(dwTransactionID),
                      &planned))
            return planned;
        // Refresh2 takes no handles and has no per-item errors, so the source and the cancel ID
        // pointer are all there is to check.
        RETURN_HR_IF(E_INVALIDARG, !pdwCancelID || !ValidSource(dwSource));
        return m_state->Refresh(dwSource, dwTransactionID, pdwCancelID);
    });
}

STDMETHODIMP SimGroup::Cancel2(DWORD dwCancelID) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCAsyncIO2::Cancel2", L"cancelid=" + std::to_wstring(dwCancelID), &planned))
            return planned;
        // The ID is not checked here; the state's answer for it is returned as is.
        return m_state->Cancel(dwCancelID);
    });
}

STDMETHODIMP SimGroup::SetEnable(BOOL bEnable) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        // The log shows 0 or 1, while the state gets the BOOL as sent.
        if (Intercept(L"IOPCAsyncIO2::SetEnable", L"enable=" + std::to_wstring(bEnable ? 1 : 0), &planned))
            return planned;
        return m_state->SetEnable(bEnable);
    });
}

STDMETHODIMP SimGroup::GetEnable(BOOL* pbEnable) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCAsyncIO2::GetEnable", L"", &planned)) return planned;
        // Checked after Intercept, so a planned failure is returned even for a null pointer.
        RETURN_HR_IF_NULL(E_INVALIDARG, pbEnable);
        return m_state->GetEnable(pbEnable);
    });
}

// IConnectionPointContainer

STDMETHODIMP SimGroup::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    // The connection point methods do not go through Intercept: they are neither logged nor
    // refused on a retired group.
    RETURN_HR_IF_NULL(E_POINTER, ppEnum);
    *ppEnum = nullptr;
    return platform::ComBoundary([&] {
        std::vector<platform::ComPtr<IConnectionPoint>> points;
        // With the switch off the enumerator is created over an empty list. The list is fixed at
        // this moment, so a later change of the switch does not affect an existing enumerator.
        if (m_state->Runtime().Options().Enabled(SimSwitch::GroupDataCallbackPoint)) points.emplace_back(&m_dataPoint);
        return platform::SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*,
                                      platform::ConnectionPointEnumTraits>::Create(std::move(points), ppEnum);
    });
}

STDMETHODIMP SimGroup::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    RETURN_HR_IF_NULL(E_POINTER, ppCP);
    *ppCP = nullptr;
    // A point that is switched off is reported like an unknown one. This differs from
    // GroupConnectionPoints, which hides the whole container in QuerySwitched.
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, !IsEqualIID(riid, IID_IOPCDataCallback) ||
                                             !m_state->Runtime().Options().Enabled(SimSwitch::GroupDataCallbackPoint));
    *ppCP = &m_dataPoint;
    // The point is a member of the group, and the caller receives a reference it must release.
    m_dataPoint.AddRef();
    return S_OK;
}

}  // namespace opcsim
