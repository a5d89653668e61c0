/*
 * Builds one function description in one of two ways. InitFromTypeInfo takes a FUNCDESC from a
 * type information and wraps its return value and parameters in borrowed elements; without a
 * source, the put methods and AddParam create a FUNCDESC on first use and fill its slots from
 * copies of the caller's elements. A set m_source tells the two apart: it bars changes to the
 * parameters, the return type and the SCODE list, and it decides how FreeDesc gives the memory
 * back. The elements point into the descriptor, so they have to be freed before it.
 */
#include "FuncDesc.h"

#include <memory>
#include <new>
#include <vector>

#include "DescriptorMemory.h"
#include "platform/HResult.h"
#include "platform/SafeArray.h"

using typeinfo::AllocZeroed;
using typeinfo::FreeBlock;

CFuncDesc::~CFuncDesc() { ReleaseAll(); }

// Frees neither descriptor nor elements, so it suits only a new object or one whose memory has
// already been given back, as in the failure path of InitFromTypeInfo.
void CFuncDesc::Reset() noexcept {
    // The descriptor and the elements are left to the caller; the name and the
    // source reference hold themselves.
    m_funcDesc = nullptr;
    m_name.reset();
    m_firstParam = nullptr;
    m_lastParam = nullptr;
    m_returnElem = nullptr;
    m_paramCapacity = 0;
    m_source.reset();
}

void CFuncDesc::ReleaseAll() noexcept {
    m_name.reset();
    // Elements first: placed ones still write into the slots of the descriptor.
    FreeElements(-1);
    FreeDesc();
}

// Decides for BuildFromFuncDesc and GetNames alike whether the first entry of a name list is the
// function's. It is false without a descriptor.
bool CFuncDesc::HasOwnName() const noexcept {
    return m_funcDesc && m_funcDesc->invkind != INVOKE_PROPERTYPUT && m_funcDesc->invkind != INVOKE_PROPERTYPUTREF;
}

HRESULT CFuncDesc::MakeFuncDesc() noexcept {
    if (m_funcDesc) return S_OK;
    m_funcDesc = AllocZeroed<FUNCDESC>();
    return m_funcDesc ? S_OK : E_OUTOFMEMORY;
}

// The return element goes whatever the count. With a count of 2 and three parameters, the third
// becomes the new head of the list; cParams is not adjusted.
void CFuncDesc::FreeElements(int count) noexcept {
    if (!m_funcDesc && !m_firstParam && !m_returnElem) return;
    delete m_returnElem;
    m_returnElem = nullptr;
    CElemDesc* element = m_firstParam;
    for (int i = 0; element && (count < 0 || i < count); ++i) {
        // The walk ends at m_lastParam and not at a null link, and the link is read before its
        // element is deleted.
        CElemDesc* next = element == m_lastParam ? nullptr : element->GetNext();
        delete element;
        element = next;
    }
    m_firstParam = element;
    if (!element) m_lastParam = nullptr;
}

void CFuncDesc::FreeDesc() noexcept {
    if (m_funcDesc) {
        // ReleaseFuncDesc has to go to the type information that handed the descriptor out, so
        // m_source is reset only afterwards. The arrays of a hand-made descriptor are freed before
        // the block that points to them.
        if (m_source) {
            m_source->ReleaseFuncDesc(m_funcDesc);
        } else {
            FreeBlock(m_funcDesc->lprgscode);
            FreeBlock(m_funcDesc->lprgelemdescParam);
            FreeBlock(m_funcDesc);
        }
    }
    m_funcDesc = nullptr;
    m_source.reset();
    m_paramCapacity = 0;
}

// A shallow copy: its arrays still belong to this object or its source. Without a descriptor the
// destination is zeroed.
void CFuncDesc::CopyFuncDescTo(FUNCDESC* destination) const noexcept {
    if (!destination) return;
    if (m_funcDesc)
        *destination = *m_funcDesc;
    else
        *destination = FUNCDESC{};
}

