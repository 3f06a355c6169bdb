// A feed file into a DOM document: the parser reads it first, and only when it
// refuses the document is read again through the repair (feeds/XmlRepair.h).
#pragma once
#include <windows.h>
#include "model/XmlDocument.h"

// charset: the server's (may be null), used when the document names none.
// *pRepaired (may be null) tells a document that was read only repaired.
// FALSE when neither reading gives a document.
BOOL LoadFeedDocument(IXMLDOMDocument* pDoc, const WCHAR* path, const WCHAR* charset, BOOL* pRepaired);
