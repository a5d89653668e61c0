// Dynamic class information for a designer control: IProvideDynamicClassInfo
// with a type library built in memory for this one object from the control's
// registered coclass. The run-time library holds a creatable coclass and, for
// the coclass's default and default source interfaces, dispinterfaces cloned
// from the static ones, to which members can be added and from which they can
// be removed at run time. It is never saved or registered.
//
// DynamicClassInfoBase carries the work; IProvideDynamicClassInfoImpl binds
// it to one coclass. The owning object supplies IUnknown and lists
// IProvideDynamicClassInfo in its interface table. One thread (the host's)
// calls it.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <optional>
#include <string>
#include <vector>

#include "FuncDesc.h"
#include "ProvideDynamicClassInfo.h"
#include "VarDesc.h"
#include "platform/ComPtr.h"

class DynamicClassInfoBase : public IProvideDynamicClassInfo {
public:
    // Selectors of the two dynamic dispinterfaces.
    static constexpr int kSourceInterface = 0;
    static constexpr int kDefaultInterface = 1;
    static constexpr DWORD kMemberChangeCookie = 1;

    // IProvideClassInfo, IProvideDynamicClassInfo
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override;
    STDMETHOD(GetDynamicClassInfo)(ITypeInfo** ppTI, DWORD_PTR* pdwCookie) override;
    STDMETHOD(FreezeShape)() override;

    virtual HRESULT GetStaticClassInfo(ITypeInfo** info);
    virtual HRESULT GetDynamicClassInfoImpl(ITypeInfo** info, DWORD_PTR* cookie);
    virtual HRESULT FreezeShapeImpl();
    virtual BOOL SetSourceInterfaceName(const wchar_t* name);
    virtual HRESULT AddDynamicFunction(int selector, CFuncDesc* builder, bool layOut);
    virtual HRESULT RemoveDynamicFunction(int selector, MEMBERID memberId, bool layOut);
    virtual HRESULT AddDynamicVariable(CVarDesc* builder);
    virtual HRESULT RemoveDynamicVariable(MEMBERID memberId);
    virtual HRESULT GetStaticTypeLib(ITypeLib** library);
    virtual HRESULT BuildDynamicTypeInfo(ITypeInfo** info);
    virtual HRESULT FindInvokeKind(int selector, MEMBERID memberId, INVOKEKIND* invokeKind);
    virtual HRESULT GetImplementedTypeInfo(ITypeInfo* coClass, UINT index, ITypeInfo** info);
    virtual HRESULT CreateDynamicTypeLib(ICreateTypeLib2** library, GUID* guid);
    virtual HRESULT CreateDynamicCoClass(ICreateTypeInfo2** coClass, GUID* guid, const wchar_t* name);
    virtual HRESULT CreateDynamicDispInterface(UINT index, const wchar_t* name, ICreateTypeInfo2** dispInterface,
                                               GUID* guid, INT implTypeFlags, ITypeInfo* source,
                                               ICreateTypeInfo2* coClass);
    virtual HRESULT CopyMembers(ITypeInfo* source, ICreateTypeInfo2* destination, INT implTypeFlags);
    virtual HRESULT CopyFunctionAs(MEMBERID newMemberId, UINT destinationIndex, UINT sourceIndex,
                                   ICreateTypeInfo2* destination, ITypeInfo* source);
    virtual HRESULT CopyFunction(UINT destinationIndex, UINT sourceIndex, ICreateTypeInfo2* destination,
                                 ITypeInfo* source);
    virtual HRESULT CopyVariable(UINT index, ICreateTypeInfo2* destination, ITypeInfo* source);
    virtual HRESULT AddVarDescAndName(CVarDesc* builder, ICreateTypeInfo2* destination, UINT index);
    virtual HRESULT AddFuncDescAndNames(CFuncDesc* builder, ICreateTypeInfo2* destination, UINT index);
    virtual HRESULT LayOutIfRequested(ICreateTypeInfo2* dispInterface, bool layOut);

    BOOL SetCoClassName(const wchar_t* name) noexcept;
    BOOL SetInterfaceName(const wchar_t* name) noexcept;
    HRESULT AddFuncDescElements(CFuncDesc* builder, ICreateTypeInfo2* destination);

