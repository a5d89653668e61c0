/*
 * Makes a type library in memory whose coclass carries a default and a source dispinterface copied
 * from a registered static library, and changes their members at run time. BuildDynamicTypeInfo
 * does the work on first use: library, coclass, then the interfaces with their functions and
 * variables; later calls return the same coclass. Beside each dispinterface a member list is kept
 * in index order, because deletion goes by index, so the two must change together. The names have
 * to be set before the first build, which fails without them. A variable that cannot be deleted in
 * place leads to a second library that replaces the first.
 */
#include "DynamicClassInfo.h"

#include <algorithm>
#include <memory>
#include <new>

#include "TimeGuid.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

constexpr UINT kInheritedDualFunctions = 7;  // IUnknown's 3 and IDispatch's 4
// Compared with variable indices, which stay below a type's cVars (a WORD), so this value matches
// none of them and nothing is skipped.
constexpr size_t kNoVariable = static_cast<size_t>(-1);

// The TYPEATTR of a type, given back on every path.
class TypeAttr {
public:
    // Null info gives E_POINTER instead of a call. Check status() before using the arrow operator,
    // which returns null after a failure.
    explicit TypeAttr(ITypeInfo* info) noexcept : m_info(info) { m_hr = info ? info->GetTypeAttr(&m_attr) : E_POINTER; }
    ~TypeAttr() {
        if (m_attr) m_info->ReleaseTypeAttr(m_attr);
    }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    HRESULT status() const noexcept { return m_hr; }
    const TYPEATTR* operator->() const noexcept { return m_attr; }

private:
    // Borrowed, not counted: the type info must outlive this holder, because the destructor gives
    // the attributes back through it.
    ITypeInfo* m_info;
    TYPEATTR* m_attr = nullptr;
    HRESULT m_hr;
};

template <class T>
ComPtr<ITypeInfo> AsTypeInfo(T* p) noexcept {
    // The result is empty both for a null pointer and for an object that refuses ITypeInfo.
    ComPtr<ITypeInfo> info;
    if (p) p->QueryInterface(IID_ITypeInfo, info.put_void());
    return info;
}

// Name, doc string and help context of a type, carried over to another; used
// when a run-time type is made again. Results are not looked at.
void CopyTypeDocumentation(ITypeInfo* from, ICreateTypeInfo2* to) noexcept {
    if (!from || !to) return;
    // Only the doc string and help context are asked for here; the new type got its name when it
    // was created.
    Bstr doc;
    DWORD context = 0;
    if (FAILED(from->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), &context, nullptr))) return;
    if (!doc.is_null()) to->SetDocString(doc.get());
    to->SetHelpContext(context);
}

}  // namespace

// The libid and version pick the registered static library, clsid the coclass inside it that
// serves as the model. defaultSourceIid becomes the GUID of the run-time event interface.
DynamicClassInfoBase::DynamicClassInfoBase(const CLSID& clsid, const GUID& libid, WORD majorVersion,
                                           WORD minorVersion, const IID& defaultSourceIid) noexcept
    : m_clsid(clsid),
      m_libid(libid),
      m_majorVersion(majorVersion),
      m_minorVersion(minorVersion),
      m_defaultSourceIid(defaultSourceIid) {}

// --- IProvideDynamicClassInfo -------------------------------------------------

STDMETHODIMP DynamicClassInfoBase::GetClassInfo(ITypeInfo** ppTI) {
    RETURN_HR_IF_NULL(E_POINTER, ppTI);
    return platform::ComBoundary([&] { return GetStaticClassInfo(ppTI); });
}

STDMETHODIMP DynamicClassInfoBase::GetDynamicClassInfo(ITypeInfo** ppTI, DWORD_PTR* pdwCookie) {
    return platform::ComBoundary([&] { return GetDynamicClassInfoImpl(ppTI, pdwCookie); });
}

STDMETHODIMP DynamicClassInfoBase::FreezeShape() { return FreezeShapeImpl(); }

HRESULT DynamicClassInfoBase::GetStaticClassInfo(ITypeInfo** info) {
    RETURN_HR_IF_NULL(E_POINTER, info);
    *info = nullptr;
    ComPtr<ITypeLib> library;
    // A class that the library does not describe fails in the lookup below, and that result is
    // passed on.
    RETURN_IF_FAILED(GetStaticTypeLib(library.put()));
    return library->GetTypeInfoOfGuid(m_clsid, info);
}

HRESULT DynamicClassInfoBase::GetDynamicClassInfoImpl(ITypeInfo** info, DWORD_PTR* cookie) {
    // The cookie is required and the type info optional: with a null info the caller learns the
    // cookie alone and no build is started.
    RETURN_HR_IF_NULL(E_POINTER, cookie);
    *cookie = m_memberChangeCookie;
    if (!info) return S_OK;
    return BuildDynamicTypeInfo(info);
}

HRESULT DynamicClassInfoBase::FreezeShapeImpl() { return S_OK; }

HRESULT DynamicClassInfoBase::GetStaticTypeLib(ITypeLib** library) {
    RETURN_HR_IF_NULL(E_POINTER, library);
    *library = nullptr;
    // Loaded at the first request and kept. The local pointer is stored only after success, so a
    // failed load is tried again at the next call. LoadRegTypeLib goes through the registry, so
    // the library has to be registered.
    if (!m_staticTypeLib) {
        ComPtr<ITypeLib> loaded;
        RETURN_IF_FAILED(LoadRegTypeLib(m_libid, m_majorVersion, m_minorVersion, 0, loaded.put()));
        m_staticTypeLib = loaded;
    }
    return m_staticTypeLib.copy_to(library);
}

