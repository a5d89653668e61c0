/*
 * Reads a registration script and creates or removes the registry keys it describes. Script bytes
 * are decoded to text, cut into tokens, and parsed by recursive descent into a tree of roots, keys
 * and values, with %name% replacements filled in along the way. The tree is then walked to write
 * or to remove. The registry is touched only after the whole script has parsed, so a syntax error
 * changes nothing. Removal parses the script again and needs the same replacements, because key
 * names may be built from them.
 */
#include "Registrar.h"


#include "HResult.h"

namespace platform {

namespace {

// Scripts are ours, but a runaway nesting must not exhaust the stack.
constexpr int kMaxDepth = 32;

// Folds only a to z, so keywords and root names match the same way under any locale; other letters
// must be identical.
bool AsciiEqualNoCase(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y) return false;
    }
    return true;
}

bool IsSpace(wchar_t c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}

struct Token {
    enum class Kind { End, Word, Quoted, Open, Close, Equals };
    Kind kind = Kind::End;
    std::wstring text;  // as written, before replacement
};

// Cuts the script into whitespace-separated words and quoted strings. A brace or
// an equals sign is an operator only as a word of its own, so "{guid}" is a name.
class Lexer {
public:
    // Keeps a view, not a copy: the script text must outlive the lexer.
    explicit Lexer(std::wstring_view text) : m_text(text) {}

    // On success token holds the next piece; at the end of the text each further call yields End
    // again. An unterminated string is the one syntax error found here.
    HRESULT Next(Token& token) {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
        token.text.clear();
        if (m_pos == m_text.size()) {
            token.kind = Token::Kind::End;
            return S_OK;
        }
        // A quote opens a string only at the start of a token; inside a word, as in a'b, it is an
        // ordinary character.
        if (m_text[m_pos] == L'\'') {
            ++m_pos;
            for (;;) {
                if (m_pos == m_text.size()) return kRegistrarSyntaxError;  // unterminated
                wchar_t c = m_text[m_pos++];
                if (c == L'\'') {
                    // For the input 'it''s' the doubled quote adds one quote and reading goes on,
                    // giving it's; the last quote has no partner and ends the string.
                    if (m_pos < m_text.size() && m_text[m_pos] == L'\'') {
                        token.text.push_back(L'\'');  // '' is a quote inside a string
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                token.text.push_back(c);
            }
            token.kind = Token::Kind::Quoted;
            return S_OK;
        }
        size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos])) ++m_pos;
        token.text.assign(m_text.substr(start, m_pos - start));
        if (token.text == L"{")
            token.kind = Token::Kind::Open;
        else if (token.text == L"}")
            token.kind = Token::Kind::Close;
        else if (token.text == L"=")
            token.kind = Token::Kind::Equals;
        else
            token.kind = Token::Kind::Word;
        return S_OK;
    }

private:
    std::wstring_view m_text;
    size_t m_pos = 0;
};

bool IsName(const Token& t) noexcept { return t.kind == Token::Kind::Word || t.kind == Token::Kind::Quoted; }

// Only an unquoted word can be a keyword, so a key may be called 'val' or 'Delete' by quoting it.
bool IsKeyword(const Token& t, const wchar_t* word) noexcept {
    return t.kind == Token::Kind::Word && AsciiEqualNoCase(t.text, word);
}

