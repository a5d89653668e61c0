/*
 * Keeps a group's settings and items and turns them into callbacks to the client's sinks.
 * StartUpdates posts the first Tick, and each Tick of a group not yet retired sends what changed
 * and posts the next. The asynchronous calls check their arguments, open a transaction and
 * schedule a task that closes it and sends either the result or a cancel notice. m_cs guards
 * settings, items and transactions; it is released before the sinks are called, because a client
 * may call the group from inside a callback. Retire ends the Tick chain and discards pending
 * completions.
 */
#include "GroupState.h"

#include <cstring>

#include "Callbacks.h"
#include "FileTime.h"
#include "TaskMem.h"
#include "platform/HResult.h"

namespace opcsim {

namespace {

// Values of different types count as different even when numerically equal. If VarCmp cannot
// compare the two, its error code is not VARCMP_EQ, so that counts as different as well.
bool SameValue(const VARIANT& a, const VARIANT& b) noexcept {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_EMPTY) return true;
    return VarCmp(const_cast<VARIANT*>(&a), const_cast<VARIANT*>(&b), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

// The caller's blob, handed back as the item's (the simulation keeps none of its own).
HRESULT EchoBlob(const OPCITEMDEF& definition, OPCITEMRESULT* result) {
    // Cleared first, so that a missing blob or a failed allocation leaves no stray pointer or size
    // in the result. A copy made below belongs to the caller, who frees it with CoTaskMemFree.
    result->dwBlobSize = 0;
    result->pBlob = nullptr;
    if (!definition.pBlob || definition.dwBlobSize == 0) return S_OK;
    auto* blob = static_cast<BYTE*>(CoTaskMemAlloc(definition.dwBlobSize));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, blob);
    std::memcpy(blob, definition.pBlob, definition.dwBlobSize);
    result->pBlob = blob;
    result->dwBlobSize = definition.dwBlobSize;
    return S_OK;
}

}  // namespace

// Raises a rate to the minimum, which is itself at least 1: a request of 50 with minimum 100 gives
// 100, and 0 with minimum 0 gives 1. Tick uses the rate as its delay, so zero would make it repeat
// without a pause.
DWORD ReviseUpdateRate(DWORD requested, DWORD minimum) noexcept {
    if (minimum == 0) minimum = 1;
    return requested < minimum ? minimum : requested;
}

GroupState::GroupState(std::shared_ptr<SimRuntime> runtime, OPCHANDLE serverHandle, GroupSettings settings)
    : m_runtime(std::move(runtime)),
      m_serverHandle(serverHandle),
      m_sinks(std::make_shared<SinkList>(IID_IOPCDataCallback, 1)),
      m_settings(std::move(settings)) {}

GroupState::~GroupState() { m_sinks->Clear(); }

GroupSettings GroupState::Settings() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_settings;
}

void GroupState::SetName(const std::wstring& name) {
    platform::CriticalSectionLock lock(m_cs);
    m_settings.name = name;
}

// A null pointer leaves its setting as it is. revisedRate receives the rate in force, also when no
// new rate was passed.
void GroupState::ChangeSettings(const DWORD* updateRate, const BOOL* active, const LONG* timeBias,
                                const FLOAT* deadband, const LCID* lcid, const OPCHANDLE* clientHandle,
                                DWORD* revisedRate) {
    platform::CriticalSectionLock lock(m_cs);
    if (updateRate) m_settings.updateRate = ReviseUpdateRate(*updateRate, m_runtime->Options().MinUpdateRate());
    if (active) {
        const BOOL nowActive = *active ? TRUE : FALSE;
        // A group that becomes active reports every active item's value once.
        if (nowActive && !m_settings.active)
            for (auto& entry : m_items) entry.second.reportPending = true;
        m_settings.active = nowActive;
    }
    if (timeBias) m_settings.timeBias = *timeBias;
    if (deadband) m_settings.percentDeadband = *deadband;
    if (lcid) m_settings.lcid = *lcid;
    if (clientHandle) m_settings.clientHandle = *clientHandle;
    if (revisedRate) *revisedRate = m_settings.updateRate;
}

// The task holds a shared_ptr, so the group stays alive while a Tick is waiting. shared_from_this
// needs an existing owner, so this cannot be called from the constructor.
void GroupState::StartUpdates() {
    const DWORD rate = Settings().updateRate;
    auto self = shared_from_this();
    m_runtime->Worker().Post(rate, [self] { self->Tick(); });
}

