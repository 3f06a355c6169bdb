// The subscription list and its OPML file.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CChannel;
class CFolder;
struct IXMLDOMDocument;
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMElement;

// One line of the list as a tree shows it: a folder or a site, at a depth
// (0 for the top level).
struct COutlineEntry
{
    CFolder* pFolder;   // set for a folder line
    CChannel* pChannel; // set for a site line
    int depth;
};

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
    // The same from the file's bytes.
    int LoadBytes(const std::string& bytes);
    // 1 or 0. The file is replaced only by a copy that was read back whole, so
    // a full disk leaves the previous list.
    int Save(const WCHAR* path);
    // Standard OPML 2.0 for other readers ("text", "title", "type",
    // "xmlUrl", "htmlUrl", folders as nested outlines); 1 only when the file
    // was read back with every site and folder.
    int Export(const WCHAR* path);
    // Takes ownership; a cache file name another site of the list has is
    // numbered. The site goes into pFolder (null: the top level), after the
    // sites already there.
    void Add(CChannel* pChannel, CFolder* pFolder = nullptr);
    // The same for many sites at once, at a cost that grows with the list and
    // not with its square: each site after those already in its folder, in
    // the order given.
    void AddAll(const std::vector<std::pair<CChannel*, CFolder*>>& sites);
    int Remove(CChannel* pChannel); // destroys it; 0 when not in the list
    void Clear();                   // sites and folders
    // The sites in list order: a folder's sites follow one another, its
    // subfolders' among them (GetOutline shows where).
    void GetChannels(std::vector<CChannel*>& channels) const;
    // TRUE when a site of the list has this cache file name, in any case.
    BOOL UsesFileName(const WCHAR* name) const;
    // The site of this feed address (compared as ComparableAddress does), or null.
    CChannel* FindByAddress(const WCHAR* address) const;
    // Sites that moved to an address another site has are one site: of each
    // address the site already there stays (the first when all of them moved
    // there, or nothing says which), the others go. *pMerged gets the cache
    // file names (kept, gone) of each pair, for their files. The number of
    // sites gone. Only the addresses in `only` (ComparableAddress forms), when
    // given; `moved`: the cache file names of the sites that moved.
    int MergeSameAddresses(std::vector<std::pair<std::wstring, std::wstring>>* pMerged,
                           const std::vector<std::wstring>* only = nullptr,
                           const std::vector<std::wstring>* moved = nullptr);

    // What an import did: sites added, already listed (kept with their cache
    // and read state), outlines without a feed address, refused addresses
    // (not http or https).
    struct CMergeCounts
    {
        int added = 0;
        int alreadyListed = 0;
        int withoutAddress = 0;
        int refused = 0;
    };
    // Adds the sites of `source` that this list does not have, into folders of
    // the same titles (made when missing), and source's empty folders; removes
    // nothing. A site listed in another folder too (there, or here and there)
    // stays one site, in its first folder, and that other folder is kept as
    // one of its places (OtherPlaces). New sites get cache file names that no site and no file in
    // `takenFiles` (the cache folder's names, compared as FileNameKey) has.
    CMergeCounts MergeFrom(const CChannelList& source, const std::vector<std::wstring>* takenFiles = nullptr);

    // Folders. Titles are compared without case: "News" and "news" are one
    // folder to a user. A folder is owned by the list until Clear or Load.
    CFolder* AddFolder(const WCHAR* title, CFolder* pParent = nullptr); // null for an empty title
    CFolder* FindFolder(const WCHAR* title, CFolder* pParent = nullptr) const;
    CFolder* FindOrAddFolder(const WCHAR* title, CFolder* pParent = nullptr);
    int RenameFolder(CFolder* pFolder, const WCHAR* title); // 0 for an empty title
    // Its sites and subfolders go to its parent; 0 when not a folder of the list.
    int RemoveFolder(CFolder* pFolder);
    // Into pFolder (null: the top level), after the sites already there; 0 when
    // the site or the folder is not the list's.
    int MoveToFolder(CChannel* pChannel, CFolder* pFolder);
    CFolder* FolderOf(const CChannel* pChannel) const;
    BOOL HoldsFolder(const CFolder* pFolder) const;
    void GetFolders(std::vector<CFolder*>& folders) const; // in outline order of creation
    // "News / Local": the folder's titles from the top, for a line of text.
    static std::wstring FolderPath(const CFolder* pFolder);
    // The whole tree in order, each folder before what it holds. A folder
    // stands where its first site is, an empty one after everything else at
    // its level.
    void GetOutline(std::vector<COutlineEntry>* entries) const;
    // The folders (null: the top level) a site is listed in besides its own,
    // each with the site's address as ComparableAddress gives it: Save keeps
    // them and Export writes the site in each, as the list it came from had it.
    const std::vector<std::pair<std::wstring, CFolder*>>& OtherPlaces() const { return m_otherPlaces; }

private:
    int ReadDocument(IXMLDOMDocument* doc);
    void AddOtherPlace(const std::wstring& address, CFolder* pFolder);
    // GetOutline with each site again in its other places; *pCopies tells those entries.
    void GetWrittenOutline(std::vector<COutlineEntry>* entries, std::vector<bool>* pCopies) const;
    int ReadOutlines(IXMLDOMNodeList* pList, long count);
    int WriteOutline(CChannel* pChannel, IXMLDOMElement* pElement);
    int WriteDocument(const WCHAR* path, bool standard);
    size_t InsertionIndex(const CFolder* pFolder) const;
    CFolder* AppendFolder(const WCHAR* title, CFolder* pParent); // AddFolder for a parent known to be the list's

    std::vector<CChannel*> m_channels;
    std::vector<CFolder*> m_folders;
    std::vector<std::pair<std::wstring, CFolder*>> m_otherPlaces;
};

// For tests: called with the scratch file once the document has been written
// to it, before it is checked, so that a test can damage it as a full disk
// does (the XML service reports success after a failed write). Null removes it.
typedef void (*SaveWrittenHook)(const WCHAR* scratchPath);
void SetSaveWrittenHook(SaveWrittenHook hook);
