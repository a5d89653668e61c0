// What one OPC group is and does, apart from its COM interfaces: its settings,
// its items, its data callbacks, its updates at its rate and its asynchronous
// transactions. Shared by the group's COM object, its server's group table and
// the tasks queued on the server thread.
#pragma once
#include <windows.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OpcDa.h"
#include "OpcSimControl.h"
#include "SimRuntime.h"
#include "SinkList.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace opcsim {

struct GroupSettings {
    std::wstring name;
    BOOL active = TRUE;
    DWORD updateRate = 0;  // as revised
    OPCHANDLE clientHandle = 0;
    LONG timeBias = 0;
    FLOAT percentDeadband = 0;
    LCID lcid = 0;
};

// The rate the server runs a group at: never faster than its minimum.
DWORD ReviseUpdateRate(DWORD requested, DWORD minimum) noexcept;

struct DataBatch;

class GroupState : public std::enable_shared_from_this<GroupState> {
public:
    GroupState(std::shared_ptr<SimRuntime> runtime, OPCHANDLE serverHandle, GroupSettings settings);
    ~GroupState();
    GroupState(const GroupState&) = delete;
    GroupState& operator=(const GroupState&) = delete;

    SimRuntime& Runtime() const noexcept { return *m_runtime; }
    const std::shared_ptr<SinkList>& Sinks() const noexcept { return m_sinks; }
    OPCHANDLE ServerHandle() const noexcept { return m_serverHandle; }

    GroupSettings Settings() const;
    void SetName(const std::wstring& name);
    // Null arguments leave the setting unchanged; the revised rate comes back.
    void ChangeSettings(const DWORD* updateRate, const BOOL* active, const LONG* timeBias, const FLOAT* deadband,
                        const LCID* lcid, const OPCHANDLE* clientHandle, DWORD* revisedRate);

    // Updates start once the group is in its server and end when it retires:
    // removed by force, its server gone, or released after its removal. A
    // retired group's methods fail and its sinks are released.
    void StartUpdates();
    void Retire();
    bool Retired() const noexcept;

    // Item management, one item at a time: the item's own result.
    HRESULT AddItem(const OPCITEMDEF& definition, OPCITEMRESULT* result);
    HRESULT ValidateItem(const OPCITEMDEF& definition, BOOL blobUpdate, OPCITEMRESULT* result);
    HRESULT RemoveItem(OPCHANDLE item);
    HRESULT SetItemActive(OPCHANDLE item, BOOL active);
    HRESULT SetItemClientHandle(OPCHANDLE item, OPCHANDLE clientHandle);
    HRESULT SetItemDatatype(OPCHANDLE item, VARTYPE requested);
    void CopyItemsTo(GroupState& clone) const;

    // Synchronous I/O, one item at a time.
    HRESULT ReadItem(OPCDATASOURCE source, OPCHANDLE item, OPCITEMSTATE* state);
    HRESULT WriteItem(OPCHANDLE item, const VARIANT& value);

    // Asynchronous I/O: errors[i] for each item; the good ones complete later
    // from the server thread (CONNECT_E_NOCONNECTION without a data callback).
    HRESULT AsyncRead(DWORD count, const OPCHANDLE* items, DWORD transid, DWORD* cancelId, HRESULT* errors);
    HRESULT AsyncWrite(DWORD count, const OPCHANDLE* items, const VARIANT* values, DWORD transid, DWORD* cancelId,
                       HRESULT* errors);
    HRESULT Refresh(OPCDATASOURCE source, DWORD transid, DWORD* cancelId);
    HRESULT Cancel(DWORD cancelId);
    HRESULT SetEnable(BOOL enable);
    HRESULT GetEnable(BOOL* enable);

    void Describe(OPCSIMGROUPINFO* info) const;

private:
    struct Item {
        std::wstring itemId;
        BOOL active = TRUE;
        OPCHANDLE clientHandle = 0;
        VARTYPE requestedType = VT_EMPTY;
        VARTYPE canonicalType = VT_EMPTY;
        DWORD accessRights = 0;
        // What the group's data callback was last told.
        bool reportPending = true;
        platform::Variant lastValue;
        WORD lastQuality = 0;
        FILETIME lastTimeStamp{};
        HRESULT lastError = S_OK;
    };
    // A value as the client sees it: in its requested type, with quality and error.
    struct Reading {
        platform::Variant value;
        WORD quality = OPC_QUALITY_BAD;
        FILETIME timeStamp{};
        HRESULT error = S_OK;
    };

    HRESULT CheckDefinition(const OPCITEMDEF& definition, ItemDefinition* found) const;
    Item* FindItem(OPCHANDLE handle);                 // m_cs held
    Reading ReadingOf(const Item& item, bool fromCache);  // m_cs held
    static bool Changed(const Item& item, const Reading& reading);

    void Tick();
    // Every active item as changed at this update (m_cs held).
    void AddChangingItems(DataBatch& batch);
    HRESULT Schedule(AsyncWorker::Task task);
    DWORD OpenTransaction();
    // False when the transaction is gone (the group retired); cancelled tells how it ends.
    bool CloseTransaction(DWORD cancelId, bool* cancelled);
    void CompleteRead(DWORD cancelId, DWORD transid, const std::vector<OPCHANDLE>& items);
    void CompleteWrite(DWORD cancelId, DWORD transid, const std::vector<std::pair<OPCHANDLE, platform::Variant>>& writes);
    void CompleteRefresh(DWORD cancelId, DWORD transid, OPCDATASOURCE source);

    const std::shared_ptr<SimRuntime> m_runtime;
    const OPCHANDLE m_serverHandle;
    const std::shared_ptr<SinkList> m_sinks;
    mutable platform::CriticalSection m_cs;
    GroupSettings m_settings;
    BOOL m_enabled = TRUE;
    bool m_retired = false;
    std::map<OPCHANDLE, Item> m_items;
    OPCHANDLE m_lastItemHandle = 0;
    std::map<DWORD, bool> m_transactions;  // cancel id -> cancelled
};

}  // namespace opcsim
