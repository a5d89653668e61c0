// The RyDataSource2 type library is the binary contract hosts compile and
// script against: ids, vtable slots, DISPIDs, parameter lists, events, enums
// and coclasses. The expectations below are the published interface, written
// out independently of the IDL, so a slip in the IDL shows up here.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "RyDataSource2.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Compares constant tables with what the type library embedded in the running test program reports
// through ITypeLib and ITypeInfo. The fixture loads the library for each test and finds types by
// id or by name; small helpers then turn descriptors into IDL-like text, so that a whole parameter
// list is checked as one string. Member tables are first expanded into one entry per vtable
// function, whose position gives the expected slot. Parameterized tests run once per dual or event
// interface, while enums, aliases and coclasses are walked in loops. A last test checks the
// generated C++ header against the same ids.
constexpr int kDispatchSlots = 7;  // IUnknown's three and IDispatch's four
// Ids are compared as text with the output of StringFromGUID2, so they have to be written with
// braces and upper-case hex digits.
constexpr const wchar_t* kLibId = L"{1D363E47-8466-11D7-BB97-0002A555A627}";

// ---------------------------------------------------------------------------
// The published interface.

enum Access { Method, Get, Put, GetPut };

// One member as published: a property (type given once, get before put in the
// vtable) or a method (its parameter list).
struct Member {
    const wchar_t* name;
    Access access;
    // A GetPut property has one DISPID for both accessors; they differ only in their invoke kind.
    DISPID dispid;
    // The property type is written without direction or the getter's extra pointer, which
    // VtableOrder adds: BSTR becomes "[out,retval] BSTR*" for get and "[in] BSTR" for put. A
    // method's text is used unchanged and is empty when it takes no parameters.
    const wchar_t* type;  // property type, or a method's parameters
    // With null here the help string is not compared at all, so a row without one says nothing
    // about the library's help text.
    const wchar_t* help = nullptr;   // when a particular help string is published
    // Written without a trailing comma, because VtableOrder appends the separator before the value
    // parameter.
    const wchar_t* index = nullptr;  // parameters in front of a property's value
    // Compared in both directions: a member hidden in the library but not marked here fails just
    // as the reverse does.
    bool restricted = false;
};

