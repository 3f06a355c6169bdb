// The dates feeds give: RFC 822 ("Thu, 24 Dec 2026 18:51:00 GMT", RSS) and W3C
// date-time ("2026-12-24T18:51:00+01:00", dc:date and Atom), and the forms
// near them that real feeds write (asctime, compact, partial, ordinal and
// two-digit-year ISO 8601, "Dec 24 2026", US zone letters, Greek, Hungarian
// and Korean names, years before 1601). A date is kept on a
// headline in one form, UTC "YYYY-MM-DDThh:mm:ssZ" (or "YYYY-MM-DD" when the
// feed gave no time), and shown in local time.
#pragma once
#include <windows.h>
#include <string>

// Each form is tried, the named one first; FALSE (out untouched) when the text
// is no readable date.
BOOL ParseRfc822Date(const WCHAR* text, std::wstring* normalized);
BOOL ParseW3cDate(const WCHAR* text, std::wstring* normalized);

// The kept form as a reader sees it: "24 Dec 2026 18:51" in local time, or
// "24 Dec 2026" for a date without time. FALSE for anything else.
BOOL FormatFeedDate(const WCHAR* normalized, std::wstring* shown);