HKEY RootFromName(std::wstring_view name) noexcept {
    static const struct {
        const wchar_t* shortName;
        const wchar_t* longName;
        HKEY root;
    } roots[] = {
        {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKU", L"HKEY_USERS", HKEY_USERS},
        {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    for (const auto& r : roots)
        if (AsciiEqualNoCase(name, r.shortName) || AsciiEqualNoCase(name, r.longName)) return r.root;
    return nullptr;
}

int HexDigit(wchar_t c) noexcept {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Decimal (optionally negative, as a 32-bit two's complement) or 0x hex.
bool ParseDword(const std::wstring& text, DWORD& out) noexcept {
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        // Two characters of prefix and at most eight digits: more would shift the top bits out of
        // a DWORD.
        if (text.size() > 10) return false;
        DWORD v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<DWORD>(d);
        }
        out = v;
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == L'-') {
        negative = true;
        ++i;
    }
    if (i == text.size()) return false;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + static_cast<unsigned>(text[i] - L'0');
        // Tested after each digit, so v stays small enough that the next multiplication by ten
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (negative) {
        // The magnitude may reach 2147483648, that of the lowest signed 32-bit value. Subtracting
        // from zero wraps: -1 gives 0xFFFFFFFF, and -2147483648 gives 0x80000000.
        if (v > 0x80000000ull) return false;
        out = static_cast<DWORD>(0u - static_cast<DWORD>(v));
    } else {
        out = static_cast<DWORD>(v);
    }
    return true;
}

// Two hex digits make one byte, without separators: 0AFF gives the bytes 0A and FF. Empty text
// gives an empty value, and an odd number of digits is refused.
bool ParseBinary(const std::wstring& text, std::vector<BYTE>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>((hi << 4) | lo));
    }
    return true;
}

// Works with one token of lookahead: m_token is the token not yet consumed, and each successful
// parse step leaves it on the first token after what it has read. Replacements are expanded into
// names and data only after tokens are cut, so a path with spaces, quotes or braces in it cannot
// change the script's structure.
class Parser {
public:
    Parser(std::wstring_view text, const RegMapEntry* pairs, const std::wstring& modulePath)
        : m_lexer(text), m_pairs(pairs), m_modulePath(modulePath) {}

    HRESULT Run(RegScript& out) {
        RETURN_IF_FAILED(Advance());
        while (m_token.kind != Token::Kind::End) {
            RegRootNode root;
            RETURN_HR_IF(kRegistrarSyntaxError, m_token.kind != Token::Kind::Word);
            root.root = RootFromName(m_token.text);
            RETURN_HR_IF_NULL(kRegistrarSyntaxError, root.root);
            RETURN_IF_FAILED(Advance());
            RETURN_IF_FAILED(Expect(Token::Kind::Open));
            while (m_token.kind != Token::Kind::Close) {
                RETURN_HR_IF(kRegistrarSyntaxError, m_token.kind == Token::Kind::End);
                // The node is parsed in place. Only its own vectors grow meanwhile, so the
                // reference to it stays valid.
                root.keys.emplace_back();
                RETURN_IF_FAILED(ParseKey(root.keys.back(), 1));
            }
            RETURN_IF_FAILED(Advance());
            out.roots.push_back(std::move(root));
        }
        return S_OK;
    }

private:
    HRESULT Advance() { return m_lexer.Next(m_token); }

    HRESULT Expect(Token::Kind kind) {
        RETURN_HR_IF(kRegistrarSyntaxError, m_token.kind != kind);
        return Advance();
    }

    // key := [modifier] name [= value] [{ (val name = value | key)* }]
    HRESULT ParseKey(RegKeyNode& key, int depth) {
        // Keys directly under a root have depth 1, so 32 levels pass and the 33rd is refused. This
        // also bounds the recursion that later registers or unregisters a parsed tree.
        RETURN_HR_IF(kRegistrarSyntaxError, depth > kMaxDepth);
        // Inside a key, val is handled before this call is made, so this test refuses it directly
        // under a root.
        RETURN_HR_IF(kRegistrarSyntaxError, !IsName(m_token) || IsKeyword(m_token, L"val"));
        RegKeyMode mode = RegKeyMode::Plain;
        if (IsKeyword(m_token, L"NoRemove"))
            mode = RegKeyMode::NoRemove;
        else if (IsKeyword(m_token, L"ForceRemove"))
            mode = RegKeyMode::ForceRemove;
        else if (IsKeyword(m_token, L"Delete"))
            mode = RegKeyMode::Delete;
        if (mode != RegKeyMode::Plain) {
            // A modifier word followed by something other than a name is the
            // key's own name ("Delete = s 'x'").
            Token modifier = m_token;
            RETURN_IF_FAILED(Advance());
            if (!IsName(m_token)) {
                mode = RegKeyMode::Plain;
                // The token after the modifier is already loaded, so parsing goes straight on to
                // the rest.
                RETURN_IF_FAILED(Expand(modifier.text, key.name));
                return ParseKeyRest(key, depth);
            }
        }
        key.mode = mode;
        RETURN_IF_FAILED(Expand(m_token.text, key.name));
        RETURN_IF_FAILED(Advance());
        return ParseKeyRest(key, depth);
    }

    HRESULT ParseKeyRest(RegKeyNode& key, int depth) {
        // An empty name would open the parent itself; a backslash would reach
        // past the node that unregistration walks.
        RETURN_HR_IF(kRegistrarSyntaxError, key.name.empty() || key.name.find(L'\\') != std::wstring::npos);
        if (m_token.kind == Token::Kind::Equals) {
            RETURN_IF_FAILED(Advance());
            key.defaultValue.emplace();
            RETURN_IF_FAILED(ParseValue(*key.defaultValue));
        }
        // The block is optional: without a brace the token belongs to whatever follows this key.
        if (m_token.kind != Token::Kind::Open) return S_OK;
        RETURN_IF_FAILED(Advance());
        while (m_token.kind != Token::Kind::Close) {
            RETURN_HR_IF(kRegistrarSyntaxError, m_token.kind == Token::Kind::End);
            if (IsKeyword(m_token, L"val")) {
                RETURN_IF_FAILED(Advance());
                RETURN_HR_IF(kRegistrarSyntaxError, !IsName(m_token));
                RegNamedValue value;
                RETURN_IF_FAILED(Expand(m_token.text, value.name));
                RETURN_HR_IF(kRegistrarSyntaxError, value.name.empty());
                RETURN_IF_FAILED(Advance());
                RETURN_IF_FAILED(Expect(Token::Kind::Equals));
                RETURN_IF_FAILED(ParseValue(value.value));
                key.values.push_back(std::move(value));
            } else {
                key.subkeys.emplace_back();
                RETURN_IF_FAILED(ParseKey(key.subkeys.back(), depth + 1));
            }
        }
        return Advance();
    }

    // value := s|d|b data
    HRESULT ParseValue(RegValue& value) {
        // The type letter must be unquoted and one character long; its data may be a word or a
        // string, so d 0x10 and d '16' both store 16.
        RETURN_HR_IF(kRegistrarSyntaxError, m_token.kind != Token::Kind::Word || m_token.text.size() != 1);
        wchar_t type = m_token.text[0];
        RETURN_IF_FAILED(Advance());
        RETURN_HR_IF(kRegistrarSyntaxError, !IsName(m_token));
        std::wstring data;
        RETURN_IF_FAILED(Expand(m_token.text, data));
        switch (type) {
        case L's':
        case L'S':
            value.kind = RegValue::Kind::String;
            value.text = std::move(data);
            break;
        case L'd':
        case L'D':
            value.kind = RegValue::Kind::Dword;
            RETURN_HR_IF(kRegistrarSyntaxError, !ParseDword(data, value.number));
            break;
        case L'b':
        case L'B':
            value.kind = RegValue::Kind::Binary;
            RETURN_HR_IF(kRegistrarSyntaxError, !ParseBinary(data, value.bytes));
            break;
        default:
            return kRegistrarSyntaxError;
        }
        return Advance();
    }

    // Replaces each %name%, and turns %% into a single percent sign: 50%% becomes 50%. An unknown
    // name or a percent sign without a partner fails the script. Inserted text is not scanned
    // again, so percent signs in a value stay as they are.
    HRESULT Expand(const std::wstring& raw, std::wstring& out) {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out.push_back(raw[i]);
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            RETURN_HR_IF(kRegistrarSyntaxError, end == std::wstring::npos);
            std::wstring_view name(raw.data() + i + 1, end - i - 1);
            if (name.empty()) {
                out.push_back(L'%');
            } else {
                const wchar_t* value = Lookup(name);
                RETURN_HR_IF_NULL(kRegistrarSyntaxError, value);
                out.append(value);
            }
            i = end;
        }
        return S_OK;
    }

    const wchar_t* Lookup(std::wstring_view name) const noexcept {
        // The caller's pairs come first, so an entry named MODULE hides the built-in one. A null
        // value counts as empty text, while an unknown name returns null.
        for (const RegMapEntry* p = m_pairs; p && p->key; ++p)
            if (AsciiEqualNoCase(name, p->key)) return p->value ? p->value : L"";
        if (AsciiEqualNoCase(name, L"MODULE")) return m_modulePath.c_str();
        return nullptr;
    }

    Lexer m_lexer;
    Token m_token;
    const RegMapEntry* m_pairs;
    const std::wstring& m_modulePath;
};

