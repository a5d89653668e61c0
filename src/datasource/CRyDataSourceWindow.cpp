// The data source's hidden window: its refresh timer and the wake-ups that bring
// what the OPC side reports on its own threads (server errors, shutdown
// requests, value changes) to the data source's thread.
#include "CRyDataSource.h"

#include <utility>
#include <vector>

#include "dataitems/RyDataItemBinding.h"
#include "opc/CRyOPCServer.h"
#include "platform/Bstr.h"
#include "platform/Variant.h"

namespace datasource {

namespace {

constexpr const wchar_t* kShutdownCaption = L"Warning";
// OPC quality: bad, not connected.
constexpr SHORT kQualityNotConnected = 8;

}  // namespace

void CRyDataSource::CreateMessageWindow() noexcept {
    if (m_hMessageWnd) return;
    m_hMessageWnd = datasource::CreateMessageWindow(this);
    m_bOwnsWindow = TRUE;
    // Made before the host sets a client site: in design and run mode alike.
    RearmRefreshTimer();
}

// Starts RefreshTimer, or starts its period anew.
void CRyDataSource::RearmRefreshTimer() noexcept {
    if (m_hMessageWnd) m_nTimerId = SetTimer(m_hMessageWnd, kRefreshTimerId, kRefreshTimerPeriod, nullptr);
}

BOOL CRyDataSource::ProcessMessageWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) {
    switch (msg) {
        case WM_CLOSE:
            // Only the final release destroys the window.
            result = OnClose();
            return TRUE;
        case WM_OPCSERVERERROR:
        case WM_OPCSERVERSHUTDOWN:
            // Either wake-up takes every notice queued, whatever its kind.
            result = OnServerNotices();
            return TRUE;
        case WM_VALUESCHANGEWAKEUP:
            result = OnValuesChangeWakeUp();
            return TRUE;
        case WM_WRITECOMPLETIONWAKEUP:
            result = OnWriteCompletionWakeUp();
            return TRUE;
        case WM_OPCBATCHCOMPLETE:
            result = OnBatchCommitAsyncComplete();
            return TRUE;
        case WM_TIMER:
            result = OnTimer();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CRyDataSource::OnClose() { return 0; }

LRESULT CRyDataSource::OnTimer() {
    // Any timer id. Nothing in the middle of connecting (an outgoing call may
    // dispatch the tick).
    if (m_nWindowHold > 0) return 0;
    // One status request a tick finds a server that died while nothing else
    // asked it; its notice (through the window) lets the connection go. The
    // call may dispatch the window's messages: what they bring waits for its end.
    if (m_pServer && !m_pServer->IsServerLost()) {
        WindowWorkHold hold(*this);
        m_pServer->ProbeStatus();
    }
    if (m_pServer && m_pServer->IsServerLost()) return 0;
    // No refresh while the server reports an error, or after Terminate.
    if (!m_bControllerError) RefreshUncertainItems();
    return 0;
}

// ---- the server's notices ----------------------------------------------------------------------

void CRyDataSource::ServerHost::QueueServerNotice(opc::ServerNotice notice) noexcept {
    // The sink posts the wake-up once this returns.
    m_dataSource.m_serverNotices.Push(std::move(notice));
}

LRESULT CRyDataSource::OnServerNotices() {
    // A notice being handled may pump messages (the shutdown box does): the
    // handler already running takes the later notices, in their order.
    if (m_nWindowHold > 0 || m_bHandlingNotices) return 0;
    m_bHandlingNotices = true;
    try {
        opc::ServerNotice notice;
        while (m_nWindowHold == 0 && m_serverNotices.TryPop(notice)) {
            if (notice.kind == opc::ServerNotice::Kind::Shutdown)
                OnServerShutdown(notice.text);
            else if (notice.kind == opc::ServerNotice::Kind::ServerLost)
                OnServerLost();
            else
                OnServerError(notice.errorId, notice.text);
        }
    } catch (...) {
        // Without memory for its text a notice is lost; the later ones wait for
        // the next wake-up.
    }
    m_bHandlingNotices = false;
    return 0;
}

void CRyDataSource::OnServerError(LONG errorId, const std::wstring& text) {
    platform::Bstr message(text);
    Fire_ServerError(errorId, message.get());
    // The refresh timer waits until the server answers again.
    SetControllerError(TRUE);
}

void CRyDataSource::OnServerShutdown(const std::wstring& reason) {
    DisconnectServer();
    // The items stay as configured, bad until a connection binds them again;
    // the host sees that while the user reads the warning.
    MarkItemsNotConnected();
    const std::wstring text = L"Server shutdown. Reason " + reason + L".";
    MessageBox(text.c_str(), kShutdownCaption, MB_ICONWARNING | MB_OK);
}

void CRyDataSource::OnServerLost() {
    // A later notice of the same death, or one of a connection already let go.
    if (!m_pServer || !m_pServer->IsServerLost()) return;
    // As a shutdown, without asking the user: the items and the configuration
    // stay, bad until naming the server again (or Active) connects once more.
    DisconnectServer();
    MarkItemsNotConnected();
}

void CRyDataSource::MarkItemsNotConnected() noexcept {
    if (!m_spDataItems) return;
    try {
        // A snapshot of the members: a host's event handler may change the collection.
        platform::ComPtr<IUnknown> enumerator;
        if (FAILED(m_spDataItems->get__NewEnum(enumerator.put())) || !enumerator) return;
        platform::ComPtr<IEnumVARIANT> members;
        if (FAILED(enumerator->QueryInterface(IID_IEnumVARIANT, members.put_void())) || !members) return;
        // The items that went bad here reach the host's ValuesChange as well, in one event.
        std::vector<platform::Variant> values;
        std::vector<LONG> cookies;
        std::vector<SHORT> qualities;
        platform::Variant member;
        ULONG fetched = 0;
        while (members->Next(1, member.put(), &fetched) == S_OK && fetched == 1) {
            platform::ComPtr<IRyDataItem> item;
            if ((member.vt == VT_DISPATCH || member.vt == VT_UNKNOWN) && member.punkVal &&
                SUCCEEDED(member.punkVal->QueryInterface(IID_IRyDataItem, item.put_void())) && item) {
                SHORT before = 0, after = 0;
                item->get_Quality(&before);
                item->put_Quality(kQualityNotConnected);
                item->get_Quality(&after);
                LONG cookie = 0;
                platform::Variant value;
                if (after != before && SUCCEEDED(item->get_Cookie(&cookie)) &&
                    SUCCEEDED(item->get_Value(value.put()))) {
                    values.push_back(std::move(value));
                    cookies.push_back(cookie);
                    qualities.push_back(after);
                }
            }
            member.clear();
        }
        if (!values.empty())
            Fire_ValuesChange(static_cast<ULONG>(values.size()), values.data(), cookies.data(), qualities.data());
    } catch (...) {
        // Without memory for the list the items are bad all the same; only the
        // ValuesChange is lost.
    }
}

// ---- the worker's ValuesChange events ----------------------------------------------------------

void CRyDataSource::ServerHost::FireValuesChange(opc::ValuesChangeArguments& arguments) noexcept {
    if (!m_dataSource.m_valuesChanges.Push(arguments)) return;
    const HWND window = m_dataSource.m_hMessageWnd;
    if (!window || !PostMessageW(window, WM_VALUESCHANGEWAKEUP, 0, 0)) m_dataSource.m_valuesChanges.WakeUpLost();
}

LRESULT CRyDataSource::OnValuesChangeWakeUp() {
    // Held: the wake-up comes again when the hold ends.
    if (m_nWindowHold > 0 || m_bFiringValues) return 0;
    m_bFiringValues = true;
    m_valuesChanges.WokenUp();
    try {
        ValuesChangeRecord record;
        while (m_nWindowHold == 0 && m_valuesChanges.TryPop(record)) Fire_ValuesChange(record.args);
    } catch (...) {
    }
    m_bFiringValues = false;
    // A wake-up that came while the loop ran (a sink pumped) found it running:
    // what it announced has been fired, or waits for the next wake-up.
    m_valuesChanges.WokenUp();
    if (m_nWindowHold == 0 && !m_valuesChanges.Empty() && m_hMessageWnd)
        PostMessageW(m_hMessageWnd, WM_VALUESCHANGEWAKEUP, 0, 0);
    return 0;
}

// ---- the items' write completions --------------------------------------------------------------

LRESULT CRyDataSource::OnWriteCompletionWakeUp() {
    // Held (an item's server call is under way, or a connection changes): the
    // wake-up comes again when the hold ends. A completion being applied may pump
    // (its events, the next write): the loop already running takes the later ones.
    if (m_nWindowHold > 0 || m_bApplyingWrites) return 0;
    m_bApplyingWrites = true;
    m_writeCompletions.WokenUp();
    WriteCompletion completion;
    while (m_nWindowHold == 0 && m_writeCompletions.TryPop(completion)) {
        platform::ComPtr<IRyDataItemBinding> item;
        if (SUCCEEDED(completion.item->QueryInterface(IID_IRyDataItemBinding, item.put_void())) && item)
            item->ApplyWriteCompletion(completion.transactionId, completion.result);
        completion = WriteCompletion();
    }
    m_bApplyingWrites = false;
    // A wake-up that came while the loop ran found it running: what it announced
    // has been taken, or waits for the next one.
    m_writeCompletions.WokenUp();
    if (m_nWindowHold == 0 && !m_writeCompletions.Empty() && m_hMessageWnd)
        PostMessageW(m_hMessageWnd, WM_WRITECOMPLETIONWAKEUP, 0, 0);
    return 0;
}

void CRyDataSource::BeginWindowHold() noexcept {
    ++m_nWindowHold;
    // A hold begins a stretch of server calls, any of which may wait in COM's
    // modal loop for a server that first needs a call of its own served here
    // (an Unadvise waiting for its callback under way): a call that already
    // waits in the queue must not be taken for seen.
    ArmModalWaitForQueuedCalls(m_hMessageWnd);
}

void CRyDataSource::ResumeWindowWork() noexcept {
    if (!m_hMessageWnd) return;
    if (m_serverNotices.Size() > 0) PostMessageW(m_hMessageWnd, WM_OPCSERVERERROR, 0, 0);
    if (!m_valuesChanges.Empty()) PostMessageW(m_hMessageWnd, WM_VALUESCHANGEWAKEUP, 0, 0);
    if (!m_writeCompletions.Empty()) PostMessageW(m_hMessageWnd, WM_WRITECOMPLETIONWAKEUP, 0, 0);
    if (m_nBatchCompletions > 0) PostMessageW(m_hMessageWnd, WM_OPCBATCHCOMPLETE, 0, 0);
}

}  // namespace datasource