// Row order is vtable order, not DISPID order: BatchStart with 52 stands ahead of Driver with 21.
// Moving a row, or changing Get to GetPut, shifts the expected slot of everything after it. The
// first rows give DataItems get in slot 7, Active get and put in 8 and 9, and ServerName get and
// put in 10 and 11.
constexpr Member kDataSourceMembers[] = {
    {L"DataItems", Get, 1, L"IRyDataItems*"},
    {L"Active", GetPut, 2, L"VARIANT_BOOL"},
    {L"ServerName", GetPut, 3, L"RYDSOPCServerNameType", L"The ProgID of the OPC server"},
    {L"ServerNode", GetPut, 5, L"BSTR",
     L"Sets/gets the name of the computer where the OPC-server is. (\\computer, 127.0.0.1)"},
    {L"GetDriverNames", Method, 7, L"[out,retval] VARIANT*", L"Gets a list of the Drivers installed on the computer Node"},
    {L"Configuration", GetPut, 8, L"RYDSConfigurationType", L"Set/gets a string that configures the OPC-server"},
    {L"GetServerNames", Method, 9, L"[out,retval] VARIANT*",
     L"Gets a list of the OPC-servers installed on the computer Node"},
    {L"LoadDriver", Method, 10, L"[in] BSTR", L"Load a driver by name (ProgID)"},
    {L"GetDriverDispatch", Method, 12, L"[out] IDispatch**", L"Gets a IDispatch interface to the loaded driver"},
    {L"GetLoadedDriverName", Method, 14, L"[out,retval] BSTR*", L"Returns the name of the loaded driver"},
    {L"SetHWND", Method, 19, L"[in] long", L"method SetHWND"},
    {L"GetHWND", Method, 20, L"[out] long*", L"method GetHWND"},
    {L"BatchStart", Method, 52, L""},
    {L"BatchCommit", Method, 53, L""},
    {L"InBatchMode", Get, 54, L"VARIANT_BOOL"},
    {L"BatchCancel", Method, 55, L""},
    {L"BatchCommitAsync", Method, 56, L""},
    {L"Driver", Get, 21, L"IDispatch*", L"property Driver"},
    {L"DriverObject", Get, 23, L"IDispatch*", L"property DriverObject"},
    {L"ItemIdPrefix", GetPut, 51, L"BSTR", L"The prefix added to all items created in the OPC server"},
    {L"ValidateIO", Method, 57, L"[in] BSTR, [out] BSTR*, [out,retval] VARIANT_BOOL*", L"method ValidateIO"},
    {L"GetNextAddress", Method, 58,
     L"[in] BSTR, [in] short, [in] unsigned short, [out] unsigned long*, [out] BSTR*, [out,retval] VARIANT_BOOL*",
     L"method GetNextAddress"},
    {L"InBatchActivationMode", Get, 59, L"VARIANT_BOOL"},
    {L"BatchActivationCommit", Method, 60, L""},
    {L"BatchActivationStart", Method, 61, L""},
    {L"PutIndexValue", Method, 62, L"[in] short, [in] short", L"method PutIndexValue"},
    {L"GetIndexValue", Method, 63, L"[in] short, [out,retval] short*", L"method GetIndexValue"},
    {L"BatchActivate", Method, 24, L"[in] VARIANT, [in] RYACTIVETYPE, [out,retval] VARIANT_BOOL*"},
    {L"ControllerAccessible", Method, 64, L"[out,retval] VARIANT_BOOL*"},
    {L"PutProjectPath", Method, 65, L"[in] BSTR", L"method PutProjectPath"},
    {L"PutTargetSystemInformation", Method, 66, L"[in] BSTR", L"method PutTargetSystemInformation"},
    {L"AddDataItem", Method, 100,
     L"[in] BSTR, [in,out] BSTR*, [in] short, [in] long, [in] short, [in] RYDATATYPE, [in] VARIANT, [in] VARIANT, "
     L"[out,retval] long*"},
    {L"Remove", Method, 101, L"[in] long"},
    {L"GetDataType", Method, 102, L"[in] long, [out,retval] RYDATATYPE*"},
    {L"SetDataType", Method, 103, L"[in] long, [in] RYDATATYPE"},
    {L"GetValue", Method, 104, L"[in] long, [out,retval] VARIANT*"},
    {L"SetValue", Method, 105, L"[in] long, [in] VARIANT"},
    {L"GetGain", Method, 106, L"[in] long, [out,retval] VARIANT*"},
    {L"SetGain", Method, 107, L"[in] long, [in] VARIANT"},
    {L"GetOffset", Method, 108, L"[in] long, [out,retval] VARIANT*"},
    {L"SetOffset", Method, 109, L"[in] long, [in] VARIANT"},
    {L"GetUpdateRate", Method, 110, L"[in] long, [out,retval] long*"},
    {L"SetUpdateRate", Method, 111, L"[in] long, [in] long"},
    {L"GetActive", Method, 112, L"[in] long, [out,retval] RYACTIVETYPE*"},
    {L"SetActive", Method, 113, L"[in] long, [in] RYACTIVETYPE"},
    {L"GetQuality", Method, 114, L"[in] long, [out,retval] short*"},
    {L"Read", Method, 115, L"[in] long"},
    {L"BatchRead", Method, 116, L"[in] long"},
    {L"BatchWrite", Method, 117, L"[in] long, [in] VARIANT"},
    {L"AddDataItems", Method, 118,
     L"[in] VARIANT, [in] VARIANT, [in] VARIANT, [in] VARIANT, [in] VARIANT, [in] VARIANT, [in] VARIANT, "
     L"[in] VARIANT, [in,out] VARIANT*"},
    {L"GetOffline", Method, 119, L"[in] long, [out,retval] VARIANT_BOOL*"},
    {L"SetOffline", Method, 120, L"[in] long, [in] VARIANT_BOOL"},
    {L"SetServerNameAndServerNode", Method, 121, L"[in] BSTR, [in] BSTR"},
    {L"AddAddress", Method, 122,
     L"[in] BSTR, [in] short, [in] unsigned short, [in] short, [out] unsigned long*, [out] BSTR*, "
     L"[out,retval] VARIANT_BOOL*",
     L"method AddAddress"},
    {L"GetDefaultDataType", Method, 123, L"[in] BSTR, [out] RYDATATYPE*, [out,retval] VARIANT_BOOL*",
     L"method GetDefaultDataType"},
    {L"LoadRawDriver", Method, 124, L"[in] BSTR, [out,retval] IDispatch**", L"method LoadRawDriver"},
    {L"ShowDriverSettings", Method, 125, L"[in] IDispatch*, [out,retval] VARIANT_BOOL*", L"method ShowDriverSettings"},
    {L"SupportsShowDriverSettings", Method, 126, L"[in] IDispatch*, [out,retval] VARIANT_BOOL*",
     L"method SupportsShowDriverSettings"},
    {L"BatchActivationCommitTransaction", Method, 127, L"[out,retval] UINT*"},
    {L"BatchActivationAbortTransaction", Method, 128, L"[in] UINT"},
    {L"Write", Method, 129, L"[in] long, [in] VARIANT"},
};

// Of these 35 rows 17 are GetPut and take two slots each, which gives the 52 functions stated for
// the interface in kDualInterfaces.
constexpr Member kDataItemMembers[] = {
    {L"Name", GetPut, -800, L"BSTR"},
    {L"Value", GetPut, 0, L"VARIANT"},
    {L"RYDataSource", GetPut, 3, L"IRyDataSource*"},
    {L"UpdateRate", GetPut, 4, L"long"},
    {L"CreateItem", Method, 5, L""},
    {L"DestroyItem", Method, 6, L""},
    {L"ItemID", GetPut, 9, L"BSTR"},
    {L"Active", GetPut, 10, L"RYACTIVETYPE"},
    {L"DataType", GetPut, 11, L"RYDATATYPE"},
    {L"Size", GetPut, 12, L"short"},
    {L"Write", Method, 13, L"[in] VARIANT"},
    {L"Read", Method, 14, L""},
    {L"Refresh", Method, 15, L""},
    {L"SetRawValue", Method, 16, L"[in] VARIANT"},
    {L"DispID", GetPut, 17, L"long"},
    {L"Quality", GetPut, 18, L"short"},
    {L"RawValue", GetPut, 24, L"VARIANT"},
    {L"Toggle", Method, 32, L""},
    {L"Increase", Method, 27, L"[in] VARIANT"},
    {L"Decrease", Method, 28, L"[in] VARIANT"},
    {L"SetValue", Method, 29, L"[in] VARIANT"},
    {L"Set", Method, 30, L""},
    {L"Reset", Method, 31, L""},
    {L"MaximumValue", GetPut, 25, L"VARIANT"},
    {L"MinimumValue", GetPut, 26, L"VARIANT"},
    {L"Offset", GetPut, 20, L"VARIANT"},
    {L"Gain", GetPut, 19, L"VARIANT"},
    {L"BatchRead", Method, 33, L""},
    {L"BatchWrite", Method, 34, L"[in] VARIANT"},
    {L"Parent", Get, -803, L"IDispatch*"},
    {L"Decimals", GetPut, 35, L"short"},
    {L"Cookie", Get, 37, L"long"},
    {L"SetRawValueSilent", Method, 38, L"[in] VARIANT"},
    {L"SetProperties", Method, 39,
     L"[in] IRyDataSource*, [in] BSTR, [in] short, [in] long, [in] short, [in] RYDATATYPE, [in] double, [in] double, "
     L"[in,out] long*"},
    {L"Offline", GetPut, 40, L"VARIANT_BOOL"},
};