// Flag and transactions change under one lock, so a completion starting later fails in
// CloseTransaction and a later Tick returns without posting another. The sinks are cleared after
// the lock is released, since releasing a client's interface can call out of the process.
void GroupState::Retire() {
    {
        platform::CriticalSectionLock lock(m_cs);
        m_retired = true;
        m_transactions.clear();
    }
    // The server's references on the client's callbacks end here.
    m_sinks->Clear();
}

bool GroupState::Retired() const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return m_retired;
}

// Checks path, item ID and type in that order and reports the first failure: an unknown ID with an
// unsupported type gives the error of Lookup, not OPC_E_BADTYPE.
HRESULT GroupState::CheckDefinition(const OPCITEMDEF& definition, ItemDefinition* found) const {
    // The simulation has no access paths.
    if (definition.szAccessPath && *definition.szAccessPath) return OPC_E_UNKNOWNPATH;
    RETURN_IF_FAILED(m_runtime->Items().Lookup(definition.szItemID, found));
    if (!ItemSpace::IsSupportedType(definition.vtRequestedDataType)) return OPC_E_BADTYPE;
    return S_OK;
}

HRESULT GroupState::AddItem(const OPCITEMDEF& definition, OPCITEMRESULT* result) {
    *result = OPCITEMRESULT{};
    ItemDefinition found;
    RETURN_IF_FAILED(CheckDefinition(definition, &found));
    // Done before the item is added, so running out of memory here leaves the group unchanged.
    RETURN_IF_FAILED(EchoBlob(definition, result));
    Item item;
    item.itemId = definition.szItemID;
    item.active = definition.bActive ? TRUE : FALSE;
    item.clientHandle = definition.hClient;
    item.requestedType = definition.vtRequestedDataType;
    item.canonicalType = found.canonicalType;
    item.accessRights = found.accessRights;
    platform::CriticalSectionLock lock(m_cs);
    // Handles count upwards and are not reused after a removal, so an old handle cannot come to
    // mean a newer item.
    const OPCHANDLE handle = ++m_lastItemHandle;
    m_items.emplace(handle, std::move(item));
    result->hServer = handle;
    result->vtCanonicalDataType = found.canonicalType;
    result->dwAccessRights = found.accessRights;
    return S_OK;
}

HRESULT GroupState::ValidateItem(const OPCITEMDEF& definition, BOOL blobUpdate, OPCITEMRESULT* result) {
    *result = OPCITEMRESULT{};
    ItemDefinition found;
    RETURN_IF_FAILED(CheckDefinition(definition, &found));
    if (blobUpdate) RETURN_IF_FAILED(EchoBlob(definition, result));
    result->vtCanonicalDataType = found.canonicalType;
    result->dwAccessRights = found.accessRights;
    return S_OK;
}

// The caller must hold m_cs, and may use the returned pointer only while holding it, since
// RemoveItem can erase the entry.
GroupState::Item* GroupState::FindItem(OPCHANDLE handle) {
    auto it = m_items.find(handle);
    return it == m_items.end() ? nullptr : &it->second;
}

// Scheduled reads and writes keep handles, not pointers, so removing an item they name is allowed;
// their completions leave it out.
HRESULT GroupState::RemoveItem(OPCHANDLE handle) {
    platform::CriticalSectionLock lock(m_cs);
    return m_items.erase(handle) ? S_OK : OPC_E_INVALIDHANDLE;
}

HRESULT GroupState::SetItemActive(OPCHANDLE handle, BOOL active) {
    platform::CriticalSectionLock lock(m_cs);
    Item* item = FindItem(handle);
    RETURN_HR_IF_NULL(OPC_E_INVALIDHANDLE, item);
    // Only the change from inactive to active asks for a report; activating an active item again
    // does not repeat its value.
    if (active && !item->active) item->reportPending = true;
    item->active = active ? TRUE : FALSE;
    return S_OK;
}

HRESULT GroupState::SetItemClientHandle(OPCHANDLE handle, OPCHANDLE clientHandle) {
    platform::CriticalSectionLock lock(m_cs);
    Item* item = FindItem(handle);
    RETURN_HR_IF_NULL(OPC_E_INVALIDHANDLE, item);
    // Completions look this up when they run, so one already scheduled reports the new handle.
    item->clientHandle = clientHandle;
    return S_OK;
}

