/*
 * Sets up and tears down the two sides a benchmark compares, a data source driven through COM and
 * a bare OPC client, and turns their timings into a table. RunBenchmark brackets the run: it
 * registers the simulation, enters the apartment and calls the benchmark, whose COM objects must
 * be gone before it returns. The Open methods stop at the first failure and leave what they made
 * in the members, so Close copes with a half-open object. The server's call log is split into
 * lines and parsed back into client handles, which lets a benchmark address items the data source
 * added itself.
 */
#include "BenchSupport.h"

#include <ocidl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/Bstr.h"
#include "platform/MessagePump.h"

namespace bench {

using platform::Bstr;
using platform::ComPtr;

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Keeps the trailing separator so that a file name can be appended directly: C:\b\x.exe gives
    // C:\b\. Without a separator, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace

bool RunSimTool(const wchar_t* arguments) {
    const std::wstring tool = OwnFolder() + L"OpcSimRegister.exe";
    // The quotes keep a folder with spaces in one argument. CreateProcessW may write into its
    // command line, so it gets the buffer of a string of our own, not a constant.
    std::wstring command = L"\"" + tool + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exitCode = 1;
    // If the wait timed out, the tool is still running and this reads STILL_ACTIVE (259), so a
    // timeout returns false just as a non-zero exit does.
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode == 0;
}

HRESULT RegisterDataSourceModule() {
    HMODULE dll = LoadLibraryW((OwnFolder() + L"RyDataSource.dll").c_str());
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto registerServer = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    return registerServer ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

void PumpUntil(ULONGLONG until) {
    PumpUntil(until, [] { return false; });
}

bool PumpUntil(ULONGLONG until, const std::function<bool()>& done) {
    return platform::PumpMessagesUntil(until, done);
}

int Failed(const char* benchmark, const char* what, HRESULT hr) {
    std::printf("%s: %s failed: 0x%08lX\n", benchmark, what, static_cast<unsigned long>(hr));
    return 1;
}

double NowMs() {
    // Worked out once, on the first call, because the counter's frequency is fixed while the
    // system runs. At 10,000,000 ticks per second it is 10,000 ticks per ms.
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMs;
}

double Quantile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    // Nearest rank, without interpolation: the median of 7 samples is k = int(0.5 * 6 + 0.5) = 3,
    // the fourth smallest; of 4 samples it is k = 2, the upper of the middle two. The empty case
    // has to return first, or size() - 1 would wrap.
    const size_t k = std::min(samples.size() - 1, static_cast<size_t>(p * (samples.size() - 1) + 0.5));
    // Reorders the samples, which is why they are taken by value: paired rows depend on the
    // caller's vectors staying in repetition order.
    std::nth_element(samples.begin(), samples.begin() + k, samples.end());
    return samples[k];
}

std::vector<std::wstring> CallLogLines(IOpcSimControl* control) {
    std::vector<std::wstring> lines;
    Bstr log;
    // A failed call gives the same empty list as an empty log; callers cannot tell the two apart.
    if (FAILED(control->GetCallLog(log.put()))) return lines;
    const std::wstring text = log.str();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        // A CR LF pair ends two lines, the second of them empty and dropped here: in "a\r\nb" the
        // ends are 1, 2 and 4, and only "a" and "b" are kept.
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::map<std::wstring, OPCHANDLE> ClientHandlesOfAddedItems(const std::vector<std::wstring>& lines) {
    // "IOPCItemMgt::AddItems count=2 [Sim.I4.A vt=0 blob=0 active=1 client=0x0012F00C] [...]"
    static const std::wstring kAdd = L"IOPCItemMgt::AddItems", kClient = L" client=";
    std::map<std::wstring, OPCHANDLE> handles;
    for (const std::wstring& line : lines) {
        if (line.compare(0, kAdd.size(), kAdd) != 0) continue;
        for (size_t open = line.find(L'['); open != std::wstring::npos; open = line.find(L'[', open + 1)) {
            const size_t close = line.find(L']', open);
            const size_t idEnd = line.find(L' ', open);
            const size_t client = line.find(kClient, open);
            // npos compares greater than a real position, so a missing space or client field stops
            // the line too, as does one that belongs to a later bracket. A missing close needs its
            // own test, since nothing is greater than npos.
            if (close == std::wstring::npos || idEnd > close || client > close) break;
            const std::wstring id = line.substr(open + 1, idEnd - open - 1);
            // Base 16 accepts the 0x prefix and stops at the bracket, so the first item of the
            // sample line gives handles["Sim.I4.A"] = 0x0012F00C. An id added more than once keeps
            // its last handle.
            handles[id] = static_cast<OPCHANDLE>(std::wcstoul(line.c_str() + client + kClient.size(), nullptr, 16));
        }
    }
    return handles;
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
        // FILETIME counts units of 100 ns, 10,000 to the ms: 156,250 units are 15.625 ms.
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Both callbacks of a repetition get the same r. With 7 repetitions the host goes first in 0, 2, 4
// and 6 and the bare client in 1, 3 and 5.
void TakeTurns(int repetitions, const std::function<void(int)>& host, const std::function<void(int)>& bare) {
    for (int r = 0; r < repetitions; ++r) {
        if (r % 2 == 0) {
            host(r);
            bare(r);
        } else {
            bare(r);
            host(r);
        }
    }
}

void PrintComparisons(const char* title, const std::vector<Comparison>& rows) {
    std::printf("%s\n", title);
    std::printf("  %-72s %10s %10s %7s   %s\n", "work", "ours", "bare", "ratio", "goal");
    for (const Comparison& row : rows) {
        const double ours = Quantile(row.ours, 0.5), bare = Quantile(row.bare, 0.5);
        double ratio = bare != 0 ? ours / bare : 0.0;
        std::string range;
        // Without equally long, non-empty series there are no pairs to divide, and the ratio of
        // the two medians stands.
        if (row.paired && !row.ours.empty() && row.ours.size() == row.bare.size()) {
            std::vector<double> ratios;
            for (size_t i = 0; i < row.ours.size(); ++i)
                ratios.push_back(row.bare[i] != 0 ? row.ours[i] / row.bare[i] : 0.0);
            // The ratio need not equal the quotient of the printed medians: ours {2, 6, 3} and
            // bare {1, 2, 3} have medians 3 and 2, quotient 1.5, but ratios {2, 3, 1} with median
            // 2.
            ratio = Quantile(ratios, 0.5);
            char text[64];
            std::snprintf(text, sizeof text, "  (repetitions %.2f..%.2f)", Quantile(ratios, 0), Quantile(ratios, 1));
            range = text;
        }
        std::printf("  %-72s %10.2f %10.2f %7.2f   %s%s\n", (row.work + " (" + row.unit + ")").c_str(), ours, bare,
                    ratio, row.goal.c_str(), range.c_str());
    }
}

STDMETHODIMP BareSink::OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE*, VARIANT* pvValues,
                                    WORD*, FILETIME*, HRESULT*) {
    // The values belong to the caller and last only for this call, so a callback that wants them
    // later must copy them.
    if (onDataChange) onDataChange(dwCount, pvValues);
    return S_OK;
}
STDMETHODIMP BareSink::OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) {
    // Counts a completion whatever its status, so the number tells that writes have finished, not
    // that they succeeded.
    ++writeCompletions;
    return S_OK;
}

BareClient::~BareClient() { Close(); }

// Sends the ids in one call and turns the per-item results into a handle list as long as ids, even
// when the call fails. A success code does not mean that the items were accepted: refused ones are
// seen only by their handle 0.
HRESULT AddItemsBare(IOPCItemMgt* group, const std::vector<std::wstring>& ids, std::vector<OPCHANDLE>& handles) {
    std::vector<OPCITEMDEF> definitions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        definitions[i] = OPCITEMDEF{};
        definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
        // The structure's fields are not const, hence the casts. The pointers refer to the
        // caller's strings, so ids must stay unchanged until AddItems returns.
        definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
        definitions[i].bActive = TRUE;
        definitions[i].hClient = static_cast<OPCHANDLE>(i);
        // VT_EMPTY asks the server for the item's own canonical type instead of a conversion.
        definitions[i].vtRequestedDataType = VT_EMPTY;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors);
    handles.assign(ids.size(), 0);
    if (SUCCEEDED(hr) && results)
        for (size_t i = 0; i < ids.size(); ++i) {
            if (SUCCEEDED(errors ? errors[i] : S_OK)) handles[i] = results[i].hServer;
            // The caller owns each blob as well as the two arrays, so the blobs go before the
            // array that points to them. CoTaskMemFree accepts null.
            CoTaskMemFree(results[i].pBlob);
        }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return hr;
}

