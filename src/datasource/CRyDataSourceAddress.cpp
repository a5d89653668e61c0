// Addresses in the loaded driver's own notation: the driver's parser normalises
// an address, applies an index and tells its data type; its symbol lookup and
// address interfaces judge what the parser refuses and step addresses on.
// Without a driver nothing parses and every address is accepted as it is.
//
// The parser's texts are ANSI: every buffer handed to it is bounded, and what
// comes back is read up to its first NUL or its end, whichever comes first.
#include "CRyDataSource.h"

#include <vector>

#include "AnsiText.h"
#include "platform/HResult.h"

namespace datasource {

using platform::Bstr;
using platform::ComPtr;

namespace {

// The size of the parser's output buffers, and of the lookup's scratch buffer.
constexpr WORD kParserBufferSize = 256;
constexpr long kLookupBufferSize = 50;
constexpr wchar_t kSystemVariablePrefix[] = L"@SystemVariable";

// A handle the driver opened, released on every path.
class AddressHandle {
public:
    AddressHandle(IDriverAddress* address, DWORD handle) noexcept : m_address(address), m_handle(handle) {}
    ~AddressHandle() {
        if (m_handle) m_address->ReleaseAddressHandle(m_handle);
    }
    AddressHandle(const AddressHandle&) = delete;
    AddressHandle& operator=(const AddressHandle&) = delete;

private:
    IDriverAddress* m_address;
    DWORD m_handle;
};

}  // namespace

RYDATATYPE CRyDataSource::DriverTypeToDataType(WORD code) noexcept {
    switch (code) {
        case 1: return DT_BIT;
        case 2: return DT_INTEGER2;
        case 3: return DT_INTEGER2;  // the driver's unsigned words are kept signed
        case 4: return DT_INTEGER4;
        case 5: return DT_REAL4;
        case 6: return DT_REAL8;
        case 7: return DT_STRING;
        default: return DT_DEFAULT;
    }
}

CRyDataSource::ParseOutcome CRyDataSource::ParseWithDriver(BSTR address, WORD index, BSTR* text, RYDATATYPE* type,
                                                           DWORD* aux) {
    ComPtr<IDispatch> driver = LoadedDriver();
    ComPtr<IDriverAddressParser> parser = driver.query<IDriverAddressParser>();
    if (!parser) return ParseOutcome::Refused;
    std::string ansi;
    if (!ToAnsi(address, SysStringLen(address), ansi)) return ParseOutcome::NotInCodePage;

    char parsed[kParserBufferSize] = {};
    DWORD handle = 0;
    DWORD scratchAux = 0;
    if (parser->ParseText(ansi.c_str(), parsed, kParserBufferSize, &handle, aux ? aux : &scratchAux) != S_OK)
        return ParseOutcome::Refused;
    // The index goes into a buffer of its own: the parser's text is its input.
    parsed[kParserBufferSize - 1] = '\0';
    char indexed[kParserBufferSize] = {};
    if (parser->ApplyIndex(parsed, 0, index, indexed, kParserBufferSize) != S_OK) return ParseOutcome::Refused;
    WORD code = 0;
    DWORD unread[9] = {};
    if (parser->GetParsedInfo(handle, &code, &unread[0], &unread[1], &unread[2], &unread[3], &unread[4], &unread[5],
                              &unread[6], &unread[7], &unread[8]) != S_OK)
        return ParseOutcome::Refused;

    Bstr normalised = FromAnsiBuffer(indexed, kParserBufferSize);
    if (type) *type = DriverTypeToDataType(code);
    if (text) *text = normalised.detach();
    return ParseOutcome::Parsed;
}

int CRyDataSource::ParseAddressEx(BSTR address, WORD index, BSTR* text, RYDATATYPE* type, DWORD* aux) {
    try {
        return ParseWithDriver(address, index, text, type, aux) == ParseOutcome::Parsed ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int CRyDataSource::ParseAddress(BSTR address, WORD index, BSTR* text) {
    RYDATATYPE type = DT_DEFAULT;
    DWORD aux = 0;
    return ParseAddressEx(address, index, text, &type, &aux);
}

BOOL CRyDataSource::TranslateAddress(BSTR address, BSTR* out) noexcept {
    if (!out) return FALSE;
    *out = nullptr;
    try {
        ComPtr<IDispatch> driver = LoadedDriver();
        const std::wstring text = Bstr::copy_of(address).str();
        if (!driver || text.empty() || text.compare(0, wcslen(kSystemVariablePrefix), kSystemVariablePrefix) == 0)
            return SUCCEEDED(Bstr(text).copy_to(out)) ? TRUE : FALSE;

        // The symbol up to and including its first "[" is the driver's; the index after it stays.
        const size_t bracket = text.find(L'[');
        const Bstr head(bracket == std::wstring::npos ? text : text.substr(0, bracket + 1));
        const std::wstring tail = bracket == std::wstring::npos ? std::wstring() : text.substr(bracket + 1);

        ComPtr<IDriverAddress> addresses = driver.query<IDriverAddress>();
        ComPtr<IDriverNameLookup> lookup = driver.query<IDriverNameLookup>();
        HRESULT hr = S_OK;
        Bstr name(head);
        if (lookup) {
            std::vector<BYTE> buffer(kLookupBufferSize);
            hr = lookup->BeginLookup(head.get(), kLookupBufferSize, buffer.data());
            if (SUCCEEDED(hr) && addresses) {
                BSTR found = name.detach();
                const HRESULT ended = lookup->EndLookup(&found, kLookupBufferSize, buffer.data());
                name.attach(found);
                if (FAILED(ended)) return FALSE;
            }
        }
        if (addresses && hr == S_OK) hr = addresses->CheckSymbol(head.get());
        if (hr != S_OK) return FALSE;
        return SUCCEEDED(Bstr(name.str() + tail).copy_to(out)) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

STDMETHODIMP CRyDataSource::ValidateIO(BSTR bstrIO, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) {
    RETURN_HR_IF_NULL(E_POINTER, pbstrValidIO);
    RETURN_HR_IF_NULL(E_POINTER, pIsValidItem);
    *pbstrValidIO = nullptr;
    *pIsValidItem = VARIANT_FALSE;
    try {
        const ParseOutcome parsed = ParseWithDriver(bstrIO, 0, pbstrValidIO, nullptr, nullptr);
        // The parser would have seen another address than the host's: refused.
        if (parsed == ParseOutcome::NotInCodePage) return S_OK;
        if (parsed == ParseOutcome::Parsed || TranslateAddress(bstrIO, pbstrValidIO)) *pIsValidItem = VARIANT_TRUE;
    } catch (...) {
        // Not validated.
    }
    return S_OK;
}

STDMETHODIMP CRyDataSource::GetDefaultDataType(BSTR bstrAddress, RYDATATYPE* defaultDataType,
                                               VARIANT_BOOL* pSucceeded) {
    RETURN_HR_IF_NULL(E_POINTER, defaultDataType);
    RETURN_HR_IF_NULL(E_POINTER, pSucceeded);
    *defaultDataType = DT_DEFAULT;
    *pSucceeded = VARIANT_FALSE;
    Bstr text;
    DWORD aux = 0;
    if (ParseAddressEx(bstrAddress, 0, text.put(), defaultDataType, &aux) == 0) *pSucceeded = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::AddAddress(BSTR bstrAddress, short Size, unsigned short DataType, short Count,
                                       ULONG* pdwPreviousIOHandle, BSTR* pbstrNextAddress, VARIANT_BOOL* pSucceeded) {
    RETURN_HR_IF_NULL(E_POINTER, pdwPreviousIOHandle);
    RETURN_HR_IF_NULL(E_POINTER, pbstrNextAddress);
    RETURN_HR_IF_NULL(E_POINTER, pSucceeded);
    *pdwPreviousIOHandle = 0;
    *pbstrNextAddress = nullptr;
    *pSucceeded = VARIANT_FALSE;
    ComPtr<IDispatch> driver = LoadedDriver();
    ComPtr<IDriverAddress> addresses = driver.query<IDriverAddress>();
    if (!addresses) return S_OK;
    WORD dataType = DataType;
    DWORD handle = 0;
    addresses->OpenAddress(bstrAddress, &dataType, &handle, static_cast<WORD>(Size));
    if (handle == 0) return S_OK;
    AddressHandle opened(addresses.get(), handle);
    Bstr next;
    const HRESULT hr = addresses->OffsetAddress(handle, Count, next.put());
    // What a failed step wrote is no address; S_FALSE's text is handed on as it came.
    if (SUCCEEDED(hr)) *pbstrNextAddress = next.detach();
    if (hr == S_OK) *pSucceeded = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CRyDataSource::GetNextAddress(BSTR bstrAddress, short Size, unsigned short DataType,
                                           ULONG* pdwPreviousIOHandle, BSTR* pbstrNextAddress,
                                           VARIANT_BOOL* pSucceeded) {
    return AddAddress(bstrAddress, Size, DataType, 1, pdwPreviousIOHandle, pbstrNextAddress, pSucceeded);
}

}  // namespace datasource
