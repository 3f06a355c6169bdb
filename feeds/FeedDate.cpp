/*
 * Turns the dates feeds write into one normalized text, and that text into a date to show. Both
 * public parsers go through ParseEither, which tries the RFC 822 and the ISO 8601 grammar in the
 * order its caller asks for, each filling a ParsedDate of its own. The grammars check the form and
 * the clock; Normalize then refuses impossible days and moves the time to UTC. Its result has two
 * shapes, "2026-12-24" without a time and "2026-12-24T17:51:00Z" with one. FormatFeedDate takes
 * back just these shapes and shows a time in the user's zone.
 */
#include "feeds/FeedDate.h"
#include <cwchar>
#include <cwctype>

namespace {

const WCHAR* const kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// What a grammar has read so far. Month and day may still be out of range here, and a grammar that
// fails can leave it half filled, so a record must not be used again for a second attempt.
struct ParsedDate
{
    SYSTEMTIME time = {};   // as written, before the zone is applied
    // While false, Normalize writes the date alone and ignores the zone, so a bare date never
    // moves to another day.
    bool hasTime = false;
    int offsetMinutes = 0;  // the zone's distance east of UTC
};

// Month and day names come in other scripts too (Greek, Hungarian, Korean).
bool IsLetter(WCHAR c)
{
    // From U+00C0 up everything but the signs × and ÷ and blanks counts, whatever iswalpha says of
    // it, so accented and Greek names stay whole words.
    return iswalpha(c) || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !iswspace(c));
}

// A place in a null-terminated text. Copying it is the way to look ahead: a copy reads on, and is
// assigned back when what it found fits. A method that fails may already have moved the cursor, as
// Number does.
class CCursor
{
public:
    explicit CCursor(const WCHAR* text) : m_p(text) {}
    void SkipSpaces()
    {
        while (*m_p == L' ' || *m_p == L'\t' || *m_p == L'\r' || *m_p == L'\n')
            ++m_p;
    }
    // Moves past trailing blanks, so the cursor may stand further on even when the answer is
    // false.
    bool AtEnd()
    {
        SkipSpaces();
        return *m_p == 0;
    }
    WCHAR Peek() const { return *m_p; }
    // One of the characters of `set`, when it comes next.
    bool TakeOneOf(const WCHAR* set)
    {
        // wcschr also finds the terminator of the set, so without the first test the end of the
        // text would match and the cursor would step past it.
        if (!*m_p || !wcschr(set, *m_p))
            return false;
        ++m_p;
        return true;
    }
    bool Take(WCHAR c)
    {
        // c must not be 0, which would match the terminator.
        if (*m_p != c)
            return false;
        ++m_p;
        return true;
    }
    // Exactly `minDigits` to `maxDigits` decimal digits.
    bool Number(int minDigits, int maxDigits, int* value, int* digits = nullptr)
    {
        // Stops after maxDigits and leaves the rest: Number(1, 2) on "2026" gives 20 and stands
        // before "26". Too few digits fail with *value untouched but the digits consumed. Callers
        // ask for nine at most, which an int holds.
        int n = 0, v = 0;
        while (n < maxDigits && *m_p >= L'0' && *m_p <= L'9') {
            v = v * 10 + (*m_p++ - L'0');
            ++n;
        }
        if (n < minDigits)
            return false;
        *value = v;
        // The count keeps what the value loses: "031231" gives 31231, and only its six digits tell
        // the leading zero.
        if (digits)
            *digits = n;
        return true;
    }
    std::wstring Word()
    {
        std::wstring word;
        while (IsLetter(*m_p))
            word.push_back(*m_p++);
        return word;
    }

private:
    const WCHAR* m_p;
};

