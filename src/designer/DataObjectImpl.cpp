/*
 * Records the control's drawing into a memory metafile and wraps it in the global block that a
 * TYMED_MFPICT medium carries. The medium is filled in only after every step has worked, so on
 * failure it is left untouched.
 */
#include "designer/DataObjectImpl.h"

namespace designer {

HRESULT RenderMetafilePicture(ControlBase& control, SIZEL size, STGMEDIUM* medium) {
    RETURN_HR_IF_NULL(E_POINTER, medium);
    HDC dc = CreateMetaFileW(nullptr);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, dc);
    // The window matches the bounds, so one logical unit is one HIMETRIC unit: a size of 2540 by
    // 1270 is drawn in a 2540 by 1270 window.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, size.cx, size.cy, nullptr);
    RECTL bounds{0, 0, size.cx, size.cy};
    DrawInfo di;
    di.hdcDraw = dc;
    di.bounds = &bounds;
    di.wbounds = &bounds;
    HRESULT hr = control.OnDrawAdvanced(di);
    // Closed before hr is tested, because closing ends the recording and gives the handle that the
    // failure path must delete.
    HMETAFILE metafile = CloseMetaFile(dc);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, metafile);
    if (FAILED(hr)) {
        DeleteMetaFile(metafile);
        return hr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT));
    auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
    if (!picture) {
        if (block) GlobalFree(block);
        DeleteMetaFile(metafile);
        return E_OUTOFMEMORY;
    }
    picture->mm = MM_ANISOTROPIC;
    picture->xExt = size.cx;
    picture->yExt = size.cy;
    picture->hMF = metafile;
    GlobalUnlock(block);
    medium->tymed = TYMED_MFPICT;
    medium->hMetaFilePict = block;
    // With no release object, ReleaseStgMedium frees both the metafile and the block, so the
    // receiver owns them from here.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

}  // namespace designer