// _NewEnum fills help and index with nullptr only to reach the restricted flag behind them. Item
// is the one row with an index parameter, so its getter is expected as "[in] VARIANT, [out,retval]
// IRyDataItem**". RYDataSource is Put alone and therefore takes a single slot, with no getter
// before it.
constexpr Member kDataItemsMembers[] = {
    {L"_NewEnum", Get, -4, L"IUnknown*", nullptr, nullptr, true},
    {L"Item", Get, 0, L"IRyDataItem*", nullptr, L"[in] VARIANT"},
    {L"Count", Get, 1, L"long"},
    {L"Add", Method, 2, L"[in] BSTR, [in] BSTR, [in] short, [out,retval] IRyDataItem**"},
    {L"AddDataItem", Method, 9,
     L"[in] BSTR, [in,out] BSTR*, [in] short, [in] long, [in] short, [in] RYDATATYPE, [in] VARIANT, [in] VARIANT, "
     L"[out,retval] IRyDataItem**"},
    {L"AddDataItemEx", Method, 0x19,
     L"[in] BSTR, [in,out] BSTR*, [in] short, [in] long, [in] short, [in] RYDATATYPE, [in] VARIANT, [in] VARIANT, "
     L"[out,retval] long*"},
    {L"AddDataItemToCollection", Method, 0x20,
     L"[in] BSTR, [in] BSTR, [in] short, [in] long, [in] short, [in] RYDATATYPE, [in] double, [in] double, "
     L"[out,retval] long*"},
    {L"Remove", Method, 3, L"[in] VARIANT"},
    {L"Clear", Method, 4, L""},
    {L"BeginUpdate", Method, 0x60020009, L""},
    {L"EndUpdate", Method, 0x6002000A, L""},
    {L"ObjectExists", Method, 0x6002000B, L"[in] IUnknown*, [out,retval] long*"},
    {L"IndexOfObject", Method, 0x6002000C, L"[in] IUnknown*, [out,retval] long*"},
    {L"IndexFromKey", Method, 0x6002000D, L"[in] BSTR, [out,retval] long*"},
    {L"NameExists", Method, 0x6002000E, L"[in] BSTR, [out,retval] long*"},
    {L"Insert", Method, 7, L"[in] IRyDataItem*"},
    {L"CreateItems", Method, 5, L""},
    {L"DestroyItems", Method, 6, L""},
    {L"RYDataSource", Put, 8, L"IRyDataSource*"},
};

struct DualInterface {
    const char* testName;
    const wchar_t* name;
    const wchar_t* iid;
    // Stated by hand instead of being computed from the table, so a forgotten row is noticed
    // before any slot is compared. For IRyDataSource, 61 rows with 5 GetPut properties among them
    // make 66.
    int methodCount;  // vtable methods after IDispatch's seven, get and put counted apart
    // Points at one of the constant tables above. They have static storage, so copying a
    // DualInterface as a test parameter leaves the pointer valid.
    const Member* members;
    size_t memberCount;
};

const DualInterface kDualInterfaces[] = {
    {"IRyDataSource", L"IRyDataSource", L"{1D363E4F-8466-11D7-BB97-0002A555A627}", 66, kDataSourceMembers,
     std::size(kDataSourceMembers)},
    {"IRyDataItem", L"IRyDataItem", L"{92A6D37E-8466-11D7-BB97-0002A555A627}", 52, kDataItemMembers,
     std::size(kDataItemMembers)},
    {"IRyDataItems", L"IRyDataItems", L"{92A6D381-8466-11D7-BB97-0002A555A627}", 19, kDataItemsMembers,
     std::size(kDataItemsMembers)},
};

struct Event {
    const wchar_t* name;
    DISPID dispid;
    // Same notation as a method's type in Member, since both are compared with the result of
    // ParameterText.
    const wchar_t* params;
};

// Events are matched by index as well as by name and DISPID, so the rows have to follow the order
// of the functions in the dispinterface.
constexpr Event kDataSourceEvents[] = {
    {L"ServerError", 2, L"[in] long, [in] BSTR"},
    {L"BatchCommitAsyncComplete", 3, L""},
    {L"ValuesChange", 4, L"[in] VARIANT, [in] VARIANT, [in] VARIANT"},
};

constexpr Event kDataItemEvents[] = {
    {L"ValueChange", 1, L"[in] VARIANT"},
    {L"ValueOn", 2, L""},
    {L"ValueOff", 3, L""},
    {L"ValueChangeOrError", 4, L"[in] VARIANT"},
};

struct EventInterface {
    // Becomes the last part of the gtest name. It is kept apart from the type name, which may
    // start with an underscore: _IRyDataItemEvents appears here as IRyDataItemEvents.
    const char* testName;
    const wchar_t* name;
    const wchar_t* diid;
    const Event* events;
    size_t eventCount;
};

const EventInterface kEventInterfaces[] = {
    {"DRyDataSource", L"DRyDataSource", L"{1D363E50-8466-11D7-BB97-0002A555A627}", kDataSourceEvents,
     std::size(kDataSourceEvents)},
    {"IRyDataItemEvents", L"_IRyDataItemEvents", L"{92A6D380-8466-11D7-BB97-0002A555A627}", kDataItemEvents,
     std::size(kDataItemEvents)},
};

