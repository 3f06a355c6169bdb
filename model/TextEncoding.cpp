/*
 * Turns the raw bytes of an XML document into a UTF-16 BSTR. DetectXmlCodePage settles the
 * encoding: first the byte pattern of the UTF-16 and UTF-32 families, then the XML declaration,
 * then the caller's charset hint, and UTF-8 when none of them helps. DecodeXmlBytes passes that
 * code page to the wide or the narrow decoder and then removes what no longer fits the decoded
 * text, such as a leftover byte order mark. Strict mode gives null for bytes it finds invalid,
 * where Tolerant replaces them and reports the text as lossy. The caller owns the returned BSTR.
 */
#include "model/TextEncoding.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Names as the web writes them, folded: lower case, without "-", "_" or " ".
const struct
{
    // Has to be in the form FoldName produces, or the comparison in CodePageOfCharset cannot match
    // it.
    const char* name;
    UINT codePage;
} kCharsets[] = {
    {"utf8", CP_UTF8},
    {"unicode11utf8", CP_UTF8},
    {"utf16", kCodePageUtf16Le},
    {"utf16le", kCodePageUtf16Le},
    {"unicode", kCodePageUtf16Le},
    {"ucs2", kCodePageUtf16Le},
    {"utf16be", kCodePageUtf16Be},
    {"unicodefffe", kCodePageUtf16Be},
    {"utf32", kCodePageUtf32Le},
    {"utf32le", kCodePageUtf32Le},
    {"ucs4", kCodePageUtf32Le},
    {"utf32be", kCodePageUtf32Be},
    {"usascii", 20127},
    {"ascii", 20127},
    {"ansix3.41968", 20127},
    {"iso646us", 20127},
    {"latin1", 28591},
    {"l1", 28591},
    {"latin2", 28592},
    {"latin3", 28593},
    {"latin4", 28594},
    {"cyrillic", 28595},
    {"arabic", 28596},
    {"greek", 28597},
    {"hebrew", 28598},
    {"latin5", 28599},
    {"latin9", 28605},
    {"iso885911", 874},
    {"tis620", 874},
    {"iso88598i", 38598},
    {"shiftjis", 932},
    {"sjis", 932},
    {"xsjis", 932},
    {"mskanji", 932},
    {"windows31j", 932},
    {"csshiftjis", 932},
    {"eucjp", 20932},
    {"xeucjp", 20932},
    {"iso2022jp", 50220},
    {"csiso2022jp", 50221},
    {"euckr", 949},
    {"ksc56011987", 949},
    {"ksc5601", 949},
    {"uhc", 949},
    {"iso2022kr", 50225},
    {"big5", 950},
    {"big5hkscs", 950},
    {"xxbig5", 950},
    {"gb2312", 936},
    {"gbk", 936},
    {"euccn", 936},
    {"xeuccn", 936},
    {"csgb2312", 936},
    {"gb231280", 936},
    {"chinese", 936},
    {"gb18030", 54936},
    {"hzgb2312", 52936},
    {"koi8r", 20866},
    {"koi8", 20866},
    {"koi8u", 21866},
    {"macintosh", 10000},
    {"mac", 10000},
    {"xmacroman", 10000},
    {"xmaccyrillic", 10007},
    {"viscii", 1258},
    {"ibm866", 866},
    {"ibm437", 437},
    {"ibm850", 850},
    {"ibm852", 852},
};

