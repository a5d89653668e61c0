/*
 * Wraps one group of a connected OPC server and turns each call's HRESULT plus error array into
 * per-item outcomes. Create adds the group, collects its interfaces and hands the object over only
 * when complete; the destructor undoes the same steps in reverse. Calls share one path: check the
 * interface and arguments, check the thread, call the server through the owner's NoteCallResult,
 * then judge entries with EntryResult. Added items go into the owner's live table, where the data
 * callback finds them; PendingItems covers the time while the add is still running.
 */
#include "COPCGroup.h"

#include <ocidl.h>
#include <olectl.h>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CRyOPCServer.h"
#include "ServerValue.h"
#include "TaskMem.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"

namespace opc {

namespace {

// A writable array, because OPCITEMDEF takes non-const string pointers. The definitions share it
// and nothing here writes to it.
wchar_t g_emptyAccessPath[1] = {L'\0'};

// Only the bit type is translated: 32769 becomes VT_BOOL, while VT_R4 stays VT_R4 and VT_EMPTY
// still asks for the server's canonical type.
VARTYPE RequestedType(VARTYPE type) noexcept { return type == kDataTypeBit ? VARTYPE(VT_BOOL) : type; }

// The definition borrows itemId and does not copy it, so the string must stay alive until the
// server call that uses the definition has returned.
OPCITEMDEF ItemDefinition(BSTR itemId, OPCHANDLE clientHandle, VARTYPE type, SHORT size, BOOL active,
                          BOOL driverHost) noexcept {
    OPCITEMDEF def{};
    def.szAccessPath = g_emptyAccessPath;
    // A null BSTR is a valid empty string in COM, but the server must get a real pointer.
    def.szItemID = itemId ? itemId : g_emptyAccessPath;
    // Normalises the flag: VARIANT_TRUE, which is -1, goes out as 1.
    def.bActive = active ? TRUE : FALSE;
    def.hClient = clientHandle;
    // The companion server takes the item's size in the blob size, without a blob.
    def.dwBlobSize = driverHost ? static_cast<DWORD>(static_cast<LONG>(size)) : 0;
    def.pBlob = nullptr;
    def.vtRequestedDataType = RequestedType(type);
    return def;
}

// The result of entry i of a call that succeeded: its error, or what the call's
// result implies when the server returned no error array.
HRESULT EntryResult(HRESULT call, const TaskMem<HRESULT>& errors, DWORD i) noexcept {
    // The array wins over the call's result: with S_FALSE and errors {S_OK, E_FAIL}, entry 0
    // succeeded and entry 1 did not.
    if (errors) return errors[i];
    // S_FALSE says that some entry failed but not which one, so without an array every entry
    // counts as failed.
    return call == S_OK ? S_OK : E_FAIL;
}

// Copies a call's item errors to the caller's array (every entry the call's own
// failure when it failed).
void CopyErrors(HRESULT call, const TaskMem<HRESULT>& errors, DWORD count, HRESULT* out) noexcept {
    if (!out) return;
    // A failed call overrides whatever the array holds: count 3 and RPC_E_WRONG_THREAD give three
    // times RPC_E_WRONG_THREAD.
    for (DWORD i = 0; i < count; ++i) out[i] = FAILED(call) ? call : EntryResult(call, errors, i);
}

// Makes items findable by their client handles while their add is in progress,
// and no longer once it is over (the accepted ones are live by then).
class PendingItems {
public:
    // count: how many items the add will name. Room for them all is made at
    // once: growing the list item by item would copy it for every item.
    PendingItems(LiveItemTable& table, size_t count) noexcept : m_table(table) {
        try {
            m_entries.reserve(count);
        } catch (const std::bad_alloc&) {
            // Without memory the items are only found once their add has returned.
        }
    }
    PendingItems(const PendingItems&) = delete;
    PendingItems& operator=(const PendingItems&) = delete;
    ~PendingItems() {
        // Only entries that AddPending accepted are listed, so each removal matches one
        // registration made by this object.
        for (const auto& entry : m_entries) m_table.RemovePending(entry.first, entry.second);
    }
    // Beyond the room made for it an item is only found once its add has returned.
    void Add(OPCHANDLE clientHandle, IOpcItem* item) noexcept {
        // Stopping at the capacity means emplace_back never has to grow the vector and so cannot
        // throw out of this noexcept method. After a failed reserve both numbers are 0 and every
        // item is turned away here.
        if (!item || m_entries.size() == m_entries.capacity()) return;
        if (SUCCEEDED(m_table.AddPending(clientHandle, item))) m_entries.emplace_back(clientHandle, item);
    }

private:
    // Held by reference: the table must outlive this object, which lives on the stack of one add.
    LiveItemTable& m_table;
    // Plain pointers, with no reference taken here: the caller keeps its items alive for the
    // length of the add.
    std::vector<std::pair<OPCHANDLE, IOpcItem*>> m_entries;
};

// The main apartment is a single-threaded one too, so both kinds count. When COM cannot tell, for
// instance on an uninitialised thread, the answer is false and the group is not bound to a thread.
bool IsSingleThreadedApartment() noexcept {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

COPCGroup::COPCGroup(CRyOPCServer& owner, DWORD updateRate) noexcept
    : m_owner(owner), m_dwUpdateRate(updateRate) {}

// The out pointer is emptied first and filled only at the end. On any early return the local
// object is destroyed, and its destructor undoes exactly as much as had been set up.
HRESULT COPCGroup::Create(CRyOPCServer& owner, DWORD updateRate, std::unique_ptr<COPCGroup>& group) noexcept {
    group.reset();
    RETURN_HR_IF_NULL(E_UNEXPECTED, owner.OPCServer());
    std::unique_ptr<COPCGroup> created(new (std::nothrow) COPCGroup(owner, updateRate));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, created);
    // Outside a single-threaded apartment the field stays 0, which CheckThread reads as no
    // restriction.
    if (IsSingleThreadedApartment()) created->m_homeThread = GetCurrentThreadId();

    // The largest DWORD, 4294967295, needs 10 digits and a terminator, so 16 characters are
    // enough.
    wchar_t name[16];
    _ultow(updateRate, name, 10);
    DWORD revisedRate = 0;
    OPCHANDLE serverGroup = 0;
    platform::ComPtr<IUnknown> unknown;
    // The rate is used three times: a rate of 500 gives the name "500", the requested rate 500 and
    // the client handle 500. The revised rate is received but not kept, so UpdateRate() returns
    // the requested one.
    RETURN_IF_FAILED(owner.NoteCallResult(owner.OPCServer()->AddGroup(
        name, TRUE, updateRate, updateRate, nullptr, nullptr, 0, &serverGroup, &revisedRate, IID_IOPCItemMgt,
        unknown.put())));
    RETURN_HR_IF_NULL(E_NOINTERFACE, unknown);
    // From here a failure removes the group from the server again (the destructor).
    created->m_pOPCServer = owner.OPCServer();
    // The destructor needs this handle together with the server pointer to remove the group.
    created->m_hServerGroup = serverGroup;
    created->m_pGroupUnknown = unknown;

    // The result is ignored on purpose: a group may lack this interface, and a null pointer is
    // what the asynchronous methods test for.
    unknown->QueryInterface(IID_IOPCAsyncIO2, created->m_pAsyncIO2.put_void());
    const HRESULT sync = unknown->QueryInterface(IID_IOPCSyncIO, created->m_pSyncIO.put_void());
    // One of the two I/O interfaces is enough; a group with neither could not transfer any value
    // on request. The synchronous query's error is the one reported.
    if (!created->m_pAsyncIO2 && !created->m_pSyncIO) return FAILED(sync) ? sync : E_NOINTERFACE;
    // Item management is not optional: AddItem and AddItems use this pointer without testing it.
    RETURN_IF_FAILED(unknown->QueryInterface(IID_IOPCItemMgt, created->m_pItemMgt.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, created->m_pItemMgt);
    // Advising comes last because it needs the group's IUnknown and leaves a connection that the
    // destructor has to undo.
    if (owner.IsAdvised()) RETURN_IF_FAILED(created->Advise());
    group = std::move(created);
    return S_OK;
}

COPCGroup::~COPCGroup() {
    // The items first, while the group is whole: an item's last release may
    // still remove itself through this group.
    m_owner.Items().RemoveGroup(this);
    // A server that is gone is asked nothing more: each call would only fail.
    if (m_owner.IsServerLost()) m_bAdvised = FALSE;
    // Must run before m_pGroupUnknown is released, since the connection point is looked up through
    // it.
    Unadvise();
    m_pAsyncIO2.reset();
    m_pItemMgt.reset();
    m_pSyncIO.reset();
    m_pGroupUnknown.reset();
    // The server pointer is null when AddGroup never succeeded, so there is nothing to remove. The
    // group's own interfaces are released beforehand; TRUE forces removal even if other references
    // remain.
    if (m_pOPCServer && !m_owner.IsServerLost()) m_pOPCServer->RemoveGroup(m_hServerGroup, TRUE);
}

HRESULT COPCGroup::CheckThread() const noexcept {
    // Returns a failure instead of moving the call to the home thread; callers test it before
    // anything is sent.
    return m_homeThread && GetCurrentThreadId() != m_homeThread ? RPC_E_WRONG_THREAD : S_OK;
}

// Safe to repeat with the same value: both targets return S_OK at once when the state already
// matches.
HRESULT COPCGroup::SetAdvised(BOOL advised) noexcept { return advised ? Advise() : Unadvise(); }

// Looked up afresh for both Advise and Unadvise, so no connection point is held between them.
HRESULT COPCGroup::FindDataCallbackPoint(platform::ComPtr<IConnectionPoint>& point) const noexcept {
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_pGroupUnknown);
    platform::ComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(m_pGroupUnknown->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, container);
    RETURN_IF_FAILED(container->FindConnectionPoint(IID_IOPCDataCallback, point.put()));
    // Guards against a server that reports success but hands back no pointer.
    RETURN_HR_IF_NULL(CONNECT_E_NOCONNECTION, point);
    return S_OK;
}

HRESULT COPCGroup::Advise() noexcept {
    // Tested before the thread check, so an advised group answers S_OK on any thread.
    if (m_bAdvised) return S_OK;
    RETURN_IF_FAILED(CheckThread());
    platform::ComPtr<IConnectionPoint> point;
    RETURN_IF_FAILED(FindDataCallbackPoint(point));
    CRyOPCCallback* callback = m_owner.Callback();
    RETURN_HR_IF_NULL(E_UNEXPECTED, callback);
    // A local cookie keeps the fields unchanged on failure; flag and cookie are set together, and
    // the cookie means something only while the flag is set.
    DWORD cookie = 0;
    RETURN_IF_FAILED(m_owner.NoteCallResult(point->Advise(static_cast<IOPCDataCallback*>(callback), &cookie)));
    m_dwAdviseCookie = cookie;
    m_bAdvised = TRUE;
    return S_OK;
}

HRESULT COPCGroup::Unadvise() noexcept {
    if (!m_bAdvised) return S_OK;
    // Cleared before the server is asked, so a nested or later call does not release the same
    // cookie twice. The group counts as unadvised even when the server cannot be reached, and the
    // method still returns S_OK.
    m_bAdvised = FALSE;
    platform::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(FindDataCallbackPoint(point))) point->Unadvise(m_dwAdviseCookie);
    return S_OK;
}

HRESULT COPCGroup::AddItem(IOpcItem* item, BSTR itemId, OPCHANDLE clientHandle, VARTYPE* type,
                           OPCHANDLE* serverHandle, SHORT size, BOOL active, HRESULT* itemError) noexcept {
    // Set before any check, so S_OK here together with a failed return means the item itself was
    // not refused.
    if (itemError) *itemError = S_OK;
    RETURN_HR_IF(E_POINTER, !type || !serverHandle);
    RETURN_IF_FAILED(CheckThread());
    OPCITEMDEF def = ItemDefinition(itemId, clientHandle, *type, size, active, m_owner.IsDriverHost());
    // Registered before the call because the server may send a first value before AddItems
    // returns. The destructor runs after the live entry has been made below, so there is no gap
    // between the two.
    PendingItems pending(m_owner.Items(), 1);
    pending.Add(clientHandle, item);
    ItemResults results(1);
    TaskMem<HRESULT> errors;
    const HRESULT hr = m_owner.NoteCallResult(m_pItemMgt->AddItems(1, &def, results.put(), errors.put()));
    RETURN_IF_FAILED(hr);
    const HRESULT itemResult = EntryResult(hr, errors, 0);
    if (itemError) *itemError = itemResult;
    RETURN_IF_FAILED(itemResult);
    // A success without a result array leaves no server handle to work with.
    RETURN_HR_IF(E_UNEXPECTED, !results);
    if (item) {
        const HRESULT registered = m_owner.Items().Add(this, results[0].hServer, clientHandle, item);
        if (FAILED(registered)) {
            // An item that can never receive its values is not left in the server.
            OPCHANDLE handle = results[0].hServer;
            TaskMem<HRESULT> removeErrors;
            m_pItemMgt->RemoveItems(1, &handle, removeErrors.put());
            return registered;
        }
    }
    *serverHandle = results[0].hServer;
    // Only an open request is filled in. An item requested as kDataTypeBit keeps that type here,
    // although the server was sent VT_BOOL.
    if (*type == VT_EMPTY) *type = results[0].vtCanonicalDataType;
    return S_OK;
}

HRESULT COPCGroup::AddItems(IOpcItem* const* items, SAFEARRAY* itemIds, DWORD count, const OPCHANDLE* clientHandles,
                            VARTYPE* types, OPCHANDLE* serverHandles, const SHORT* sizes, const BOOL* actives,
                            HRESULT* itemErrors) noexcept {
    // Nothing to add is a success even when the arrays are null.
    if (count == 0) return S_OK;
    RETURN_HR_IF(E_POINTER, !itemIds || !clientHandles || !types || !serverHandles || !sizes || !actives);
    VARTYPE idType = VT_EMPTY;
    // The array may be longer than needed: with 5 ids and a count of 3 the first 3 are used. A
    // shorter one is refused before its elements are read.
    RETURN_HR_IF(E_INVALIDARG, SafeArrayGetDim(itemIds) != 1 || FAILED(SafeArrayGetVartype(itemIds, &idType)) ||
                                   idType != VT_BSTR || platform::SafeArray::Count(itemIds) < count);
    RETURN_IF_FAILED(CheckThread());
    // The vector can throw, and an exception leaving a noexcept method would end the process, so
    // the work runs inside ComBoundary.
    return platform::ComBoundary([&]() -> HRESULT {
        // The definitions point at these strings, so this access must stay open until the server
        // call has returned.
        platform::SafeArrayData<BSTR> ids(itemIds);
        RETURN_IF_FAILED(ids.status());
        std::vector<OPCITEMDEF> defs(count);
        const BOOL driverHost = m_owner.IsDriverHost();
        for (DWORD i = 0; i < count; ++i)
            defs[i] = ItemDefinition(ids[i], clientHandles[i], types[i], sizes[i], actives[i], driverHost);
        PendingItems pending(m_owner.Items(), items ? count : 0);
        for (DWORD i = 0; items && i < count; ++i) pending.Add(clientHandles[i], items[i]);
        ItemResults results(count);
        TaskMem<HRESULT> errors;
        const HRESULT hr = m_owner.NoteCallResult(m_pItemMgt->AddItems(count, defs.data(), results.put(), errors.put()));
        // No entry can be judged without results, so all of them get the same failure and the
        // caller's handles and types stay as they were.
        if (FAILED(hr) || !results) {
            const HRESULT failure = FAILED(hr) ? hr : E_UNEXPECTED;
            if (itemErrors)
                for (DWORD i = 0; i < count; ++i) itemErrors[i] = failure;
            return failure;
        }
        for (DWORD i = 0; i < count; ++i) {
            HRESULT itemResult = EntryResult(hr, errors, i);
            if (SUCCEEDED(itemResult) && items && items[i]) {
                // From here on itemResult also covers the live table: an accepted item that cannot
                // be registered is removed again and reported like a refused one.
                itemResult = m_owner.Items().Add(this, results[i].hServer, clientHandles[i], items[i]);
                if (FAILED(itemResult)) {
                    OPCHANDLE handle = results[i].hServer;
                    TaskMem<HRESULT> removeErrors;
                    m_pItemMgt->RemoveItems(1, &handle, removeErrors.put());
                }
            }
            if (itemErrors) itemErrors[i] = itemResult;
            if (FAILED(itemResult)) continue;  // a refused entry's result means nothing
            // With item results {S_OK, E_FAIL, S_OK}, handles 0 and 2 are written and handle 1
            // keeps its preset value.
            serverHandles[i] = results[i].hServer;
            if (types[i] == VT_EMPTY) types[i] = results[i].vtCanonicalDataType;
        }
        return hr;
    });
}

HRESULT COPCGroup::RemoveItem(OPCHANDLE serverHandle) noexcept {
    // The pointer is null once the destructor has released it; a late removal then ends here.
    if (!m_pItemMgt) return S_FALSE;
    RETURN_IF_FAILED(CheckThread());
    // Out of the table first: no value reaches the item once it is on its way out.
    m_owner.Items().Remove(this, serverHandle);
    // Handle 0 stands for an item the server never accepted, so only the table is touched.
    if (serverHandle == 0) return S_OK;
    TaskMem<HRESULT> errors;
    const HRESULT hr = m_owner.NoteCallResult(m_pItemMgt->RemoveItems(1, &serverHandle, errors.put()));
    return FAILED(hr) ? hr : EntryResult(hr, errors, 0);
}

HRESULT COPCGroup::SetDatatype(OPCHANDLE serverHandle, VARTYPE* type) noexcept {
    if (!m_pItemMgt) return S_FALSE;
    RETURN_HR_IF_NULL(E_POINTER, type);
    RETURN_IF_FAILED(CheckThread());
    // A copy, so the caller's bit type is not overwritten with VT_BOOL.
    VARTYPE requested = RequestedType(*type);
    TaskMem<HRESULT> errors;
    const HRESULT hr = m_owner.NoteCallResult(m_pItemMgt->SetDatatypes(1, &serverHandle, &requested, errors.put()));
    // A server may fail the whole call and still fill the array; the item's own error is then the
    // more exact answer.
    if (FAILED(hr)) return errors ? (FAILED(errors[0]) ? errors[0] : hr) : hr;
    return EntryResult(hr, errors, 0);
}

HRESULT COPCGroup::SetActiveState(const OPCHANDLE* serverHandles, BOOL active, DWORD count,
                                  HRESULT* itemErrors) noexcept {
    if (!m_pItemMgt) return S_FALSE;
    if (count == 0) return S_OK;
    RETURN_HR_IF_NULL(E_POINTER, serverHandles);
    RETURN_IF_FAILED(CheckThread());
    TaskMem<HRESULT> errors;
    // The OPC interface takes non-const pointers, hence the cast; the handles are input only.
    const HRESULT hr = m_owner.NoteCallResult(
        m_pItemMgt->SetActiveState(count, const_cast<OPCHANDLE*>(serverHandles), active ? TRUE : FALSE, errors.put()));
    CopyErrors(hr, errors, count, itemErrors);
    if (FAILED(hr)) return errors && FAILED(errors[0]) ? errors[0] : hr;
    // One item: its own result.
    return count == 1 ? EntryResult(hr, errors, 0) : hr;
}

HRESULT COPCGroup::SyncReadItem(OPCHANDLE serverHandle, VARIANT* value, OPCDATASOURCE source,
                                WORD* quality) noexcept {
    if (!m_pSyncIO) return S_FALSE;
    RETURN_HR_IF_NULL(E_POINTER, value);
    // Initialises without clearing, so the caller must not pass a variant that still owns a string
    // or array. On S_FALSE above it is left untouched.
    VariantInit(value);
    // Every failure after this point leaves an empty value with bad quality.
    if (quality) *quality = kQualityBad;
    RETURN_IF_FAILED(CheckThread());
    return platform::ComBoundary([&]() -> HRESULT {
        ItemStates states(1);
        TaskMem<HRESULT> errors;
        const HRESULT hr = m_owner.NoteCallResult(m_pSyncIO->Read(source, 1, &serverHandle, states.put(), errors.put()));
        RETURN_IF_FAILED(hr);
        const HRESULT itemResult = EntryResult(hr, errors, 0);
        RETURN_IF_FAILED(itemResult);
        RETURN_HR_IF(E_UNEXPECTED, !states);
        // The item result goes in as well as the reported quality, because a success code can
        // still qualify the value.
        const WORD effective = EffectiveQuality(states[0].wQuality, itemResult);
        platform::Variant read;
        ValueByQuality(states[0].vDataValue, effective, read);
        if (quality) *quality = effective;
        return read.detach_to(value);
    });
}

HRESULT COPCGroup::SyncReadItems(const OPCHANDLE* serverHandles, VARIANT* values, DWORD count,
                                 OPCDATASOURCE source, HRESULT* itemErrors) noexcept {
    if (!m_pSyncIO) return S_FALSE;
    if (count == 0) return S_OK;
    RETURN_HR_IF(E_POINTER, !serverHandles || !values);
    // Gives all entries one outcome when the call as a whole failed, so the caller never sees
    // uninitialised variants.
    const auto allErrors = [&](HRESULT failure) {
        for (DWORD i = 0; i < count; ++i) {
            VariantInit(&values[i]);
            values[i].vt = VT_ERROR;
            values[i].scode = -1;
            if (itemErrors) itemErrors[i] = failure;
        }
        return failure;
    };
    const HRESULT thread = CheckThread();
    if (FAILED(thread)) return allErrors(thread);
    const HRESULT result = platform::ComBoundary([&]() -> HRESULT {
        ItemStates states(count);
        TaskMem<HRESULT> errors;
        const HRESULT hr = m_owner.NoteCallResult(
            m_pSyncIO->Read(source, count, const_cast<OPCHANDLE*>(serverHandles), states.put(), errors.put()));
        if (FAILED(hr)) return hr;
        if (!states) return E_UNEXPECTED;
        // Failed entries are not skipped: they pass through the same conversion, so every slot of
        // the caller's array is filled.
        for (DWORD i = 0; i < count; ++i) {
            const HRESULT itemResult = EntryResult(hr, errors, i);
            platform::Variant read;
            ValueByQuality(states[i].vDataValue, EffectiveQuality(states[i].wQuality, itemResult), read);
            VariantInit(&values[i]);
            read.detach_to(&values[i]);
            if (itemErrors) itemErrors[i] = itemResult;
        }
        return hr;
    });
    // Failures from the server and from ComBoundary meet here, so both fill the arrays in the same
    // way.
    return FAILED(result) ? allErrors(result) : result;
}

HRESULT COPCGroup::SyncWriteItem(OPCHANDLE serverHandle, const VARIANT& value) noexcept {
    if (!m_pSyncIO) return S_FALSE;
    RETURN_IF_FAILED(CheckThread());
    TaskMem<HRESULT> errors;
    const HRESULT hr =
        m_owner.NoteCallResult(m_pSyncIO->Write(1, &serverHandle, const_cast<VARIANT*>(&value), errors.put()));
    // Success codes pass through unchanged, so a clamped write returns OPC_S_CLAMP and not S_OK.
    return FAILED(hr) ? hr : EntryResult(hr, errors, 0);
}

HRESULT COPCGroup::SyncWriteItems(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count,
                                  HRESULT* itemErrors) noexcept {
    if (!m_pSyncIO) return S_FALSE;
    if (count == 0) return S_OK;
    RETURN_HR_IF(E_POINTER, !serverHandles || !values);
    // Kept instead of returned, so that a wrong thread also reaches itemErrors through CopyErrors.
    HRESULT hr = CheckThread();
    TaskMem<HRESULT> errors;
    if (SUCCEEDED(hr))
        hr = m_owner.NoteCallResult(m_pSyncIO->Write(count, const_cast<OPCHANDLE*>(serverHandles),
                                                     const_cast<VARIANT*>(values), errors.put()));
    CopyErrors(hr, errors, count, itemErrors);
    // S_FALSE means some writes failed; itemErrors tells which.
    return hr;
}

HRESULT COPCGroup::AsyncReadItems(const OPCHANDLE* serverHandles, DWORD count, DWORD transactionId,
                                  DWORD* cancelId, HRESULT* itemErrors) noexcept {
    if (!m_pAsyncIO2) return S_FALSE;
    // Unlike the synchronous calls, an empty request is an error: S_OK here promises a completion,
    // and none would come.
    RETURN_HR_IF(E_INVALIDARG, count == 0);
    RETURN_HR_IF_NULL(E_POINTER, serverHandles);
    HRESULT hr = CheckThread();
    DWORD cancel = 0;
    TaskMem<HRESULT> errors;
    if (SUCCEEDED(hr))
        hr = m_owner.NoteCallResult(
            m_pAsyncIO2->Read(count, const_cast<OPCHANDLE*>(serverHandles), transactionId, &cancel, errors.put()));
    CopyErrors(hr, errors, count, itemErrors);
    RETURN_IF_FAILED(hr);
    if (cancelId) *cancelId = cancel;
    HRESULT firstRefusal = S_OK;
    // One accepted entry settles it: {E_FAIL, S_OK} returns S_OK, while {E_INVALIDARG, E_FAIL}
    // returns E_INVALIDARG.
    for (DWORD i = 0; i < count; ++i) {
        const HRESULT itemResult = EntryResult(hr, errors, i);
        if (SUCCEEDED(itemResult)) return S_OK;  // a completion follows
        if (SUCCEEDED(firstRefusal)) firstRefusal = itemResult;
    }
    return firstRefusal;
}

HRESULT COPCGroup::AsyncWrite(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count,
                              DWORD transactionId, HRESULT* itemErrors) noexcept {
    if (!m_pAsyncIO2) return S_FALSE;
    RETURN_HR_IF(E_INVALIDARG, count == 0);
    RETURN_HR_IF(E_POINTER, !serverHandles || !values);
    HRESULT hr = CheckThread();
    // The server needs somewhere to put the cancel id; writes do not pass it on.
    DWORD cancel = 0;
    TaskMem<HRESULT> errors;
    if (SUCCEEDED(hr))
        hr = m_owner.NoteCallResult(m_pAsyncIO2->Write(count, const_cast<OPCHANDLE*>(serverHandles),
                                                       const_cast<VARIANT*>(values), transactionId, &cancel,
                                                       errors.put()));
    CopyErrors(hr, errors, count, itemErrors);
    RETURN_IF_FAILED(hr);
    bool anyAccepted = false;
    HRESULT firstRefusal = S_OK;
    // Smart pointers keep the refused items alive until they have been handed to the callback.
    std::vector<platform::ComPtr<IOpcItem>> refused;
    for (DWORD i = 0; i < count; ++i) {
        const HRESULT itemResult = EntryResult(hr, errors, i);
        if (SUCCEEDED(itemResult)) {
            anyAccepted = true;
            continue;
        }
        if (SUCCEEDED(firstRefusal)) firstRefusal = itemResult;
        try {
            refused.push_back(m_owner.Items().FindByServer(this, serverHandles[i]));
        } catch (const std::bad_alloc&) {
        }
    }
    // With every entry refused, the error return is the only report and nothing is queued, so no
    // item is told twice.
    if (!anyAccepted) return firstRefusal;  // no completion follows: the caller decides
    // The refused entries would never complete: they complete now, as failed.
    if (!refused.empty() && m_owner.Callback()) m_owner.Callback()->CompleteRefusedWrites(transactionId, refused);
    return S_OK;
}

HRESULT COPCGroup::AsyncWriteItem(OPCHANDLE serverHandle, const VARIANT& value, DWORD transactionId) noexcept {
    // One entry needs no error array: a refusal comes back as the return value, and the callback
    // is not involved.
    return AsyncWrite(&serverHandle, &value, 1, transactionId, nullptr);
}

HRESULT COPCGroup::AsyncWriteItems(const OPCHANDLE* serverHandles, const VARIANT* values, DWORD count,
                                   DWORD transactionId, HRESULT* itemErrors) noexcept {
    return AsyncWrite(serverHandles, values, count, transactionId, itemErrors);
}

}  // namespace opc