// Owns one registry handle and closes it when it goes out of scope, including on the early returns
// of the failure macros.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { close(); }
    HKEY get() const noexcept { return m_h; }
    HKEY* put() noexcept {
        close();
        return &m_h;
    }
    void close() noexcept {
        if (m_h) RegCloseKey(m_h);
        m_h = nullptr;
    }

private:
    HKEY m_h = nullptr;
};

HRESULT FromStatus(LONG status) noexcept { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Missing is what removal wants: not a failure.
HRESULT IgnoreMissing(LONG status) noexcept {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? S_OK : FromStatus(status);
}

HRESULT WriteValue(HKEY key, const wchar_t* name, const RegValue& value) noexcept {
    switch (value.kind) {
    case RegValue::Kind::String:
        // The size is in bytes and counts the terminating null: ab takes 3 characters, 6 bytes.
        return FromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                                         static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t))));
    case RegValue::Kind::Dword:
        return FromStatus(
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD)));
    case RegValue::Kind::Binary:
        return FromStatus(RegSetValueExW(key, name, 0, REG_BINARY, value.bytes.data(),
                                         static_cast<DWORD>(value.bytes.size())));
    }
    return E_UNEXPECTED;
}

// Writes the node before its subkeys, since each child is created through its parent's open
// handle. The first failure stops the walk and leaves what has been written.
HRESULT RegisterKey(HKEY parent, const RegKeyNode& node) noexcept {
    if (node.mode == RegKeyMode::Delete) return IgnoreMissing(RegDeleteTreeW(parent, node.name.c_str()));
    if (node.mode == RegKeyMode::ForceRemove) RETURN_IF_FAILED(IgnoreMissing(RegDeleteTreeW(parent, node.name.c_str())));
    Key key;
    RETURN_IF_FAILED(FromStatus(RegCreateKeyExW(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                KEY_ALL_ACCESS, nullptr, key.put(), nullptr)));
    if (node.defaultValue) RETURN_IF_FAILED(WriteValue(key.get(), nullptr, *node.defaultValue));
    for (const RegNamedValue& v : node.values) RETURN_IF_FAILED(WriteValue(key.get(), v.name.c_str(), v.value));
    for (const RegKeyNode& sub : node.subkeys) RETURN_IF_FAILED(RegisterKey(key.get(), sub));
    return S_OK;
}