// --- names --------------------------------------------------------------------

namespace {
BOOL SetName(std::optional<std::wstring>& field, const wchar_t* name) noexcept {
    // Null leaves the earlier name in place and reports FALSE; an empty string is accepted as a
    // name.
    if (!name) return FALSE;
    try {
        // The new string is complete before the field is touched, so running out of memory while
        // making it keeps the old name.
        field = std::wstring(name);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}
const wchar_t* NameOrNull(const std::optional<std::wstring>& field) noexcept {
    return field ? field->c_str() : nullptr;
}
}  // namespace

// The three names are read while the run-time types are being made. Setting one afterwards does
// not rename a type that already exists.
BOOL DynamicClassInfoBase::SetCoClassName(const wchar_t* name) noexcept { return SetName(m_coClassName, name); }
BOOL DynamicClassInfoBase::SetInterfaceName(const wchar_t* name) noexcept { return SetName(m_interfaceName, name); }
BOOL DynamicClassInfoBase::SetSourceInterfaceName(const wchar_t* name) {
    return SetName(m_sourceInterfaceName, name);
}

// --- selectors ----------------------------------------------------------------

DynamicClassInfoBase::DispInterfaceMembers* DynamicClassInfoBase::Members(int selector) noexcept {
    // Any other selector gives null, which the callers turn into E_INVALIDARG or a count of -1.
    if (selector == kDefaultInterface) return &m_defaultMembers;
    if (selector == kSourceInterface) return &m_sourceMembers;
    return nullptr;
}

const DynamicClassInfoBase::DispInterfaceMembers* DynamicClassInfoBase::Members(int selector) const noexcept {
    return const_cast<DynamicClassInfoBase*>(this)->Members(selector);
}

ICreateTypeInfo2* DynamicClassInfoBase::DispInterface(int selector) const noexcept {
    // A borrowed pointer without a reference of its own, null as long as the interface has not
    // been made.
    if (selector == kDefaultInterface) return m_dynamicDefault.get();
    if (selector == kSourceInterface) return m_dynamicSource.get();
    return nullptr;
}

// Do not keep the result across RemoveDynamicVariable without taking a reference: that call may
// replace the dispinterface by a new one.
ICreateTypeInfo2* DynamicClassInfoBase::DynamicDispInterface(int selector) const noexcept {
    return DispInterface(selector);
}

// Gives -1 for an unknown selector and 0 before a build. Functions inherited from IDispatch are
// not counted, because the list holds only those copied or added here.
int DynamicClassInfoBase::DynamicFunctionCount(int selector) const noexcept {
    const DispInterfaceMembers* members = Members(selector);
    return members ? static_cast<int>(members->functions.size()) : -1;
}

int DynamicClassInfoBase::DynamicVariableCount(int selector) const noexcept {
    const DispInterfaceMembers* members = Members(selector);
    return members ? static_cast<int>(members->variables.size()) : -1;
}

// --- the build ----------------------------------------------------------------

void DynamicClassInfoBase::DiscardDynamicInfo() noexcept {
    // The loaded static library and the three names stay, since the next build needs them again.
    m_dynamicDefault.reset();
    m_dynamicSource.reset();
    m_dynamicCoClass.reset();
    m_dynamicTypeLib.reset();
    m_defaultMembers = DispInterfaceMembers{};
    m_sourceMembers = DispInterfaceMembers{};
    m_libraryGuid = m_coClassGuid = m_defaultGuid = m_sourceGuid = GUID{};
}

HRESULT DynamicClassInfoBase::BuildDynamicTypeInfo(ITypeInfo** info) {
    RETURN_HR_IF_NULL(E_POINTER, info);
    *info = nullptr;
    // A coclass in place is taken as a finished build, although BuildDynamicParts stores it before
    // its interfaces exist. That is why a failure further down has to drop it: otherwise the next
    // call would return a coclass without them.
    if (m_dynamicCoClass) return m_dynamicCoClass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(info));
    HRESULT hr = CreateDynamicTypeLib(m_dynamicTypeLib.put(), &m_libraryGuid);
    if (SUCCEEDED(hr)) hr = BuildDynamicParts(info);
    if (FAILED(hr)) {
        // Nothing half-made stays behind: the next call builds again from the start.
        if (*info) (*info)->Release();
        *info = nullptr;
        // Resets the member lists and GUIDs along with the types, so that the counts do not speak
        // of functions that are gone.
        DiscardDynamicInfo();
    }
    return hr;
}

