// What the benchmarks that measure against curl share: Unix paths seen from
// Wine, a scratch folder, Unix programs started from the benchmark, and the
// native server of bench/bench_download_server.py on 127.0.0.1 to 127.0.0.<hosts>.
#pragma once
#include <windows.h>
#include <cstdlib>
#include <string>
#include "net/HttpFetcher.h"
#include "feeds/UserFetchSettings.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

inline std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

inline std::wstring UnixToWine(const std::string& unixPath)
{
    std::wstring path = L"Z:" + Widen(unixPath);
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

inline std::string BenchFolder()
{
    static const std::string folder = "/tmp/rillbench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(UnixToWine(folder).c_str(), nullptr);
    return folder;
}

// The folder of the benchmark sources, where the scripts are.
inline std::string SourceDir()
{
    std::string source = __FILE__;
    return source.substr(0, source.find_last_of("/\\") + 1);
}

// Starts a Unix program; a Unix process started by Wine has no waitable
// handle, so callers wait for a file it writes.
inline bool StartUnix(const std::string& command)
{
    std::wstring line = Widen(command);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

inline bool WaitForFile(const std::wstring& path, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// The native server: `sites` bodies (/feed/<n>.xml), each answer `delayMs` late,
// on <prefix>1 ... <prefix><hosts>.
class CNativeServer
{
public:
    // extra: more arguments of the script, such as "--body-file /path".
    bool Start(int sites, size_t size, int delayMs, int hosts, const std::string& extra = std::string(),
               const std::string& prefix = "127.0.0.")
    {
        const std::string portFile = BenchFolder() + "/port-" + std::to_string(delayMs);
        DeleteFileW(UnixToWine(portFile).c_str());
        if (!StartUnix("/usr/bin/python3 " + SourceDir() + "bench_download_server.py --sites " +
                       std::to_string(sites) + " --size " + std::to_string(size) + " --delay-ms " +
                       std::to_string(delayMs) + " --hosts " + std::to_string(hosts) + " --host-prefix " + prefix +
                       " --port-file " + portFile + (extra.empty() ? "" : " " + extra)))
            return false;
        if (!WaitForFile(UnixToWine(portFile), 20000))
            return false;
        m_port = static_cast<unsigned short>(atoi(testfiles::ReadBytes(UnixToWine(portFile)).c_str()));
        m_firstHost = prefix + "1";
        return m_port != 0;
    }
    ~CNativeServer()
    {
        if (m_port)
            Control("/quit");
    }
    unsigned short Port() const { return m_port; }

    // A control request (not delayed, not counted); its answer.
    std::string Control(const char* path)
    {
        WCHAR target[MAX_PATH + 1] = {};
        CLocalStore::BuildPath(target, L"bench_control.txt", MAX_PATH);
        CUrlEndpoint endpoint;
        endpoint.port = m_port;
        if (!CHttpFetcher::DownloadFile(Widen(m_firstHost).c_str(), Widen(path).c_str(), target, nullptr, endpoint,
                                        UserFetchSettings()))
            return std::string();
        std::string answer = testfiles::ReadBytes(target);
        DeleteFileW(target);
        return answer;
    }
    unsigned long long BytesSent() { return strtoull(Control("/stats").c_str(), nullptr, 10); }

private:
    unsigned short m_port = 0;
    std::string m_firstHost = "127.0.0.1"; // where the control requests go
};