std::string FoldName(const char* name)
{
    std::string folded;
    // "ISO_8859-1" becomes "iso88591". Other punctuation stays, which is why a table name can hold
    // a dot. Only A to Z are lowered, so the locale plays no part, and the result ends at 40
    // characters.
    for (const char* c = name; *c && folded.size() < 40; ++c) {
        if (*c == '-' || *c == '_' || *c == ' ')
            continue;
        folded += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return folded;
}

// "iso-8859-5", "windows-1251", "cp866", "x-cp1250", "ibm-437": the number is the code page.
UINT NumberedCodePage(const std::string& folded)
{
    const char* digits = nullptr;
    if (folded.compare(0, 7, "iso8859") == 0) {
        // "iso88595" leaves "5" and gives 28595. The conversion stops at the first character that
        // is not a digit; a result outside the accepted parts gives 0.
        int part = atoi(folded.c_str() + 7);
        if (part >= 1 && part <= 16 && part != 11 && part != 12)
            return 28590 + static_cast<UINT>(part);
        return 0;
    }
    for (const char* prefix : {"windows", "xcp", "cp", "ibm", "mscp", "csibm"})
        if (folded.compare(0, strlen(prefix), prefix) == 0) {
            digits = folded.c_str() + strlen(prefix);
            break;
        }
    // The rest must be digits to the end: "cp866" gives 866, while "cp866x" or a bare "cp" gives
    // 0. Whether the system knows the number is checked by the caller.
    if (!digits || !*digits || strspn(digits, "0123456789") != strlen(digits))
        return 0;
    return static_cast<UINT>(atoi(digits));
}

bool IsWide(UINT codePage)
{
    return codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be || codePage == kCodePageUtf32Le ||
           codePage == kCodePageUtf32Be;
}

// The XML declaration's encoding name and where its value stands in the
// declaration (in characters from the start of `text`); false without one.
template <class Char>
bool DeclaredEncoding(const Char* text, size_t length, std::string* name, size_t* valueAt, size_t* valueLength)
{
    // A template because it runs twice: on the undecoded bytes to find the encoding, and on the
    // decoded text to find what to blank out.
    const char kOpen[] = "<?xml";
    if (length < 5)
        return false;
    for (size_t i = 0; i < 5; ++i)
        if (text[i] != static_cast<Char>(kOpen[i]))
            return false;
    // The search ends at the closing "?>" or after 512 characters, so the word "encoding" further
    // down in the document is not taken for a declaration.
    const size_t limit = length < 512 ? length : 512;
    for (size_t i = 5; i + 1 < limit; ++i) {
        if (text[i] == '?' && text[i + 1] == '>')
            return false;
        // The second test makes sure that all 8 letters of the name can be read within the limit.
        if (text[i] != 'e' || i + 8 > limit)
            continue;
        const char kName[] = "encoding";
        size_t k = 0;
        while (k < 8 && text[i + k] == static_cast<Char>(kName[k]))
            ++k;
        if (k < 8)
            continue;
        size_t at = i + 8;
        while (at < limit && (text[at] == ' ' || text[at] == '=' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at >= limit || (text[at] != '"' && text[at] != '\''))
            return false;
        const Char quote = text[at++];
        size_t end = at;
        // A value may have up to 40 characters; a longer or unclosed one does not end on its quote
        // here and counts as no declaration.
        while (end < limit && text[end] != quote && end - at < 40)
            ++end;
        if (end >= limit || text[end] != quote)
            return false;
        // The reported span runs from the "e" of "encoding" through the closing quote, not just
        // over the value. In <?xml version="1.0" encoding="utf-8"?> it starts at 20 and is 16
        // long.
        name->clear();
        for (size_t c = at; c < end; ++c)
            *name += text[c] < 0x80 ? static_cast<char>(text[c]) : '?';
        *valueAt = i;
        *valueLength = end + 1 - i;
        return true;
    }
    return false;
}

// The UTF-16/UTF-32 family by the mark or by how "<" is written; 0 for an
// 8-bit one. *pMark gets the mark's length.
UINT WideFamily(const std::string& bytes, size_t* pMark)
{
    // Past the end this yields 0x100, which equals no byte, so short input fails the tests below
    // without being read out of bounds.
    auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    *pMark = 0;
    // The four-byte tests come first: the UTF-32 little-endian mark FF FE 00 00 begins with the
    // UTF-16 one, FF FE, and would otherwise be taken for it. The same goes for the "<" patterns
    // further down.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
        return *pMark = 4, kCodePageUtf32Le;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)
        return *pMark = 4, kCodePageUtf32Be;
    if (at(0) == 0xFF && at(1) == 0xFE)
        return *pMark = 2, kCodePageUtf16Le;
    if (at(0) == 0xFE && at(1) == 0xFF)
        return *pMark = 2, kCodePageUtf16Be;
    // No mark here, so *pMark stays 0: the "<" belongs to the text and must be decoded with it.
    if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0)
        return kCodePageUtf32Le;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<')
        return kCodePageUtf32Be;
    if (at(0) == '<' && at(1) == 0)
        return kCodePageUtf16Le;
    if (at(0) == 0 && at(1) == '<')
        return kCodePageUtf16Be;
    return 0;
}