// Undoes registration as far as the script describes it: listed subkeys first, then listed values,
// then the key itself if nothing else is left in it. Subkeys come first because RegDeleteKeyW
// refuses a key that still has any.
HRESULT UnregisterKey(HKEY parent, const RegKeyNode& node) noexcept {
    // Delete keys were removed by registration; nothing of theirs was written.
    if (node.mode == RegKeyMode::Delete) return S_OK;
    // ForceRemove drops the whole subtree, including entries that the script doesn't list.
    if (node.mode == RegKeyMode::ForceRemove) return IgnoreMissing(RegDeleteTreeW(parent, node.name.c_str()));
    Key key;
    LONG status = RegOpenKeyExW(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    RETURN_IF_FAILED(FromStatus(status));
    for (const RegKeyNode& sub : node.subkeys) RETURN_IF_FAILED(UnregisterKey(key.get(), sub));
    for (const RegNamedValue& v : node.values) RETURN_IF_FAILED(IgnoreMissing(RegDeleteValueW(key.get(), v.name.c_str())));
    // NoRemove keeps the key and its default value; its listed subkeys and values were still
    // handled above.
    if (node.mode == RegKeyMode::NoRemove) return S_OK;
    if (node.defaultValue) RETURN_IF_FAILED(IgnoreMissing(RegDeleteValueW(key.get(), nullptr)));
    // What others put into the key keeps it.
    DWORD subkeys = 0, values = 0;
    // Counted after the deletions above: a single value added by another program, or a NoRemove
    // subkey, is enough to keep the key.
    RETURN_IF_FAILED(FromStatus(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                 &values, nullptr, nullptr, nullptr, nullptr)));
    // Closed before deletion, because a deleted key lingers until its last handle is closed.
    key.close();
    if (subkeys != 0 || values != 0) return S_OK;
    return IgnoreMissing(RegDeleteKeyW(parent, node.name.c_str()));
}

