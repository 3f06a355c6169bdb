// The private Tiny Tiny RSS that scripts/ttrss_server.py runs for the sync
// tests (ctest starts it before them), as a test under Wine reaches it: its
// folder on the Linux side through drive Z:, and requests to the script as
// files in that folder.
#pragma once
#include <windows.h>
#include <set>
#include <string>

namespace ttrsstest {

std::string Env(const char* name);
// A Linux path as this Wine process sees it.
std::wstring HostPath(const std::string& unixPath);
// A file of the Linux side without its closing line ends; empty when missing.
std::string ReadHostFile(const std::string& unixPath);

// The server script's folder (RILL_TTRSS_STATE), empty outside ctest.
std::string StateFolder();
// "ready" when the server is up, else why it is not.
std::string Status();
// The API's address ("http://127.0.0.1:PORT/") and the base of the feeds its
// feed server serves from STATE/feeds ("http://127.0.0.1:PORT/").
std::wstring ServerUrl();
std::string FeedBase();

// Asks the script for a request (web-stop, web-start, stop-at-marks-N,
// seed-FEEDS-PER_FEED-NAME[-MORE], sql-ANY with the statement as body) and
// waits for it to be done, at most timeLimitMs. FALSE when it failed or did
// not end in time; *output gets what it wrote, or why it failed.
bool Request(const std::string& name, const std::string& body = std::string(), std::string* output = nullptr,
             DWORD timeLimitMs = 30000);

// The same for the script of any server that takes requests as files in
// STATE/request (scripts/freshrss_server.py too).
bool RequestIn(const std::string& stateFolder, const std::string& name, const std::string& body,
               std::string* output, DWORD timeLimitMs);

// The feed addresses of the list at `listPath` (a failed load fails the test).
std::set<std::wstring> AddressesInList(const std::wstring& listPath);

} // namespace ttrsstest
