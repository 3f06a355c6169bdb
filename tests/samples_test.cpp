// The sample feeds and subscription file load under the platform's MSXML as
// the program sets it up (no external entities, no validation), with the
// channel titles and item counts they were written with, in every encoding.
#include <windows.h>
#include <msxml2.h>
#include <gtest/gtest.h>
#include <string>
#include "tests/support/SamplePaths.h"

namespace {

// DOMDocument of MSXML 3, the class the program creates.
const CLSID kDomDocument = {0x2933BF90, 0x7B36, 0x11d2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

template <class T> struct ComRef
{
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    T** operator&() { return &p; }
};

struct Bstr
{
    BSTR s;
    explicit Bstr(const wchar_t* text) : s(SysAllocString(text)) {}
    Bstr() : s(nullptr) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s); }
};

struct Loaded
{
    bool ok = false;
    long nodes = -1;
    std::wstring firstText;
};

// Loads the file as the program does and selects `query`; firstText is the
// text of `textQuery` below the document.
Loaded LoadAndSelect(const std::wstring& path, const wchar_t* query, const wchar_t* textQuery)
{
    Loaded result;
    ComRef<IXMLDOMDocument> doc;
    if (FAILED(CoCreateInstance(kDomDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&doc))))
        return result;
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_FALSE);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = doc->load(source, &loaded);
    VariantClear(&source);
    if (FAILED(hr) || loaded != VARIANT_TRUE)
        return result;
    result.ok = true;
    ComRef<IXMLDOMNodeList> list;
    Bstr q(query);
    if (doc->selectNodes(q.s, &list) == S_OK && list.p)
        list->get_length(&result.nodes);
    ComRef<IXMLDOMNode> node;
    Bstr tq(textQuery);
    if (doc->selectSingleNode(tq.s, &node) == S_OK && node.p) {
        Bstr text;
        if (node->get_text(&text.s) == S_OK && text.s)
            result.firstText = text.s;
    }
    return result;
}

struct SampleFeed
{
    const wchar_t* file;
    const wchar_t* itemQuery;
    const wchar_t* titleQuery;
    long items;
    const wchar_t* title;
};

const SampleFeed kFeeds[] = {
    {L"harbourton-news.xml", L"rss/channel/item", L"rss/channel/title", 8, L"Harbourton Daily Chronicle"},
    // An external DTD that must not be fetched, and entities from the internal subset.
    {L"kesselbrook-091.xml", L"rss/channel/item", L"rss/channel/item/title", 4,
     L"Sunday ride: the reservoir loop \x2014 64 km"},
    {L"fernhill-rdf.xml", L"rdf:RDF/item", L"rdf:RDF/item/title", 4, L"The Geminids were worth the cold"},
    {L"echo-valmont-latin1.xml", L"rss/channel/item", L"rss/channel/title", 4, L"Le Petit \x00C9" L"cho de Valmont"},
    {L"polyglot-utf8.xml", L"rss/channel/item", L"rss/channel/item/title", 5,
     L"\x039D\x03AD\x03B1 \x03C0\x03B5\x03B6\x03BF\x03B3\x03AD\x03C6\x03C5\x03C1\x03B1 \x03C3\x03C4\x03BF "
     L"\x03BB\x03B9\x03BC\x03AC\x03BD\x03B9 \x03C4\x03B7\x03C2 "
     L"\x0391\x03C1\x03B3\x03C5\x03C1\x03BF\x03CD\x03C0\x03BF\x03BB\x03B7\x03C2"},
};

TEST(SampleFeeds, LoadWithTheirTitlesAndItems)
{
    for (const SampleFeed& feed : kFeeds) {
        SCOPED_TRACE(testing::Message() << feed.file);
        std::wstring path = SourceTreePath(L"samples/feeds/") + feed.file;
        Loaded loaded = LoadAndSelect(path, feed.itemQuery, feed.titleQuery);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.nodes, feed.items);
        EXPECT_EQ(loaded.firstText, feed.title);
    }
}

// The default selection language of MSXML 3 counts positions from 0.
TEST(SampleFeeds, CjkAndCyrillicSurviveTheDecoding)
{
    std::wstring path = SourceTreePath(L"samples/feeds/polyglot-utf8.xml");
    EXPECT_EQ(LoadAndSelect(path, L"rss/channel/item", L"rss/channel/item[2]/title").firstText,
              L"\x6E2F\x753A\x30D5\x30B8\x30CE\x30DF\x30E4\x3067\x5E74\x672B\x306E\x671D\x5E02");
    EXPECT_EQ(LoadAndSelect(path, L"rss/channel/item", L"rss/channel/item[1]/title").firstText.substr(0, 2),
              L"\x0412 ");
}

TEST(SampleSubscriptions, DemoFileHasThreeOutlines)
{
    Loaded loaded = LoadAndSelect(SourceTreePath(L"samples/demo.opml"), L"opml/body/outline",
                                  L"opml/body/outline/@xmlUrl");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.nodes, 3);
    EXPECT_EQ(loaded.firstText, L"http://127.0.0.1:8642/feeds/harbourton-news.xml");
}

} // namespace
