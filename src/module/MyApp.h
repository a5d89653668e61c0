// The module's application object: start-up and shut-down of the in-process
// server, driven by the entry point on process attach and detach.
#pragma once
#include <windows.h>

class CMyApp {
public:
    CMyApp() = default;
    CMyApp(const CMyApp&) = delete;
    CMyApp& operator=(const CMyApp&) = delete;
    virtual ~CMyApp();

    // Process attach: no thread notifications, the module object with the object map.
    virtual BOOL InitInstance(HINSTANCE instance);
    // Process detach: the module object lets go of its cached class objects.
    virtual int ExitInstance();
};

extern CMyApp theApp;