HRESULT CFuncDesc::InitFromTypeInfo(int index, ITypeInfo* source) {
    RETURN_HR_IF_NULL(E_POINTER, source);
    RETURN_HR_IF(E_INVALIDARG, index < 0);
    ReleaseAll();
    m_source = source;
    HRESULT hr = source->GetFuncDesc(static_cast<UINT>(index), &m_funcDesc);
    if (SUCCEEDED(hr)) hr = BuildFromFuncDesc();
    // BuildFromFuncDesc deletes its own elements when it fails, so only the descriptor is left to
    // return before Reset drops the pointers.
    if (FAILED(hr)) {
        if (m_funcDesc) source->ReleaseFuncDesc(m_funcDesc);
        Reset();
    }
    return hr;
}

HRESULT CFuncDesc::BuildFromFuncDesc() {
    // Elements that exist already are not built a second time; S_FALSE reports that nothing was
    // done.
    if (m_firstParam || m_returnElem || !m_funcDesc) return S_FALSE;
    std::unique_ptr<CElemDesc> returnElem(new (std::nothrow) CElemDesc);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, returnElem);
    RETURN_IF_FAILED(returnElem->InitFromTypeDesc(&m_funcDesc->elemdescFunc, m_source.get()));

    const bool ownName = HasOwnName();
    const int paramCount = m_funcDesc->lprgelemdescParam ? m_funcDesc->cParams : 0;
    // Names as the source gives them; a source may leave parameters unnamed.
    std::vector<platform::Bstr> names;
    if (m_source) {
        HRESULT hr = platform::ComBoundary([&] {
            const UINT slots = static_cast<UINT>(paramCount + (ownName ? 1 : 0));
            // At least one entry, so that data() has an element to point to even when no name is
            // asked for; slots itself stays 0 then.
            std::vector<BSTR> raw(slots ? slots : 1, nullptr);
            UINT got = 0;
            HRESULT namesHr = m_source->GetNames(m_funcDesc->memid, raw.data(), slots, &got);
            names.resize(raw.size());
            // The strings get their owners before the result is looked at, so those that came with
            // a failing call are freed as well.
            for (size_t i = 0; i < raw.size(); ++i) names[i].attach(raw[i]);
            if (FAILED(namesHr)) return namesHr;
            // Cut to the names really delivered; a parameter whose index lies beyond them stays
            // unnamed.
            names.resize(got);
            if (ownName && got > 0) m_name = names[0];
            return S_OK;
        });
        RETURN_IF_FAILED(hr);
    }

    CElemDesc* first = nullptr;
    CElemDesc* last = nullptr;
    auto deleteParams = [&] {
        for (CElemDesc* e = first; e;) {
            CElemDesc* next = e == last ? nullptr : e->GetNext();
            delete e;
            e = next;
        }
    };
    for (int i = 0; i < paramCount; ++i) {
        auto* element = new (std::nothrow) CElemDesc;
        HRESULT hr = element ? element->InitFromTypeDesc(&m_funcDesc->lprgelemdescParam[i], m_source.get())
                             : E_OUTOFMEMORY;
        // For a function with its own name, names[0] is that name and parameter i takes names[i +
        // 1]: two parameters use entries 1 and 2.
        const size_t nameIndex = static_cast<size_t>(i + (ownName ? 1 : 0));
        if (SUCCEEDED(hr) && nameIndex < names.size() && !names[nameIndex].is_null())
            hr = element->put_Name(names[nameIndex].get());
        if (FAILED(hr)) {
            delete element;
            deleteParams();
            // The name was set before the loop; it goes too, so that a failed build leaves no part
            // of itself in the members.
            m_name.reset();
            return hr;
        }
        if (last)
            last->SetNext(element);
        else
            first = element;
        last = element;
    }
    // The members are set only here, after the last step that can fail.
    m_returnElem = returnElem.release();
    m_firstParam = first;
    m_lastParam = last;
    m_paramCapacity = m_funcDesc->cParams;
    return S_OK;
}

HRESULT CFuncDesc::get_TypeInfo(ITypeInfo** source) {
    RETURN_HR_IF_NULL(E_POINTER, source);
    *source = nullptr;
    if (!m_source) return S_FALSE;
    return m_source.copy_to(source);
}

