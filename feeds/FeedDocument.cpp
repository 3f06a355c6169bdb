#include "feeds/FeedDocument.h"
#include <string>
#include "base/FileBytes.h"
#include "feeds/XmlRepair.h"
#include "model/TextEncoding.h"

namespace {

// Beyond this the file goes to the parser's own reading, without repair: a
// repair holds the bytes, the text and the repaired text at once.
const LONGLONG kMaxRepairBytes = kMaxFeedBytesInMemory;
// The text parser gives up on some large documents that its file reading
// takes (a 50 MB feed); such a document is tried that way before the repair.
const size_t kLargeText = 8 * 1024 * 1024;
// Wine's DOM reads a file ten times slower than it parses the same text
// (model/XmlDocument.cpp): a parse limit counts each byte that many times.
const size_t kFileReadingCost = 10;

} // namespace

BOOL LoadFeedDocument(IXMLDOMDocument* pDoc, const WCHAR* path, const WCHAR* charset, BOOL* pRepaired,
                      CReadLimits* limits, UINT* pGuessedCodePage)
{
    if (pRepaired)
        *pRepaired = FALSE;
    if (pGuessedCodePage)
        *pGuessedCodePage = 0;
    if (!pDoc || !path)
        return FALSE;
    // The parser cannot be stopped once it has started: each parse asks first.
    const auto mayParse = [limits](size_t size) { return CheckParse(limits, size) == ReadStop::None; };
    std::string bytes;
    if (!ReadWholeFile(path, kMaxRepairBytes, &bytes))
        return mayParse(static_cast<size_t>(kMaxRepairBytes) + 1) && LoadXmlFile(pDoc, path);
    if (CheckRead(limits) != ReadStop::None)
        return FALSE;
    CBstr text;
    UINT guessed = 0;
    *text.Out() = DecodeXmlBytes(bytes, charset, DecodeMode::Strict, nullptr, &guessed);
    const size_t length = text ? SysStringLen(text.Get()) : 0;
    const bool repairFirst =
        text && (UsesEntitiesOfAnExternalDtd(text.Get(), length) || HasTagOfManyAttributes(text.Get(), length));
    if (text && !repairFirst && mayParse(length) && LoadXmlText(pDoc, text.Get())) {
        if (pGuessedCodePage)
            *pGuessedCodePage = guessed;
        return TRUE;
    }
    if (bytes.size() > kLargeText && !repairFirst && mayParse(bytes.size() * kFileReadingCost) &&
        LoadXmlFileAsIs(pDoc, path))
        return TRUE;
    if (CheckRead(limits) != ReadStop::None)
        return FALSE;
    if (!text)
        *text.Out() = DecodeXmlBytes(bytes, charset, DecodeMode::Tolerant, nullptr, &guessed);
    std::string().swap(bytes);
    if (!text)
        return FALSE;
    std::wstring repaired;
    if (RepairXml(text.Get(), SysStringLen(text.Get()), &repaired, limits) != XmlRepair::Repaired)
        return FALSE;
    text.Free();
    if (!mayParse(repaired.size()))
        return FALSE;
    CBstr repairedText;
    *repairedText.Out() = SysAllocStringLen(repaired.data(), static_cast<UINT>(repaired.size()));
    std::wstring().swap(repaired);
    if (!LoadXmlText(pDoc, repairedText.Get()))
        return FALSE;
    if (pRepaired)
        *pRepaired = TRUE;
    if (pGuessedCodePage)
        *pGuessedCodePage = guessed;
    return TRUE;
}
