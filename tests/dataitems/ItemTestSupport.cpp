/*
 * Creates items through the class factory of the DLL, without registration, and calls them late
 * bound as a script would. NewItem goes through ItemClassFactory, and both return an empty pointer
 * after a recorded test failure if the DLL can't be loaded. Automation resolves a member name to
 * its id on every call, then invokes it and keeps the error details.
 */
#include "ItemTestSupport.h"

namespace dataitems_test {

platform::ComPtr<IClassFactory> ItemClassFactory() {
    // The handle is never freed, so the DLL's code stays loaded for items that outlive a single
    // test.
    static HMODULE dll = LoadLibraryW(L"RyDataSource.dll");
    EXPECT_NE(nullptr, dll);
    platform::ComPtr<IClassFactory> factory;
    if (!dll) return factory;
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    EXPECT_NE(nullptr, getClassObject);
    if (getClassObject) {
        EXPECT_EQ(S_OK, getClassObject(CLSID_RyDataItem, IID_IClassFactory, factory.put_void()));
    }
    return factory;
}

platform::ComPtr<IRyDataItem> NewItem() {
    platform::ComPtr<IRyDataItem> item;
    platform::ComPtr<IClassFactory> factory = ItemClassFactory();
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IRyDataItem, item.put_void()));
    }
    return item;
}

platform::Variant Text(const std::wstring& text) {
    platform::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

platform::Variant ErrorValue(SCODE code) {
    platform::Variant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}

ReportedError TakeError() {
    ReportedError error;
    platform::ComPtr<IErrorInfo> info;
    // Taking the error object also removes it from the thread, so a second call returns present as
    // false.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return error;
    error.present = true;
    platform::Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetGUID(&error.iid);
    error.source = source.str();
    error.description = description.str();
    return error;
}

void ClearError() { SetErrorInfo(0, nullptr); }

HRESULT Automation::Get(const wchar_t* name, platform::Variant& result) {
    std::vector<platform::Variant> none;
    return Invoke(name, DISPATCH_PROPERTYGET, none, result.put());
}

HRESULT Automation::Put(const wchar_t* name, const VARIANT& value) {
    std::vector<platform::Variant> args;
    args.emplace_back(value);
    return Invoke(name, DISPATCH_PROPERTYPUT, args, nullptr);
}

HRESULT Automation::Call(const wchar_t* name, std::vector<platform::Variant> args) {
    // DISPPARAMS holds arguments last first: for a call with (a, b), rgvarg[0] must be b.
    std::vector<platform::Variant> reversed(args.rbegin(), args.rend());
    platform::Variant result;
    return Invoke(name, DISPATCH_METHOD, reversed, result.put());
}

HRESULT Automation::Invoke(const wchar_t* name, WORD flags, std::vector<platform::Variant>& argsLastFirst,
                           VARIANT* result) {
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
    EXPECT_EQ(S_OK, hr) << "no member named so";
    // Returning here leaves lastScode and the texts as the previous call set them.
    if (FAILED(hr)) return hr;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{argsLastFirst.empty() ? nullptr : argsLastFirst.data(), nullptr,
                      static_cast<UINT>(argsLastFirst.size()), 0};
    // IDispatch expects the new value of a property put to be named DISPID_PROPERTYPUT; without
    // the name, the call can be refused.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT argErr = 0;
    hr = m_object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &argErr);
    // The caller owns the strings in EXCEPINFO, so they are attached to objects that hold them.
    // After a call that fills in nothing, the zeroed info resets the last error to empty texts and
    // a code of 0.
    platform::Bstr source, description, help;
    source.attach(info.bstrSource);
    description.attach(info.bstrDescription);
    help.attach(info.bstrHelpFile);
    lastScode = info.scode;
    lastSource = source.str();
    lastDescription = description.str();
    return hr;
}

}  // namespace dataitems_test