HRESULT DynamicClassInfoBase::BuildDynamicParts(ITypeInfo** info) {
    // The coclass comes first because CreateDynamicDispInterface enters each interface in it.
    RETURN_IF_FAILED(CreateDynamicCoClass(m_dynamicCoClass.put(), &m_coClassGuid, nullptr));
    ComPtr<ITypeInfo> staticCoClass;
    RETURN_IF_FAILED(GetClassInfo(staticCoClass.put()));
    TypeAttr attr(staticCoClass.get());
    RETURN_IF_FAILED(attr.status());

    ComPtr<ITypeInfo> passInterface;
    ComPtr<ICreateTypeInfo2> passDispInterface;
    // Counts the interfaces made, while i counts those of the static coclass. With a default
    // interface at 0, a plain one at 1 and the default source at 2, the two that are copied get 0
    // and 1.
    UINT implIndex = 0;
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        passInterface.reset();
        passDispInterface.reset();
        if (m_dynamicDefault && m_dynamicSource) break;
        INT flags = 0;
        RETURN_IF_FAILED(staticCoClass->GetImplTypeFlags(i, &flags));
        // Interfaces without the default flag are not copied. Together with the source flag it
        // marks the default event interface.
        if (!(flags & IMPLTYPEFLAG_FDEFAULT)) continue;
        const bool sourcePass = (flags & IMPLTYPEFLAG_FSOURCE) != 0;
        // The first default interface of each kind wins; a further one is passed over.
        if (sourcePass ? m_dynamicSource : m_dynamicDefault) continue;
        // A name that was never set arrives as null, and CreateDynamicDispInterface answers with
        // E_POINTER, which fails the whole build. Each kind of default interface the static
        // coclass has therefore needs its name set.
        const wchar_t* name = NameOrNull(sourcePass ? m_sourceInterfaceName : m_interfaceName);
        RETURN_IF_FAILED(GetImplementedTypeInfo(staticCoClass.get(), i, passInterface.put()));
        GUID guid{};
        // Numbered in the order made, as AddImplType needs them.
        RETURN_IF_FAILED(CreateDynamicDispInterface(implIndex, name, passDispInterface.put(), &guid, flags,
                                                    passInterface.get(), nullptr));
        // The functions and variables were entered by CopyMembers on the way. The index and flags
        // are kept for RebuildWithoutVariable, which must put the interface back at the same
        // place.
        DispInterfaceMembers& members = sourcePass ? m_sourceMembers : m_defaultMembers;
        members.implIndex = implIndex++;
        members.implFlags = flags;
        if (sourcePass) {
            m_dynamicSource = passDispInterface;
            m_sourceGuid = guid;
        } else {
            m_dynamicDefault = passDispInterface;
            m_defaultGuid = guid;
        }
    }
    ApplyDocumentation(staticCoClass.get(), passInterface.get(), passDispInterface.get());
    return m_dynamicCoClass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(info));
}

// Both interface arguments may be null; then only the library and the coclass are documented.
void DynamicClassInfoBase::ApplyDocumentation(ITypeInfo* staticCoClass, ITypeInfo* lastInterface,
                                              ICreateTypeInfo2* lastDispInterface) {
    // Documentation never fails a build: results are not looked at.
    ComPtr<ITypeLib> library;
    UINT index = 0;
    if (SUCCEEDED(staticCoClass->GetContainingTypeLib(library.put(), &index)) && library) {
        Bstr name, doc, helpFile;
        DWORD context = 0;
        // Index -1 asks for the documentation of the library itself rather than of a type in it.
        if (SUCCEEDED(library->GetDocumentation(-1, name.put(), doc.put(), &context, helpFile.put()))) {
            if (!name.is_null()) m_dynamicTypeLib->SetName(name.get());
            if (!doc.is_null()) m_dynamicTypeLib->SetDocString(doc.get());
            m_dynamicTypeLib->SetHelpContext(context);
            if (!helpFile.is_null()) m_dynamicTypeLib->SetHelpFileName(helpFile.get());
        }
        // Here index is the position of the static coclass in its library, as GetContainingTypeLib
        // reported it.
        if (SUCCEEDED(library->GetDocumentation(static_cast<INT>(index), nullptr, doc.put(), &context, nullptr))) {
            if (!doc.is_null()) m_dynamicCoClass->SetDocString(doc.get());
            m_dynamicCoClass->SetHelpContext(context);
        }
    }
    if (!lastInterface || !lastDispInterface) return;
    library.reset();
    // Library and index are fetched anew, because the interface has its own position and may come
    // from another library than the coclass.
    if (SUCCEEDED(lastInterface->GetContainingTypeLib(library.put(), &index)) && library) {
        Bstr doc;
        DWORD context = 0;
        if (SUCCEEDED(library->GetDocumentation(static_cast<INT>(index), nullptr, doc.put(), &context, nullptr))) {
            if (!doc.is_null()) lastDispInterface->SetDocString(doc.get());
            lastDispInterface->SetHelpContext(context);
        }
    }
}

HRESULT DynamicClassInfoBase::GetImplementedTypeInfo(ITypeInfo* coClass, UINT index, ITypeInfo** info) {
    RETURN_HR_IF_NULL(E_POINTER, coClass);
    RETURN_HR_IF_NULL(E_POINTER, info);
    // Two steps are needed: the coclass first gives a handle for the entry, and that handle can be
    // resolved only by the type info that issued it.
    HREFTYPE handle = 0;
    RETURN_IF_FAILED(coClass->GetRefTypeOfImplType(index, &handle));
    return coClass->GetRefTypeInfo(handle, info);
}

HRESULT DynamicClassInfoBase::CreateDynamicTypeLib(ICreateTypeLib2** library, GUID* guid) {
    RETURN_HR_IF_NULL(E_POINTER, library);
    RETURN_HR_IF_NULL(E_POINTER, guid);
    *library = nullptr;
    // The GUID goes back to the caller, who keeps it so that a later rebuild can give the new
    // library the same identity.
    RETURN_IF_FAILED(MakeTimeGuid(guid));
    return CreateTypeLibWithGuid(*guid, library);
}

