/*
 * Finds processes by image name in a system snapshot and ends them by id. Counting and ending
 * share one lookup, so both skip the calling process.
 */
#include "PrefixProcesses.h"

#include <tlhelp32.h>

#include <vector>

namespace opcsim_test {

namespace {

std::vector<DWORD> ProcessIdsOf(const wchar_t* exeName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot looks like no process running.
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName) == 0 && entry.th32ProcessID != GetCurrentProcessId())
            ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

bool TerminateById(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process) return false;
    // TerminateProcess only starts the end, so a process counts as ended once its handle is
    // signalled, within ten seconds.
    const bool ended = TerminateProcess(process, 9) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

}  // namespace

int CountProcessesOf(const wchar_t* exeName) { return static_cast<int>(ProcessIdsOf(exeName).size()); }

int TerminateProcessesOf(const wchar_t* exeName) {
    int ended = 0;
    for (DWORD id : ProcessIdsOf(exeName))
        if (TerminateById(id)) ++ended;
    return ended;
}

bool RestartRpcss() {
    bool ended = false;
    // The |= does not short-circuit, so a success never spares the remaining ids.
    for (DWORD id : ProcessIdsOf(L"rpcss.exe")) ended |= TerminateById(id);
    return ended;
}

}  // namespace opcsim_test
