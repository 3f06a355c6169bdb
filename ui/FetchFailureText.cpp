/*
 * Turns a transfer's error and HTTP status into text from the string table. FailureText and
 * FailureSentence differ only in the first id they hand to TextFromTable, which works out the
 * string's id, loads it and puts the status in. FailureTextOfCode parses a stored code first and
 * then takes the same way.
 */
#include "ui/FetchFailureText.h"
#include <cwchar>
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

// The text of the error in the table that starts at firstId, the status put
// into it for an HTTP status.
std::wstring TextFromTable(UINT firstId, FetchError error, DWORD status)
{
    if (error == FetchError::None)
        return std::wstring();
    // The texts of the errors after the table was full: ids of their own.
    const struct
    {
        FetchError error;
        UINT shortId, longId, sentenceId;
    } kLater[] = {
        {FetchError::Certificate, IDS_FAILSHORT_CERTIFICATE, IDS_FAILLONG_CERTIFICATE, IDS_FAILSENTENCE_CERTIFICATE},
        {FetchError::SlowRead, IDS_FAILSHORT_SLOWREAD, IDS_FAILLONG_SLOWREAD, IDS_FAILSENTENCE_SLOWREAD},
    };
    // The error's own value is its offset from firstId, so the order of the enum and that of the
    // string ids must stay in step.
    UINT id = firstId + static_cast<UINT>(error);
    // Here firstId also selects the column: a start that is neither the short nor the long one
    // gives the sentence.
    for (const auto& later : kLater)
        if (error == later.error)
            id = firstId == IDS_FAILSHORT_FIRST  ? later.shortId
                 : firstId == IDS_FAILLONG_FIRST ? later.longId
                                                 : later.sentenceId;
    const std::wstring format = LoadAppString(id);
    if (format.empty())
        return CHttpFetcher::FailureCode(error, status);
    if (error != FetchError::HttpStatus)
        return format;
    // Zeroed and filled with at most 63 characters, so a text that is too long is cut but still
    // ends in a null.
    WCHAR formatted[64] = {};
    _snwprintf(formatted, 63, format.c_str(), static_cast<unsigned long>(status));
    return formatted;
}

}  // namespace

std::wstring FailureText(FetchError error, DWORD status, bool bShort)
{
    return TextFromTable(bShort ? IDS_FAILSHORT_FIRST : IDS_FAILLONG_FIRST, error, status);
}

std::wstring FailureSentence(FetchError error, DWORD status)
{
    return TextFromTable(IDS_FAILSENTENCE_FIRST, error, status);
}

std::wstring FailureTextOfCode(const WCHAR* code, bool bShort)
{
    if (!code || !code[0])
        return std::wstring();
    FetchError error = FetchError::None;
    DWORD status = 0;
    if (!CHttpFetcher::ParseFailureCode(code, &error, &status))
        return code;
    return FailureText(error, status, bShort);
}
