// The subscription list and its OPML file.
#pragma once
#include <windows.h>
#include <vector>

class CChannel;
struct IXMLDOMNodeList;
struct IXMLDOMElement;

class CChannelList
{
public:
    CChannelList();
    virtual ~CChannelList();

    // Replaces the content; 1 or 0. Every site gets a cache file of its own:
    // the names the file stores are kept where they are distinct, and a name
    // made from a title (or stored twice) that is taken, in any case, is
    // numbered (MakeUniqueFileName).
    int Load(const WCHAR* path);
    // 1 or 0. The file is replaced only by a copy that was read back whole, so
    // a full disk leaves the previous list.
    int Save(const WCHAR* path);
    // Takes ownership; a cache file name another site of the list has is numbered.
    void Add(CChannel* pChannel);
    int Remove(CChannel* pChannel); // destroys it; 0 when not in the list
    void Clear();
    void GetChannels(std::vector<CChannel*>& channels) const;
    // TRUE when a site of the list has this cache file name, in any case.
    BOOL UsesFileName(const WCHAR* name) const;

private:
    int ReadOutlines(IXMLDOMNodeList* pList, long count);
    int WriteOutline(CChannel* pChannel, IXMLDOMElement* pElement);

    std::vector<CChannel*> m_channels;
};

// For tests: called with the scratch file once the document has been written
// to it, before it is checked, so that a test can damage it as a full disk
// does (the XML service reports success after a failed write). Null removes it.
typedef void (*SaveWrittenHook)(const WCHAR* scratchPath);
void SetSaveWrittenHook(SaveWrittenHook hook);
