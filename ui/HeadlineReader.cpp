#include "ui/HeadlineReader.h"
#include <objbase.h>
#include "base/ScopedHandles.h"
#include "base/ThreadEntry.h"
#include "model/Channel.h"
#include "model/LocalStore.h"

namespace {

// Gives 0 when there is no file name, path or file, which sends ReadHeadlines to the direct
// LoadItems.
LONGLONG CachedFileBytes(const CChannel* pChannel)
{
    WCHAR path[MAX_PATH + 1];
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!pChannel->GetFileName() || !CLocalStore::BuildPath(path, pChannel->GetFileName(), MAX_PATH) ||
        !GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The worker's own channel: it reads into it, and the UI thread takes the
// headlines over once the thread has ended.
struct CReading
{
    CChannel channel;
    BOOL loaded = FALSE;
};

DWORD WINAPI ReadThread(void* parameter)
{
    auto* reading = static_cast<CReading*>(parameter);
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A feed that cannot be read whole (out of memory) is one not read.
    const DWORD code = RunGuarded(L"the headline reader", [reading] { reading->loaded = reading->channel.LoadItems(); });
    if (SUCCEEDED(hr))
        CoUninitialize();
    return code;
}

// Paints and answers sent messages until the thread ends; PeekMessage hands
// sent messages to their windows itself.
void WaitPainting(HANDLE thread)
{
    for (;;) {
        // With one handle, WAIT_OBJECT_0 + 1 means a message is waiting; any other value, a failed
        // wait included, ends the loop.
        const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_PAINT | QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1)
            return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessageW(&msg);
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)
            return;
    }
}

} // namespace

BOOL ReadHeadlines(CChannel* pChannel)
{
    if (!pChannel)
        return FALSE;
    if (CachedFileBytes(pChannel) <= kHeadlinesOffThreadBytes)
        return pChannel->LoadItems();
    CReading reading;
    reading.channel.SetFileName(pChannel->GetFileName());
    reading.channel.SetXmlUrl(pChannel->GetXmlUrl());
    reading.channel.SetCharset(pChannel->GetCharset());
    CScopedHandle thread(CreateThread(nullptr, 0, ReadThread, &reading, 0, nullptr));
    if (!thread.Valid())
        return pChannel->LoadItems();
    WaitPainting(thread);
    // The worker writes into `reading` on this stack, so its end is awaited again in case
    // WaitPainting left early.
    WaitForSingleObject(thread, INFINITE);
    pChannel->TakeItemsFrom(&reading.channel);
    return reading.loaded;
}
