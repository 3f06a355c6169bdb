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

    int Load(const WCHAR* path);    // replaces the content; 1 or 0
    int Save(const WCHAR* path);    // 1 or 0
    void Add(CChannel* pChannel);   // takes ownership
    int Remove(CChannel* pChannel); // destroys it; 0 when not in the list
    void Clear();
    void GetChannels(std::vector<CChannel*>& channels) const;

private:
    int ReadOutlines(IXMLDOMNodeList* pList, long count);
    int WriteOutline(CChannel* pChannel, IXMLDOMElement* pElement);

    std::vector<CChannel*> m_channels;
};
