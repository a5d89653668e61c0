// Linked into every test program that reaches the simulation's server process.
// Those programs share one process of the prefix, one program at a time, so a
// server process left hung by one would hang every program after it:
//  - before its first test a program asks a server process still running from
//    before for its status, and ends it (by its process id) when it does not
//    answer in time;
//  - a program that passes its test bound ends the server process with it.
#pragma once
#include <windows.h>

namespace opcsim_test {

// When a simulation server process is running and does not answer GetStatus
// within answerMs, ends it (and rpcss, which would keep its class objects) and
// says so on stderr; true when it ended one.
bool EndServerProcessThatDoesNotAnswer(DWORD answerMs);

}  // namespace opcsim_test