struct EnumValue {
    const wchar_t* enumName;
    const wchar_t* name;
    // Held as long because DT_BIT is 32769, just past the 32767 that a signed 16-bit value can
    // hold.
    long value;
    // Filled from the enumerator itself, so a constant missing from the header stops the build,
    // while one with a different number fails the comparison with value at run time.
    long headerValue;  // what C++ code compiled against the generated header sees
};

// The rows of each enum have to be complete: the test counts them and expects the library's enum
// to have exactly that many members. Order does not matter, since members are looked up by name.
const EnumValue kEnumValues[] = {
    {L"RYDATATYPE", L"DT_DEFAULT", 0, DT_DEFAULT},
    {L"RYDATATYPE", L"DT_INTEGER2", 2, DT_INTEGER2},
    {L"RYDATATYPE", L"DT_INTEGER4", 3, DT_INTEGER4},
    {L"RYDATATYPE", L"DT_REAL4", 4, DT_REAL4},
    {L"RYDATATYPE", L"DT_REAL8", 5, DT_REAL8},
    {L"RYDATATYPE", L"DT_DATETIME", 7, DT_DATETIME},
    {L"RYDATATYPE", L"DT_STRING", 8, DT_STRING},
    {L"RYDATATYPE", L"DT_BOOLEAN", 11, DT_BOOLEAN},
    {L"RYDATATYPE", L"DT_UINTEGER2", 18, DT_UINTEGER2},
    {L"RYDATATYPE", L"DT_UINTEGER4", 19, DT_UINTEGER4},
    {L"RYDATATYPE", L"DT_BIT", 32769, DT_BIT},
    {L"RYACTIVETYPE", L"ACTIVE_FALSE", 0, ACTIVE_FALSE},
    {L"RYACTIVETYPE", L"ACTIVE_TRUE", 1, ACTIVE_TRUE},
    {L"RYACTIVETYPE", L"ACTIVE_AUTO", 2, ACTIVE_AUTO},
    {L"RYREADTYPE", L"RT_NONE", 0, RT_NONE},
    {L"RYREADTYPE", L"RT_ASYNC", 1, RT_ASYNC},
    {L"RYREADTYPE", L"RT_SYNC", 2, RT_SYNC},
};

struct ImplementedType {
    const wchar_t* name;
    // Compared for equality, not as a mask, so an additional flag in the library fails too.
    int flags;
};

struct CoClass {
    const wchar_t* name;
    const wchar_t* clsid;
    // The position in the vector is the index passed to GetRefTypeOfImplType, and its size must
    // equal the number of interfaces the coclass lists.
    std::vector<ImplementedType> implemented;  // in index order
};