HRESULT BareClient::Open(DWORD count, LONG updateRate, const std::function<std::wstring(DWORD)>& itemId,
                         const wchar_t* groupName) {
    platform::ComObject<BareSink>* sink = nullptr;
    HRESULT hr = platform::ComObject<BareSink>::CreateInstance(&sink);
    if (FAILED(hr)) return hr;
    m_sink = sink;
    hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  m_server.put_void());
    if (FAILED(hr)) return hr;
    DWORD revised = 0;
    // The rate is passed twice: as the requested update rate and as the client's group handle,
    // which BareSink ignores.
    hr = m_server->AddGroup(groupName, TRUE, updateRate, updateRate, nullptr, nullptr, 0, &m_groupHandle, &revised,
                            IID_IOPCItemMgt, m_group.put_unknown());
    if (FAILED(hr)) return hr;
    std::vector<std::wstring> ids(count);
    for (DWORD i = 0; i < count; ++i) ids[i] = itemId(i);
    // Only a failure of the whole call ends Open here; refused items stay in m_handles as 0.
    if (FAILED(hr = AddItemsBare(m_group.get(), ids, m_handles))) return hr;
    ComPtr<IConnectionPointContainer> container = m_group.query<IConnectionPointContainer>();
    if (!container) return E_NOINTERFACE;
    if (FAILED(hr = container->FindConnectionPoint(IID_IOPCDataCallback, m_point.put()))) return hr;
    // Advised last, so that no data change reaches the sink while the items are still being added.
    return m_point->Advise(static_cast<IOPCDataCallback*>(m_sink.get()), &m_cookie);
}