    // What the owner reads of the built information; null before a build.
    ICreateTypeLib2* DynamicTypeLib() const noexcept { return m_dynamicTypeLib.get(); }
    ICreateTypeInfo2* DynamicCoClass() const noexcept { return m_dynamicCoClass.get(); }
    ICreateTypeInfo2* DynamicDispInterface(int selector) const noexcept;
    // -1 for a bad selector.
    int DynamicFunctionCount(int selector) const noexcept;
    int DynamicVariableCount(int selector) const noexcept;

protected:
    DynamicClassInfoBase(const CLSID& clsid, const GUID& libid, WORD majorVersion, WORD minorVersion,
                         const IID& defaultSourceIid) noexcept;
    ~DynamicClassInfoBase() = default;
    DynamicClassInfoBase(const DynamicClassInfoBase&) = delete;
    DynamicClassInfoBase& operator=(const DynamicClassInfoBase&) = delete;

private:
    struct FunctionSlot {
        MEMBERID memberId;
        INVOKEKIND invokeKind;
    };
    // The members of one dynamic dispinterface in the index order that
    // ICreateTypeInfo's Add and Delete calls use, which is not the order of a
    // laid-out ITypeInfo (that may list IDispatch's own functions first).
    struct DispInterfaceMembers {
        std::vector<FunctionSlot> functions;
        std::vector<MEMBERID> variables;
        UINT implIndex = 0;
        INT implFlags = 0;
    };

    static bool IsDefaultSource(INT implTypeFlags) noexcept {
        return (implTypeFlags & (IMPLTYPEFLAG_FSOURCE | IMPLTYPEFLAG_FDEFAULT)) ==
               (IMPLTYPEFLAG_FSOURCE | IMPLTYPEFLAG_FDEFAULT);
    }
    DispInterfaceMembers* Members(int selector) noexcept;
    const DispInterfaceMembers* Members(int selector) const noexcept;
    ICreateTypeInfo2* DispInterface(int selector) const noexcept;

    HRESULT BuildDynamicParts(ITypeInfo** info);
    void DiscardDynamicInfo() noexcept;
    void ApplyDocumentation(ITypeInfo* staticCoClass, ITypeInfo* lastInterface, ICreateTypeInfo2* lastDispInterface);
    HRESULT CreateTypeLibWithGuid(const GUID& guid, ICreateTypeLib2** library);
    static HRESULT AddDispatchBase(ICreateTypeInfo2* dispInterface);
    HRESULT CopyMembersInto(ITypeInfo* source, UINT skipFunctions, ICreateTypeInfo2* destination,
                            DispInterfaceMembers* members, size_t skipVariable);
    HRESULT CopyFunctionImpl(const MEMBERID* newMemberId, UINT destinationIndex, UINT sourceIndex,
                             ICreateTypeInfo2* destination, ITypeInfo* source, FunctionSlot* added);
    HRESULT CopyVariableImpl(UINT destinationIndex, UINT sourceIndex, ICreateTypeInfo2* destination,
                             ITypeInfo* source, MEMBERID* added);
    HRESULT RebuildWithoutVariable(size_t variableIndex);

    const CLSID m_clsid;
    const GUID m_libid;
    const WORD m_majorVersion;
    const WORD m_minorVersion;
    const IID m_defaultSourceIid;

    DWORD m_memberChangeCookie = kMemberChangeCookie;
    platform::ComPtr<ICreateTypeLib2> m_dynamicTypeLib;
    platform::ComPtr<ITypeLib> m_staticTypeLib;
    platform::ComPtr<ICreateTypeInfo2> m_dynamicCoClass;
    platform::ComPtr<ICreateTypeInfo2> m_dynamicDefault;
    platform::ComPtr<ICreateTypeInfo2> m_dynamicSource;
    volatile LONG m_tempNameCounter = 0;
    GUID m_libraryGuid{};
    GUID m_coClassGuid{};
    GUID m_defaultGuid{};
    GUID m_sourceGuid{};
    std::optional<std::wstring> m_coClassName;
    std::optional<std::wstring> m_interfaceName;
    std::optional<std::wstring> m_sourceInterfaceName;
    DispInterfaceMembers m_defaultMembers;
    DispInterfaceMembers m_sourceMembers;
};

// Binds the dynamic class information to the coclass clsid of the type
// library libid (major.minor), whose default source interface keeps the id
// defaultSourceIid in the run-time library.
template <const CLSID* clsid, const GUID* libid, const IID* defaultSourceIid, WORD majorVersion = 1,
          WORD minorVersion = 0>
class IProvideDynamicClassInfoImpl : public DynamicClassInfoBase {
protected:
    IProvideDynamicClassInfoImpl() noexcept
        : DynamicClassInfoBase(*clsid, *libid, majorVersion, minorVersion, *defaultSourceIid) {}
};