const CoClass kCoClasses[] = {
    {L"RYDataSource",
     L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}",
     {{L"IRyDataSource", IMPLTYPEFLAG_FDEFAULT}, {L"DRyDataSource", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
    {L"RyDataItem",
     L"{754FC16A-2665-40DA-91AF-5DC0E2B38602}",
     {{L"IRyDataItem", IMPLTYPEFLAG_FDEFAULT}, {L"_IRyDataItemEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
    {L"RyDataItems", L"{9F43F1C6-180B-4D3C-A184-C1DBD2E0548F}", {{L"IRyDataItems", IMPLTYPEFLAG_FDEFAULT}}},
};

// Failures name the interface rather than dumping the parameter's bytes.
void PrintTo(const DualInterface& p, std::ostream* os) { *os << p.testName; }
void PrintTo(const EventInterface& p, std::ostream* os) { *os << p.testName; }

// ---------------------------------------------------------------------------
// Reading the library.

// TYPEATTR, FUNCDESC and VARDESC belong to the ITypeInfo that handed them out.
template <class Desc, void (STDMETHODCALLTYPE ITypeInfo::*Release)(Desc*)>
class TypeInfoDesc {
public:
    // Keeps a plain pointer without adding a reference, so the ITypeInfo has to outlive this
    // object. The tests get that by declaring the ComPtr first, as locals are destroyed in reverse
    // order.
    explicit TypeInfoDesc(ITypeInfo* info) : m_info(info) {}
    // A copy would hold the same descriptor and release it a second time.
    TypeInfoDesc(const TypeInfoDesc&) = delete;
    TypeInfoDesc& operator=(const TypeInfoDesc&) = delete;
    // Runs on early returns too, so a failing ASSERT in a test still gives the descriptor back.
    // When the Get call failed and left the pointer null, nothing is released.
    ~TypeInfoDesc() {
        if (m_desc) (m_info->*Release)(m_desc);
    }
    // Meant for one Get call per object: a second one would overwrite the pointer, and the first
    // descriptor would no longer be released. The loops therefore create a new object on each
    // pass.
    Desc** put() { return &m_desc; }
    const Desc* operator->() const { return m_desc; }
    const Desc* get() const { return m_desc; }

private:
    ITypeInfo* m_info;
    Desc* m_desc = nullptr;
};
using TypeAttr = TypeInfoDesc<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDesc = TypeInfoDesc<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;
using VarDesc = TypeInfoDesc<VARDESC, &ITypeInfo::ReleaseVarDesc>;

std::wstring GuidText(const GUID& guid) {
    // A GUID in text form takes 38 characters and a terminator, so 40 is enough. If the conversion
    // failed, the zeroed buffer would yield an empty string that matches no table entry.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring TypeName(ITypeInfo* info) {
    Bstr name;
    // MEMBERID_NIL asks for the documentation of the type itself instead of one of its members. A
    // failure becomes a placeholder text, so it shows up as a readable mismatch in the caller's
    // comparison.
    if (FAILED(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr))) return L"<unnamed>";
    return name.str();
}

std::wstring MemberName(ITypeInfo* info, MEMBERID memid) {
    Bstr name;
    if (FAILED(info->GetDocumentation(memid, name.put(), nullptr, nullptr, nullptr))) return L"<unnamed>";
    return name.str();
}

std::wstring MemberHelp(ITypeInfo* info, MEMBERID memid) {
    Bstr help;
    if (FAILED(info->GetDocumentation(memid, nullptr, help.put(), nullptr, nullptr))) return L"<none>";
    return help.str();
}

// A parameter or property type in IDL notation ("BSTR*", "IRyDataItem**").
std::wstring TypeText(ITypeInfo* info, const TYPEDESC& desc) {
    switch (desc.vt) {
    // Each pointer level adds one star after the text of what it points to. "IRyDataItem**" comes
    // from two VT_PTR levels around a VT_USERDEFINED, while "IDispatch**" needs only one level,
    // because VT_DISPATCH already reads as "IDispatch*".
    case VT_PTR: return TypeText(info, *desc.lptdesc) + L"*";
    case VT_USERDEFINED: {
        ComPtr<ITypeInfo> ref;
        // A user-defined type is only a reference that this same ITypeInfo can resolve, so info
        // must be the one the TYPEDESC came from. The name is taken as it stands: an alias such as
        // RYDSConfigurationType is not followed to the BSTR behind it.
        HRESULT hr = info->GetRefTypeInfo(desc.hreftype, ref.put());
        if (FAILED(hr)) return L"<unresolved " + std::to_wstring(desc.hreftype) + L" " + std::to_wstring(hr) + L">";
        return TypeName(ref.get());
    }
    case VT_I2: return L"short";
    case VT_I4: return L"long";
    case VT_R4: return L"float";
    case VT_R8: return L"double";
    case VT_BSTR: return L"BSTR";
    case VT_BOOL: return L"VARIANT_BOOL";
    case VT_VARIANT: return L"VARIANT";
    case VT_UNKNOWN: return L"IUnknown*";
    case VT_DISPATCH: return L"IDispatch*";
    case VT_UI2: return L"unsigned short";
    case VT_UI4: return L"unsigned long";
    case VT_INT: return L"int";
    case VT_UINT: return L"UINT";
    case VT_HRESULT: return L"HRESULT";
    case VT_VOID: return L"void";
    // A type outside the list still gets a distinct text, for example "VT_17" for VT_UI1, so the
    // comparison fails with the type number in its message.
    default: return L"VT_" + std::to_wstring(desc.vt);
    }
}

std::wstring DirectionText(USHORT flags) {
    // Other flags are masked out before the choice, so an optional input parameter with flags 0x11
    // still reads "[in]". The fallback prints the unmasked value, which turns a parameter with no
    // direction into "[flags 0]".
    switch (flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) {
    case PARAMFLAG_FIN: return L"[in]";
    case PARAMFLAG_FOUT: return L"[out]";
    case PARAMFLAG_FIN | PARAMFLAG_FOUT: return L"[in,out]";
    case PARAMFLAG_FOUT | PARAMFLAG_FRETVAL: return L"[out,retval]";
    default: return L"[flags " + std::to_wstring(flags) + L"]";
    }
}

// "[in] BSTR, [out,retval] VARIANT_BOOL*"
std::wstring ParameterText(ITypeInfo* info, const FUNCDESC& func) {
    std::wstring text;
    for (SHORT i = 0; i < func.cParams; ++i) {
        const ELEMDESC& param = func.lprgelemdescParam[i];
        // The separator goes before every parameter except the first, so a function without
        // parameters gives an empty string and matches the empty text in the tables.
        if (i) text += L", ";
        text += DirectionText(param.paramdesc.wParamFlags) + L" " + TypeText(info, param.tdesc);
    }
    return text;
}

const wchar_t* InvokeKindText(INVOKEKIND kind) {
    switch (kind) {
    case INVOKE_FUNC: return L"method";
    case INVOKE_PROPERTYGET: return L"get";
    case INVOKE_PROPERTYPUT: return L"put";
    case INVOKE_PROPERTYPUTREF: return L"putref";
    default: return L"?";
    }
}

// One vtable function as the published member implies it.
struct ExpectedFunction {
    // Refers to the row in the static table instead of copying it, and the two accessors of a
    // GetPut property share that row.
    const Member* member;
    INVOKEKIND kind;
    std::wstring params;
};

// Expands the table into vtable functions in row order. A GetPut row passes both the Get and the
// Put test below and so adds two entries, getter first; each other row adds one. The index of an
// entry plus kDispatchSlots is its expected slot.
std::vector<ExpectedFunction> VtableOrder(const Member* members, size_t count) {
    std::vector<ExpectedFunction> functions;
    for (size_t i = 0; i < count; ++i) {
        const Member& m = members[i];
        const std::wstring index = m.index ? std::wstring(m.index) + L", " : std::wstring();
        if (m.access == Method) functions.push_back({&m, INVOKE_FUNC, m.type});
        if (m.access == Get || m.access == GetPut)
            functions.push_back({&m, INVOKE_PROPERTYGET, index + L"[out,retval] " + m.type + L"*"});
        if (m.access == Put || m.access == GetPut)
            functions.push_back({&m, INVOKE_PROPERTYPUT, index + L"[in] " + m.type});
    }
    return functions;
}

class TypeLibrary : public testing::Test {
protected:
    // Test programs carry the built library as resource 1, as the server DLL does.
    void SetUp() override {
        wchar_t path[MAX_PATH] = {};
        // A null module handle gives the path of the running executable, which is where the
        // library is embedded.
        ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
        // REGKIND_NONE loads the library without registering it, so a test run leaves the
        // machine's registry alone.
        ASSERT_EQ(LoadTypeLibEx(path, REGKIND_NONE, m_lib.put()), S_OK);
    }

    // Returns null both when the text is not a valid id and when the library has no type with it,
    // so callers have to check the result before using it.
    ComPtr<ITypeInfo> InfoOf(const wchar_t* guidText) {
        GUID guid{};
        ComPtr<ITypeInfo> info;
        if (SUCCEEDED(CLSIDFromString(guidText, &guid))) m_lib->GetTypeInfoOfGuid(guid, info.put());
        return info;
    }

    // For types whose tables give a name but no id, namely enums and aliases. It compares names
    // exactly and returns the first match, or null after the last type.
    ComPtr<ITypeInfo> InfoNamed(const wchar_t* name) {
        for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
            ComPtr<ITypeInfo> info;
            if (SUCCEEDED(m_lib->GetTypeInfo(i, info.put())) && TypeName(info.get()) == name) return info;
        }
        return nullptr;
    }

    ComPtr<ITypeLib> m_lib;
};

// The vtable (TKIND_INTERFACE) and dispatch (TKIND_DISPATCH) views of a dual interface.
void DualViews(ITypeInfo* info, ComPtr<ITypeInfo>& vtable, ComPtr<ITypeInfo>& dispatch) {
    TypeAttr attr(info);
    ASSERT_EQ(info->GetTypeAttr(attr.put()), S_OK);
    HREFTYPE other = 0;
    ComPtr<ITypeInfo> otherView;
    // Index -1 asks a dual interface for its other view; on a type that is not dual the call
    // fails.
    ASSERT_EQ(info->GetRefTypeOfImplType(-1, &other), S_OK) << "not a dual interface";
    ASSERT_EQ(info->GetRefTypeInfo(other, otherView.put()), S_OK);
    if (attr->typekind == TKIND_DISPATCH) {
        dispatch = info;
        vtable = otherView;
    } else {
        vtable = info;
        dispatch = otherView;
    }
}

// ---------------------------------------------------------------------------

TEST_F(TypeLibrary, IsRyDataSource2Version1_0) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
    // The attributes are released by hand, so the checks up to ReleaseTLibAttr are EXPECTs: an
    // ASSERT could return early and skip the release.
    EXPECT_EQ(GuidText(attr->guid), kLibId);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    m_lib->ReleaseTLibAttr(attr);

    Bstr name;
    // For a library, index -1 means the library itself; indexes from 0 up would name its types.
    ASSERT_EQ(m_lib->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), L"RyDataSource2");
}

class DualInterfaceTest : public TypeLibrary, public testing::WithParamInterface<DualInterface> {};

TEST_P(DualInterfaceTest, IsAnAutomationDualInterfaceOnIDispatch) {
    const DualInterface& described = GetParam();
    ComPtr<ITypeInfo> info = InfoOf(described.iid);
    ASSERT_TRUE(info) << "no type with the interface id";
    ComPtr<ITypeInfo> vtable, dispatch;
    ASSERT_NO_FATAL_FAILURE(DualViews(info.get(), vtable, dispatch));

    TypeAttr attr(vtable.get());
    ASSERT_EQ(vtable->GetTypeAttr(attr.put()), S_OK);
    EXPECT_EQ(TypeName(vtable.get()), described.name);
    EXPECT_EQ(GuidText(attr->guid), described.iid);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    // The size covers inherited slots as well. With 4-byte pointers, IRyDataSource gives (7 + 66)
    // * 4 = 292.
    EXPECT_EQ(attr->cbSizeVft, (kDispatchSlots + described.methodCount) * sizeof(void*));
    ASSERT_EQ(attr->cImplTypes, 1);
    HREFTYPE base = 0;
    ComPtr<ITypeInfo> baseInfo;
    // In the vtable view, index 0 is the direct base interface, so this proves that the seven
    // leading slots belong to IDispatch.
    ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &base), S_OK);
    ASSERT_EQ(vtable->GetRefTypeInfo(base, baseInfo.put()), S_OK);
    EXPECT_EQ(TypeName(baseInfo.get()), L"IDispatch");
}

