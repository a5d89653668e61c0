/*
 * Fetches host services through the attached provider's IServiceProvider and keeps each one in its
 * table row, so a later request for the same interface is answered from the row. Attach has to
 * come before GetService: without rows no interface id matches and the answer is E_FAIL. Detach
 * drops the rows and their kept pointers together.
 */
#include "designer/ComDesignerServices.h"

#include "HostInterfaces.h"
#include "platform/HResult.h"

const SERVICEENTRY DesignerServiceTable[] = {
    {&IID_ICodeNavigate, &IID_ICodeNavigate, nullptr},
    {&SID_ListedHostService, &SID_ListedHostService, nullptr},
    {&IID_ITrackSelection, &IID_ITrackSelection, nullptr},
    {nullptr, nullptr, nullptr},
};

HRESULT CComDesignerServices::Attach(IUnknown* provider, const SERVICEENTRY* table) {
    RETURN_HR_IF(E_POINTER, !provider || !table);
    return platform::ComBoundary([&] {
        // The new rows are built aside, so an allocation that throws here leaves the old provider
        // and rows as they were.
        std::vector<SERVICEENTRY> rows;
        for (const SERVICEENTRY* row = table; row->pguidService; ++row)
            rows.push_back(SERVICEENTRY{row->pguidService, row->piid, nullptr});
        m_spProvider = provider;
        // The old rows, with whatever they cached, are released here.
        m_rows.swap(rows);
        m_attached = true;
        return S_OK;
    });
}

HRESULT CComDesignerServices::Detach() {
    if (!m_attached || !m_spProvider) return S_FALSE;
    m_rows.clear();
    m_spProvider.reset();
    m_attached = false;
    return S_OK;
}

HRESULT CComDesignerServices::GetService(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    for (SERVICEENTRY& row : m_rows) {
        if (IsEqualIID(*row.piid, iid)) return GetServiceEntry(&row, out);
    }
    return E_FAIL;
}

HRESULT CComDesignerServices::GetServiceEntry(SERVICEENTRY* row, void** out) {
    RETURN_HR_IF(E_POINTER, !row || !out);
    *out = nullptr;
    if (row->spUnk) {
        row->spUnk->AddRef();
        *out = row->spUnk.get();
        return S_OK;
    }
    RETURN_HR_IF_NULL(E_FAIL, m_spProvider);
    platform::ComPtr<IServiceProvider> services;
    if (FAILED(m_spProvider->QueryInterface(IID_IServiceProvider, services.put_void())) || !services)
        return E_FAIL;
    platform::ComPtr<IUnknown> service;
    RETURN_IF_FAILED(services->QueryService(*row->pguidService, *row->piid, service.put_void()));
    // A host that succeeds without an interface has not given the service.
    RETURN_HR_IF_NULL(E_FAIL, service);
    // The row takes a reference of its own and detach hands the fetched one to the caller, so the
    // caller's Release does not touch the kept pointer.
    row->spUnk = service;
    *out = service.detach();
    return S_OK;
}
