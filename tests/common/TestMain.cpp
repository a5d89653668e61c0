// Test entry point: every test program runs in a single-threaded apartment, as a
// designer host's thread does.
#include <objbase.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return 2;
    int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