TEST_P(DualInterfaceTest, HasEveryMemberInItsVtableSlotWithItsDispidAndParameters) {
    const DualInterface& described = GetParam();
    const std::vector<ExpectedFunction> expected = VtableOrder(described.members, described.memberCount);
    // Checks the test's own data first. It also makes expected[i] valid for each i below
    // methodCount in the loop further down.
    ASSERT_EQ(expected.size(), static_cast<size_t>(described.methodCount)) << "the member table itself is incomplete";

    ComPtr<ITypeInfo> info = InfoOf(described.iid);
    ASSERT_TRUE(info);
    ComPtr<ITypeInfo> vtable, dispatch;
    ASSERT_NO_FATAL_FAILURE(DualViews(info.get(), vtable, dispatch));
    TypeAttr attr(vtable.get());
    ASSERT_EQ(vtable->GetTypeAttr(attr.put()), S_OK);
    // The vtable view counts only the interface's own functions, so the seven inherited ones are
    // not part of cFuncs here. An ASSERT is used because the loop indexes by this count.
    ASSERT_EQ(attr->cFuncs, described.methodCount);

    for (int i = 0; i < described.methodCount; ++i) {
        const ExpectedFunction& want = expected[i];
        const int slot = kDispatchSlots + i;
        SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << std::wstring(want.member->name) << " "
                                        << std::wstring(InvokeKindText(want.kind)));
        FuncDesc func(vtable.get());
        ASSERT_EQ(vtable->GetFuncDesc(i, func.put()), S_OK);
        EXPECT_EQ(MemberName(vtable.get(), func->memid), want.member->name);
        EXPECT_STREQ(InvokeKindText(func->invkind), InvokeKindText(want.kind));
        EXPECT_EQ(func->memid, want.member->dispid);
        // oVft is a byte offset, not a slot number: with 4-byte pointers, the first member in slot
        // 7 is expected at 28.
        EXPECT_EQ(func->oVft, slot * static_cast<int>(sizeof(void*)));
        EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(func->callconv, CC_STDCALL);
        // In the vtable view a function returns HRESULT and its logical result is the last,
        // [out,retval] parameter. That is why ParameterText includes the result and the return
        // type is checked on its own.
        EXPECT_EQ(TypeText(vtable.get(), func->elemdescFunc.tdesc), L"HRESULT");
        EXPECT_EQ(ParameterText(vtable.get(), *func.get()), want.params);
        EXPECT_EQ((func->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0, want.member->restricted);
        if (want.member->help) {
            EXPECT_EQ(MemberHelp(vtable.get(), func->memid), want.member->help);
        }
    }
}