// Lower case without the accents that tell no two months apart: Greek "Ιούλ"
// is "ιουλ", Hungarian "július" is "julius".
std::wstring FoldedWord(const std::wstring& word)
{
    // The two strings pair up by position, so a letter added to one needs its plain form at the
    // same place in the other.
    static const WCHAR kAccented[] = L"άέήίόύώϊϋΐΰáéíóöőúüű";
    static const WCHAR kPlain[] = L"αεηιουωιυιυaeiooouuu";
    // Eight letters are more than the longest month prefix needs.
    std::wstring folded = word.substr(0, 8);
    if (folded.empty())
        return folded;
    CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
    for (WCHAR& c : folded) {
        if (const WCHAR* accented = c >= 0x80 ? wcschr(kAccented, c) : nullptr)
            c = kPlain[accented - kAccented];
    }
    return folded;
}

// A month's name by its first letters, in English, Hungarian or Greek
// (Greek June and July share three letters).
int MonthOf(const std::wstring& word)
{
    // Prefixes are compared with a folded word, so they must be in lower case and without accents.
    // The Hungarian "március" folds to "marcius" and is found under "mar".
    static const struct
    {
        const WCHAR* prefix;
        int month;
    } kNames[] = {
        {L"jan", 1}, {L"feb", 2}, {L"mar", 3}, {L"apr", 4}, {L"may", 5}, {L"jun", 6}, {L"jul", 7},
        {L"aug", 8}, {L"sep", 9}, {L"oct", 10}, {L"nov", 11}, {L"dec", 12},
        {L"maj", 5}, {L"szep", 9}, {L"okt", 10},
        {L"ιαν", 1}, {L"φεβ", 2}, {L"μαρ", 3}, {L"απρ", 4}, {L"μαι", 5}, {L"ιουν", 6}, {L"ιον", 6},
        {L"ιουλ", 7}, {L"ιολ", 7}, {L"αυγ", 8}, {L"σεπ", 9}, {L"οκτ", 10}, {L"νοε", 11}, {L"δεκ", 12},
    };
    if (word.size() < 3)
        return 0;
    const std::wstring folded = FoldedWord(word);
    for (const auto& name : kNames) {
        // A word shorter than the prefix does not match: "ΙΟΥ" folds to "ιου", which is neither
        // "ιουν" nor "ιουλ", and names no month.
        if (folded.compare(0, wcslen(name.prefix), name.prefix) == 0)
            return name.month;
    }
    return 0;
}

// hh:mm[:ss]
bool ParseClock(CCursor& c, ParsedDate* date)
{
    int hour, minute, second = 0;
    if (!c.Number(1, 2, &hour) || !c.Take(L':') || !c.Number(2, 2, &minute))
        return false;
    if (c.Take(L':') && !c.Number(2, 2, &second))
        return false;
    // Checked before anything is stored, so a refused clock leaves the date as it was.
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    date->time.wHour = static_cast<WORD>(hour);
    date->time.wMinute = static_cast<WORD>(minute);
    date->time.wSecond = static_cast<WORD>(second == 60 ? 59 : second);   // a leap second
    date->hasTime = true;
    return true;
}

