// Data items as a host gets them: from RyDataSource.dll's class factory, called
// through their vtable or through IDispatch, with texts from the error object.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RyDataSource2.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace dataitems_test {

// A new item from the class factory of RyDataSource.dll (loaded once per process).
platform::ComPtr<IRyDataItem> NewItem();
platform::ComPtr<IClassFactory> ItemClassFactory();

platform::Variant Text(const std::wstring& text);
platform::Variant ErrorValue(SCODE code);

// The error object a failing call left, taken from the thread.
struct ReportedError {
    bool present = false;
    std::wstring source;
    std::wstring description;
    GUID iid = GUID_NULL;
};
ReportedError TakeError();
void ClearError();

// Expects hr and the error object of a failure of this item class.
#define EXPECT_ITEM_ERROR(expectedHr, call, text, expectedIid)                                    \
    do {                                                                                           \
        ::dataitems_test::ClearError();                                                            \
        EXPECT_EQ((expectedHr), (call));                                                           \
        ::dataitems_test::ReportedError error_ = ::dataitems_test::TakeError();                    \
        EXPECT_TRUE(error_.present);                                                               \
        EXPECT_EQ(std::wstring(L"Quarvix.RyDataItem.1"), error_.source);                           \
        EXPECT_EQ(std::wstring(text), error_.description);                                         \
        EXPECT_TRUE(IsEqualGUID((expectedIid), error_.iid));                                       \
    } while (0)

// Late-bound calls through the item's type information, as a script host makes them.
class Automation {
public:
    explicit Automation(IDispatch* object) : m_object(object) {}

    HRESULT Get(const wchar_t* name, platform::Variant& result);
    HRESULT Put(const wchar_t* name, const VARIANT& value);
    // args in the order the method declares them.
    HRESULT Call(const wchar_t* name, std::vector<platform::Variant> args = {});

    // What the last failing call reported in its EXCEPINFO.
    SCODE lastScode = S_OK;
    std::wstring lastSource;
    std::wstring lastDescription;

private:
    HRESULT Invoke(const wchar_t* name, WORD flags, std::vector<platform::Variant>& argsLastFirst, VARIANT* result);
    IDispatch* m_object;
};

}  // namespace dataitems_test