// The element is copied and stays the caller's. MakeFuncDesc runs first, so even a call that fails
// later may leave an empty descriptor behind.
HRESULT CFuncDesc::AddParam(CElemDesc* element, BOOL optional) {
    RETURN_HR_IF_NULL(E_POINTER, element);
    RETURN_IF_FAILED(MakeFuncDesc());
    // A source's parameter array is not ours to extend or replace.
    RETURN_HR_IF(E_FAIL, m_source);
    std::unique_ptr<CElemDesc> copy(new (std::nothrow) CElemDesc);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
    // CopyFrom reports no error but leaves the copy empty, and FillElemDesc below then fails with
    // E_FAIL. An element without a description is turned away the same way.
    copy->CopyFrom(*element);
    if (!m_funcDesc->lprgelemdescParam) {
        m_funcDesc->lprgelemdescParam = AllocZeroed<ELEMDESC>(kHandMadeParamSlots);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_funcDesc->lprgelemdescParam);
        m_paramCapacity = kHandMadeParamSlots;
    } else if (m_funcDesc->cParams >= m_paramCapacity) {
        RETURN_IF_FAILED(GrowParams(&m_funcDesc->lprgelemdescParam, m_funcDesc->cParams, &m_paramCapacity));
    }
    RETURN_IF_FAILED(copy->FillElemDesc(&m_funcDesc->lprgelemdescParam[m_funcDesc->cParams]));
    // Linked only once placed, so the list and cParams always agree.
    CElemDesc* added = copy.release();
    if (m_lastParam)
        m_lastParam->SetNext(added);
    else
        m_firstParam = added;
    m_lastParam = added;
    ++m_funcDesc->cParams;
    if (optional) ++m_funcDesc->cParamsOpt;
    return S_OK;
}

// Hands out the element itself, not a copy, so it is good only until the elements are freed. A
// negative index is E_INVALIDARG, one past the end S_FALSE.
HRESULT CFuncDesc::get_Param(CElemDesc** element, int index) {
    RETURN_HR_IF_NULL(E_POINTER, element);
    *element = nullptr;
    RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);
    RETURN_HR_IF(E_INVALIDARG, index < 0);
    if (index >= m_funcDesc->cParams) return S_FALSE;
    CElemDesc* e = m_firstParam;
    for (int i = 0; e && i < index; ++i) e = e == m_lastParam ? nullptr : e->GetNext();
    if (!e) return S_FALSE;
    *element = e;
    return S_OK;
}

HRESULT CFuncDesc::put_ReturnType(CElemDesc* element) {
    RETURN_HR_IF_NULL(E_POINTER, element);
    RETURN_IF_FAILED(MakeFuncDesc());
    // The SCODE list and the return slot of a source's descriptor are the source's.
    RETURN_HR_IF(E_FAIL, m_source);
    // A return type and a SCODE list exclude each other: setting one removes the other here and in
    // put_Scodes.
    FreeBlock(m_funcDesc->lprgscode);
    m_funcDesc->lprgscode = nullptr;
    m_funcDesc->cScodes = 0;
    // Deleted before the new element is filled in: the old one is placed in elemdescFunc, and its
    // destructor frees the nodes there and sets the type to VT_EMPTY.
    delete m_returnElem;
    m_returnElem = new (std::nothrow) CElemDesc;
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, m_returnElem);
    m_returnElem->CopyFrom(*element);
    return m_returnElem->FillElemDesc(&m_funcDesc->elemdescFunc);
}

HRESULT CFuncDesc::get_ReturnType(CElemDesc** element) {
    RETURN_HR_IF_NULL(E_POINTER, element);
    *element = m_returnElem;
    return m_returnElem ? S_OK : S_FALSE;
}

HRESULT CFuncDesc::GetNames(SAFEARRAY** names) {
    RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);
    RETURN_HR_IF_NULL(E_POINTER, names);
    *names = nullptr;
    return platform::ComBoundary([&]() -> HRESULT {
        // Two parameters make 3 entries for a function with its own name and 2 for a property put.
        const ULONG count = static_cast<ULONG>(m_funcDesc->cParams + (HasOwnName() ? 1 : 0));
        platform::SafeArray array = platform::SafeArray::create_vector(VT_BSTR, count);
        {
            // The inner block ends the access to the data before the array is detached and handed
            // to the caller.
            platform::SafeArrayData<BSTR> data(array.get());
            RETURN_IF_FAILED(data.status());
            ULONG next = 0;
            if (HasOwnName() && count > 0) RETURN_IF_FAILED(m_name.copy_to(&data[next++]));
            for (CElemDesc* e = m_firstParam; e && next < count; e = e == m_lastParam ? nullptr : e->GetNext())
                RETURN_IF_FAILED(e->get_Name(&data[next++]));
        }
        *names = array.detach();
        return S_OK;
    });
}

