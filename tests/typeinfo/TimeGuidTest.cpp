// Time-based GUIDs: layout, sequence, and uniqueness within and across processes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "typeinfo/TimeGuid.h"

namespace {

// The counter is stored low byte first: Data4 starting 0x34, 0x12 gives 0x1234.
uint16_t Sequence(const GUID& g) { return static_cast<uint16_t>(g.Data4[0] | (g.Data4[1] << 8)); }

bool SameNode(const GUID& a, const GUID& b) { return std::memcmp(&a.Data4[2], &b.Data4[2], 6) == 0; }

// A fixed time takes the clock out of the test, so two GUIDs made from equal values can differ
// only in what the generator adds itself.
SYSTEMTIME FixedTime(WORD millisecond) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 17;
    t.wHour = 9;
    t.wMinute = 30;
    t.wSecond = 12;
    t.wMilliseconds = millisecond;
    return t;
}

TEST(TimeGuid, SameMillisecondDiffersOnlyInTheSequence) {
    GUID first{}, second{};
    ASSERT_EQ(S_OK, typeinfo::MakeTimeGuidAt(FixedTime(250), &first));
    ASSERT_EQ(S_OK, typeinfo::MakeTimeGuidAt(FixedTime(250), &second));
    EXPECT_EQ(first.Data1, second.Data1);
    EXPECT_EQ(first.Data2, second.Data2);
    EXPECT_EQ(first.Data3, second.Data3);
    EXPECT_TRUE(SameNode(first, second));
    // The sum is computed as int, so the cast is needed at the wrap: 0xFFFF + 1 is 0x10000, which
    // becomes 0 like the counter.
    EXPECT_EQ(static_cast<uint16_t>(Sequence(first) + 1), Sequence(second));
}

TEST(TimeGuid, TimeFillsTheFirstThreeFieldsWithTheVersionInData3) {
    const SYSTEMTIME when = FixedTime(999);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&when, &ft));
    GUID guid{};
    ASSERT_EQ(S_OK, typeinfo::MakeTimeGuidAt(when, &guid));
    EXPECT_EQ(ft.dwLowDateTime, guid.Data1);
    EXPECT_EQ(ft.dwHighDateTime & 0xFFFF, guid.Data2);
    // The low four bits of the time's top word give way to the version 2. For this date the top
    // word is 0x01DA, so Data3 must be 0x01D2.
    EXPECT_EQ(((ft.dwHighDateTime >> 16) & 0xFFF0) | 2, guid.Data3);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(S_OK, MakeTimeGuid(&guid));
        EXPECT_EQ(2, guid.Data3 & 0xF);
    }
}

TEST(TimeGuid, TimeThatCannotBeConvertedFailsAndLeavesTheGuid) {
    SYSTEMTIME bad = FixedTime(0);
    bad.wMonth = 13;
    GUID guid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    // The GUID starts with recognisable non-zero bytes, so a partial write or a clearing on
    // failure would show up in the comparison.
    const GUID before = guid;
    EXPECT_EQ(E_FAIL, typeinfo::MakeTimeGuidAt(bad, &guid));
    EXPECT_TRUE(IsEqualGUID(before, guid));
}

TEST(TimeGuid, NodeWordsStayAndTheCounterBytesRepeatAfter65536) {
    GUID first{};
    ASSERT_EQ(S_OK, typeinfo::MakeTimeGuidAt(FixedTime(1), &first));
    GUID last{};
    // With the time held still, 65536 further draws take a 16-bit counter once round: a start of 5
    // comes back to 5. Only the advancing clock keeps real GUIDs apart beyond that point.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(S_OK, typeinfo::MakeTimeGuidAt(FixedTime(1), &last));
    EXPECT_TRUE(SameNode(first, last));
    EXPECT_EQ(Sequence(first), Sequence(last));
    GUID now{};
    ASSERT_EQ(S_OK, MakeTimeGuid(&now));
    EXPECT_TRUE(SameNode(first, now));
}