// Unadvises first so that the server stops calling the sink, then drops the group pointer, removes
// the group and releases the server object it is removed through. The tests and resets let it
// follow a failed Open or an earlier Close.
void BareClient::Close() {
    if (m_point && m_cookie) m_point->Unadvise(m_cookie);
    m_point.reset();
    m_cookie = 0;
    m_group.reset();
    if (m_server && m_groupHandle) m_server->RemoveGroup(m_groupHandle, TRUE);
    m_groupHandle = 0;
    m_server.reset();
    m_sink.reset();
}

bool ClientHandlesOf(const std::vector<std::wstring>& connectLog, DWORD count,
                     const std::function<std::wstring(DWORD)>& itemId, std::vector<OPCHANDLE>& handles) {
    const auto added = ClientHandlesOfAddedItems(connectLog);
    // On false, the handles from the first item not found onwards stay 0.
    handles.assign(count, 0);
    for (DWORD i = 0; i < count; ++i) {
        const auto found = added.find(itemId(i));
        if (found == added.end()) return false;
        handles[i] = found->second;
    }
    return true;
}

BareGroup::~BareGroup() { Close(); }

HRESULT BareGroup::Open(const wchar_t* name, LONG updateRate, IOPCDataCallback* sink, const char** failedStep) {
    const auto fail = [&](const char* step, HRESULT hr) {
        *failedStep = step;
        // A step can fail without a failing HRESULT, such as a query that returns null while hr is
        // still S_OK; E_FAIL keeps the caller from taking that for success.
        return FAILED(hr) ? hr : E_FAIL;
    };
    HRESULT hr = CoCreateInstance(CLSID_OpcSimServerLocal, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  m_server.put_void());
    if (FAILED(hr)) return fail("creating the simulation server", hr);
    DWORD revised = 0;
    hr = m_server->AddGroup(name, TRUE, static_cast<DWORD>(updateRate), static_cast<OPCHANDLE>(updateRate), nullptr,
                            nullptr, 0, &m_handle, &revised, IID_IOPCItemMgt, m_group.put());
    if (FAILED(hr)) return fail("creating the bare group", hr);
    ComPtr<IConnectionPointContainer> container = m_group.query<IConnectionPointContainer>();
    if (!container || FAILED(hr = container->FindConnectionPoint(IID_IOPCDataCallback, m_point.put())) ||
        FAILED(hr = m_point->Advise(sink, &m_cookie)))
        return fail("advising the bare sink", hr);
    return S_OK;
}

void BareGroup::Close() {
    if (m_point && m_cookie) m_point->Unadvise(m_cookie);
    m_point.reset();
    m_cookie = 0;
    // Here the group pointer, not the handle, tells whether there is a group to remove, so it may
    // be reset only after this line.
    if (m_server && m_group) m_server->RemoveGroup(m_handle, TRUE);
    m_group.reset();
    m_server.reset();
}

ConnectedDataSource::~ConnectedDataSource() { Close(); }

