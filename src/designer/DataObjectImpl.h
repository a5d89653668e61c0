// IDataObject of a control: its picture as a metafile, and data advise sinks.
#pragma once
#include <ole2.h>

#include "designer/ControlBase.h"
#include "platform/ComPtr.h"
#include "platform/HResult.h"

namespace designer {

// Draws the control into a METAFILEPICT of the given size (HIMETRIC) for a TYMED_MFPICT medium.
HRESULT RenderMetafilePicture(ControlBase& control, SIZEL size, STGMEDIUM* medium);

// CRTP mixin: T must derive from this class and from ControlBase, since owner() casts to T to
// reach the extent, the class id and the data advise holder. One format is offered, a
// content-aspect metafile picture.
template <class T>
class DataObjectImpl : public IDataObject {
public:
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
        RETURN_HR_IF(E_POINTER, !format || !medium);
        // The format is checked first, so an unsupported request fails with its specific DV_E code
        // before anything is drawn.
        RETURN_IF_FAILED(QueryGetData(format));
        return RenderMetafilePicture(*owner(), owner()->m_sizeExtent, medium);
    }
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* format) override {
        RETURN_HR_IF_NULL(E_POINTER, format);
        RETURN_HR_IF(DV_E_FORMATETC, format->cfFormat != CF_METAFILEPICT);
        // tymed is a bit mask, so a caller may offer several media: TYMED_HGLOBAL | TYMED_MFPICT
        // (1 | 32 = 33) passes, TYMED_HGLOBAL alone does not.
        RETURN_HR_IF(DV_E_TYMED, !(format->tymed & TYMED_MFPICT));
        RETURN_HR_IF(DV_E_DVASPECT, format->dwAspect != DVASPECT_CONTENT);
        return S_OK;
    }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        // The formats listed come from the registry entries of the class, not from the checks in
        // QueryGetData, so the two must be kept in step.
        return OleRegEnumFormatEtc(owner()->ControlClassId(), direction, out);
    }
    STDMETHOD(DAdvise)(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* cookie) override {
        RETURN_HR_IF(E_POINTER, !format || !sink || !cookie);
        *cookie = 0;
        T* self = owner();
        // The holder is created on the first advise, so a null holder means that nobody has
        // subscribed yet; DUnadvise and EnumDAdvise rely on that.
        if (!self->m_spDataAdviseHolder) RETURN_IF_FAILED(CreateDataAdviseHolder(self->m_spDataAdviseHolder.put()));
        // The holder gets this object's IDataObject because it may fetch the data from it when it
        // notifies a sink.
        return self->m_spDataAdviseHolder->Advise(static_cast<IDataObject*>(this), format, advf, sink, cookie);
    }
    STDMETHOD(DUnadvise)(DWORD cookie) override {
        T* self = owner();
        RETURN_HR_IF_NULL(OLE_E_NOCONNECTION, self->m_spDataAdviseHolder);
        return self->m_spDataAdviseHolder->Unadvise(cookie);
    }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        T* self = owner();
        RETURN_HR_IF_NULL(OLE_E_ADVISENOTSUPPORTED, self->m_spDataAdviseHolder);
        return self->m_spDataAdviseHolder->EnumAdvise(out);
    }

private:
    T* owner() noexcept { return static_cast<T*>(this); }
};

}  // namespace designer
