#include "model/TextEncoding.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// How many continuation bytes a UTF-8 sequence with this lead byte has; -1
// for a byte that leads none (a continuation byte, or 0xF8 and above).
int Utf8Continuations(unsigned char lead)
{
    return (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
}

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
        int more = Utf8Continuations(*p);
        if (more < 0 || *p == 0xC0 || *p == 0xC1 || end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
        multiByte = true;
    }
    return multiByte;
}

// Bytes read as UTF-8: those that are UTF-8 throughout (a sequence cut by the
// end of the bytes, the head of a file, counts), and a UTF-8 document with a
// few stray bytes, which the tolerant reading takes as Windows-1252. Text in a
// legacy encoding has sequences that are valid UTF-8 by chance only: a third
// of EUC-JP's characters, fewer of the others'.
bool ReadsAsUtf8(const std::string& bytes)
{
    size_t valid = 0, invalid = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int more = Utf8Continuations(*p);
        bool ok = more > 0 && *p != 0xC0 && *p != 0xC1 && *p <= 0xF4;
        int i = 1;
        for (; ok && i <= more && p + i < end; ++i)
            ok = (p[i] & 0xC0) == 0x80;
        if (ok) {
            ++valid;
            p += i;
        } else {
            ++invalid;
            ++p;
        }
    }
    return valid >= invalid * 2;
}

// The legacy encodings a feed that names none is guessed among, with the
// commonest characters of the language each is written for: a text in the
// right encoding has many of them, the same bytes read in another have few.
// Windows-1252 is not among them: it is what stays when no guess is sure.
// (The Russian letters are lower case only: the two Cyrillic code pages
// swap the cases of the same bytes; and only ten, which are half of a Russian
// text's letters but few of any other text's bytes.)
const struct
{
    UINT codePage;
    const WCHAR* common;
} kGuesses[] = {
    {1251, L"оеаинтсрвл"},
    {20866, L"оеаинтсрвл"},
    {932, L"のにはをたがでてとしれさあるいうかなこますもらりっくきんだよ日本人年大一中会月者出事国"
          L"ア、。「」ー"},
    {20932, L"のにはをたがでてとしれさあるいうかなこますもらりっくきんだよ日本人年大一中会月者出事国"
            L"ア、。「」ー"},
    {54936, L"的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里"
            L"，。、：“”"},
    {950, L"的一是不了在人有我他這個們中來上大為和國地到以說時要就出會可也你對生能而子那得於著下自之年過發後作裡"
          L"，。、：「」"},
    {949, L"이다의는에을가하고로지서기한리사도자은대수일해시어적나정인들국있게를보과으아구전오늘"},
};
const size_t kGuessCount = sizeof(kGuesses) / sizeof(kGuesses[0]);

// The byte (or pair of bytes, lead byte high) of each common character, per
// code page, as bits.
struct CCommonCodes
{
    unsigned char bits[kGuessCount][65536 / 8] = {};
    CCommonCodes()
    {
        for (size_t g = 0; g < kGuessCount; ++g) {
            const UINT cp = UsableCodePage(kGuesses[g].codePage);
            if (!cp)
                continue;
            for (const WCHAR* c = kGuesses[g].common; *c; ++c) {
                char out[4];
                BOOL defaulted = FALSE;
                // GB18030 takes no "default used" question (and maps everything).
                const int n = WideCharToMultiByte(cp, 0, c, 1, out, 4, nullptr, cp != 54936 ? &defaulted : nullptr);
                unsigned code = 0;
                if (n == 1 && !defaulted && out[0] != '?')
                    code = static_cast<unsigned char>(out[0]);
                else if (n == 2 && !defaulted)
                    code = static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]);
                if (code)
                    bits[g][code >> 3] |= static_cast<unsigned char>(1u << (code & 7));
            }
        }
    }
    bool Has(size_t guess, unsigned code) const { return (bits[guess][code >> 3] >> (code & 7)) & 1; }
};

