/*
 * Loads a cached feed into the caller's record, first calling a hook kept in an atomic, since
 * reads run off the UI thread.
 */
#include "ui/AsideRead.h"

#include <atomic>
#include "model/Channel.h"

namespace {

std::atomic<AsideReadHook> g_hook{nullptr};

} // namespace

BOOL ReadFeedAside(const WCHAR* fileName, CChannel* pAside)
{
    if (!fileName || !pAside)
        return FALSE;
    if (AsideReadHook hook = g_hook.load())
        hook(fileName);
    return pAside->SetFileName(fileName) && pAside->LoadItems();
}

AsideReadHook SetAsideReadHook(AsideReadHook hook)
{
    return g_hook.exchange(hook);
}
