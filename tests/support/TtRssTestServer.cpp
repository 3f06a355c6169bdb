/*
 * Exchanges files with a server script on the Linux side, reached through drive Z:. A request is a
 * file placed in the state folder's request subfolder; its disappearance means it is done, and the
 * outcome is then read from request-output. Requests of the same name share these files, so they
 * must run one after the other.
 */
#include "tests/support/TtRssTestServer.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "tests/support/cache_files.h"

namespace ttrsstest {

std::string Env(const char* name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    // On success n excludes the terminating null; for a value too long it is the size needed, so
    // that case gives "" just as an unset variable does.
    return n && n < sizeof(value) ? std::string(value, n) : std::string();
}

std::wstring HostPath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + WideOfUtf8(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::string ReadHostFile(const std::string& unixPath)
{
    std::string bytes;
    ReadWholeFile(HostPath(unixPath).c_str(), 64 << 20, &bytes);
    // Trailing line ends go, so that a port stored as "8080\n" can be put straight into an
    // address.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    return bytes;
}

std::string StateFolder()
{
    return Env("RILL_TTRSS_STATE");
}

std::string Status()
{
    if (StateFolder().empty())
        return "run through ctest: the server's folder is not set";
    const std::string status = ReadHostFile(StateFolder() + "/status");
    return status.empty() ? "Tiny Tiny RSS was not started" : status;
}

std::wstring ServerUrl()
{
    return WideOfUtf8(ReadHostFile(StateFolder() + "/url"));
}

std::string FeedBase()
{
    return "http://127.0.0.1:" + ReadHostFile(StateFolder() + "/feed_port") + "/";
}

bool Request(const std::string& name, const std::string& body, std::string* output, DWORD timeLimitMs)
{
    return RequestIn(StateFolder(), name, body, output, timeLimitMs);
}

bool RequestIn(const std::string& state, const std::string& name, const std::string& body, std::string* output,
               DWORD timeLimitMs)
{
    const std::wstring request = HostPath(state + "/request/" + name);
    const std::wstring written = HostPath(state + "/request/." + name);
    const std::string result = state + "/request-output/" + name;
    // Old results go before the request appears; otherwise an earlier error under this name would
    // be taken for this one's.
    DeleteFileW(HostPath(result).c_str());
    DeleteFileW(HostPath(result + ".error").c_str());
    // Written under a name the script passes over, then renamed: it never
    // reads a request half written.
    if (!testfiles::WriteBytes(written, body) || !MoveFileExW(written.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > timeLimitMs) {
            if (output)
                *output = "the server script did not take the request in time";
            return false;
        }
        Sleep(20);
    }
    // The error file decides: absent or empty counts as success.
    const std::string error = ReadHostFile(result + ".error");
    if (output)
        *output = error.empty() ? ReadHostFile(result) : error;
    return error.empty();
}

std::set<std::wstring> AddressesInList(const std::wstring& listPath)
{
    CChannelList list;
    // A failed load marks the test failed but does not stop it.
    EXPECT_TRUE(list.Load(listPath.c_str()));
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    std::set<std::wstring> urls;
    for (CChannel* c : channels)
        urls.insert(c->GetXmlUrl());
    return urls;
}

} // namespace ttrsstest
