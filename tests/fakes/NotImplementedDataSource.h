// An IRyDataSource on which every member answers E_NOTIMPL: the base of test data
// sources that implement only what the code under test asks of them.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "RyDataSource2.h"

namespace fakes {

// Gives each IRyDataSource method, those of IDispatch included, a body that fails at once, so a
// derived class overrides just the calls its test needs. No method touches its arguments or keeps
// state: output parameters hold whatever the caller put there, and a caller must check the result
// before using them. IUnknown's methods are not among the bodies here, so a derived class must
// bring its own identity and reference counting before it can be created.
class NotImplementedDataSource : public IRyDataSource {
public:
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Late-bound callers already fail here, when they look up a name, and with E_NOTIMPL instead
    // of the usual DISP_E_UNKNOWNNAME.
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // The collection pointer is not set to null, so a caller that tests the pointer instead of the
    // result needs to clear it first.
    STDMETHOD(get_DataItems)(IRyDataItems**) override { return E_NOTIMPL; }
    STDMETHOD(get_Active)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // A getter and its setter share no field: overriding put_Active alone does not make get_Active
    // report the new value.
    STDMETHOD(put_Active)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_ServerName)(RYDSOPCServerNameType*) override { return E_NOTIMPL; }
    STDMETHOD(put_ServerName)(RYDSOPCServerNameType) override { return E_NOTIMPL; }
    STDMETHOD(get_ServerNode)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_ServerNode)(BSTR) override { return E_NOTIMPL; }
    // The VARIANT is not initialised here, so the caller must have done so before clearing it.
    STDMETHOD(GetDriverNames)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(get_Configuration)(RYDSConfigurationType*) override { return E_NOTIMPL; }
    STDMETHOD(put_Configuration)(RYDSConfigurationType) override { return E_NOTIMPL; }
    STDMETHOD(GetServerNames)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(LoadDriver)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverDispatch)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(GetLoadedDriverName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetHWND)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetHWND)(LONG*) override { return E_NOTIMPL; }
    // Starting a batch fails and changes no mode; a test of batching has to override the start,
    // the commit or cancel, and the mode query together.
    STDMETHOD(BatchStart)() override { return E_NOTIMPL; }
    STDMETHOD(BatchCommit)() override { return E_NOTIMPL; }
    // The answer is a failure and not VARIANT_FALSE, so a caller cannot take it for "no batch is
    // open".
    STDMETHOD(get_InBatchMode)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(BatchCancel)() override { return E_NOTIMPL; }
    STDMETHOD(BatchCommitAsync)() override { return E_NOTIMPL; }
    STDMETHOD(get_Driver)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_DriverObject)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_ItemIdPrefix)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_ItemIdPrefix)(BSTR) override { return E_NOTIMPL; }
    // The failure says nothing about the address: neither the text nor the verdict is written.
    STDMETHOD(ValidateIO)(BSTR, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(GetNextAddress)(BSTR, short, unsigned short, ULONG*, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_InBatchActivationMode)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationCommit)() override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationStart)() override { return E_NOTIMPL; }
    STDMETHOD(PutIndexValue)(short, short) override { return E_NOTIMPL; }
    STDMETHOD(GetIndexValue)(short, short*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivate)(VARIANT, RYACTIVETYPE, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(ControllerAccessible)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(PutProjectPath)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PutTargetSystemInformation)(BSTR) override { return E_NOTIMPL; }
    // No handle is issued, so the methods below that take a LONG handle have no item to refer to
    // until a derived class overrides this and keeps items itself.
    STDMETHOD(AddDataItem)(BSTR, BSTR*, short, LONG, short, RYDATATYPE, VARIANT, VARIANT, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(Remove)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetDataType)(LONG, RYDATATYPE*) override { return E_NOTIMPL; }
    STDMETHOD(SetDataType)(LONG, RYDATATYPE) override { return E_NOTIMPL; }
    STDMETHOD(GetValue)(LONG, VARIANT*) override { return E_NOTIMPL; }
    // The VARIANT comes by value and stays the caller's to clear, here and in an override.
    STDMETHOD(SetValue)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetGain)(LONG, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetGain)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetOffset)(LONG, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetOffset)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetUpdateRate)(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(SetUpdateRate)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetActive)(LONG, RYACTIVETYPE*) override { return E_NOTIMPL; }
    STDMETHOD(SetActive)(LONG, RYACTIVETYPE) override { return E_NOTIMPL; }
    STDMETHOD(GetQuality)(LONG, short*) override { return E_NOTIMPL; }
    STDMETHOD(Read)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(BatchRead)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(BatchWrite)(LONG, VARIANT) override { return E_NOTIMPL; }
    // Fails as a whole, with no result for the single items in the last argument.
    STDMETHOD(AddDataItems)(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(GetOffline)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(SetOffline)(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(SetServerNameAndServerNode)(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHOD(AddAddress)(BSTR, short, unsigned short, short, ULONG*, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(GetDefaultDataType)(BSTR, RYDATATYPE*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(LoadRawDriver)(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(ShowDriverSettings)(IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(SupportsShowDriverSettings)(IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // No transaction number is written, so there is none to pass to the abort call.
    STDMETHOD(BatchActivationCommitTransaction)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationAbortTransaction)(UINT) override { return E_NOTIMPL; }
    // Separate from SetValue and BatchWrite: a derived class that wants to see every value written
    // has to override all three.
    STDMETHOD(Write)(LONG, VARIANT) override { return E_NOTIMPL; }
};

}  // namespace fakes