HRESULT GroupState::SetItemDatatype(OPCHANDLE handle, VARTYPE requested) {
    platform::CriticalSectionLock lock(m_cs);
    Item* item = FindItem(handle);
    RETURN_HR_IF_NULL(OPC_E_INVALIDHANDLE, item);
    RETURN_HR_IF(OPC_E_BADTYPE, !ItemSpace::IsSupportedType(requested));
    item->requestedType = requested;
    // Makes the next Tick report the item in its new type even if the value itself has not
    // changed.
    item->reportPending = true;
    return S_OK;
}

// Copies the items under this group's lock and inserts them under the clone's, never holding both,
// so two groups cannot block each other. The clone gives its own handles: items 2 and 5 become 1
// and 2 if its last handle was 0.
void GroupState::CopyItemsTo(GroupState& clone) const {
    std::map<OPCHANDLE, Item> items;
    {
        platform::CriticalSectionLock lock(m_cs);
        items = m_items;
    }
    platform::CriticalSectionLock lock(clone.m_cs);
    for (auto& entry : items) {
        entry.second.reportPending = true;
        clone.m_items.emplace(++clone.m_lastItemHandle, std::move(entry.second));
    }
}

// Reads the item and converts it to the requested type. The caller must hold m_cs, because
// m_settings.active is read here. Failures are returned in the reading's error, and its quality
// then keeps the initial value of Reading.
GroupState::Reading GroupState::ReadingOf(const Item& item, bool fromCache) {
    Reading reading;
    ItemSample sample;
    HRESULT hr = m_runtime->Items().Read(item.itemId.c_str(), &sample);
    if (FAILED(hr)) {
        // Redefined away by the control interface since it was added.
        reading.error = hr;
        reading.timeStamp = UtcNow();
        return reading;
    }
    reading.timeStamp = sample.timeStamp;
    if (FAILED(sample.error)) {
        reading.error = sample.error;
        return reading;
    }
    hr = ItemSpace::ToRequestedType(sample.value, item.requestedType, reading.value);
    if (FAILED(hr)) {
        // Discards whatever the failed conversion may have left, so an error does not travel with
        // a value.
        reading.value.clear();
        reading.error = hr;
        return reading;
    }
    reading.quality = sample.quality;
    // The cache of an inactive item or group is not kept up to date.
    if (fromCache && (!item.active || !m_settings.active)) reading.quality = OPC_QUALITY_OUT_OF_SERVICE;
    return reading;
}

// Compares with what was last reported, not with the last value read. A new time stamp alone is a
// change, even with an equal value.
bool GroupState::Changed(const Item& item, const Reading& reading) {
    return item.reportPending || item.lastQuality != reading.quality || item.lastError != reading.error ||
           !SameTime(item.lastTimeStamp, reading.timeStamp) || !SameValue(item.lastValue, reading.value);
}

HRESULT GroupState::ReadItem(OPCDATASOURCE source, OPCHANDLE handle, OPCITEMSTATE* state) {
    *state = OPCITEMSTATE{};
    // Initialized before the handle is checked, so the caller can clear the variant even after
    // OPC_E_INVALIDHANDLE.
    VariantInit(&state->vDataValue);
    platform::CriticalSectionLock lock(m_cs);
    Item* item = FindItem(handle);
    RETURN_HR_IF_NULL(OPC_E_INVALIDHANDLE, item);
    Reading reading = ReadingOf(*item, source == OPC_DS_CACHE);
    state->hClient = item->clientHandle;
    state->ftTimeStamp = reading.timeStamp;
    state->wQuality = reading.quality;
    // Moves the value out, so the caller now owns it. The item's own error is returned after
    // handle, time stamp and quality have been filled in.
    reading.value.detach_to(&state->vDataValue);
    return reading.error;
}

// Only the item ID is taken under the lock; the write runs without it, so a slow write does not
// hold up other calls on the group.
HRESULT GroupState::WriteItem(OPCHANDLE handle, const VARIANT& value) {
    std::wstring itemId;
    {
        platform::CriticalSectionLock lock(m_cs);
        Item* item = FindItem(handle);
        RETURN_HR_IF_NULL(OPC_E_INVALIDHANDLE, item);
        itemId = item->itemId;
    }
    return m_runtime->Items().Write(itemId.c_str(), value);
}