// The length of the character at p in the code page, 0 when the bytes are no
// character there (by the structure of each encoding: lead and trail ranges).
size_t CharacterLength(UINT codePage, const unsigned char* p, const unsigned char* end)
{
    const unsigned b = *p;
    const unsigned t = p + 1 < end ? p[1] : 0x100;
    switch (codePage) {
    case 1251:
        return b == 0x98 ? 0 : 1;
    case 20866:
        return 1;
    case 932:
        if (b >= 0xA1 && b <= 0xDF)
            return 1;   // half-width katakana
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            return t >= 0x40 && t <= 0xFC && t != 0x7F ? 2 : 0;
        return 0;
    case 20932:
        if (b == 0x8E)
            return t >= 0xA1 && t <= 0xDF ? 2 : 0;
        if (b == 0x8F)
            return t >= 0xA1 && t <= 0xFE && p + 2 < end && p[2] >= 0xA1 && p[2] <= 0xFE ? 3 : 0;
        return b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE ? 2 : 0;
    case 54936:
        if (b < 0x81 || b > 0xFE)
            return 0;
        if (t >= 0x30 && t <= 0x39)
            return p + 3 < end && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39 ? 4 : 0;
        return t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 0;
    case 950:
        return b >= 0x81 && b <= 0xFE && ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) ? 2 : 0;
    case 949:
        return b >= 0x81 && b <= 0xFE &&
                       ((t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || (t >= 0x81 && t <= 0xFE))
                   ? 2
                   : 0;
    }
    return 0;
}

// The bytes of a feed the guess reads, from its start.
const size_t kGuessedBytes = 64 * 1024;
// Fewer characters outside ASCII than this tell too little to leave Windows-1252.
const size_t kLeastToGuess = 8;
// The share of common characters the guess must reach, and how far ahead of
// the next encoding it must be.
const double kLeastShare = 0.2;
const double kLeadOverNext = 1.5;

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
        int more = Utf8Continuations(static_cast<unsigned char>(c));
        unsigned code = more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
        bool valid = more > 0 && end - p > more;
        for (int i = 1; valid && i <= more; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kLeast[more] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            char byte = static_cast<char>(c);
            wchar_t wide = 0;
            if (MultiByteToWideChar(1252, 0, &byte, 1, &wide, 1) != 1)
                wide = 0xFFFD;
            text += wide;
            *pLossy = true;
            ++p;
            continue;
        }
        if (code >= 0x10000) {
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

UINT GuessLegacyCodePage(const std::string& bytes)
{
    static const CCommonCodes s_common;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    // The test needs no more than the head of a large feed.
    const unsigned char* const end = begin + (bytes.size() < kGuessedBytes ? bytes.size() : kGuessedBytes);
    // Latin text has a letter outside ASCII here and there, between ASCII
    // ones; Cyrillic, Chinese, Japanese and Korean words are runs of them.
    size_t high = 0, alone = 0;
    size_t counts[256] = {};
    for (const unsigned char* p = begin; p < end; ++p) {
        if (*p < 0x80)
            continue;
        ++high;
        ++counts[*p];
        if ((p == begin || p[-1] < 0x80) && (p + 1 == end || p[1] < 0x80))
            ++alone;
    }
    if (high < kLeastToGuess || alone * 2 >= high)
        return 1252;
    double best = 0, next = 0;
    UINT bestCodePage = 1252;
    for (size_t g = 0; g < kGuessCount; ++g) {
        const UINT codePage = kGuesses[g].codePage;
        size_t characters = 0, common = 0;
        bool valid = true;
        const bool singleByte = codePage == 1251 || codePage == 20866;
        if (singleByte) {
            // A byte a character: the counts tell it all.
            valid = codePage != 1251 || counts[0x98] == 0;
            characters = high;
            for (unsigned b = 0x80; b < 0x100; ++b)
                common += s_common.Has(g, b) ? counts[b] : 0;
        }
        for (const unsigned char* p = begin; p < end && valid && !singleByte;) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            size_t length = CharacterLength(codePage, p, end);
            if (!length) {
                // A character cut by the end of the bytes (the head of a file) is no fault.
                valid = end - p < 4;
                break;
            }
            ++characters;
            const unsigned code = length == 1 ? *p : length == 2 ? (p[0] << 8 | p[1]) : 0;
            if (s_common.Has(g, code))
                ++common;
            p += length;
        }
        if (!valid || characters < kLeastToGuess)
            continue;
        const double share = static_cast<double>(common) / static_cast<double>(characters);
        if (share > best) {
            next = best;
            best = share;
            bestCodePage = codePage;
        } else if (share > next) {
            next = share;
        }
    }
    if (best < kLeastShare || best < next * kLeadOverNext)
        return 1252;
    return UsableCodePage(bestCodePage) ? UsableCodePage(bestCodePage) : 1252;
}