// An 8-bit code page the converter takes, else 0.
UINT UsableCodePage(UINT codePage)
{
    // Wide encodings are ruled out because WideFamily has already found the bytes not to be wide.
    // A declaration of "utf-16" readable byte by byte is therefore ignored, and the next source
    // decides.
    if (!codePage || IsWide(codePage))
        return 0;
    // Where GB18030 has no converter, GBK reads all but its four-byte sequences.
    if (codePage == 54936 && !IsValidCodePage(codePage))
        return 936;
    return codePage == CP_UTF8 || IsValidCodePage(codePage) ? codePage : 0;
}

// Valid UTF-8 holding at least one multi-byte sequence: bytes a Latin-1
// declaration almost never has, and UTF-8 text mislabelled nearly always does.
bool LooksLikeUtf8(const std::string& bytes)
{
    bool multiByte = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // The lead byte tells how many bytes follow: C3 one, E2 two, F0 three. A stray
        // continuation byte gives -1.
        int more = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        // C0 and C1 could only start overlong forms, and a sequence must not run past the end.
        // Latin-1 "ét" is E9 74: E9 calls for two more bytes, which are not there, so this is not
        // UTF-8.
        if (more < 0 || *p == 0xC0 || *p == 0xC1 || end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
        multiByte = true;
    }
    // Plain ASCII gives false, since it reads the same under the declared code page.
    return multiByte;
}

bool IsLatinSingleByte(UINT codePage)
{
    return codePage == 28591 || codePage == 1252 || codePage == 20127;
}

