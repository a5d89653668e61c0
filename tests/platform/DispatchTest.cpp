// IDispatch answered from a type library, as script hosts call it.
#include <windows.h>
#include <oleauto.h>
#include <string>

#include <gtest/gtest.h>

#include "PlatformTest.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Dispatch.h"
#include "platform/HResult.h"
#include "platform/ErrorInfo.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Exercises an IDispatch implementation that works from a type library, using small COM classes
// built for the tests. Calc supplies the methods and its dispatch base answers the name lookups
// and calls; the derived classes replace the type information the base works with, one to supply
// its own, one to imitate differing failure reports. Tests create an object, turn a name into an
// id, then send arguments through a helper that gathers the result and exception fields in one
// struct. A global counter of library loads is shared by all tests, so only differences in it mean
// anything.
const wchar_t kProgId[] = L"Platform.Calc.1";
// Raised only by LoadPlatformTestTypeLib. OwnTypeInfoCalc loads through LoadResource2TypeLib
// directly, so its private copies don't disturb the count.
int g_typeLibLoads = 0;

// The test program carries its own library as resource 2.
HRESULT LoadResource2TypeLib(ITypeLib** out) {
    // LoadTypeLibEx reads a trailing backslash and number as the index of a type library resource
    // inside the module, so the library needs no file of its own.
    std::wstring path = platform::GetModule().Path() + L"\\2";
    // REGKIND_NONE loads without registering, so running the tests leaves the registry unchanged.
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, out);
}

HRESULT LoadPlatformTestTypeLib(ITypeLib** out) {
    ++g_typeLibLoads;
    return LoadResource2TypeLib(out);
}