UINT DetectXmlCodePage(const std::string& bytes, const WCHAR* charsetHint, bool* pGuessed)
{
    if (pGuessed)
        *pGuessed = false;
    size_t mark = 0;
    if (UINT wide = WideFamily(bytes, &mark)) {
        // Within the family the declaration only chooses the byte order,
        // which the mark or the "<" has already told.
        return wide;
    }
    const bool utf8Mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const size_t start = utf8Mark ? 3 : 0;
    std::string declared;
    size_t at = 0, length = 0;
    UINT codePage = 0;
    if (DeclaredEncoding(bytes.data() + start, bytes.size() - start, &declared, &at, &length))
        codePage = UsableCodePage(CodePageOfCharset(declared.c_str()));
    if (!codePage)
        codePage = UsableCodePage(CodePageOfCharset(charsetHint));
    if (!codePage && !utf8Mark && !ReadsAsUtf8(bytes)) {
        codePage = GuessLegacyCodePage(bytes);
        if (pGuessed)
            *pGuessed = true;
    }
    if (!codePage)
        codePage = CP_UTF8;
    // What is labelled Latin-1 is nearly always Windows-1252, whose quotes and
    // dashes stand where Latin-1 has control characters.
    if (codePage == 28591)
        codePage = 1252;
    if (IsLatinSingleByte(codePage) && LooksLikeUtf8(bytes))
        codePage = CP_UTF8;
    return codePage;
}

BSTR DecodeXmlBytes(const std::string& bytes, const WCHAR* charsetHint, DecodeMode mode, bool* pLossy,
                    UINT* pGuessedCodePage)
{
    bool lossy = false;
    bool guessed = false;
    const UINT codePage = DetectXmlCodePage(bytes, charsetHint, &guessed);
    if (pGuessedCodePage)
        *pGuessedCodePage = guessed ? codePage : 0;
    size_t mark = 0;
    WideFamily(bytes, &mark);
    if (!mark && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 && codePage == CP_UTF8)
        mark = 3;
    BSTR text = IsWide(codePage) ? DecodeWide(bytes, mark, codePage, mode, &lossy)
                                 : DecodeNarrow(bytes, mark, codePage, mode, &lossy);
    if (pLossy)
        *pLossy = lossy;
    if (!text)
        return nullptr;
    UINT length = SysStringLen(text);
    // A mark the bytes carried in another form than the one detected.
    if (length && text[0] == 0xFEFF) {
        memmove(text, text + 1, (length - 1) * sizeof(WCHAR));
        text[--length] = 0;
        BSTR shorter = SysAllocStringLen(text, length);
        SysFreeString(text);
        text = shorter;
        if (!text)
            return nullptr;
    }
    std::string declared;
    size_t at = 0, size = 0;
    if (DeclaredEncoding(text, length, &declared, &at, &size)) {
        const UINT named = CodePageOfCharset(declared.c_str());
        if (named != CP_UTF8 && named != kCodePageUtf16Le && named != kCodePageUtf16Be)
            for (size_t i = at; i < at + size; ++i)
                text[i] = L' ';
    }
    return text;
}
