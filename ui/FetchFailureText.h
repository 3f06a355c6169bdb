// The user's words for why a transfer failed, from the string table: a short
// one for the Download dialog's status column ("404", "timeout"), a phrase
// for pages ("HTTP status 404", "timed out"), and a whole sentence for the
// status line of a dialog that fetched one address ("Could not connect to
// the host.").
#pragma once
#include <windows.h>
#include <string>
#include "net/HttpFetcher.h"

std::wstring FailureText(FetchError error, DWORD status, bool bShort);
std::wstring FailureSentence(FetchError error, DWORD status);
// From a site's stored reason ("http 404"); the stored text itself when it is
// none the program writes, "" for none.
std::wstring FailureTextOfCode(const WCHAR* code, bool bShort);