// UTF-8 with each byte that starts no valid sequence read as Windows-1252.
BSTR DecodeUtf8Tolerant(const char* from, size_t size, bool* pLossy)
{
    std::wstring text;
    text.reserve(size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(from);
    const unsigned char* end = p + size;
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            text += static_cast<wchar_t>(c);
            ++p;
            continue;
        }
        int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        unsigned code = more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
        // The whole sequence has to lie within the input before its following bytes are looked at.
        bool valid = more > 0 && end - p > more;
        for (int i = 1; valid && i <= more; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
        // valid is tested first, so a lead byte with more at -1 never indexes kLeast. The rest
        // refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values above
        // 0x10FFFF.
        valid = valid && code >= kLeast[more] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            char byte = static_cast<char>(c);
            wchar_t wide = 0;
            if (MultiByteToWideChar(1252, 0, &byte, 1, &wide, 1) != 1)
                wide = 0xFFFD;
            text += wide;
            *pLossy = true;
            // Only the one bad byte is consumed, so what follows gets its own chance. E9 74 gives
            // "é" from Windows-1252 and then a normal "t".
            ++p;
            continue;
        }
        if (code >= 0x10000) {
            // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
            // D83D and DE00.
            text += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<wchar_t>(code);
        }
        p += more + 1;
    }
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR DecodeWide(const std::string& bytes, size_t start, UINT codePage, DecodeMode mode, bool* pLossy)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    const size_t size = bytes.size() - start;
    const bool utf32 = codePage == kCodePageUtf32Le || codePage == kCodePageUtf32Be;
    const bool big = codePage == kCodePageUtf16Be || codePage == kCodePageUtf32Be;
    const size_t unit = utf32 ? 4 : 2;
    // Bytes left over after the last whole unit fail Strict; in Tolerant the loop below leaves
    // them out.
    if (size % unit != 0) {
        if (mode == DecodeMode::Strict)
            return nullptr;
        *pLossy = true;
    }
    std::wstring text;
    // One UTF-32 unit can become two UTF-16 ones, so twice the room is reserved.
    text.reserve(size / unit * (utf32 ? 2 : 1));
    for (size_t i = 0; i + unit <= size; i += unit) {
        const unsigned char* u = data + i;
        unsigned code = 0;
        if (utf32)
            code = big ? (u[0] << 24) | (u[1] << 16) | (u[2] << 8) | u[3] : u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24);
        else
            code = big ? (u[0] << 8) | u[1] : u[0] | (u[1] << 8);
        // Surrogates are an error only in UTF-32. In UTF-16 input they are the halves of pairs and
        // are copied unit by unit, without a check that they match.
        if (code == 0 || code > 0x10FFFF || (utf32 && code >= 0xD800 && code <= 0xDFFF)) {
            if (mode == DecodeMode::Strict)
                return nullptr;
            *pLossy = true;
            code = 0xFFFD;
        }
        if (code >= 0x10000) {
            text += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<wchar_t>(code);
        }
    }
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR DecodeNarrow(const std::string& bytes, size_t start, UINT codePage, DecodeMode mode, bool* pLossy)
{
    const size_t size = bytes.size() - start;
    // MultiByteToWideChar takes its lengths as int.
    if (size > INT_MAX)
        return nullptr;
    const char* from = bytes.data() + start;
    if (mode == DecodeMode::Strict && memchr(from, 0, size))
        return nullptr;
    const int bytesIn = static_cast<int>(size);
    // The conversion call fails on a length of 0, so empty input is answered here with an empty
    // string, as null would mean failure.
    if (!bytesIn)
        return SysAllocStringLen(L"", 0);
    // Not every code page can check its bytes (the flag fails on some).
    DWORD flags = MB_ERR_INVALID_CHARS;
    int count = MultiByteToWideChar(codePage, flags, from, bytesIn, nullptr, 0);
    // Invalid UTF-8 ends here: null in Strict, the byte-wise decoder in Tolerant. For other code
    // pages the error tells bad bytes, which Strict refuses, from a code page that does not take
    // the flag; the latter is tried again without it in both modes.
    if (count <= 0) {
        if (mode == DecodeMode::Strict && codePage == CP_UTF8)
            return nullptr;
        if (codePage == CP_UTF8)
            return DecodeUtf8Tolerant(from, size, pLossy);
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
            if (mode == DecodeMode::Strict)
                return nullptr;
            *pLossy = true;
        }
        flags = 0;
        count = MultiByteToWideChar(codePage, flags, from, bytesIn, nullptr, 0);
        if (count <= 0)
            return nullptr;
    }
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(count));
    // The flags must be those of the measuring call, or the count could differ from the space
    // allocated.
    if (text && MultiByteToWideChar(codePage, flags, from, bytesIn, text, count) != count) {
        SysFreeString(text);
        return nullptr;
    }
    if (text && mode == DecodeMode::Tolerant && codePage != CP_UTF8 && memchr(from, 0, size))
        *pLossy = true;
    return text;
}

} // namespace

UINT CodePageOfCharset(const char* name)
{
    if (!name || !*name)
        return 0;
    const std::string folded = FoldName(name);
    // The table goes before the numbers because some names would otherwise be misread: "iso88598i"
    // would yield part 8 and so 28598 instead of 38598. Code pages from the table are returned
    // without asking the system whether it has them.
    for (const auto& charset : kCharsets)
        if (folded == charset.name)
            return charset.codePage;
    const UINT numbered = NumberedCodePage(folded);
    return numbered && IsValidCodePage(numbered) ? numbered : 0;
}