// Builds the whole chain in order: control object, data source, event sink, items, connection.
// failedStep is written only on failure and then names the step.
HRESULT ConnectedDataSource::Open(DWORD count, LONG updateRate, const std::function<std::wstring(DWORD)>& itemId,
                                  const char** failedStep) {
    const auto fail = [&](const char* step, HRESULT hr) {
        *failedStep = step;
        return FAILED(hr) ? hr : E_FAIL;
    };
    HRESULT hr = CoCreateInstance(CLSID_OpcSimControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IOpcSimControl,
                                  m_control.put_void());
    if (FAILED(hr)) return fail("reaching the simulation's server process", hr);
    // Done before the data source exists, so the reset cannot disturb a connection of its own.
    m_control->Reset();

    hr = CoCreateInstance(CLSID_RYDataSource, nullptr, CLSCTX_INPROC_SERVER, IID_IRyDataSource,
                          m_dataSource.put_void());
    if (FAILED(hr)) return fail("creating the data source", hr);
    platform::ComObject<DataSourceEventSink>* sink = nullptr;
    if (FAILED(hr = platform::ComObject<DataSourceEventSink>::CreateInstance(&sink)))
        return fail("creating the event sink", hr);
    m_sink = sink;
    ComPtr<IConnectionPointContainer> points = m_dataSource.query<IConnectionPointContainer>();
    // Advised before the server name is set, so that events fired while connecting reach the sink.
    if (!points || FAILED(hr = points->FindConnectionPoint(DIID_DRyDataSource, m_point.put())) ||
        FAILED(hr = m_point->Advise(static_cast<IDispatch*>(m_sink.get()), &m_cookie)))
        return fail("advising DRyDataSource", hr);
    m_lifecycle = m_dataSource.query<IRYObject>();
    if (m_lifecycle) m_lifecycle->Initialize();

    // The items first, the connection then: one AddItems call for all of them.
    if (FAILED(hr = m_dataSource->get_DataItems(m_collection.put())) || !m_collection)
        return fail("DataItems", hr);
    m_items.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        const Bstr name(L"Item" + std::to_wstring(i)), id(itemId(i));
        if (FAILED(hr = m_collection->Add(name.get(), id.get(), 0, m_items[i].put())) || !m_items[i])
            return fail("adding the items", hr);
        if (FAILED(hr = m_items[i]->put_UpdateRate(updateRate)) || FAILED(hr = m_items[i]->put_Active(ACTIVE_TRUE)))
            return fail("setting the items' rate and activity", hr);
    }
    // Cleared right before the name is set, so that m_connectLog starts with the calls made by
    // connecting and not with earlier ones.
    m_control->ClearCallLog();
    if (FAILED(hr = m_dataSource->put_ServerName(Bstr(kSimLocalProgId).get())))
        return fail("connecting to the simulation", hr);
    VARIANT_BOOL accessible = VARIANT_FALSE;
    m_dataSource->ControllerAccessible(&accessible);
    // The call's own result is not looked at: accessible starts as VARIANT_FALSE, so a call that
    // fails without setting it ends here too.
    if (accessible != VARIANT_TRUE) return fail("the controller (not accessible)", E_FAIL);
    m_connectLog = CallLogLines(m_control.get());
    return S_OK;
}

// Stops the events, terminates the data source, then releases items, collection and data source
// before the sink. The control object goes last, after the pumping.
void ConnectedDataSource::Close() {
    if (m_point && m_cookie) m_point->Unadvise(m_cookie);
    m_point.reset();
    m_cookie = 0;
    if (m_lifecycle) m_lifecycle->Terminate();
    m_lifecycle.reset();
    m_items.clear();
    m_collection.reset();
    m_dataSource.reset();
    m_sink.reset();
    // The connection's worker ends once told; its last messages come here.
    PumpUntil(GetTickCount64() + 300);
    m_control.reset();
}

int RunBenchmark(const char* name, int (*run)()) {
    // Unbuffered, so that lines already printed are not lost if the benchmark ends abnormally.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (!RunSimTool(L"")) {
        std::printf("%s: registering the simulation failed\n", name);
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 1;
    const HRESULT hr = RegisterDataSourceModule();
    if (FAILED(hr))
        std::printf("%s: registering RyDataSource.dll failed: 0x%08lX\n", name, static_cast<unsigned long>(hr));
    else
        result = run();
    // run() has returned, so the COM pointers it held as locals are already released; one kept in
    // a global would outlive the apartment.
    CoUninitialize();
    // Reached whether or not the module could be registered. The tool's result is ignored, so the
    // exit code stays that of the benchmark.
    RunSimTool(L"/stop");
    return result;
}

}  // namespace bench
