#include "feeds/FeedDocument.h"
#include <string>
#include "base/FileBytes.h"
#include "feeds/XmlRepair.h"
#include "model/TextEncoding.h"

namespace {

// Beyond this the file goes to the parser's own reading, without repair: a
// repair holds the bytes, the text and the repaired text at once.
const LONGLONG kMaxRepairBytes = 64 * 1024 * 1024;
// The text parser gives up on some large documents that its file reading
// takes (a 50 MB feed); such a document is tried that way before the repair.
const size_t kLargeText = 8 * 1024 * 1024;

} // namespace

BOOL LoadFeedDocument(IXMLDOMDocument* pDoc, const WCHAR* path, const WCHAR* charset, BOOL* pRepaired)
{
    if (pRepaired)
        *pRepaired = FALSE;
    if (!pDoc || !path)
        return FALSE;
    std::string bytes;
    if (!ReadWholeFile(path, kMaxRepairBytes, &bytes))
        return LoadXmlFile(pDoc, path);
    CBstr text;
    *text.Out() = DecodeXmlBytes(bytes, charset, DecodeMode::Strict);
    const bool externalEntities = text && UsesEntitiesOfAnExternalDtd(text.Get(), SysStringLen(text.Get()));
    if (text && !externalEntities && LoadXmlText(pDoc, text.Get()))
        return TRUE;
    if (bytes.size() > kLargeText && !externalEntities && LoadXmlFileAsIs(pDoc, path))
        return TRUE;
    if (!text)
        *text.Out() = DecodeXmlBytes(bytes, charset, DecodeMode::Tolerant);
    std::string().swap(bytes);
    if (!text)
        return FALSE;
    std::wstring repaired;
    if (RepairXml(text.Get(), SysStringLen(text.Get()), &repaired) != XmlRepair::Repaired)
        return FALSE;
    text.Free();
    CBstr repairedText;
    *repairedText.Out() = SysAllocStringLen(repaired.data(), static_cast<UINT>(repaired.size()));
    std::wstring().swap(repaired);
    if (!LoadXmlText(pDoc, repairedText.Get()))
        return FALSE;
    if (pRepaired)
        *pRepaired = TRUE;
    return TRUE;
}