UINT CodePageOfCharset(const WCHAR* name)
{
    if (!name)
        return 0;
    std::string narrow;
    // A character outside ASCII becomes "?", which occurs in no name of the table.
    for (const WCHAR* c = name; *c && narrow.size() < 64; ++c)
        narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    return CodePageOfCharset(narrow.c_str());
}

UINT DetectXmlCodePage(const std::string& bytes, const WCHAR* charsetHint)
{
    size_t mark = 0;
    if (UINT wide = WideFamily(bytes, &mark)) {
        // Within the family the declaration only chooses the byte order,
        // which the mark or the "<" has already told.
        return wide;
    }
    const bool utf8Mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    // DeclaredEncoding expects "<?xml" at the very start, so the UTF-8 mark is stepped over.
    const size_t start = utf8Mark ? 3 : 0;
    std::string declared;
    size_t at = 0, length = 0;
    UINT codePage = 0;
    if (DeclaredEncoding(bytes.data() + start, bytes.size() - start, &declared, &at, &length))
        codePage = UsableCodePage(CodePageOfCharset(declared.c_str()));
    // The hint counts only when the declaration is absent or names nothing usable; it may be null.
    if (!codePage)
        codePage = UsableCodePage(CodePageOfCharset(charsetHint));
    if (!codePage)
        codePage = CP_UTF8;
    // Latin-1, Windows-1252 and ASCII labels give way when the bytes themselves are valid UTF-8
    // with multi-byte characters. Other code pages are taken at their word.
    if (IsLatinSingleByte(codePage) && LooksLikeUtf8(bytes))
        codePage = CP_UTF8;
    return codePage;
}

BSTR DecodeXmlBytes(const std::string& bytes, const WCHAR* charsetHint, DecodeMode mode, bool* pLossy)
{
    bool lossy = false;
    const UINT codePage = DetectXmlCodePage(bytes, charsetHint);
    size_t mark = 0;
    // Called again only for the length of the mark, which DetectXmlCodePage does not hand out.
    WideFamily(bytes, &mark);
    if (!mark && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 && codePage == CP_UTF8)
        mark = 3;
    BSTR text = IsWide(codePage) ? DecodeWide(bytes, mark, codePage, mode, &lossy)
                                 : DecodeNarrow(bytes, mark, codePage, mode, &lossy);
    // Set before the null check, so the caller gets a defined value on failure too.
    if (pLossy)
        *pLossy = lossy;
    if (!text)
        return nullptr;
    UINT length = SysStringLen(text);
    // A mark the bytes carried in another form than the one detected.
    if (length && text[0] == 0xFEFF) {
        memmove(text, text + 1, (length - 1) * sizeof(WCHAR));
        text[--length] = 0;
        // A BSTR carries its length in front of the text, and moving the characters does not
        // change it. A new string is allocated so that SysStringLen is right.
        BSTR shorter = SysAllocStringLen(text, length);
        SysFreeString(text);
        text = shorter;
        if (!text)
            return nullptr;
    }
    std::string declared;
    size_t at = 0, size = 0;
    // The text is UTF-16 now, so a declaration naming another encoding would contradict it. It is
    // overwritten with spaces, which keeps the length and needs no new string. UTF-8 and UTF-16
    // names stay; an unknown name gives 0 and is blanked too.
    if (DeclaredEncoding(text, length, &declared, &at, &size)) {
        const UINT named = CodePageOfCharset(declared.c_str());
        if (named != CP_UTF8 && named != kCodePageUtf16Le && named != kCodePageUtf16Be)
            for (size_t i = at; i < at + size; ++i)
                text[i] = L' ';
    }
    return text;
}