void GroupState::Tick() {
    if (Retired()) return;
    const ULONGLONG began = GetTickCount64();
    DataBatch batch;
    DWORD rate;
    OPCHANDLE clientGroup;
    bool changing = false;
    {
        platform::CriticalSectionLock lock(m_cs);
        rate = m_settings.updateRate;
        clientGroup = m_settings.clientHandle;
        // Without a sink, or while disabled or inactive, nothing is read and the last reported
        // state stays as it was. Differences that build up meanwhile are found by the first Tick
        // that reports again.
        const bool reporting = m_settings.active && m_enabled && m_sinks->Count() > 0;
        changing = reporting && m_runtime->Options().IsChangingGroup(m_settings.name);
        if (changing) {
            AddChangingItems(batch);
        } else if (reporting) {
            for (auto& entry : m_items) {
                Item& item = entry.second;
                if (!item.active) continue;
                Reading reading = ReadingOf(item, true);
                if (!Changed(item, reading)) continue;
                batch.Add(item.clientHandle, reading.value, reading.quality, reading.timeStamp, reading.error);
                // The reading is recorded before it is sent, so it counts as reported whatever the
                // sinks return.
                item.reportPending = false;
                item.lastValue = reading.value;
                item.lastQuality = reading.quality;
                item.lastTimeStamp = reading.timeStamp;
                item.lastError = reading.error;
            }
        }
    }
    if (batch.size() > 0) {
        // Transaction 0 marks an update the client did not ask for; CompleteRefresh passes the
        // client's own transid through the same callback.
        SendDataChange(*m_sinks, 0, clientGroup, batch);
        m_runtime->NoteUpdateSent();
    }
    // The changing load keeps its period from one update's start to the next;
    // a client slower than that gets the next update as soon as it returns.
    DWORD delay = rate;
    if (changing) {
        // With a rate of 1000 and 300 ms spent, the delay is 700; with 1200 spent it is 0. The
        // comparison comes first because the unsigned subtraction would wrap. Other groups wait
        // the full rate after their work is done.
        const ULONGLONG spent = GetTickCount64() - began;
        delay = spent >= rate ? 0 : static_cast<DWORD>(rate - spent);
    }
    auto self = shared_from_this();
    m_runtime->Worker().Post(delay, [self] { self->Tick(); });
}

// Gives every active item the current time, converted to its type, so each update carries new
// values. Tick calls this with m_cs held.
void GroupState::AddChangingItems(DataBatch& batch) {
    const FILETIME now = UtcNow();
    platform::Variant stamp;
    stamp.vt = VT_DATE;
    stamp.date = DateOfUtc(now);
    for (auto& entry : m_items) {
        Item& item = entry.second;
        if (!item.active) continue;
        platform::Variant value;
        // VT_EMPTY means no type was requested: a VT_R8 item is then converted to VT_R8 rather
        // than left as a date.
        const VARTYPE type = item.requestedType != VT_EMPTY ? item.requestedType : item.canonicalType;
        const HRESULT error = ItemSpace::ToRequestedType(stamp, type, value);
        const WORD quality = SUCCEEDED(error) ? OPC_QUALITY_GOOD : OPC_QUALITY_BAD;
        // Success codes are reduced to S_OK, since MasterError would report any other code as a
        // failure in the batch.
        batch.Add(item.clientHandle, value, quality, now, SUCCEEDED(error) ? S_OK : error);
        item.reportPending = false;
        item.lastValue = value;
        item.lastQuality = quality;
        item.lastTimeStamp = now;
        item.lastError = SUCCEEDED(error) ? S_OK : error;
    }
}

// Runs a completion after the configured delay, either waiting for it or just queuing it. Callers
// must not hold m_cs: the completion takes it on the worker thread, so RunAndWait would never
// return.
HRESULT GroupState::Schedule(AsyncWorker::Task task) {
    const DWORD delay = m_runtime->Options().AsyncDelay();
    if (m_runtime->Options().CompleteBeforeReturn()) return m_runtime->Worker().RunAndWait(delay, std::move(task));
    return m_runtime->Worker().Post(delay, std::move(task)) ? S_OK : E_FAIL;
}

// The map's value is the cancelled flag. The entry exists from here until the completion closes
// it, and only in that time can Cancel succeed.
DWORD GroupState::OpenTransaction() {
    const DWORD id = m_runtime->NextCancelId();
    platform::CriticalSectionLock lock(m_cs);
    m_transactions[id] = false;
    return id;
}