HRESULT DynamicClassInfoBase::CreateTypeLibWithGuid(const GUID& guid, ICreateTypeLib2** library) {
    wchar_t tempPath[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, tempPath);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
    // length above MAX_PATH means that nothing usable was written.
    RETURN_HR_IF(E_FAIL, length == 0 || length > MAX_PATH);
    // A unique number of 0 would make Windows create an empty file for the
    // name; the library is never saved, so a formed name is all it needs.
    const ULONG taken = static_cast<ULONG>(InterlockedIncrement(&m_tempNameCounter) - 1);
    // Keeps the number within 1 to 65535, since GetTempFileNameW uses only its low 16 bits. A
    // taken value of 0 gives 1, 65534 gives 65535, and 65535 starts over at 1.
    const UINT unique = static_cast<UINT>(taken % 0xFFFFu) + 1;
    wchar_t fileName[MAX_PATH] = {};
    RETURN_HR_IF(E_FAIL, GetTempFileNameW(tempPath, L"QQ", unique, fileName) == 0);
    ComPtr<ICreateTypeLib2> created;
    RETURN_IF_FAILED(CreateTypeLib2(SYS_WIN32, fileName, created.put()));
    // GUID and version are set while the library is still held locally, so the caller's pointer
    // stays null if either fails.
    RETURN_IF_FAILED(created->SetGuid(guid));
    RETURN_IF_FAILED(created->SetVersion(1, 0));
    *library = created.detach();
    return S_OK;
}

HRESULT DynamicClassInfoBase::CreateDynamicCoClass(ICreateTypeInfo2** coClass, GUID* guid, const wchar_t* name) {
    RETURN_HR_IF_NULL(E_POINTER, coClass);
    RETURN_HR_IF_NULL(E_POINTER, guid);
    *coClass = nullptr;
    // Lets the method work outside BuildDynamicTypeInfo too: a missing library is made on the
    // spot.
    if (!m_dynamicTypeLib) RETURN_IF_FAILED(CreateDynamicTypeLib(m_dynamicTypeLib.put(), &m_libraryGuid));
    // An explicit name goes before the one from SetCoClassName. With neither there is nothing to
    // call the type, and the result is E_FAIL.
    if (!name) name = NameOrNull(m_coClassName);
    RETURN_HR_IF_NULL(E_FAIL, name);
    ComPtr<ICreateTypeInfo> created;
    RETURN_IF_FAILED(m_dynamicTypeLib->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_COCLASS, created.put()));
    ComPtr<ICreateTypeInfo2> info;
    // The second version of the interface is needed because DeleteFuncDesc and DeleteVarDesc exist
    // only there.
    RETURN_IF_FAILED(created.try_query(info));
    RETURN_IF_FAILED(MakeTimeGuid(guid));
    RETURN_IF_FAILED(info->SetGuid(*guid));
    HRESULT hr = info->SetTypeFlags(TYPEFLAG_FCANCREATE);
    if (hr == S_OK) *coClass = info.detach();
    return hr;
}

// Enters IDispatch from the standard OLE library as implemented type 0 of a dispinterface. Both
// the first build and the rebuild call it before they copy members.
HRESULT DynamicClassInfoBase::AddDispatchBase(ICreateTypeInfo2* dispInterface) {
    ComPtr<ITypeLib> stdole;
    RETURN_IF_FAILED(LoadRegTypeLib(IID_StdOle, 2, 0, 0, stdole.put()));
    ComPtr<ITypeInfo> dispatchInfo;
    RETURN_IF_FAILED(stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatchInfo.put()));
    HREFTYPE handle = 0;
    // A type from another library cannot be entered directly: dispInterface first issues a handle
    // for it, which holds in this type info only.
    RETURN_IF_FAILED(dispInterface->AddRefTypeInfo(dispatchInfo.get(), &handle));
    return dispInterface->AddImplType(0, handle);
}

// Makes one dispinterface and enters it in a coclass at position index. A null source leaves it
// without members, and a null coClass stands for the object's own. The out pointer is filled only
// at the end, after the layout has succeeded.
HRESULT DynamicClassInfoBase::CreateDynamicDispInterface(UINT index, const wchar_t* name,
                                                         ICreateTypeInfo2** dispInterface, GUID* guid,
                                                         INT implTypeFlags, ITypeInfo* source,
                                                         ICreateTypeInfo2* coClass) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    RETURN_HR_IF_NULL(E_POINTER, dispInterface);
    RETURN_HR_IF_NULL(E_POINTER, guid);
    *dispInterface = nullptr;
    if (!m_dynamicTypeLib) RETURN_IF_FAILED(CreateDynamicTypeLib(m_dynamicTypeLib.put(), &m_libraryGuid));
    if (!coClass) {
        // The result is dropped here because a failure shows as a null coclass just below, where
        // it is reported as E_FAIL.
        if (!m_dynamicCoClass) (void)CreateDynamicCoClass(m_dynamicCoClass.put(), &m_coClassGuid, nullptr);
        coClass = m_dynamicCoClass.get();
        RETURN_HR_IF_NULL(E_FAIL, coClass);
    }
    ComPtr<ICreateTypeInfo> created;
    RETURN_IF_FAILED(m_dynamicTypeLib->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_DISPATCH, created.put()));
    ComPtr<ICreateTypeInfo2> info;
    RETURN_IF_FAILED(created.try_query(info));
    // The event interface keeps its published id, so hosts find their sinks' interface.
    if (IsDefaultSource(implTypeFlags))
        *guid = m_defaultSourceIid;
    else
        RETURN_IF_FAILED(MakeTimeGuid(guid));
    RETURN_IF_FAILED(info->SetGuid(*guid));
    RETURN_IF_FAILED(AddDispatchBase(info.get()));
    // The flags also tell CopyMembers which of the two member lists to fill.
    if (source) RETURN_IF_FAILED(CopyMembers(source, info.get(), implTypeFlags));

    ComPtr<ITypeInfo> asTypeInfo = AsTypeInfo(info.get());
    RETURN_HR_IF(E_NOINTERFACE, !asTypeInfo);
    HREFTYPE handle = 0;
    // The coclass refers to the interface through a handle from its own table, so the reference
    // has to be added before the implementation entry.
    RETURN_IF_FAILED(coClass->AddRefTypeInfo(asTypeInfo.get(), &handle));
    RETURN_IF_FAILED(coClass->AddImplType(index, handle));
    RETURN_IF_FAILED(coClass->SetImplTypeFlags(index, implTypeFlags));
    HRESULT hr = info->LayOut();
    // Only failures leave here; a success code other than S_OK from LayOut reaches the caller
    // unchanged.
    RETURN_IF_FAILED(hr);
    *dispInterface = info.detach();
    return hr;
}