// 100000 draws exceed the 65536 counter values, so the counter must repeat here and the time
// fields have to differ between GUIDs that share a value. The set compares the raw 16 bytes.
TEST(TimeGuid, HundredThousandDrawsAreAllDifferent) {
    std::set<std::string> seen;
    for (int i = 0; i < 100000; ++i) {
        GUID guid{};
        ASSERT_EQ(S_OK, MakeTimeGuid(&guid));
        ASSERT_TRUE(seen.insert(std::string(reinterpret_cast<const char*>(&guid), sizeof guid)).second) << i;
    }
}

// --- two processes at the same moment ---

std::wstring Sibling(const wchar_t* fileName) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // Keeps the folder with its trailing separator. If there is no separator, npos + 1 is 0 and
    // the bare file name is left.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + fileName;
}

struct Printer {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    std::wstring outputFile;
};

// The child is created but does not run until the caller resumes its thread. The caller then owns
// both handles and the output file, and has to close and delete them.
Printer StartSuspended(const std::wstring& exe, int count) {
    wchar_t tempDir[MAX_PATH] = {}, file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tempDir);
    GetTempFileNameW(tempDir, L"tg", 0, file);
    // The output handle must be inheritable, and CreateProcessW must be told to inherit, or the
    // child could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The path is quoted because it may contain spaces. CreateProcessW may modify the command
    // line, so it gets this writable string's own buffer.
    std::wstring command = L"\"" + exe + L"\" " + std::to_wstring(count);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &si, &pi);
    // The child holds its own inherited copy. Closing this one now keeps the next child from
    // inheriting it, and Lines opens the file without sharing write access, so it would fail while
    // a writer remained.
    CloseHandle(out);
    EXPECT_TRUE(started) << GetLastError();
    return Printer{pi.hProcess, pi.hThread, file};
}

// Returns the non-empty lines without their line ends; text after the last newline is dropped, so
// "a\r\n\r\nb" gives just "a". A file that cannot be opened gives an empty list, which the
// caller's size check reports.
std::vector<std::string> Lines(const std::wstring& file) {
    std::vector<std::string> lines;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(h);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Both processes are fully created before either is resumed, which brings their runs as close
// together as possible and makes equal clock readings likely.
TEST(TimeGuid, TwoProcessesStartedTogetherMakeDifferentGuids) {
    const std::wstring exe = Sibling(L"typeinfo_guid_printer.exe");
    const int count = 2000;
    Printer a = StartSuspended(exe, count);
    Printer b = StartSuspended(exe, count);
    ASSERT_TRUE(a.process && b.process);
    ResumeThread(a.thread);
    ResumeThread(b.thread);
    HANDLE both[] = {a.process, b.process};
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, 60000));
    std::vector<std::string> fromA = Lines(a.outputFile), fromB = Lines(b.outputFile);
    for (Printer* p : {&a, &b}) {
        // Starting at 1 makes the check fail if the exit code cannot be read.
        DWORD code = 1;
        GetExitCodeProcess(p->process, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(p->thread);
        CloseHandle(p->process);
        DeleteFileW(p->outputFile.c_str());
    }
    // These stop the test on missing output, before front() is called on an empty list.
    ASSERT_EQ(static_cast<size_t>(count), fromA.size());
    ASSERT_EQ(static_cast<size_t>(count), fromB.size());
    std::set<std::string> all(fromA.begin(), fromA.end());
    EXPECT_EQ(fromA.size(), all.size());
    // Inserting as it goes also catches a GUID that the second process repeats itself, not just
    // one shared with the first.
    for (const std::string& g : fromB) EXPECT_TRUE(all.insert(g).second) << "both made " << g;
    // The node words (last 12 hex digits) tell the processes apart.
    EXPECT_NE(fromA.front().substr(25, 12), fromB.front().substr(25, 12));
}

}  // namespace