// Scripting hosts bind by name through the dispatch view; the run-time type
// information skips the seven inherited functions that this view lists first.
TEST_P(DualInterfaceTest, DispatchViewListsIDispatchFirstAndBindsNamesToDispids) {
    const DualInterface& described = GetParam();
    ComPtr<ITypeInfo> info = InfoOf(described.iid);
    ASSERT_TRUE(info);
    ComPtr<ITypeInfo> vtable, dispatch;
    ASSERT_NO_FATAL_FAILURE(DualViews(info.get(), vtable, dispatch));
    TypeAttr attr(dispatch.get());
    ASSERT_EQ(dispatch->GetTypeAttr(attr.put()), S_OK);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // Unlike the vtable view, this one counts the inherited functions too: IRyDataItems has 7 + 19
    // = 26.
    ASSERT_EQ(attr->cFuncs, kDispatchSlots + described.methodCount);

    const wchar_t* const inherited[kDispatchSlots] = {L"QueryInterface", L"AddRef", L"Release",
                                                      L"GetTypeInfoCount", L"GetTypeInfo", L"GetIDsOfNames",
                                                      L"Invoke"};
    for (int i = 0; i < kDispatchSlots; ++i) {
        FuncDesc func(dispatch.get());
        ASSERT_EQ(dispatch->GetFuncDesc(i, func.put()), S_OK);
        EXPECT_EQ(MemberName(dispatch.get(), func->memid), inherited[i]) << "function " << i;
    }

    for (size_t i = 0; i < described.memberCount; ++i) {
        const Member& m = described.members[i];
        LPOLESTR name = const_cast<LPOLESTR>(m.name);
        MEMBERID id = 0;
        // The returned status matters as much as the id. Members such as Value and Item have
        // DISPID 0, which is also the starting value of id, so a failed lookup would otherwise
        // look like a match for them.
        EXPECT_EQ(dispatch->GetIDsOfNames(&name, 1, &id), S_OK) << std::wstring(m.name);
        EXPECT_EQ(id, m.dispid) << std::wstring(m.name);
    }
}

// Three tests over three interfaces make nine cases, each ending in the interface's testName.
INSTANTIATE_TEST_SUITE_P(RyDataSource2, DualInterfaceTest, testing::ValuesIn(kDualInterfaces),
                         [](const testing::TestParamInfo<DualInterface>& p) { return p.param.testName; });

class EventInterfaceTest : public TypeLibrary, public testing::WithParamInterface<EventInterface> {};

TEST_P(EventInterfaceTest, IsADispinterfaceWithEveryEventAndItsArguments) {
    const EventInterface& described = GetParam();
    ComPtr<ITypeInfo> info = InfoOf(described.diid);
    ASSERT_TRUE(info) << "no type with the dispinterface id";
    TypeAttr attr(info.get());
    ASSERT_EQ(info->GetTypeAttr(attr.put()), S_OK);
    EXPECT_EQ(TypeName(info.get()), described.name);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // Event interfaces are called only through Invoke and have no vtable view, so DualViews is not
    // used here.
    EXPECT_FALSE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // An exact count, so an event added to the library without a row in the table fails here, and
    // the loop below stays within the functions that exist.
    ASSERT_EQ(attr->cFuncs, static_cast<WORD>(described.eventCount));

    for (size_t i = 0; i < described.eventCount; ++i) {
        const Event& want = described.events[i];
        SCOPED_TRACE(testing::Message() << std::wstring(want.name));
        FuncDesc func(info.get());
        ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(i), func.put()), S_OK);
        EXPECT_EQ(MemberName(info.get(), func->memid), want.name);
        EXPECT_EQ(func->memid, want.dispid);
        EXPECT_EQ(func->funckind, FUNC_DISPATCH);
        EXPECT_EQ(func->invkind, INVOKE_FUNC);
        EXPECT_EQ(ParameterText(info.get(), *func.get()), want.params);
    }
}

INSTANTIATE_TEST_SUITE_P(RyDataSource2, EventInterfaceTest, testing::ValuesIn(kEventInterfaces),
                         [](const testing::TestParamInfo<EventInterface>& p) { return p.param.testName; });