HRESULT CFuncDesc::put_Name(const wchar_t* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    return platform::ComBoundary([&] {
        m_name = platform::Bstr(name);
        return S_OK;
    });
}

HRESULT CFuncDesc::get_Name(BSTR* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    *name = nullptr;
    RETURN_IF_FAILED(m_name.copy_to(name));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFuncDesc::put_Scodes(const SCODE* codes, int count) {
    RETURN_HR_IF_NULL(E_POINTER, codes);
    RETURN_HR_IF(E_INVALIDARG, count < 0);
    RETURN_IF_FAILED(MakeFuncDesc());
    RETURN_HR_IF(E_FAIL, m_source);
    // Its destructor also empties the type in elemdescFunc, so the descriptor no longer shows a
    // return type.
    delete m_returnElem;
    m_returnElem = nullptr;
    SCODE* copy = nullptr;
    if (count > 0) {
        copy = AllocZeroed<SCODE>(static_cast<size_t>(count));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
        for (int i = 0; i < count; ++i) copy[i] = codes[i];
    }
    // The old list is freed only once the new one is complete, so a failed allocation leaves it in
    // place. A count of 0 stores a null list.
    FreeBlock(m_funcDesc->lprgscode);
    m_funcDesc->lprgscode = copy;
    m_funcDesc->cScodes = static_cast<SHORT>(count);
    return S_OK;
}

HRESULT CFuncDesc::get_Scodes(SCODE** codes) {
    RETURN_HR_IF_NULL(E_POINTER, codes);
    *codes = nullptr;
    RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);
    // A function read by InitFromTypeInfo has a return element and so ends here. S_OK with a null
    // list means that there are no codes.
    if (m_returnElem) return S_FALSE;
    const int count = m_funcDesc->cScodes;
    if (count <= 0 || !m_funcDesc->lprgscode) return S_OK;
    auto* copy = static_cast<SCODE*>(CoTaskMemAlloc(sizeof(SCODE) * static_cast<size_t>(count)));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
    for (int i = 0; i < count; ++i) copy[i] = m_funcDesc->lprgscode[i];
    *codes = copy;
    return S_OK;
}

// A setter creates the descriptor when there is none, while a getter fails with E_FAIL until one
// exists.
#define FUNCDESC_FIELD(Name, Type, field)                                                          \
    HRESULT CFuncDesc::put_##Name(Type value) {                                                    \
        RETURN_IF_FAILED(MakeFuncDesc());                                                          \
        m_funcDesc->field = value;                                                                 \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT CFuncDesc::get_##Name(Type* value) {                                                   \
        RETURN_HR_IF_NULL(E_POINTER, value);                                                       \
        RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);                                                     \
        *value = m_funcDesc->field;                                                                \
        return S_OK;                                                                               \
    }

// A new InvokeKind can also change the result of HasOwnName, and with it the length and the first
// entry of what GetNames returns.
FUNCDESC_FIELD(MemberId, MEMBERID, memid)
FUNCDESC_FIELD(InvokeKind, INVOKEKIND, invkind)
FUNCDESC_FIELD(FuncKind, FUNCKIND, funckind)
FUNCDESC_FIELD(CallConv, CALLCONV, callconv)
FUNCDESC_FIELD(FuncFlags, WORD, wFuncFlags)
#undef FUNCDESC_FIELD

HRESULT CFuncDesc::get_ParamCount(LONG* count) {
    RETURN_HR_IF_NULL(E_POINTER, count);
    RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);
    *count = m_funcDesc->cParams;
    return S_OK;
}

HRESULT CFuncDesc::get_ScodeCount(LONG* count) {
    RETURN_HR_IF_NULL(E_POINTER, count);
    RETURN_HR_IF_NULL(E_FAIL, m_funcDesc);
    *count = m_funcDesc->cScodes;
    return S_OK;
}

// Checks its arguments and changes nothing, so AddParam can pass the failure on with its list and
// cParams still in step.
HRESULT CFuncDesc::GrowParams(ELEMDESC** params, int, int* capacity) {
    RETURN_HR_IF_NULL(E_POINTER, params);
    RETURN_HR_IF_NULL(E_POINTER, capacity);
    // The parameter array never grows: placed elements point into it.
    return E_FAIL;
}
