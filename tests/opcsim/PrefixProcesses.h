// Ends processes of the Wine prefix the test runs in (a Windows program sees only
// its own prefix's processes), each by its process id, the way a crash or the
// task manager ends them: no chance to tidy up.
#pragma once
#include <windows.h>

namespace opcsim_test {

// How many processes whose image is exeName are running.
int CountProcessesOf(const wchar_t* exeName);

// Ends every running process whose image is exeName ("OpcSimServer.exe") and
// waits until each has gone; the number ended.
int TerminateProcessesOf(const wchar_t* exeName);

// Wine's rpcss keeps the class registrations of a server process that was
// killed (it never revoked them), so activating those classes fails until rpcss
// is ended; Wine starts it again on the next activation. True when it was found
// and ended.
bool RestartRpcss();

}  // namespace opcsim_test
