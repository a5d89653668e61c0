// What a data item needs of the data source that owns it, beyond IRyDataSource.
// Private to this module: an item asks its parent for this interface and treats a
// parent that does not answer it as a foreign one, never as our own object.
#pragma once
#include <windows.h>
#include <oleauto.h>

// {6A82B14C-18AC-4282-9959-8DA8630896EC}
struct IRyDataSourceInternal : public IUnknown {
    // The data source now requires saving for its host.
    virtual HRESULT STDMETHODCALLTYPE MarkModified() = 0;

    // Fires DRyDataSource::ValuesChange with count entries: scaled values, item
    // cookies and quality words (parallel lists).
    virtual HRESULT STDMETHODCALLTYPE FireValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                                       const SHORT* qualities) = 0;

    // The ProgID of the OPC server the data source names; empty when it names none.
    virtual HRESULT STDMETHODCALLTYPE GetServerName(BSTR* name) = 0;
};

extern "C" const IID IID_IRyDataSourceInternal;

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataSourceInternal, 0x6a82b14c, 0x18ac, 0x4282, 0x99, 0x59, 0x8d, 0xa8, 0x63, 0x08, 0x96, 0xec)
#endif
