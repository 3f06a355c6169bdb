// How long one feed's reading holds a download run's thread, for the shapes
// that cost the XML parser the most, up to the download limit of 64 MB: the
// parse alone (which nothing can interrupt), the whole document reading
// (decoding, parse, repair, second parse) and the reading into headlines
// (the walk over the items). Then the reading as a run's thread does it,
// with the run's limits: the longest stretch between two of its looks at
// the limits is the longest a Cancel waits. A shape whose reading passes
// 30 s at a size is not tried larger.
#include <windows.h>
#include <objbase.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include "bench/bench_support.h"
#include "feeds/FeedDocument.h"
#include "feeds/ReadLimits.h"
#include "model/Channel.h"
#include "model/TextEncoding.h"
#include "model/XmlDocument.h"
#include "tests/support/cache_files.h"

namespace {

const size_t kMegabyte = 1024 * 1024;

struct Shape
{
    const char* name;
    std::function<std::string(size_t)> make; // a document of about that many bytes
};

// Stops at the first unit that brings head, units and tail to the size asked for, so the result
// may run over by less than one unit. With 100 bytes asked, a head of 40, a unit of 7 and a tail
// of 20, six units give 102. An empty unit would never end the loop.
std::string Repeated(const std::string& head, const std::string& unit, const std::string& tail, size_t bytes)
{
    std::string text = head;
    text.reserve(bytes + tail.size() + unit.size());
    while (text.size() + tail.size() < bytes)
        text += unit;
    return text + tail;
}

// The format takes the counter twice, so it needs exactly two %u, and a unit has to fit in 63
// characters. The counter keeps the attribute names apart, a0, a1 and so on, since XML forbids the
// same name twice in one tag.
std::string Numbered(const std::string& head, const char* format, const std::string& tail, size_t bytes)
{
    std::string text = head;
    text.reserve(bytes + tail.size() + 64);
    char unit[64];
    for (unsigned i = 0; text.size() + tail.size() < bytes; ++i) {
        std::snprintf(unit, sizeof(unit), format, i, i);
        text += unit;
    }
    return text + tail;
}

// Leaves rss and channel open. Whatever a shape opens after it, its tail has to close before
// kRssEnd if the document is to be well-formed.
const char kRss[] = "<rss version=\"2.0\"><channel><title>t</title>";
const char kRssEnd[] = "</channel></rss>";

const Shape kShapes[] = {
    {"items with fields", [](size_t n) {
         return Repeated(kRss, "<item><title>t</title><link>http://x/</link><description>d</description></item>",
                         kRssEnd, n);
     }},
    {"empty items", [](size_t n) { return Repeated(kRss, "<item/>", kRssEnd, n); }},
    {"one tag of many attributes", [](size_t n) {
         return Numbered(std::string(kRss) + "<x", " a%u=\"%u\"", std::string("/>") + kRssEnd, n);
     }},
    {"many namespace declarations", [](size_t n) {
         return Numbered(std::string(kRss) + "<x", " xmlns:p%u=\"u%u\"", std::string("/>") + kRssEnd, n);
     }},
    {"character references", [](size_t n) {
         // Eleven bytes of markup for two characters of text.
         return Repeated(std::string(kRss) + "<item><title>", "&#233;&amp;", std::string("</title></item>") + kRssEnd, n);
     }},
    {"one text", [](size_t n) {
         return Repeated(std::string(kRss) + "<item><description>", "abcdefgh ", std::string("</description></item>") +
                         kRssEnd, n);
     }},
    {"nesting to 250, again and again", [](size_t n) {
         // One unit goes down 250 levels and comes all the way back, 1,750 bytes in all, so a
         // larger document has more of them but is no deeper.
         std::string unit;
         for (int i = 0; i < 250; ++i)
             unit += "<n>";
         for (int i = 0; i < 250; ++i)
             unit += "</n>";
         return Repeated(std::string(kRss) + "<item>", unit, std::string("</item>") + kRssEnd, n);
     }},
    {"entities declared and used", [](size_t n) {
         // Each level multiplies: a is 16 characters, b is 8 times that or 128, and c is 1,024, so
         // three bytes of reference stand for 1,024 characters of text.
         return Repeated("<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" + std::string(kRss) + "<item><title>",
                         "&c;", std::string("</title></item>") + kRssEnd, n);
     }},
    {"items that need the repair", [](size_t n) {
         // XML does not define nbsp, and a bare ampersand is malformed, so the first parse cannot
         // succeed.
         return Repeated(kRss, "<item><title>a &nbsp; b & c</title></item>", kRssEnd, n);
     }},
    {"unclosed items that need the repair", [](size_t n) {
         // No item is closed, so each one opens inside the one before, and the depth grows with
         // the size.
         return Repeated(kRss, "<item><title>a &eacute;", kRssEnd, n);
     }},
};

// The run's limits that never stop, timing the stretches between their looks.
class CTimedLimits : public CReadLimits
{
public:
    CTimedLimits() : CReadLimits(nullptr, 0, kMaxStoppableParse) {}
    // Starts when the object is made, so it belongs right before the reading it times. Mutable, as
    // is longest, because Ask is const.
    mutable double last = bench::NowMs();
    mutable double longest = 0;

protected:
    // Each look closes one stretch and opens the next: looks at 40 and 900 ms after the start give
    // stretches of 40 and 860, and longest ends at 860.
    ReadStop Ask() const override
    {
        const double now = bench::NowMs();
        longest = std::max(longest, now - last);
        last = now;
        return ReadStop::None;
    }
};

const char* StopName(ReadStop stop)
{
    return stop == ReadStop::TooLarge ? "too large" : stop == ReadStop::None ? "-" : "?";
}

// One run and no median, since a single reading may take many seconds.
double TimeMs(const std::function<void()>& work)
{
    const double start = bench::NowMs();
    work();
    return bench::NowMs() - start;
}

} // namespace

