/*
 * Makes two design-time requests to the host in the same way: read the ambient user mode, return
 * S_OK at once in run mode, then ask the designer services for a host interface and call it. A
 * failure to read the mode is returned before a service is asked for.
 */
#include "designer/RyDesignerBaseAccess.h"

#include "HostInterfaces.h"
#include "designer/ControlBase.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"

HRESULT CRyDesignerBaseAccess::ShowDefaultEventHandler(const wchar_t* name) {
    BOOL userMode = FALSE;
    RETURN_IF_FAILED(AccessControl().GetAmbientUserMode(userMode));
    if (userMode) return S_OK;
    platform::ComPtr<ICodeNavigate> editor;
    if (FAILED(AccessServices().GetService(IID_ICodeNavigate, editor.put_void())) || !editor) return S_FALSE;
    return platform::ComBoundary([&] {
        platform::Bstr text(name);
        editor->DisplayDefaultEventHandler(text.get());
        return S_OK;
    });
}

HRESULT CRyDesignerBaseAccess::NotifySelectionChange() {
    BOOL userMode = FALSE;
    RETURN_IF_FAILED(AccessControl().GetAmbientUserMode(userMode));
    if (userMode) return S_OK;
    platform::ComPtr<ITrackSelection> selection;
    // Unlike the missing editor above, which gives the success code S_FALSE, a missing selection
    // service is an error.
    if (FAILED(AccessServices().GetService(IID_ITrackSelection, selection.put_void())) || !selection)
        return E_FAIL;
    // The designer object implements no selection container, so it offers none.
    return selection->OnSelectChange(nullptr);
}