// --- copying members ----------------------------------------------------------

HRESULT DynamicClassInfoBase::CopyMembers(ITypeInfo* source, ICreateTypeInfo2* destination, INT implTypeFlags) {
    RETURN_HR_IF_NULL(E_POINTER, source);
    RETURN_HR_IF_NULL(E_POINTER, destination);
    // The attributes give the dual flag. For a dual interface listing 10 functions the first 7 are
    // skipped, and source functions 7, 8 and 9 become 0, 1 and 2 in the copy.
    TypeAttr attr(source);
    RETURN_IF_FAILED(attr.status());
    // The dispatch view of a dual interface lists IUnknown's and IDispatch's functions first.
    const UINT skip = (attr->wTypeFlags & TYPEFLAG_FDUAL) ? kInheritedDualFunctions : 0;
    DispInterfaceMembers* members = IsDefaultSource(implTypeFlags) ? &m_sourceMembers : &m_defaultMembers;
    return CopyMembersInto(source, skip, destination, members, kNoVariable);
}

// Copies functions from skipFunctions on and the variables except skipVariable, recording each in
// the order added. A list is stored in members only when its whole group was copied; what already
// went into destination stays there after a failure, so callers give up the destination.
HRESULT DynamicClassInfoBase::CopyMembersInto(ITypeInfo* source, UINT skipFunctions, ICreateTypeInfo2* destination,
                                              DispInterfaceMembers* members, size_t skipVariable) {
    TypeAttr attr(source);
    RETURN_IF_FAILED(attr.status());
    std::vector<FunctionSlot> functions;
    for (UINT i = skipFunctions; i < attr->cFuncs; ++i) {
        FunctionSlot slot{};
        // Destination indices start at 0 however many source functions are skipped, which keeps a
        // function's index equal to its place in the list.
        RETURN_IF_FAILED(CopyFunctionImpl(nullptr, i - skipFunctions, i, destination, source, &slot));
        functions.push_back(slot);
    }
    members->functions = std::move(functions);
    std::vector<MEMBERID> variables;
    for (UINT i = 0; i < attr->cVars; ++i) {
        if (i == skipVariable) continue;
        MEMBERID id = MEMBERID_NIL;
        // The destination index is the number copied so far, not i, so a skipped variable leaves
        // no gap. Of three variables with 1 skipped, sources 0 and 2 land at 0 and 1.
        RETURN_IF_FAILED(CopyVariableImpl(static_cast<UINT>(variables.size()), i, destination, source, &id));
        variables.push_back(id);
    }
    members->variables = std::move(variables);
    return S_OK;
}

HRESULT DynamicClassInfoBase::CopyFunction(UINT destinationIndex, UINT sourceIndex, ICreateTypeInfo2* destination,
                                           ITypeInfo* source) {
    return CopyFunctionImpl(nullptr, destinationIndex, sourceIndex, destination, source, nullptr);
}

// Gives the copy another member id; its names and documentation still come from the source
// function.
HRESULT DynamicClassInfoBase::CopyFunctionAs(MEMBERID newMemberId, UINT destinationIndex, UINT sourceIndex,
                                             ICreateTypeInfo2* destination, ITypeInfo* source) {
    return CopyFunctionImpl(&newMemberId, destinationIndex, sourceIndex, destination, source, nullptr);
}

HRESULT DynamicClassInfoBase::CopyFunctionImpl(const MEMBERID* newMemberId, UINT destinationIndex, UINT sourceIndex,
                                               ICreateTypeInfo2* destination, ITypeInfo* source,
                                               FunctionSlot* added) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    RETURN_HR_IF_NULL(E_POINTER, source);
    // The non-throwing new turns a lack of memory into a result code that the next line returns.
    std::unique_ptr<CFuncDesc> builder(new (std::nothrow) CFuncDesc);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, builder);
    RETURN_IF_FAILED(builder->InitFromTypeInfo(static_cast<int>(sourceIndex), source));
    MEMBERID sourceId = MEMBERID_NIL;
    // Read before the id is replaced, because the source knows its documentation only under the
    // original id.
    builder->get_MemberId(&sourceId);
    if (newMemberId) builder->put_MemberId(*newMemberId);
    RETURN_IF_FAILED(AddFuncDescElements(builder.get(), destination));
    // The elements are resolved against destination first, since the description added here must
    // not carry type handles that hold only in the source.
    RETURN_IF_FAILED(AddFuncDescAndNames(builder.get(), destination, destinationIndex));
    Bstr doc;
    DWORD context = 0;
    // A function without documentation is still copied: a failure here, or in setting the text,
    // does not change the result.
    if (SUCCEEDED(source->GetDocumentation(sourceId, nullptr, doc.put(), &context, nullptr))) {
        if (!doc.is_null()) destination->SetFuncDocString(destinationIndex, doc.get());
        destination->SetFuncHelpContext(destinationIndex, context);
    }
    if (added) {
        // Read back from the builder, so the slot holds the id given to the copy, including a
        // replaced one.
        builder->get_MemberId(&added->memberId);
        builder->get_InvokeKind(&added->invokeKind);
    }
    return S_OK;
}