// Reading the flag and erasing the entry under one lock settles the race with Cancel: a cancel
// that comes first is honoured, a later one fails. False means the completion must send nothing.
bool GroupState::CloseTransaction(DWORD cancelId, bool* cancelled) {
    platform::CriticalSectionLock lock(m_cs);
    auto it = m_transactions.find(cancelId);
    // Retire empties the map, but a transaction can still be opened afterwards; the flag catches
    // that one.
    if (it == m_transactions.end() || m_retired) return false;
    *cancelled = it->second;
    m_transactions.erase(it);
    return true;
}

// Reports bad handles at once through errors and schedules the rest. Three handles with one
// invalid give S_FALSE and a completion for the other two.
HRESULT GroupState::AsyncRead(DWORD count, const OPCHANDLE* items, DWORD transid, DWORD* cancelId, HRESULT* errors) {
    *cancelId = 0;
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, m_sinks->Count() == 0);
    std::vector<OPCHANDLE> good;
    {
        platform::CriticalSectionLock lock(m_cs);
        for (DWORD i = 0; i < count; ++i) {
            errors[i] = FindItem(items[i]) ? S_OK : OPC_E_INVALIDHANDLE;
            if (errors[i] == S_OK) good.push_back(items[i]);
        }
    }
    // Nothing to read: no transaction, no completion.
    if (good.empty()) return S_FALSE;
    // Opened, and its ID stored, before scheduling, because the completion may run before this
    // call returns.
    const DWORD id = OpenTransaction();
    *cancelId = id;
    // Worked out now because the lambda below moves good away and leaves its size unreliable.
    const bool allGood = good.size() == count;
    auto self = shared_from_this();
    RETURN_IF_FAILED(Schedule([self, id, transid, good = std::move(good)] { self->CompleteRead(id, transid, good); }));
    return allGood ? S_OK : S_FALSE;
}

// Reads the items as they are when the task runs, not when the client called. If all have been
// removed, a completion with count 0 is still sent, so the client's transaction ends.
void GroupState::CompleteRead(DWORD cancelId, DWORD transid, const std::vector<OPCHANDLE>& items) {
    bool cancelled = false;
    if (!CloseTransaction(cancelId, &cancelled)) return;
    DataBatch batch;
    OPCHANDLE clientGroup;
    {
        platform::CriticalSectionLock lock(m_cs);
        clientGroup = m_settings.clientHandle;
        if (!cancelled) {
            for (OPCHANDLE handle : items) {
                const Item* item = FindItem(handle);
                if (!item) continue;  // removed since the call
                Reading reading = ReadingOf(*item, false);
                batch.Add(item->clientHandle, reading.value, reading.quality, reading.timeStamp, reading.error);
            }
        }
    }
    if (cancelled)
        SendCancelComplete(*m_sinks, transid, clientGroup);
    else
        SendReadComplete(*m_sinks, transid, clientGroup, batch);
}

HRESULT GroupState::AsyncWrite(DWORD count, const OPCHANDLE* items, const VARIANT* values, DWORD transid,
                               DWORD* cancelId, HRESULT* errors) {
    *cancelId = 0;
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, m_sinks->Count() == 0);
    std::vector<std::pair<OPCHANDLE, platform::Variant>> good;
    {
        platform::CriticalSectionLock lock(m_cs);
        for (DWORD i = 0; i < count; ++i) {
            const Item* item = FindItem(items[i]);
            // An unknown handle is tested first because the rights can only be read from an
            // existing item.
            errors[i] = !item ? OPC_E_INVALIDHANDLE : !(item->accessRights & OPC_WRITEABLE) ? OPC_E_BADRIGHTS : S_OK;
            // The value is copied because the caller's array need not outlive this call.
            if (errors[i] == S_OK) good.emplace_back(items[i], platform::Variant(values[i]));
        }
    }
    if (good.empty()) return S_FALSE;
    const DWORD id = OpenTransaction();
    *cancelId = id;
    const bool allGood = good.size() == count;
    auto self = shared_from_this();
    RETURN_IF_FAILED(Schedule([self, id, transid, good = std::move(good)] { self->CompleteWrite(id, transid, good); }));
    return allGood ? S_OK : S_FALSE;
}