// Holds no IDispatch code itself: DispatchImpl is given the interface, its IID and the loader, and
// finds members through the library that loader returns. Method signatures here must therefore
// agree with the library's description of IPlatformCalc.
class Calc : public platform::DispatchImpl<IPlatformCalc, &IID_IPlatformCalc, &LoadPlatformTestTypeLib>,
             public platform::ComObjectRoot {
public:
    // IDispatch needs its own entry because Make asks for the object by IID_IDispatch, not by
    // IID_IPlatformCalc.
    BEGIN_INTERFACE_TABLE(Calc)
    INTERFACE_ENTRY(IPlatformCalc)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    STDMETHOD(Add)(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    STDMETHOD(get_Name)(BSTR* name) override { return m_name.copy_to(name); }
    // An empty name fails without a description.
    STDMETHOD(put_Name)(BSTR name) override {
        // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both are refused,
        // and m_name keeps its previous value. No error object is set on this path, which the
        // stale error test depends on.
        if (SysStringLen(name) == 0) return E_INVALIDARG;
        return platform::ComBoundary([&] {
            m_name = Bstr::copy_of(name);
            return S_OK;
        });
    }
    STDMETHOD(Fail)(BSTR description) override {
        // The tests need both effects of ReportError: the error object carrying kProgId and the
        // description, and E_INVALIDARG coming back as the method's own result.
        return platform::ReportError(kProgId, description, IID_IPlatformCalc, E_INVALIDARG);
    }

private:
    Bstr m_name;
};

// A class that describes itself with type information of its own (here: a copy
// of the library loaded for it alone).
class OwnTypeInfoCalc : public Calc {
public:
    // Must have succeeded before GetDispatchTypeInfo has anything to hand out. A failed load or
    // lookup is returned to the creator.
    HRESULT FinalConstruct() {
        ComPtr<ITypeLib> lib;
        RETURN_IF_FAILED(LoadResource2TypeLib(lib.put()));
        return lib->GetTypeInfoOfGuid(IID_IPlatformCalc, m_info.put());
    }
    ComPtr<ITypeInfo> m_info;
    // Number of times the dispatch code has asked for type information, compared with an exact
    // count in the last test.
    int asked = 0;

protected:
    HRESULT GetDispatchTypeInfo(ITypeInfo** out) override {
        ++asked;
        return m_info.copy_to(out);
    }
};

// Type information whose Invoke calls Fail but reports the failure the way other
// platforms might: the method's own HRESULT, or DISP_E_EXCEPTION without reading
// the error object. Everything else is refused.
class TerseTypeInfo : public ITypeInfo {
public:
    bool returnsOwnResult = true;

    // The object pointer must be the IPlatformCalc one, because a cast from a void pointer can't
    // adjust it. The member id is ignored, so each call runs Fail with the first argument as its
    // description. With returnsOwnResult set the caller gets E_INVALIDARG; otherwise it gets
    // DISP_E_EXCEPTION, with E_INVALIDARG in scode and the text fields untouched.
    STDMETHOD(Invoke)(PVOID object, MEMBERID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* excep, UINT*) override {
        HRESULT hr = static_cast<IPlatformCalc*>(object)->Fail(params->rgvarg[0].bstrVal);
        if (returnsOwnResult) return hr;
        excep->scode = hr;
        return DISP_E_EXCEPTION;
    }
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        // Refuses even IUnknown, so the object can be used only through the pointer
        // GetDispatchTypeInfo returns.
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object is a member of TerseCalc and lives and dies with it;
    // Release must not delete it.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeAttr)(TYPEATTR**) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeComp)(ITypeComp**) override { return E_NOTIMPL; }
    STDMETHOD(GetFuncDesc)(UINT, FUNCDESC**) override { return E_NOTIMPL; }
    STDMETHOD(GetVarDesc)(UINT, VARDESC**) override { return E_NOTIMPL; }
    STDMETHOD(GetNames)(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetRefTypeOfImplType)(UINT, HREFTYPE*) override { return E_NOTIMPL; }
    STDMETHOD(GetImplTypeFlags)(UINT, INT*) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
    STDMETHOD(GetDocumentation)(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(GetDllEntry)(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetRefTypeInfo)(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(AddressOfMember)(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
    STDMETHOD(GetMops)(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(GetContainingTypeLib)(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR*) override {}
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC*) override {}
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC*) override {}
};

class TerseCalc : public Calc {
public:
    TerseTypeInfo info;

protected:
    // No AddRef is needed for the pointer handed out, since TerseTypeInfo does not count. It is
    // valid only as long as this TerseCalc exists.
    HRESULT GetDispatchTypeInfo(ITypeInfo** out) override {
        *out = &info;
        return S_OK;
    }
};

template <class T>
ComPtr<IDispatch> Make() {
    ComPtr<IDispatch> dispatch;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the test goes on with whatever dispatch holds.
    EXPECT_EQ(S_OK, platform::CreateComInstance<T>(nullptr, IID_IDispatch, dispatch.put_void()));
    return dispatch;
}

DISPID IdOf(IDispatch* dispatch, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // Stays DISPID_UNKNOWN if the lookup fails without writing an id, so a failed lookup can't
    // pass for a real member.
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    return id;
}

struct Invocation {
    // Starts as a failure so that an Invocation never passed to Call can't be taken for a success.
    HRESULT hr = E_UNEXPECTED;
    Variant result;
    SCODE scode = S_OK;
    Bstr source, description, helpFile;
};

// Arguments in reading order; reversed into DISPPARAMS order here.
void Call(IDispatch* dispatch, DISPID id, WORD flags, std::vector<Variant> args, Invocation& call) {
    // DISPPARAMS wants the last argument first: {40, 2} is sent as rgvarg[0] = 2 and rgvarg[1] =
    // 40. The vector must outlive Invoke, since params only points into it.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put must name its new value with DISPID_PROPERTYPUT; automation does not accept
    // it as a plain positional argument.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    UINT argErr = 0;
    EXCEPINFO excep{};
    call.hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, call.result.put(), &excep, &argErr);
    call.scode = excep.scode;
    // The caller of Invoke owns the three EXCEPINFO strings, so each is handed to a Bstr that
    // frees it. They are null when no exception was reported, as excep starts zeroed.
    call.source.attach(excep.bstrSource);
    call.description.attach(excep.bstrDescription);
    call.helpFile.attach(excep.bstrHelpFile);
}

TEST(DispatchTest, MethodsAndPropertiesAreReachedByName) {
    ComPtr<IDispatch> calc = Make<Calc>();
    const DISPID add = IdOf(calc.get(), L"Add");
    EXPECT_EQ(1, add);
    EXPECT_EQ(add, IdOf(calc.get(), L"aDD"));  // automation names ignore case

    Invocation sum;
    Call(calc.get(), add, DISPATCH_METHOD, {Variant(40L), Variant(2L)}, sum);
    ASSERT_EQ(S_OK, sum.hr);
    EXPECT_EQ(VT_I4, sum.result.vt);
    EXPECT_EQ(42, sum.result.lVal);

    const DISPID name = IdOf(calc.get(), L"Name");
    Invocation put, get;
    Call(calc.get(), name, DISPATCH_PROPERTYPUT, {Variant(L"Tank 1")}, put);
    ASSERT_EQ(S_OK, put.hr);
    Call(calc.get(), name, DISPATCH_PROPERTYGET, {}, get);
    ASSERT_EQ(S_OK, get.hr);
    ASSERT_EQ(VT_BSTR, get.result.vt);
    EXPECT_STREQ(L"Tank 1", get.result.bstrVal);
}

TEST(DispatchTest, ArgumentsAreConvertedAsAutomationDoes) {
    ComPtr<IDispatch> calc = Make<Calc>();
    Invocation sum;
    // The string "40" and the short 2 are both coerced to the LONG parameters of Add, giving 42.
    // "forty" below has no numeric reading, so the call ends in a type mismatch.
    Call(calc.get(), 1, DISPATCH_METHOD, {Variant(L"40"), Variant(short(2))}, sum);
    ASSERT_EQ(S_OK, sum.hr);
    EXPECT_EQ(42, sum.result.lVal);
    Invocation bad;
    Call(calc.get(), 1, DISPATCH_METHOD, {Variant(L"forty"), Variant(2L)}, bad);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, bad.hr);
}

TEST(DispatchTest, UnknownNamesAndInterfacesAreRefused) {
    ComPtr<IDispatch> calc = Make<Calc>();
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Subtract")};
    // Starts at 0 so the check below proves that the failed lookup itself wrote DISPID_UNKNOWN.
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, calc->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);
    // The riid argument is reserved and must be IID_NULL; even the object's own interface id is
    // refused, here and in Invoke.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, calc->GetIDsOfNames(IID_IPlatformCalc, names, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none{};
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              calc->Invoke(1, IID_IPlatformCalc, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              calc->Invoke(99, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
}

TEST(DispatchTest, FailureDescriptionReachesTheExcepInfo) {
    ComPtr<IDispatch> calc = Make<Calc>();
    Invocation call;
    Call(calc.get(), IdOf(calc.get(), L"Fail"), DISPATCH_METHOD, {Variant(L"Wrong datatype")}, call);
    EXPECT_EQ(DISP_E_EXCEPTION, call.hr);
    // The method's HRESULT moves to scode, while Invoke itself returns DISP_E_EXCEPTION.
    EXPECT_EQ(E_INVALIDARG, call.scode);
    EXPECT_EQ(L"Wrong datatype", call.description.str());
    EXPECT_EQ(kProgId, call.source.str());
}

TEST(DispatchTest, FailureDescriptionReachesTheExcepInfoWhateverThePlatformInvokeReports) {
    for (bool ownResult : {true, false}) {
        SCOPED_TRACE(ownResult ? "method's own result" : "exception without description");
        platform::ComObject<TerseCalc>* calc = nullptr;
        ASSERT_EQ(S_OK, platform::ComObject<TerseCalc>::CreateInstance(&calc));
        ComPtr<IDispatch> dispatch(static_cast<IPlatformCalc*>(calc));
        calc->info.returnsOwnResult = ownResult;
        Invocation call;
        // The id is given as a number because TerseTypeInfo answers GetIDsOfNames with E_NOTIMPL.
        Call(dispatch.get(), 3, DISPATCH_METHOD, {Variant(L"Null pointer!")}, call);
        EXPECT_EQ(DISP_E_EXCEPTION, call.hr);
        EXPECT_EQ(E_INVALIDARG, call.scode);
        EXPECT_EQ(L"Null pointer!", call.description.str());
        EXPECT_EQ(kProgId, call.source.str());
    }
}

TEST(DispatchTest, AnEarlierErrorObjectDoesNotDescribeALaterFailure) {
    ComPtr<IDispatch> calc = Make<Calc>();
    // Leaves an error object on this thread before the call. put_Name then fails without setting
    // one, so a description in the result could only be the stale one.
    platform::ReportError(L"Elsewhere", L"stale", GUID_NULL, E_FAIL);
    Invocation call;
    Call(calc.get(), IdOf(calc.get(), L"Name"), DISPATCH_PROPERTYPUT, {Variant(L"")}, call);
    EXPECT_EQ(DISP_E_EXCEPTION, call.hr);
    EXPECT_EQ(E_INVALIDARG, call.scode);
    EXPECT_TRUE(call.description.empty());
}

TEST(DispatchTest, TypeInfoIsTheInterfacesOwnAndLoadedOnce) {
    ComPtr<IDispatch> first = Make<Calc>();
    ComPtr<ITypeInfo> a, b;
    ASSERT_EQ(S_OK, first->GetTypeInfo(0, LOCALE_USER_DEFAULT, a.put()));
    // Taken after the first GetTypeInfo, when the library is sure to be loaded. Earlier tests may
    // have loaded it already, so the number itself is not predictable.
    const int loads = g_typeLibLoads;
    ComPtr<IDispatch> second = Make<Calc>();
    UINT count = 0;
    EXPECT_EQ(S_OK, first->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);

    ASSERT_EQ(S_OK, second->GetTypeInfo(0, LOCALE_USER_DEFAULT, b.put()));
    EXPECT_EQ(a, b);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, a->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualIID(IID_IPlatformCalc, attr->guid));
    // A TYPEATTR belongs to the type info that gave it and must go back to that same object; attr
    // is not valid afterwards.
    a->ReleaseTypeAttr(attr);
    EXPECT_EQ(loads, g_typeLibLoads);

    // The interface has one type info, so index 0 is the only valid one. The refused call must
    // also leave the out pointer null.
    EXPECT_EQ(DISP_E_BADINDEX, first->GetTypeInfo(1, LOCALE_USER_DEFAULT, b.put()));
    EXPECT_EQ(nullptr, b.get());

    // After a clear the next object loads it again, once.
    platform::TypeInfoCache::Clear();
    Invocation call;
    Call(first.get(), 1, DISPATCH_METHOD, {Variant(1L), Variant(2L)}, call);
    Call(second.get(), 1, DISPATCH_METHOD, {Variant(1L), Variant(2L)}, call);
    EXPECT_EQ(S_OK, call.hr);
    // Two objects made a call after the clear, yet only one load was added.
    EXPECT_EQ(loads + 1, g_typeLibLoads);
}

TEST(DispatchTest, AClassCanAnswerItsOwnTypeInfo) {
    // Keeps the concrete type so that the test can reach m_info and asked, which IDispatch doesn't
    // expose.
    platform::ComObject<OwnTypeInfoCalc>* calc = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<OwnTypeInfoCalc>::CreateInstance(&calc));
    ComPtr<IDispatch> dispatch(static_cast<IPlatformCalc*>(calc));

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
    EXPECT_EQ(calc->m_info, info);
    Invocation call;
    Call(dispatch.get(), IdOf(dispatch.get(), L"Add"), DISPATCH_METHOD, {Variant(1L), Variant(2L)}, call);
    EXPECT_EQ(S_OK, call.hr);
    EXPECT_EQ(3, call.result.lVal);
    // One request each from GetTypeInfo, GetIDsOfNames and Invoke: the class is asked every time
    // and its answer is not cached.
    EXPECT_EQ(3, calc->asked);
}

}  // namespace