// +hhmm, -hh:mm, +hh; false when the sign is not followed by a zone.
bool ParseNumericZone(CCursor& c, int* offsetMinutes)
{
    // East is positive: "+0530" is read as 530 with four digits, giving 5 and 30 and so 330
    // minutes; "-05:00" gives -300. One or three digits are refused here, unlike after "GMT".
    int sign = c.Take(L'-') ? -1 : (c.Take(L'+') ? 1 : 0);
    if (!sign)
        return false;
    int hours, minutes = 0, digits = 0;
    if (!c.Number(2, 4, &hours, &digits))
        return false;
    if (digits == 4) {
        minutes = hours % 100;
        hours /= 100;
    } else if (digits == 2) {
        if (c.Take(L':') && !c.Number(2, 2, &minutes))
            return false;
    } else {
        return false;
    }
    if (hours > 23 || minutes > 59)
        return false;
    *offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

// Minutes are counted east of UTC and later subtracted: 12:00 EST, at -300, is 17:00 UTC.
struct NamedZone
{
    const WCHAR* name;
    int offsetMinutes;
};

// The zones of RFC 822, the US letters without standard or daylight ("ET")
// and the few others feeds write; any other name is taken as UTC, which
// misplaces the time by some hours rather than losing it.
const NamedZone kZones[] = {
    {L"UT", 0}, {L"UTC", 0}, {L"GMT", 0}, {L"Z", 0}, {L"EST", -300}, {L"EDT", -240}, {L"CST", -360},
    {L"CDT", -300}, {L"MST", -420}, {L"MDT", -360}, {L"PST", -480}, {L"PDT", -420}, {L"AST", -240},
    {L"ADT", -180}, {L"AT", -240}, {L"ET", -300}, {L"CT", -360}, {L"MT", -420}, {L"PT", -480},
    {L"AKST", -540}, {L"AKDT", -480}, {L"HST", -600}, {L"CET", 60}, {L"CEST", 120}, {L"MET", 60},
    {L"MEST", 120}, {L"BST", 60}, {L"IST", 330}, {L"EET", 120}, {L"EEST", 180}, {L"WET", 0}, {L"WEST", 60},
    {L"MSK", 180}, {L"JST", 540}, {L"KST", 540}, {L"HKT", 480}, {L"SGT", 480}, {L"AWST", 480},
    {L"ACST", 570}, {L"AEST", 600}, {L"AEDT", 660}, {L"NZST", 720}, {L"NZDT", 780},
};

// Three letters decide, so "Thu", "Thurs" and "Thursday" all pass.
bool IsDayName(const std::wstring& word)
{
    static const WCHAR* const kDays[] = {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"};
    if (word.size() < 3)
        return false;
    for (const WCHAR* day : kDays) {
        if (_wcsnicmp(word.c_str(), day, 3) == 0)
            return true;
    }
    return false;
}

// A zone after the time: "+0100", "-05:00", "EST", "Etc/GMT", "GMT-01:01",
// "UTC+2". Nothing there is UTC.
bool ParseZone(CCursor& c, int* offsetMinutes)
{
    // Where no zone stands, *offsetMinutes keeps the caller's value, so the caller must have set
    // it: 0 from ParsedDate, or 540 after a Korean date.
    c.SkipSpaces();
    if (c.Peek() == L'+' || c.Peek() == L'-')
        return ParseNumericZone(c, offsetMinutes);
    // Nothing but blanks is consumed here. In "16:29:06 2004" the year stays for the asctime
    // branch to read.
    if (!iswalpha(c.Peek()))
        return true;
    std::wstring zone = c.Word();
    if (_wcsicmp(zone.c_str(), L"Etc") == 0 && c.Take(L'/'))
        zone = c.Word();
    // These names set the offset even when it is 0, because a Korean date arrives with 540 in it.
    if (_wcsicmp(zone.c_str(), L"GMT") == 0 || _wcsicmp(zone.c_str(), L"UTC") == 0 ||
        _wcsicmp(zone.c_str(), L"UT") == 0) {
        if (c.Peek() == L'+' || c.Peek() == L'-') {
            // "GMT+1" as well as "GMT+01:00".
            int sign = c.Take(L'-') ? -1 : 1;
            c.Take(L'+');
            int hours, minutes = 0, digits = 0;
            if (!c.Number(1, 4, &hours, &digits))
                return false;
            // Three or four digits carry the minutes: "GMT+0200" is 200, so 2 hours and 0 minutes;
            // "GMT+130" is 1 hour 30, or 90 minutes. One or two digits are hours, with minutes
            // after a colon if there is one.
            if (digits > 2) {
                minutes = hours % 100;
                hours /= 100;
            } else if (c.Take(L':') && !c.Number(2, 2, &minutes)) {
                return false;
            }
            if (hours > 23 || minutes > 59)
                return false;
            *offsetMinutes = sign * (hours * 60 + minutes);
            return true;
        }
        *offsetMinutes = 0;
        return true;
    }
    // A name that is not in the table is consumed all the same and leaves the offset as it came.
    for (const NamedZone& named : kZones) {
        if (_wcsicmp(zone.c_str(), named.name) == 0)
            *offsetMinutes = named.offsetMinutes;
    }
    return true;
}

// The clock with what may follow it: ".123" seconds, "AM"/"PM".
bool ParseLooseClock(CCursor& c, ParsedDate* date)
{
    if (!ParseClock(c, date))
        return false;
    // The fraction is read to get past it and then dropped; the normalized text has whole seconds.
    if (c.Take(L'.')) {
        int fraction;
        if (!c.Number(1, 9, &fraction))
            return false;
    }
    c.SkipSpaces();
    WCHAR marker = static_cast<WCHAR>(towupper(c.Peek()));
    if (marker == L'A' || marker == L'P') {
        // "AST" and "PST" begin with the same letters as the markers, so the word is read on a
        // copy and left for ParseZone unless it is exactly AM or PM.
        CCursor probe = c;
        std::wstring word = probe.Word();
        if (_wcsicmp(word.c_str(), L"AM") == 0 || _wcsicmp(word.c_str(), L"PM") == 0) {
            if (date->time.wHour < 1 || date->time.wHour > 12)
                return false;
            // The remainder turns 12 into 0 first: 12 AM is 0, 12 PM is 12 and 6 PM is 18.
            date->time.wHour = static_cast<WORD>(date->time.wHour % 12 + (marker == L'P' ? 12 : 0));
            c = probe;
        }
    }
    return true;
}

// Two digits are split at 50: 49 is 2049 and 50 is 1950. With digits given as 2 it cannot fail,
// which is why ParseIsoDay ignores its result.
bool SetYear(int year, int digits, ParsedDate* date)
{
    if (digits == 3 || digits == 1)
        return false;
    if (digits == 2)
        year += year < 50 ? 2000 : 1900;
    date->time.wYear = static_cast<WORD>(year);
    return true;
}

// RFC 822 and the forms feeds write near it: "24 Dec 2026 18:51 GMT",
// "24-Dec-2026", "Mon, 13 Feb, 2012", "Dec 24 2026 18:51:00 GMT", the
// script form "Thu Aug 30 2012 17:26:16 GMT+0200 (CEST)", asctime
// "Sun Jan  4 16:29:06 2004", Perforce's "Fri, 2006/09/15 08:19:53 EDT", and
// Greek or Hungarian names ("Κυρ, 11 Ιούλ 2004 12:00:00 EST").
bool ParseRfc822(const WCHAR* text, ParsedDate* date)
{
    // Reads an optional day name, then the day, month and year in one of three orders, then an
    // optional time, zone and bracketed comment. Text left over at the end makes it fail, so that
    // ParseEither can try the other grammar.
    CCursor c(text);
    c.SkipSpaces();
    int day = 0, month = 0, year = 0, yearDigits = 0;
    if (IsLetter(c.Peek())) {
        // A day's name, known or in another language but followed by its comma.
        CCursor probe = c;
        std::wstring word = probe.Word();
        // Months are asked for first, so that the "Dec" of "Dec 24 2026" is not dropped as a day's
        // name.
        if (!MonthOf(word) && (IsDayName(word) || probe.Peek() == L',')) {
            c = probe;
            c.TakeOneOf(L",.");
            c.SkipSpaces();
        }
    }
    bool yearRead = false;
    // Tried on a copy: "24 Dec" has no four digits, and c must still stand before the 24 for the
    // branches below.
    CCursor slashed = c;
    if (slashed.Number(4, 4, &year) && slashed.Take(L'/')) {
        // year/month/day
        if (!slashed.Number(1, 2, &month) || !slashed.Take(L'/') || !slashed.Number(1, 2, &day))
            return false;
        c = slashed;
        date->time.wYear = static_cast<WORD>(year);
        yearRead = true;
    } else if (IsLetter(c.Peek())) {
        // The month first: "Dec 24 2026", "Jan  4 16:29:06 2004".
        month = MonthOf(c.Word());
        c.Take(L'.');
        c.SkipSpaces();
        if (!month || !c.Number(1, 2, &day))
            return false;
        c.Take(L',');
        c.SkipSpaces();
        // Tells the two month-first orders apart. In "Jan  4 16:29:06 2004" the copy reads 16 and
        // finds a colon; in "Dec 24 2026" it reads 20 and finds a 2, so a year comes next.
        CCursor probe = c;
        int hour;
        if (probe.Number(1, 2, &hour) && probe.Take(L':')) {
            // asctime: the year after the time and its zone.
            if (!ParseLooseClock(c, date) || !ParseZone(c, &date->offsetMinutes))
                return false;
            c.SkipSpaces();
            if (!c.Number(2, 4, &year, &yearDigits) || !SetYear(year, yearDigits, date))
                return false;
            date->time.wMonth = static_cast<WORD>(month);
            date->time.wDay = static_cast<WORD>(day);
            return c.AtEnd();
        }
    } else {
        if (!c.Number(1, 2, &day))
            return false;
        c.SkipSpaces();
        c.TakeOneOf(L"-/.");
        c.SkipSpaces();
        // The month must be a name here. Figures give an empty word, so "04/05/2026", which could
        // be read in two orders, is refused.
        month = MonthOf(c.Word());
        if (!month)
            return false;
        c.Take(L'.');
    }
    // Shared by the day-first and month-first orders; the slashed form has its year already.
    if (!yearRead) {
        c.Take(L',');
        c.SkipSpaces();
        c.TakeOneOf(L"-/");
        c.SkipSpaces();
        if (!c.Number(2, 4, &year, &yearDigits) || !SetYear(year, yearDigits, date))
            return false;
    }
    date->time.wMonth = static_cast<WORD>(month);
    date->time.wDay = static_cast<WORD>(day);
    c.Take(L',');
    if (c.AtEnd())
        return true;   // a date without a time
    c.SkipSpaces();
    if (!ParseLooseClock(c, date) || !ParseZone(c, &date->offsetMinutes))
        return false;
    // "+0000 (UTC)": a comment after the zone.
    c.SkipSpaces();
    if (c.Take(L'(')) {
        // Peek must be tested for the end before Take steps on, or an unclosed bracket would run
        // past the text. The first closing bracket ends the comment.
        while (c.Peek() && c.Peek() != L')')
            c.Take(c.Peek());
        if (!c.Take(L')'))
            return false;
    }
    return c.AtEnd();
}

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month indexes the table unchecked and must be 1 to 12; callers make sure of that first.
int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The day of the year ("2003-335") as its month and day.
bool SetOrdinalDay(int year, int ordinal, ParsedDate* date)
{
    // This limit also keeps the loop below from running past December. Day 335 of 2003 loses the
    // 334 days up to November and is 1 December; in the leap year 2004 it is 30 November.
    if (ordinal < 1 || ordinal > (IsLeapYear(year) ? 366 : 365))
        return false;
    int month = 1;
    while (ordinal > DaysInMonth(year, month))
        ordinal -= DaysInMonth(year, month++);
    date->time.wYear = static_cast<WORD>(year);
    date->time.wMonth = static_cast<WORD>(month);
    date->time.wDay = static_cast<WORD>(ordinal);
    return true;
}

// The date part of ISO 8601: "2026-12-24", "2026-12", "2026", "20261224",
// the ordinal "2003-335" and "2003335", a month by its name ("2004-július-13"),
// Google's "2003-012-31", and the two-digit years: "03-12-31", "031231",
// "03335", "-03-12" and "-0312" (the last two a month). *pEnd: no time may follow.
bool ParseIsoDay(CCursor& c, ParsedDate* date, bool* pEnd)
{
    // The length of the first run of digits picks the form. Month and day start at 1, so "2026"
    // becomes 2026-01-01 and "2026-12" becomes 2026-12-01.
    int value, digits = 0, month = 1, day = 1;
    *pEnd = false;
    if (c.Take(L'-')) {
        *pEnd = true;
        if (!c.Number(2, 4, &value, &digits))
            return false;
        // "-03-12" gives year 3 and month 12. "-0312" is read as 312 and split into the same two
        // numbers; both are December 2003.
        if (digits == 2 && c.Take(L'-') && c.Number(2, 2, &month))
            ;
        else if (digits == 4)
            month = value % 100, value /= 100;
        else
            return false;
        SetYear(value, 2, date);
        date->time.wMonth = static_cast<WORD>(month);
        date->time.wDay = 1;
        return true;
    }
    if (!c.Number(2, 8, &value, &digits))
        return false;
    int year = value;
    switch (digits) {
    case 2:   // "03-12-31"
        if (!c.Take(L'-') || !c.Number(2, 2, &month) || !c.Take(L'-') || !c.Number(2, 2, &day))
            return false;
        SetYear(value, 2, date);
        year = date->time.wYear;
        break;
    case 4:
        if (c.Take(L'-')) {
            // After "2004-" may come a month's name, a month or a day of the year. The copy reads
            // two or three digits, and what follows them decides.
            CCursor probe = c;
            int part, partDigits = 0;
            if (IsLetter(c.Peek())) {
                if (!(month = MonthOf(c.Word())) || !c.Take(L'-') || !c.Number(1, 2, &day))
                    return false;
            } else if (!probe.Number(2, 3, &part, &partDigits)) {
                return false;
            } else if (partDigits == 3 && !probe.Take(L'-')) {
                c = probe;
                return SetOrdinalDay(year, part, date);
            } else {
                c = probe;
                month = part;
                // With three digits the hyphen is already taken, so the day must follow at once.
                // With two digits the day may be missing, but a hyphen demands one.
                if (partDigits == 3 ? !c.Number(2, 2, &day) : c.Take(L'-') && !c.Number(2, 2, &day))
                    return false;
            }
        }
        break;
    // Read as 3335: year 3, so 2003, and day 335, which is 1 December.
    case 5:   // "03335"
        SetYear(value / 1000, 2, date);
        return SetOrdinalDay(date->time.wYear, value % 1000, date);
    // Read as 31231: year 3, so 2003, month 12 and day 31.
    case 6:   // "031231"
        SetYear(value / 10000, 2, date);
        year = date->time.wYear;
        month = value / 100 % 100;
        day = value % 100;
        break;
    case 7:
        return SetOrdinalDay(value / 1000, value % 1000, date);
    case 8:
        year = value / 10000;
        month = value / 100 % 100;
        day = value % 100;
        break;
    default:
        return false;
    }
    // A month 13 or a day 0 passes through here and is refused by Normalize.
    date->time.wYear = static_cast<WORD>(year);
    date->time.wMonth = static_cast<WORD>(month);
    date->time.wDay = static_cast<WORD>(day);
    return true;
}

// ISO 8601 as feeds write it: W3C date-time ("2026-12-24T18:51:00+01:00"),
// its partial, compact and short forms (ParseIsoDay), and the Korean ones
// ("2004-05-25 오후 11:23:17", "2004년 05월 28일 01:31:15"), which are in
// Korean time when they name no zone.
bool ParseW3c(const WCHAR* text, ParsedDate* date)
{
    // Reads the date, then an optional time and zone. Unlike ParseRfc822 it takes no bracketed
    // comment at the end.
    CCursor c(text);
    c.SkipSpaces();
    bool korean = false, dateOnly = false;
    CCursor probe = c;
    int year, month, day;
    if (probe.Number(4, 4, &year) && probe.Take(L'년')) {
        probe.SkipSpaces();
        if (!probe.Number(1, 2, &month) || !probe.Take(L'월'))
            return false;
        probe.SkipSpaces();
        if (!probe.Number(1, 2, &day) || !probe.Take(L'일'))
            return false;
        date->time.wYear = static_cast<WORD>(year);
        date->time.wMonth = static_cast<WORD>(month);
        date->time.wDay = static_cast<WORD>(day);
        korean = true;
        c = probe;
    } else if (!ParseIsoDay(c, date, &dateOnly)) {
        return false;
    }
    if (dateOnly)
        return c.AtEnd();
    // "T", or the blank some feeds write in its place.
    if (!c.Take(L'T') && !c.Take(L't')) {
        if (c.AtEnd())
            return true;
    }
    c.SkipSpaces();
    // 오전 and 오후: before and after noon.
    int afternoon = -1;
    if (c.Take(L'오')) {
        // Both Korean words begin with the same syllable, so the second one decides. The value -1
        // means that no such word was written.
        afternoon = c.Take(L'후') ? 1 : (c.Take(L'전') ? 0 : -1);
        if (afternoon < 0)
            return false;
        korean = true;
        c.SkipSpaces();
    }
    probe = c;
    int clock, clockDigits = 0;
    // "18:51" has just two digits before its colon, so the copy fails and ParseClock reads from c,
    // which has not moved.
    if (probe.Number(4, 6, &clock, &clockDigits) && clockDigits != 5) {
        // The compact clock: "1851", "185100".
        int second = clockDigits == 6 ? clock % 100 : 0;
        if (clockDigits == 6)
            clock /= 100;
        if (clock / 100 > 23 || clock % 100 > 59 || second > 60)
            return false;
        date->time.wHour = static_cast<WORD>(clock / 100);
        date->time.wMinute = static_cast<WORD>(clock % 100);
        date->time.wSecond = static_cast<WORD>(second == 60 ? 59 : second);
        date->hasTime = true;
        c = probe;
    } else if (!ParseClock(c, date)) {
        return false;
    }
    // Same rule as for AM and PM: 오후 11 is 23, and 오전 12 is 0.
    if (afternoon >= 0) {
        if (date->time.wHour < 1 || date->time.wHour > 12)
            return false;
        date->time.wHour = static_cast<WORD>(date->time.wHour % 12 + (afternoon ? 12 : 0));
    }
    // Set before the zone is read, so that "+0100" or "GMT" after the time replaces it. With none,
    // 23:23:17 becomes 14:23:17 UTC.
    if (korean)
        date->offsetMinutes = 9 * 60;
    if (c.Take(L'.') || c.Take(L',')) {
        int fraction;
        if (!c.Number(1, 9, &fraction))
            return false;
    }
    if (c.Take(L'Z') || c.Take(L'z'))
        return c.AtEnd();
    if (c.AtEnd())
        return true;   // no zone: taken as UTC
    return ParseZone(c, &date->offsetMinutes) && c.AtEnd();
}

// Days from 1 January of the year 1 (Gregorian throughout, as ISO 8601 is):
// the system's own conversions stop at 1601.
long long DaysFromCivil(int year, int month, int day)
{
    // The year must be 1 or later; 1 January of the year 1 is day 0. The divisions count the leap
    // days of the years before: for 1 January 2001, 730000 + 500 - 20 + 5 = 730485.
    long long days = 365LL * (year - 1) + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

void CivilFromDays(long long days, SYSTEMTIME* time)
{
    // Undoes DaysFromCivil for days of 0 or more. No year is longer than 366 days, so the first
    // guess is never too late and the loop just steps forward: day 730485 starts at 1996 and
    // reaches 2001. It fills the date fields alone.
    int year = static_cast<int>(days / 366) + 1;
    while (DaysFromCivil(year + 1, 1, 1) <= days)
        ++year;
    days -= DaysFromCivil(year, 1, 1);
    int month = 1;
    while (days >= DaysInMonth(year, month))
        days -= DaysInMonth(year, month++);
    time->wYear = static_cast<WORD>(year);
    time->wMonth = static_cast<WORD>(month);
    time->wDay = static_cast<WORD>(days + 1);
}

// The one place where a day is held against its month and the zone is applied. *normalized is
// written on success alone.
bool Normalize(const ParsedDate& date, std::wstring* normalized)
{
    const SYSTEMTIME& time = date.time;
    // Refuses the 30th of February and its kind.
    if (time.wYear < 1 || time.wYear > 9999 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 ||
        time.wDay > DaysInMonth(time.wYear, time.wMonth))
        return false;
    WCHAR text[32];
    if (!date.hasTime) {
        _snwprintf(text, 32, L"%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    } else {
        // DaysFromCivil returns 64 bits and so keeps the product from overflowing: a date of our
        // time is over 60 billion seconds. Subtracting the zone may change the day, as 00:30 at
        // +01:00 is 23:30 UTC of the day before.
        long long seconds = DaysFromCivil(time.wYear, time.wMonth, time.wDay) * 86400 + time.wHour * 3600 +
                            time.wMinute * 60 + time.wSecond - date.offsetMinutes * 60LL;
        // The zone can push a time before the year 1, as with 0001-01-01T00:00+01:00;
        // CivilFromDays cannot take that.
        if (seconds < 0)
            return false;
        SYSTEMTIME utc = {};
        CivilFromDays(seconds / 86400, &utc);
        // The other end: 9999-12-31T23:30-01:00 falls in the year 10000, which would break the
        // fixed length of 20 characters.
        if (utc.wYear > 9999)
            return false;
        seconds %= 86400;
        _snwprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay,
                   static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                   static_cast<unsigned>(seconds % 60));
    }
    text[31] = 0;
    *normalized = text;
    return true;
}

BOOL ParseEither(const WCHAR* text, std::wstring* normalized, bool rfc822First)
{
    if (!text || !normalized)
        return FALSE;
    // One record for each attempt, since a grammar that fails late may already have stored a time
    // or a zone.
    ParsedDate first, second;
    bool (*const parsers[2])(const WCHAR*, ParsedDate*) = {rfc822First ? ParseRfc822 : ParseW3c,
                                                          rfc822First ? ParseW3c : ParseRfc822};
    // A grammar that matches has the last word: "30 Feb 2026" is refused by Normalize and the
    // other grammar is not asked.
    if (parsers[0](text, &first))
        return Normalize(first, normalized);
    if (parsers[1](text, &second))
        return Normalize(second, normalized);
    return FALSE;
}

} // namespace

// Takes ISO 8601 text too, once the RFC 822 grammar has refused it; ParseW3cDate differs from it
// in the order alone.
BOOL ParseRfc822Date(const WCHAR* text, std::wstring* normalized)
{
    return ParseEither(text, normalized, true);
}

BOOL ParseW3cDate(const WCHAR* text, std::wstring* normalized)
{
    return ParseEither(text, normalized, false);
}

BOOL FormatFeedDate(const WCHAR* normalized, std::wstring* shown)
{
    if (!normalized || !shown)
        return FALSE;
    ParsedDate date;
    size_t length = wcslen(normalized);
    // Normalize writes 10 or 20 characters, so other lengths are turned away before any parsing.
    if ((length != 10 && length != 20) || !ParseW3c(normalized, &date))
        return FALSE;
    std::wstring check;
    // Writing the date again must give the same text. "2026-12-24 18:51:00Z" has the right length
    // and parses, but comes back with a T and is refused. What passes is already in UTC, as the
    // conversion below needs.
    if (!Normalize(date, &check) || check != normalized)
        return FALSE;
    WCHAR text[32];
    if (!date.hasTime) {
        _snwprintf(text, 32, L"%u %ls %04u", date.time.wDay, kMonths[date.time.wMonth - 1], date.time.wYear);
    } else {
        SYSTEMTIME local;
        // The null zone means the system's current one. Where the conversion fails, the time is
        // shown in UTC.
        if (!SystemTimeToTzSpecificLocalTime(nullptr, &date.time, &local))
            local = date.time;
        _snwprintf(text, 32, L"%u %ls %04u %02u:%02u", local.wDay, kMonths[local.wMonth - 1], local.wYear,
                   local.wHour, local.wMinute);
    }
    text[31] = 0;
    *shown = text;
    return TRUE;
}