void GroupState::CompleteWrite(DWORD cancelId, DWORD transid,
                               const std::vector<std::pair<OPCHANDLE, platform::Variant>>& writes) {
    bool cancelled = false;
    if (!CloseTransaction(cancelId, &cancelled)) return;
    WriteBatch batch;
    OPCHANDLE clientGroup;
    // The pointers refer to values in writes, which the scheduled task owns until this method
    // returns. The IDs are copied, as an item can be removed once the lock is released.
    std::vector<std::pair<std::wstring, const VARIANT*>> deviceWrites;
    {
        platform::CriticalSectionLock lock(m_cs);
        clientGroup = m_settings.clientHandle;
        if (!cancelled) {
            for (const auto& write : writes) {
                const Item* item = FindItem(write.first);
                if (!item) continue;
                batch.clientHandles.push_back(item->clientHandle);
                deviceWrites.emplace_back(item->itemId, &write.second);
            }
        }
    }
    if (cancelled) {
        SendCancelComplete(*m_sinks, transid, clientGroup);
        return;
    }
    // Follows the order in which the client handles were added, so each error has the same index
    // as its item.
    for (const auto& write : deviceWrites)
        batch.errors.push_back(m_runtime->Items().Write(write.first.c_str(), *write.second));
    SendWriteComplete(*m_sinks, transid, clientGroup, batch);
}

HRESULT GroupState::Refresh(OPCDATASOURCE source, DWORD transid, DWORD* cancelId) {
    *cancelId = 0;
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, m_sinks->Count() == 0);
    {
        platform::CriticalSectionLock lock(m_cs);
        RETURN_HR_IF(E_FAIL, !m_settings.active);
        bool anyActive = false;
        // An active group whose items are all inactive has nothing to refresh and fails here,
        // before a transaction is opened.
        for (const auto& entry : m_items) anyActive = anyActive || entry.second.active;
        RETURN_HR_IF(E_FAIL, !anyActive);
    }
    const DWORD id = OpenTransaction();
    *cancelId = id;
    auto self = shared_from_this();
    return Schedule([self, id, transid, source] { self->CompleteRefresh(id, transid, source); });
}

// The active items are chosen when the task runs, so an item activated since the call is included
// and one deactivated is not.
void GroupState::CompleteRefresh(DWORD cancelId, DWORD transid, OPCDATASOURCE source) {
    bool cancelled = false;
    if (!CloseTransaction(cancelId, &cancelled)) return;
    DataBatch batch;
    OPCHANDLE clientGroup;
    {
        platform::CriticalSectionLock lock(m_cs);
        clientGroup = m_settings.clientHandle;
        if (!cancelled) {
            for (const auto& entry : m_items) {
                if (!entry.second.active) continue;
                Reading reading = ReadingOf(entry.second, source == OPC_DS_CACHE);
                batch.Add(entry.second.clientHandle, reading.value, reading.quality, reading.timeStamp, reading.error);
            }
        }
    }
    if (cancelled)
        SendCancelComplete(*m_sinks, transid, clientGroup);
    else
        SendDataChange(*m_sinks, transid, clientGroup, batch);
}

// Only marks the transaction. The cancel notice goes out when the scheduled task runs, so it still
// comes after the configured delay.
HRESULT GroupState::Cancel(DWORD cancelId) {
    platform::CriticalSectionLock lock(m_cs);
    auto it = m_transactions.find(cancelId);
    // Unknown, already completed or already cancelled.
    RETURN_HR_IF(E_FAIL, it == m_transactions.end() || it->second);
    it->second = true;
    return S_OK;
}

// The flag stops only the updates from Tick; asynchronous reads, writes and refreshes are
// completed regardless.
HRESULT GroupState::SetEnable(BOOL enable) {
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, m_sinks->Count() == 0);
    platform::CriticalSectionLock lock(m_cs);
    m_enabled = enable ? TRUE : FALSE;
    return S_OK;
}

HRESULT GroupState::GetEnable(BOOL* enable) {
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, m_sinks->Count() == 0);
    platform::CriticalSectionLock lock(m_cs);
    *enable = m_enabled;
    return S_OK;
}

void GroupState::Describe(OPCSIMGROUPINFO* info) const {
    platform::CriticalSectionLock lock(m_cs);
    *info = OPCSIMGROUPINFO{};
    info->hServerGroup = m_serverHandle;
    info->hClientGroup = m_settings.clientHandle;
    info->dwUpdateRate = m_settings.updateRate;
    info->bActive = m_settings.active;
    info->bEnabled = m_enabled;
    info->dwItemCount = static_cast<DWORD>(m_items.size());
    // Counts the items' own flags, so an inactive group with three active items still shows 3.
    for (const auto& entry : m_items)
        if (entry.second.active) ++info->dwActiveItemCount;
    info->dwSinkCount = static_cast<DWORD>(m_sinks->Count());
    info->dwLCID = m_settings.lcid;
}

}  // namespace opcsim
