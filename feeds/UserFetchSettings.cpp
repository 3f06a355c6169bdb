/*
 * Gathers the referer and system proxy for one transfer; when no referer is given, that field
 * keeps its default.
 */
#include "feeds/UserFetchSettings.h"
#include "model/Settings.h"

CFetchSettings UserFetchSettings()
{
    CFetchSettings settings;
    WCHAR referer[256] = {}; // what CSettings::GetHTTPReferAddr fills
    if (CSettings::GetHTTPReferAddr(referer))
        settings.referer = referer;
    CSettings::GetSystemProxy(&settings.proxy, &settings.proxyBypass);
    return settings;
}
