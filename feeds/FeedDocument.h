// A feed file into a DOM document: the parser reads it first, and only when it
// refuses the document is read again through the repair (feeds/XmlRepair.h).
#pragma once
#include <windows.h>
#include "feeds/ReadLimits.h"
#include "model/XmlDocument.h"

// The most of a feed file the reading holds in memory: beyond it an XML
// document goes to the parser's own file reading, unrepaired, and a JSON
// Feed is not read.
inline constexpr LONGLONG kMaxFeedBytesInMemory = 64 * 1024 * 1024;

// charset: the server's (may be null), used when the document names none.
// *pRepaired (may be null) tells a document that was read only repaired.
// FALSE when neither reading gives a document, or when limits (may be null)
// stopped the reading: they are asked before each parse and through the
// repair, and their Stopped() tells. *pGuessedCodePage (may be null): the
// encoding guessed for a document that names none (DecodeXmlBytes), else 0.
BOOL LoadFeedDocument(IXMLDOMDocument* pDoc, const WCHAR* path, const WCHAR* charset, BOOL* pRepaired,
                      CReadLimits* limits = nullptr, UINT* pGuessedCodePage = nullptr);