HRESULT DynamicClassInfoBase::CopyVariable(UINT index, ICreateTypeInfo2* destination, ITypeInfo* source) {
    // One index serves both sides, which suits copying without leaving a variable out.
    return CopyVariableImpl(index, index, destination, source, nullptr);
}

HRESULT DynamicClassInfoBase::CopyVariableImpl(UINT destinationIndex, UINT sourceIndex, ICreateTypeInfo2* destination,
                                               ITypeInfo* source, MEMBERID* added) {
    RETURN_HR_IF_NULL(E_POINTER, destination);
    RETURN_HR_IF_NULL(E_POINTER, source);
    std::unique_ptr<CVarDesc> builder(new (std::nothrow) CVarDesc);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, builder);
    RETURN_IF_FAILED(builder->InitFromTypeInfo(static_cast<int>(sourceIndex), source));
    // Done before the variable is added, for the same reason as with functions: handles of
    // user-defined types hold only within one type info.
    RETURN_IF_FAILED(builder->ResolveUserType(destination));
    RETURN_IF_FAILED(AddVarDescAndName(builder.get(), destination, destinationIndex));
    if (added) builder->get_MemberId(added);
    return S_OK;
}

HRESULT DynamicClassInfoBase::AddFuncDescElements(CFuncDesc* builder, ICreateTypeInfo2* destination) {
    RETURN_HR_IF_NULL(E_POINTER, builder);
    RETURN_HR_IF_NULL(E_POINTER, destination);
    CElemDesc* element = nullptr;
    // A return type that is not handed out is passed over, while one that cannot be resolved in
    // destination fails the call.
    if (builder->get_ReturnType(&element) == S_OK) RETURN_IF_FAILED(element->ResolveUserType(destination));
    LONG count = 0;
    RETURN_IF_FAILED(builder->get_ParamCount(&count));
    for (int i = 0; i < count; ++i) {
        if (builder->get_Param(&element, i) != S_OK) break;
        RETURN_IF_FAILED(element->ResolveUserType(destination));
    }
    return S_OK;
}

// Adds the function at index and then names it. The caller must have run AddFuncDescElements on
// the builder for the same destination.
HRESULT DynamicClassInfoBase::AddFuncDescAndNames(CFuncDesc* builder, ICreateTypeInfo2* destination, UINT index) {
    RETURN_HR_IF_NULL(E_POINTER, builder);
    RETURN_HR_IF_NULL(E_POINTER, destination);
    platform::SafeArray names;
    RETURN_IF_FAILED(builder->GetNames(names.put()));
    // The array holds the function's name first and then those of its parameters. Trailing nulls
    // are cut off below: Move, x, null gives a count of 2, and if no name is present the naming
    // call is left out.
    ULONG count = names.count();
    // Declared after names so that it is destroyed first: the lock must be gone before the array
    // is, because SafeArrayDestroy refuses a locked array.
    platform::SafeArrayData<BSTR> data(names.get());
    RETURN_IF_FAILED(data.status());
    FUNCDESC copy{};
    builder->CopyFuncDescTo(&copy);
    RETURN_IF_FAILED(destination->AddFuncDesc(index, &copy));
    // Unnamed trailing parameters simply stay unnamed.
    while (count > 0 && !data[count - 1]) --count;
    HRESULT hr = count ? destination->SetFuncAndParamNames(index, data.data(), count) : S_OK;
    // A function without its names is taken out again, so indices stay in step.
    if (FAILED(hr)) destination->DeleteFuncDesc(index);
    return hr;
}

HRESULT DynamicClassInfoBase::AddVarDescAndName(CVarDesc* builder, ICreateTypeInfo2* destination, UINT index) {
    RETURN_HR_IF_NULL(E_POINTER, builder);
    RETURN_HR_IF_NULL(E_POINTER, destination);
    Bstr name;
    RETURN_IF_FAILED(builder->get_Name(name.put()));
    // Unlike a function, a variable must have a name; this is checked before anything is added.
    RETURN_HR_IF(E_INVALIDARG, name.is_null());
    VARDESC copy{};
    builder->CopyVarDescTo(&copy);
    RETURN_IF_FAILED(destination->AddVarDesc(index, &copy));
    // If naming fails, the variable is to be removed and the naming error returned, so the caller
    // does not list it.
    HRESULT hr = destination->SetVarName(index, name.get());
    if (FAILED(hr)) destination->DeleteVarDesc(index);
    return hr;
}

HRESULT DynamicClassInfoBase::LayOutIfRequested(ICreateTypeInfo2* dispInterface, bool layOut) {
    RETURN_HR_IF_NULL(E_POINTER, dispInterface);
    // With layOut false a caller can change several members and pay for one layout at the last of
    // them.
    if (layOut) RETURN_IF_FAILED(dispInterface->LayOut());
    return m_dynamicTypeLib ? S_OK : E_FAIL;
}

// --- members at run time --------------------------------------------------------

