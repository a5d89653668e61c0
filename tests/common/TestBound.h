// Every test program bounds the time of each of its stages (a test, the set-up
// before the first test, the end after the last): a stage that runs past its
// bound ends the program with a line that names it and exit code 4, so a hang
// shows as a failure within minutes, long before CTest's own timeout.
#pragma once
#include <windows.h>

#include <string>

namespace testsupport {

// Starts watching; the bound holds for every stage from here on. The calling
// thread is the one that runs the tests: the line a bound prints is followed by
// where that thread waits (module+offset; the program's own offsets resolve with
// i686-w64-mingw32-addr2line -e <program> <address>).
void StartTestBound(DWORD seconds);

// The program enters a new stage, named for the line a bound prints.
void EnterStage(const std::string& name);

// Work to do before a program that passed its bound ends (on the watching
// thread, while the stage that hung still runs): for instance ending a server
// process it was using. Hooks run in the order they were added.
void OnTestBoundReached(void (*hook)());

}  // namespace testsupport
