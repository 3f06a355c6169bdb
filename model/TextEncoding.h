// The bytes of an XML document into UTF-16 text, in whatever encoding Windows
// has a code page for. The encoding is taken from the XML declaration, else
// from the charset the server named, else from the byte-order mark, else it is
// UTF-8 or, for bytes that are not, a legacy encoding guessed from them; a
// name without a code page falls through to the next. UTF-16 and
// UTF-32 are told by their mark or by how "<" is written.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <string>

// The code page of an encoding name ("Shift_JIS", "windows-1251", "cp866",
// "latin1"...), 0 when Windows has none for it. Case and the separators "-",
// "_" and " " do not matter.
UINT CodePageOfCharset(const char* name);
UINT CodePageOfCharset(const WCHAR* name);

// The code pages of the byte-order-marked and wide encodings, which are not
// Windows code pages the converter takes.
enum : UINT { kCodePageUtf16Le = 1200, kCodePageUtf16Be = 1201, kCodePageUtf32Le = 12000, kCodePageUtf32Be = 12001 };

// The code page the document is in, by the rules above; charsetHint (may be
// null) is the server's charset. When nothing names an encoding and the bytes
// are not UTF-8, it is guessed (GuessLegacyCodePage) and *pGuessed (may be
// null) tells. Latin-1 is read as Windows-1252, as browsers do.
UINT DetectXmlCodePage(const std::string& bytes, const WCHAR* charsetHint, bool* pGuessed = nullptr);

// Of Windows-1251, KOI8-R, Shift_JIS, EUC-JP, GB18030, Big5 and EUC-KR, the
// one whose rules the bytes keep and in which they hold clearly the most of
// the language's commonest characters; Windows-1252 when no guess is sure or
// when the bytes outside ASCII stand alone, as in Latin text.
UINT GuessLegacyCodePage(const std::string& bytes);

enum class DecodeMode
{
    // Null for bytes that are not the encoding, or for a zero character,
    // which the text parser would take for the end.
    Strict,
    // Never null but for memory: UTF-8 byte runs that are not UTF-8 are read
    // as Windows-1252, other undecodable bytes become U+FFFD, and *pLossy tells.
    Tolerant,
};

// The document's text as a BSTR owned by the caller, the byte-order mark left
// out. An encoding the text parser would read again (anything but UTF-8 and
// UTF-16) is blanked out of the XML declaration, so that the parser takes the
// text as it is. *pGuessedCodePage (may be null): the code page guessed, 0 when
// the encoding was named or the bytes were UTF-8.
BSTR DecodeXmlBytes(const std::string& bytes, const WCHAR* charsetHint, DecodeMode mode, bool* pLossy = nullptr,
                    UINT* pGuessedCodePage = nullptr);