int main()
{
    BenchInit();
    // COM has to be up before the first CreateXmlDocument. The documents below live in inner
    // blocks, so they are released before CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    testfiles::EmptyCacheFolder();
    const std::wstring path = testfiles::CachePath(L"Shape.xml");
    std::printf("%-36s %6s %10s %10s %10s %8s %10s %10s\n", "shape", "KB", "parse ms", "document", "headlines", "items",
                "on a run", "longest");
    for (const Shape& shape : kShapes) {
        for (size_t kb : {256, 1024, 4096, 16384, 65536}) {
            // Asks for 1 KB less than the round size, because the builders may run over: 65536 KB
            // asks for 67,107,840 bytes.
            std::string bytes = shape.make(kb * 1024 - 1024);
            testfiles::WriteBytes(path, bytes);
            double parse = 0;
            bool parsed = false;
            {
                CBstr text;
                *text.Out() = DecodeXmlBytes(bytes, nullptr, DecodeMode::Strict);
                // The swap gives the buffer back, which clear() need not do, so up to 64 MB are
                // not held during the parse. The file is written and the text decoded by now.
                std::string().swap(bytes);
                CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
                parse = TimeMs([&] { parsed = LoadXmlText(doc.Get(), text.Get()) != FALSE; });
            }
            double document = 0;
            BOOL loaded = FALSE;
            {
                CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
                // A new document and the file on disk, so nothing of the parse above is reused.
                document = TimeMs([&] { loaded = LoadFeedDocument(doc.Get(), path.c_str(), nullptr, nullptr); });
            }
            CChannel channel;
            channel.SetFileName(L"Shape.xml");
            BOOL read = FALSE;
            const double headlines = TimeMs([&] { read = channel.LoadItems(); });
            std::vector<CChannelItem*> items;
            channel.GetItems(items);
            CTimedLimits limits;
            CChannel onRun;
            onRun.SetFileName(L"Shape.xml");
            const double limited = TimeMs([&] { onRun.LoadItems(&limits); });
            // One more look after the reading, so that the stretch from the last look to the end
            // counts as well.
            limits.Check();
            std::printf("%-36s %6zu %9.0f%s %9.0f%s %9.0f%s %8zu %10.0f %10.0f %s\n", shape.name, kb, parse,
                        parsed ? " " : "!", document, loaded ? " " : "!", headlines, read ? " " : "!", items.size(),
                        limited, limits.longest, StopName(limits.Stopped()));
            // Shows the row at once, as the next size may take long.
            std::fflush(stdout);
            // Ends the sizes of this shape only; the next shape starts again at 256 KB. The
            // reading with limits is not part of the sum.
            if (parse + document + headlines > 30000)
                break;
        }
    }
    std::printf("(! the reading failed)\n");
    testfiles::EmptyCacheFolder();
    CoUninitialize();
    return 0;
}