HRESULT DynamicClassInfoBase::FindInvokeKind(int selector, MEMBERID memberId, INVOKEKIND* invokeKind) {
    // Searches the recorded list and never starts a build, so before one it gives E_FAIL, as for
    // an unknown id. When a property's get and put share an id, the answer is the kind of the one
    // that comes first.
    RETURN_HR_IF_NULL(E_POINTER, invokeKind);
    const DispInterfaceMembers* members = Members(selector);
    RETURN_HR_IF_NULL(E_INVALIDARG, members);
    RETURN_HR_IF_NULL(E_FAIL, DispInterface(selector));
    for (const FunctionSlot& slot : members->functions) {
        if (slot.memberId != memberId) continue;
        *invokeKind = slot.invokeKind;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT DynamicClassInfoBase::AddDynamicFunction(int selector, CFuncDesc* builder, bool layOut) {
    RETURN_HR_IF_NULL(E_POINTER, builder);
    ComPtr<ITypeInfo> built;
    // Called for the build itself; the returned type info is not used and is released on leaving.
    RETURN_IF_FAILED(BuildDynamicTypeInfo(built.put()));
    DispInterfaceMembers* members = Members(selector);
    RETURN_HR_IF_NULL(E_INVALIDARG, members);
    ICreateTypeInfo2* dispInterface = DispInterface(selector);
    // The static coclass may have had no such interface.
    RETURN_HR_IF_NULL(E_FAIL, dispInterface);
    RETURN_IF_FAILED(AddFuncDescElements(builder, dispInterface));
    // Appends at the end. The index comes from the list and not from the type's own function
    // count, which may include IDispatch's functions once it is laid out.
    RETURN_IF_FAILED(AddFuncDescAndNames(builder, dispInterface, static_cast<UINT>(members->functions.size())));
    FunctionSlot slot{};
    builder->get_MemberId(&slot.memberId);
    builder->get_InvokeKind(&slot.invokeKind);
    // Counted once it is in the dispinterface, whatever the layout says.
    members->functions.push_back(slot);
    return LayOutIfRequested(dispInterface, layOut);
}

HRESULT DynamicClassInfoBase::RemoveDynamicFunction(int selector, MEMBERID memberId, bool layOut) {
    ComPtr<ITypeInfo> built;
    RETURN_IF_FAILED(BuildDynamicTypeInfo(built.put()));
    DispInterfaceMembers* members = Members(selector);
    RETURN_HR_IF_NULL(E_INVALIDARG, members);
    ICreateTypeInfo2* dispInterface = DispInterface(selector);
    RETURN_HR_IF_NULL(E_FAIL, dispInterface);
    INVOKEKIND invokeKind{};
    // Serves as the check that the id is present. The search below goes through the same list, so
    // it cannot reach the end and the iterator may be erased.
    RETURN_IF_FAILED(FindInvokeKind(selector, memberId, &invokeKind));
    // By index: removal by member id is not implemented everywhere. The first
    // function with the id goes, so a property's get and put take one call each.
    auto found = std::find_if(members->functions.begin(), members->functions.end(),
                              [&](const FunctionSlot& slot) { return slot.memberId == memberId; });
    const auto index = static_cast<UINT>(found - members->functions.begin());
    // Deleted from the dispinterface first, so a failure leaves the list as it was.
    RETURN_IF_FAILED(dispInterface->DeleteFuncDesc(index));
    // Later entries move down by one, just as their indices do in the dispinterface: with 1 of
    // three removed, the former 2 becomes 1.
    members->functions.erase(found);
    return LayOutIfRequested(dispInterface, layOut);
}

// Variables are added to the default interface only, so there is no selector; without that
// interface the result is E_FAIL. Each call lays the interface out again.
HRESULT DynamicClassInfoBase::AddDynamicVariable(CVarDesc* builder) {
    RETURN_HR_IF_NULL(E_POINTER, builder);
    ComPtr<ITypeInfo> built;
    RETURN_IF_FAILED(BuildDynamicTypeInfo(built.put()));
    RETURN_HR_IF_NULL(E_FAIL, m_dynamicDefault);
    RETURN_IF_FAILED(builder->ResolveUserType(m_dynamicDefault.get()));
    RETURN_IF_FAILED(
        AddVarDescAndName(builder, m_dynamicDefault.get(), static_cast<UINT>(m_defaultMembers.variables.size())));
    MEMBERID id = MEMBERID_NIL;
    builder->get_MemberId(&id);
    m_defaultMembers.variables.push_back(id);
    return LayOutIfRequested(m_dynamicDefault.get(), true);
}

HRESULT DynamicClassInfoBase::RemoveDynamicVariable(MEMBERID memberId) {
    ComPtr<ITypeInfo> built;
    RETURN_IF_FAILED(BuildDynamicTypeInfo(built.put()));
    RETURN_HR_IF_NULL(E_FAIL, m_dynamicDefault);
    auto& variables = m_defaultMembers.variables;
    // The first variable with the id is taken, and its place in the list is its index in the
    // dispinterface.
    auto found = std::find(variables.begin(), variables.end(), memberId);
    RETURN_HR_IF(E_FAIL, found == variables.end());
    const auto index = static_cast<size_t>(found - variables.begin());
    HRESULT hr = m_dynamicDefault->DeleteVarDesc(static_cast<UINT>(index));
    if (hr == E_NOTIMPL) {
        // Some implementations cannot delete a variable: the run-time library is
        // made again, with the same names and GUIDs, without it.
        RETURN_IF_FAILED(RebuildWithoutVariable(index));
    } else {
        RETURN_IF_FAILED(hr);
        // Belongs to this branch alone: after a rebuild the list has been replaced already, and
        // found no longer points into it.
        variables.erase(found);
    }
    // Fetches the pointer again, because a rebuild has put another dispinterface in its place.
    return LayOutIfRequested(m_dynamicDefault.get(), true);
}

// Copies the current run-time library into a new one, leaving out one variable of the default
// interface. Everything is made in locals and the members change only at the end, so a failure at
// any step leaves the old library in use. Callers that hold the old coclass keep it; later
// requests get the new one.
HRESULT DynamicClassInfoBase::RebuildWithoutVariable(size_t variableIndex) {
    ComPtr<ITypeInfo> oldCoClass = AsTypeInfo(m_dynamicCoClass.get());
    RETURN_HR_IF(E_FAIL, !oldCoClass);
    ComPtr<ICreateTypeLib2> library;
    // Only the GUID is carried over; the file name is formed anew.
    RETURN_IF_FAILED(CreateTypeLibWithGuid(m_libraryGuid, library.put()));
    {
        ComPtr<ITypeLib> oldLibrary;
        m_dynamicTypeLib->QueryInterface(IID_ITypeLib, oldLibrary.put_void());
        Bstr name, doc, helpFile;
        DWORD context = 0;
        if (oldLibrary && SUCCEEDED(oldLibrary->GetDocumentation(-1, name.put(), doc.put(), &context, helpFile.put()))) {
            if (!name.is_null()) library->SetName(name.get());
            if (!doc.is_null()) library->SetDocString(doc.get());
            library->SetHelpContext(context);
            if (!helpFile.is_null()) library->SetHelpFileName(helpFile.get());
        }
    }
    // Makes a type in the new library with the old one's name, the given GUID and its
    // documentation. CreateTypeInfo cannot do without a name, so failing to read it is an error,
    // while missing documentation is not.
    auto createType = [&](ITypeInfo* old, TYPEKIND kind, const GUID& guid, ComPtr<ICreateTypeInfo2>& out) -> HRESULT {
        Bstr name;
        RETURN_IF_FAILED(old->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr));
        ComPtr<ICreateTypeInfo> created;
        RETURN_IF_FAILED(library->CreateTypeInfo(name.get(), kind, created.put()));
        RETURN_IF_FAILED(created.try_query(out));
        RETURN_IF_FAILED(out->SetGuid(guid));
        CopyTypeDocumentation(old, out.get());
        return S_OK;
    };
    ComPtr<ICreateTypeInfo2> coClass;
    RETURN_IF_FAILED(createType(oldCoClass.get(), TKIND_COCLASS, m_coClassGuid, coClass));
    // createType does not carry type flags over, so the coclass is marked as creatable again, as
    // in CreateDynamicCoClass.
    RETURN_IF_FAILED(coClass->SetTypeFlags(TYPEFLAG_FCANCREATE));

    // What is being made for one dispinterface, kept apart from the object's own members until the
    // whole rebuild has succeeded.
    struct Part {
        int selector;
        const GUID* guid;
        ComPtr<ICreateTypeInfo2> made;
        DispInterfaceMembers members;
    };
    std::vector<Part> parts;
    if (m_dynamicDefault) parts.push_back({kDefaultInterface, &m_defaultGuid, nullptr, {}});
    if (m_dynamicSource) parts.push_back({kSourceInterface, &m_sourceGuid, nullptr, {}});
    // AddImplType needs its indices in rising order. If the static coclass listed its source
    // interface first, that one has implIndex 0 and the default 1, and the order of the two lines
    // above must be turned round.
    std::sort(parts.begin(), parts.end(),
              [&](const Part& a, const Part& b) { return Members(a.selector)->implIndex < Members(b.selector)->implIndex; });
    for (Part& part : parts) {
        const DispInterfaceMembers& old = *Members(part.selector);
        ComPtr<ITypeInfo> oldInfo = AsTypeInfo(DispInterface(part.selector));
        RETURN_HR_IF(E_FAIL, !oldInfo);
        RETURN_IF_FAILED(createType(oldInfo.get(), TKIND_DISPATCH, *part.guid, part.made));
        RETURN_IF_FAILED(AddDispatchBase(part.made.get()));
        TypeAttr attr(oldInfo.get());
        RETURN_IF_FAILED(attr.status());
        // A laid-out dispinterface may list IDispatch's functions before its own.
        RETURN_HR_IF(E_FAIL, attr->cFuncs < old.functions.size());
        // Derived from the difference, not from a fixed number: 12 listed functions with 5
        // recorded means that the first 7 are inherited, and equal counts mean none are.
        const UINT inherited = static_cast<UINT>(attr->cFuncs - old.functions.size());
        // The index refers to the default interface, so the source interface keeps its variables
        // in full.
        const size_t skip = part.selector == kDefaultInterface ? variableIndex : kNoVariable;
        RETURN_IF_FAILED(CopyMembersInto(oldInfo.get(), inherited, part.made.get(), &part.members, skip));
        // CopyMembersInto fills only the two lists; index and flags must be carried over by hand
        // or the next rebuild would misplace the interface.
        part.members.implIndex = old.implIndex;
        part.members.implFlags = old.implFlags;
        ComPtr<ITypeInfo> asTypeInfo = AsTypeInfo(part.made.get());
        HREFTYPE handle = 0;
        RETURN_IF_FAILED(coClass->AddRefTypeInfo(asTypeInfo.get(), &handle));
        RETURN_IF_FAILED(coClass->AddImplType(old.implIndex, handle));
        RETURN_IF_FAILED(coClass->SetImplTypeFlags(old.implIndex, old.implFlags));
        // Laid out after its entry in the coclass, in the same order as in
        // CreateDynamicDispInterface.
        RETURN_IF_FAILED(part.made->LayOut());
    }
    // The switch starts here, with no step left that returns an error. The GUID members stay as
    // they are, since the new types were given the same ones.
    m_dynamicTypeLib = library;
    m_dynamicCoClass = coClass;
    m_dynamicDefault.reset();
    m_dynamicSource.reset();
    for (Part& part : parts) {
        if (part.selector == kDefaultInterface) {
            m_dynamicDefault = part.made;
            // The list is taken from the copy, so it already lacks the removed variable and
            // matches the new indices.
            m_defaultMembers = std::move(part.members);
        } else {
            m_dynamicSource = part.made;
            m_sourceMembers = std::move(part.members);
        }
    }
    return S_OK;
}
