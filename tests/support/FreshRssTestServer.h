// The private FreshRSS that scripts/freshrss_server.py runs for the Google
// Reader API tests (ctest starts it before them), as a test under Wine
// reaches it: its folders on the Linux side through drive Z:, and requests to
// the script as files in its folder.
#pragma once
#include <windows.h>
#include <string>

namespace freshrsstest {

// The server script's folder (RILL_FRESHRSS_STATE), empty outside ctest.
std::string StateFolder();
// "ready" when the server is up, else why it is not.
std::string Status();
// FreshRSS's tree is not on this machine: the tests skip, with Status().
bool Missing();
// The API's address ("http://127.0.0.1:PORT/api/greader.php").
std::wstring ServerUrl();
// The feed server's base ("http://127.0.0.1:PORT/"), and a feed file it serves
// at FeedBase() + name, written in place whole.
std::string FeedBase();
bool WriteFeed(const std::string& name, const std::string& xml);
// An address on 127.0.0.1 where nothing listens.
std::string DeadFeedUrl();

// Asks the script for a request and waits for it to be done, at most
// timeLimitMs. FALSE when it failed or did not end in time; *output gets
// what it wrote, or why it failed.
bool Request(const std::string& name, std::string* output = nullptr, DWORD timeLimitMs = 60000);
// A user made afresh, with no feed; its API password is ApiPassword(name).
bool NewUser(const std::string& name, std::string* why = nullptr);
std::wstring ApiPassword(const std::string& name);
// The server fetches the user's feeds now.
bool Actualize(const std::string& name, std::string* why = nullptr);

} // namespace freshrsstest