// Chooses the encoding by byte order mark: FF FE for UTF-16 little-endian, EF BB BF for UTF-8,
// otherwise the system's ANSI code page.
HRESULT DecodeScript(const BYTE* data, DWORD size, std::wstring& out) {
    out.clear();
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        out.assign(reinterpret_cast<const wchar_t*>(data + 2), (size - 2) / sizeof(wchar_t));
    } else {
        UINT codePage = CP_ACP;
        if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            codePage = CP_UTF8;
            data += 3;
            size -= 3;
        }
        // MultiByteToWideChar fails on zero length, but an empty script is valid and describes no
        // keys.
        if (size == 0) return S_OK;
        // The first call measures, the second converts. With an explicit length no terminator is
        // added, so n is the exact text length.
        int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                    nullptr, 0);
        RETURN_HR_IF(kRegistrarSyntaxError, n <= 0);
        out.resize(static_cast<size_t>(n));
        MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), &out[0], n);
    }
    // Resource compilers may pad the file.
    size_t nul = out.find(L'\0');
    // The lexer doesn't treat a null as whitespace, so padding left in place would become a stray
    // word.
    if (nul != std::wstring::npos) out.resize(nul);
    return S_OK;
}

HRESULT ModuleFileName(HINSTANCE module, std::wstring& path) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
        // When the path fits, n leaves out the terminator; n equal to the size means it was cut,
        // so the call is repeated with twice the room.
        if (n < path.size()) {
            path.resize(n);
            return S_OK;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

HRESULT ParseRegistrarScript(std::wstring_view text, const RegMapEntry* pairs, const std::wstring& modulePath,
                             RegScript& out) noexcept {
    return ComBoundary([&] {
        // Parsed into a local and moved out on success, so out keeps its former content when the
        // script is refused.
        RegScript script;
        Parser parser(text, pairs, modulePath);
        RETURN_IF_FAILED(parser.Run(script));
        out = std::move(script);
        return S_OK;
    });
}

// Roots and their keys are handled in script order in both directions; the first failure ends the
// run.
HRESULT ApplyRegistrarScript(const RegScript& script, bool doRegister) noexcept {
    for (const RegRootNode& root : script.roots) {
        for (const RegKeyNode& key : root.keys)
            RETURN_IF_FAILED(doRegister ? RegisterKey(root.root, key) : UnregisterKey(root.root, key));
    }
    return S_OK;
}

HRESULT RunRegistrarScript(std::wstring_view text, bool doRegister, const RegMapEntry* pairs,
                           const std::wstring& modulePath) noexcept {
    RegScript script;
    RETURN_IF_FAILED(ParseRegistrarScript(text, pairs, modulePath, script));
    return ApplyRegistrarScript(script, doRegister);
}

HRESULT UpdateRegistryFromResource(HINSTANCE module, UINT id, bool doRegister, const RegMapEntry* pairs) noexcept {
    return ComBoundary([&] {
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
        RETURN_HR_IF_NULL(kRegistrarNoScript, resource);
        HGLOBAL loaded = LoadResource(module, resource);
        RETURN_HR_IF_NULL(kRegistrarNoScript, loaded);
        const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
        RETURN_HR_IF_NULL(kRegistrarNoScript, data);
        std::wstring text, path;
        RETURN_IF_FAILED(DecodeScript(data, SizeofResource(module, resource), text));
        // This path is what %MODULE% expands to, unless pairs has an entry of that name.
        RETURN_IF_FAILED(ModuleFileName(module, path));
        return RunRegistrarScript(text, doRegister, pairs, path);
    });
}

}  // namespace platform