TEST_F(TypeLibrary, EnumsCarryTheirPublishedValues) {
    for (const wchar_t* enumName : {L"RYDATATYPE", L"RYACTIVETYPE", L"RYREADTYPE"}) {
        SCOPED_TRACE(testing::Message() << std::wstring(enumName));
        ComPtr<ITypeInfo> info = InfoNamed(enumName);
        ASSERT_TRUE(info) << "missing";
        TypeAttr attr(info.get());
        ASSERT_EQ(info->GetTypeAttr(attr.put()), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_ENUM);

        size_t published = 0;
        for (const EnumValue& want : kEnumValues) {
            if (std::wstring(want.enumName) != enumName) continue;
            // Counts the rows that belong to this enum. Compared with cVars at the end, it exposes
            // a library member that has no row, which the lookup by name alone would miss.
            ++published;
            EXPECT_EQ(want.headerValue, want.value) << "generated header: " << std::wstring(want.name);
            bool found = false;
            for (WORD i = 0; i < attr->cVars && !found; ++i) {
                VarDesc var(info.get());
                ASSERT_EQ(info->GetVarDesc(i, var.put()), S_OK);
                if (MemberName(info.get(), var->memid) != want.name) continue;
                found = true;
                // Has to hold before lpvarValue is read: that pointer shares its storage with the
                // instance offset and is valid only for constants.
                ASSERT_EQ(var->varkind, VAR_CONST);
                platform::Variant value;
                // Brings the stored constant to VT_I4 first, so the comparison does not depend on
                // the integer type the library keeps it in.
                ASSERT_EQ(VariantChangeType(value.put(), var->lpvarValue, 0, VT_I4), S_OK);
                EXPECT_EQ(V_I4(&value), want.value) << std::wstring(want.name);
            }
            EXPECT_TRUE(found) << "missing member " << std::wstring(want.name);
        }
        EXPECT_EQ(attr->cVars, published) << "unexpected members";
    }
}

// Property types that hosts see under their own names.
TEST_F(TypeLibrary, StringAliasesAreBstr) {
    // The member tables compare these types by alias name only, so the type behind each alias is
    // checked here.
    for (const wchar_t* alias : {L"RYDSOPCServerNameType", L"RYDSConfigurationType"}) {
        ComPtr<ITypeInfo> info = InfoNamed(alias);
        ASSERT_TRUE(info) << std::wstring(alias);
        TypeAttr attr(info.get());
        ASSERT_EQ(info->GetTypeAttr(attr.put()), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_ALIAS) << std::wstring(alias);
        EXPECT_EQ(attr->tdescAlias.vt, VT_BSTR) << std::wstring(alias);
    }
}

TEST_F(TypeLibrary, CoClassesAreCreatableWithTheirDefaultAndSourceInterfaces) {
    for (const CoClass& want : kCoClasses) {
        SCOPED_TRACE(testing::Message() << std::wstring(want.name));
        ComPtr<ITypeInfo> info = InfoOf(want.clsid);
        ASSERT_TRUE(info) << "no type with the class id";
        TypeAttr attr(info.get());
        ASSERT_EQ(info->GetTypeAttr(attr.put()), S_OK);
        EXPECT_EQ(TypeName(info.get()), want.name);
        EXPECT_EQ(attr->typekind, TKIND_COCLASS);
        EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
        // Has to match before the loop, which takes its bound from the table and asks the library
        // for each of those indexes.
        ASSERT_EQ(attr->cImplTypes, want.implemented.size());
        for (UINT i = 0; i < want.implemented.size(); ++i) {
            HREFTYPE ref = 0;
            ComPtr<ITypeInfo> implemented;
            INT flags = 0;
            ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
            ASSERT_EQ(info->GetRefTypeInfo(ref, implemented.put()), S_OK);
            ASSERT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
            // Name and flags are checked by position, so the default interface has to come first
            // and the event source, where there is one, second.
            EXPECT_EQ(TypeName(implemented.get()), want.implemented[i].name) << "index " << i;
            EXPECT_EQ(flags, want.implemented[i].flags) << "index " << i;
        }
    }
}

// C++ code includes the generated header: interfaces must be classes on
// IDispatch with their ids attached, and the coclass ids must be reachable.
TEST(GeneratedHeader, DeclaresCxxInterfacesAndIdsOfTheLibrary) {
    // These hold at compile time, so a header that breaks them stops the build before any test can
    // run.
    static_assert(std::is_base_of_v<IDispatch, IRyDataSource>);
    static_assert(std::is_base_of_v<IDispatch, IRyDataItem>);
    static_assert(std::is_base_of_v<IDispatch, IRyDataItems>);
    static_assert(std::is_abstract_v<IRyDataSource> && std::is_abstract_v<IRyDataItem>);
    static_assert(std::is_abstract_v<IRyDataItems>);

    const struct {
        const char* symbol;
        // Bound by reference to GUID objects that live as long as the program. The LIBID, IID and
        // CLSID rows also need their symbols to link, while the __uuidof rows need the id attached
        // to the type.
        const GUID& id;
        const wchar_t* published;
    } ids[] = {
        {"LIBID_RyDataSource2", LIBID_RyDataSource2, kLibId},
        {"IRyDataSource", __uuidof(IRyDataSource), L"{1D363E4F-8466-11D7-BB97-0002A555A627}"},
        {"IRyDataItem", __uuidof(IRyDataItem), L"{92A6D37E-8466-11D7-BB97-0002A555A627}"},
        {"IRyDataItems", __uuidof(IRyDataItems), L"{92A6D381-8466-11D7-BB97-0002A555A627}"},
        {"DRyDataSource", __uuidof(DRyDataSource), L"{1D363E50-8466-11D7-BB97-0002A555A627}"},
        {"_IRyDataItemEvents", __uuidof(_IRyDataItemEvents), L"{92A6D380-8466-11D7-BB97-0002A555A627}"},
        {"RYDataSource", __uuidof(RYDataSource), L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}"},
        {"RyDataItem", __uuidof(RyDataItem), L"{754FC16A-2665-40DA-91AF-5DC0E2B38602}"},
        {"RyDataItems", __uuidof(RyDataItems), L"{9F43F1C6-180B-4D3C-A184-C1DBD2E0548F}"},
        {"IID_IRyDataSource", IID_IRyDataSource, L"{1D363E4F-8466-11D7-BB97-0002A555A627}"},
        {"CLSID_RYDataSource", CLSID_RYDataSource, L"{11D0AC6B-8A3B-49B5-998A-78BE293258E0}"},
    };
    for (const auto& id : ids) EXPECT_EQ(GuidText(id.id), id.published) << id.symbol;
}

}  // namespace
