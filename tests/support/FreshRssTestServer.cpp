/*
 * Talks to the FreshRSS server script through files in its state folder. Status and addresses are
 * read from small files there, anew on each call, so nothing is cached between calls. Feeds are
 * written straight into the served folder, while user creation and fetching go out as named
 * requests through ttrsstest::RequestIn, which waits for their result.
 */
#include "tests/support/FreshRssTestServer.h"

#include "base/Utf8Text.h"
#include "tests/support/TtRssTestServer.h"
#include "tests/support/cache_files.h"

namespace freshrsstest {

using ttrsstest::HostPath;
using ttrsstest::ReadHostFile;

namespace {

// Written under a name the reader passes over, then renamed: a request or a
// feed is never read half written.
bool WriteInPlace(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::wstring target = HostPath(folder + "/" + name);
    // The dotted name is in the same folder as the target, so the move is a plain rename that also
    // replaces an earlier feed.
    const std::wstring written = HostPath(folder + "/." + name);
    return testfiles::WriteBytes(written, bytes) &&
           MoveFileExW(written.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

std::string StateFolder()
{
    return ttrsstest::Env("RILL_FRESHRSS_STATE");
}

std::string Status()
{
    // Checked first, since an empty folder would turn the path into "/status" at the root.
    if (StateFolder().empty())
        return "run through ctest: the server's folder is not set";
    const std::string status = ReadHostFile(StateFolder() + "/status");
    return status.empty() ? "FreshRSS was not started" : status;
}

bool Missing()
{
    // "missing:" is 8 characters; a shorter status such as "ready" simply compares unequal.
    return Status().compare(0, 8, "missing:") == 0;
}

std::wstring ServerUrl()
{
    return WideOfUtf8(ReadHostFile(StateFolder() + "/url"));
}

std::string FeedBase()
{
    return "http://127.0.0.1:" + ReadHostFile(StateFolder() + "/feed_port") + "/";
}

bool WriteFeed(const std::string& name, const std::string& xml)
{
    return WriteInPlace(ReadHostFile(StateFolder() + "/real") + "/feeds", name, xml);
}

std::string DeadFeedUrl()
{
    // Nothing listens on port 1 here: the connection is refused at once.
    return "http://127.0.0.1:1/feed.xml";
}

bool Request(const std::string& name, std::string* output, DWORD timeLimitMs)
{
    return ttrsstest::RequestIn(StateFolder(), name, std::string(), output, timeLimitMs);
}

bool NewUser(const std::string& name, std::string* why)
{
    return Request("user-" + name, why);
}

std::wstring ApiPassword(const std::string& name)
{
    return WideOfUtf8(name + "-api-password");
}

bool Actualize(const std::string& name, std::string* why)
{
    return Request("actualize-" + name, why);
}

} // namespace freshrsstest
