// A mutation fuzzer of our own over the readers of outside input: the feed
// repair, the HTML sanitiser and text reader, the date readers, a server's
// JSON, a JSON Feed, the OPML list and an HTTP answer's framing. Each starts from a few seeds and takes a few
// thousand mutants of them (bytes flipped, runs repeated, cut, spliced with
// markup), from a fixed seed so that a failure comes back the same; none may
// crash or hang (ctest's time limit ends a hang). The slowest mutant for its
// size is printed, never held against a time: the growth itself is measured
// by bench_repair_growth. RILL_FUZZ_ROUNDS makes a longer run.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "feeds/FeedDate.h"
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "feeds/JsonFeed.h"
#include "net/HttpFetcher.h"
#include "net/HttpFraming.h"
#include "feeds/XmlRepair.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "sync/ServerJson.h"
#include "tests/support/cache_files.h"
#include <zlib.h>

namespace {

// Holds a small random generator and changes a seed text with it. From the same seed and the same
// calls it gives the same mutants, so every draw matters: one draw more or less shifts all that
// come after, and a failure found before may then not come back.
class CMutator
{
public:
    explicit CMutator(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        // A xorshift step, in which zero would stay zero for ever, so the seed must not be 0; the
        // tests pass 1 to 7. From 1 the three lines give 8193, then 8257, then 1082269761.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // An empty range answers 0 without dividing by zero, and without using up a number.
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

    std::string Mutate(const std::string& seed, const std::vector<std::string>& tokens)
    {
        std::string s = seed;
        // One to four changes, each made to the result of the one before, so a repeated run can
        // itself be cut or repeated again.
        const int steps = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < steps; ++i) {
            // Drawn anew for each step because the length changes. It may equal the length,
            // meaning the end, which insert, substr and erase accept; a position beyond it would
            // make them throw.
            const size_t at = Below(s.size() + 1);
            switch (Below(6)) {
            case 0: // a byte changed
                // An earlier step may have cut the text down to nothing, and then there is no byte
                // to change.
                if (!s.empty())
                    s[Below(s.size())] = static_cast<char>(Next());
                break;
            case 1: // a token put in
                s.insert(at, tokens[Below(tokens.size())]);
                break;
            case 2: { // a run repeated many times: where a reader's cost may grow faster than its input
                // A run has 1 to 12 bytes and is put in 200 to 4199 times, so one step adds 50388
                // bytes at most.
                const size_t length = 1 + Below(12);
                const std::string run = s.substr(at, length);
                std::string many;
                // The loop draws its count once and runs down. At the end of the text the run is
                // empty and the first token stands in for it, so the token list must not be empty.
                for (size_t n = 200 + Below(4000); n > 0; --n)
                    many += run.empty() ? tokens[0] : run;
                s.insert(at, many);
                break;
            }
            case 3: // cut short
                // The position is never past the end, so this shortens the text or leaves it, and
                // adds no bytes.
                s.resize(at);
                break;
            case 4: // a piece left out
                s.erase(at, Below(64));
                break;
            default: // a piece of itself elsewhere
                // Copies up to 255 bytes; substr makes a string of its own, so inserting it into
                // the same text is sound.
                s.insert(Below(s.size() + 1), s.substr(at, Below(256)));
                break;
            }
        }
        return s;
    }

private:
    uint64_t m_state;
};

int Rounds()
{
    char text[32] = "";
    const DWORD n = GetEnvironmentVariableA("RILL_FUZZ_ROUNDS", text, sizeof(text));
    // When the value fits, the call returns its length without the terminator; when it doesn't,
    // the size needed, which is not below the buffer's. So an unset, overlong, non-numeric or
    // negative value ends in the default of 400, while "5000" gives 5000.
    const int rounds = n && n < sizeof(text) ? atoi(text) : 0;
    return rounds > 0 ? rounds : 400;
}

// Runs the reader over the mutants of the seeds.
void Fuzz(const char* what, uint64_t seed, const std::vector<std::string>& seeds, const std::vector<std::string>& tokens,
          const std::function<void(const std::string&)>& read)
{
    // Names the reader in the message of any check that fails inside the callback.
    SCOPED_TRACE(what);
    CMutator mutator(seed);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int rounds = Rounds();
    // Measured as time over 1 + size / 1024, so that a big mutant isn't the slowest just for being
    // big: 3 ms for 2048 bytes counts as 1 ms a KB.
    double slowest = 0;
    size_t slowestSize = 0;
    for (int round = 0; round < rounds; ++round) {
        // Made before the clock starts, so the time is the reader's alone and not that of building
        // a long mutant.
        const std::string input = mutator.Mutate(seeds[mutator.Below(seeds.size())], tokens);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        read(input);
        QueryPerformanceCounter(&end);
        const double ms = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
        // A small input counts as 1 KB: what any read costs anyway is not its size's.
        const double perKilobyte = ms / (1.0 + input.size() / 1024.0);
        if (perKilobyte > slowest) {
            slowest = perKilobyte;
            slowestSize = input.size();
        }
    }
    std::printf("%s: %d mutants, the slowest %.3f ms a KB (%zu bytes)\n", what, rounds, slowest, slowestSize);
}

// Mostly openers without their closers and halves of things, which leave a reader waiting for an
// end that may not come. The first entry also stands in for an empty run in Mutate, which makes a
// long row of "<". The byte FF is never valid in UTF-8, and the two-byte character can be split by
// a later cut.
const std::vector<std::string> kMarkup = {"<",      ">",       "</",    "/>",         "&",          "&amp;",
                                          "&#x",    "<![CDATA[", "]]>", "<!--",       "-->",        "\"",
                                          "'",      "=",       "xmlns:a=\"u\"", "<item>", "</item>", "<a:x>",
                                          "\xC3\xA9", "\xFF", "<?xml ", "<!DOCTYPE x [", "<script>", " style=\""};

TEST(MutationFuzz, TheFeedRepair)
{
    // The seeds are broken already, so that the repair has work before any mutation: an entity XML
    // doesn't know, a bare ampersand, a title left open, attributes without quotes or value, and
    // text around the root.
    const std::vector<std::string> seeds = {
        "<rss version=\"2.0\"><channel><title>T &nbsp;</title><item><title>a & b</title><link>http://x/1</link>"
        "<description><![CDATA[<p>hi</p>]]></description></item><item><title>c</item></channel></rss>",
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title type=\"html\">&lt;b&gt;x</title><dc:date>2006"
        "</dc:date></entry><entry a=1 a=2 b>y</feed>",
        "junk<rdf:RDF><item rdf:about=\"u\"><title>t</title></item></rdf:RDF>trailing<b>"};
    // Nothing is compared: what the repair makes of a mutant is free, and the test passes if each
    // call returns. The same holds for the sanitiser, the dates and the JSON readers below.
    Fuzz("repair", 1, seeds, kMarkup, [](const std::string& input) {
        const std::wstring text = WideOfUtf8(input);
        std::wstring out;
        RepairXml(text.c_str(), text.size(), &out);
    });
}

TEST(MutationFuzz, TheSanitiserAndTheTextReader)
{
    const std::vector<std::string> seeds = {
        "<p>Hello <a href=\"javascript:alert(1)\" onclick=\"x\">there</a><img src=\"data:x\" alt=\"a\"></p>"
        "<script>bad()</script><style>p{}</style><table><tr><td>1</td></tr></table><pre>\n\n\t</pre>",
        "<div><iframe src=\"http://v/\"></iframe><b><i>nested</b></i>&amp;&lt;&#0;&#x110000;<q>q</q></div>",
        "<p style=\"color: rgb(1, 2%, 3); font-size: 1.5em; x: url('a;b')\">s</p><video poster=p.jpg><source "
        "src=a.mp4><script><source src=b.mp4></script></video><audio src=/c.mp3/>"};
    Fuzz("sanitiser", 2, seeds, kMarkup, [](const std::string& input) {
        const std::wstring text = WideOfUtf8(input);
        SanitizeHtml(text.c_str(), L"http://example.com/feed/");
        // The text reader gets the mutant itself and not the sanitised text, which could have lost
        // the very markup that troubles it.
        HtmlToPlainText(text.c_str());
    });
}

TEST(MutationFuzz, TheDateReaders)
{
    // Both date styles are here, with zones by name, by offset and by Z, one date without
    // separators, and a zone offset alone, which is no date.
    const std::vector<std::string> seeds = {"Fri, 15 Sep 2006 08:19:53 EDT", "2003-12-31T10:14:55.123-08:00",
                                            "Mon, 4 Jan 2027 10:00:01 +0000", "20031231T101455Z", "-0312"};
    // Mostly the characters dates are made of, so that many mutants still look like one. The long
    // number does not fit in 32 bits.
    const std::vector<std::string> tokens = {"0", "9", ":", "-", "+", "T", "Z", " ", ",", "GMT", "99999999999"};
    Fuzz("dates", 3, seeds, tokens, [](const std::string& input) {
        const std::wstring text = WideOfUtf8(input);
        std::wstring normalized, shown;
        // The second reader is tried when the first refuses, and the formatter gets only what one
        // of them has accepted.
        if (ParseRfc822Date(text.c_str(), &normalized) || ParseW3cDate(text.c_str(), &normalized))
            FormatFeedDate(normalized.c_str(), &shown);
    });
}

TEST(MutationFuzz, AServersJson)
{
    // The first seed has no itemRefs and ends with the parse. The second has the two spellings of
    // an id, a decimal string and a long tag ending in hex digits, so that ItemIdOf is reached
    // with both.
    const std::vector<std::string> seeds = {
        R"({"seq":0,"status":0,"content":[{"id":1,"feed_url":"http://x/","title":"t","cat_id":0}]})",
        R"({"itemRefs":[{"id":"123"},{"id":"tag:google.com,2005:reader/item/00000000000000ff"}],"continuation":"c"})"};
    const std::vector<std::string> tokens = {"[", "]", "{", "}", "\"", "\\", ",", ":", "1e999", "-", "\\u0000",
                                             "null"};
    Fuzz("json", 4, seeds, tokens, [](const std::string& input) {
        nlohmann::json doc;
        // A mutant may parse and still have another shape. Indexing by key throws on a JSON value
        // such as an array or a number, so each type is checked before it is indexed, here and for
        // every entry of the list.
        if (ParseServerJson(input, &doc) && doc.is_object() && doc.contains("itemRefs") &&
            doc["itemRefs"].is_array())
            for (const auto& ref : doc["itemRefs"]) {
                ServerItemId id = 0;
                if (ref.is_object() && ref.contains("id"))
                    ItemIdOf(ref["id"], &id);
            }
    });
}

TEST(MutationFuzz, AJsonFeed)
{
    testfiles::ResetCacheAndSettings();
    // The seeds vary what a feed may write in more than one way: "authors" as a list or "author"
    // as one object, an id as string or number, a size written as 1e3, a duration with a fraction,
    // and slashes escaped or not.
    const std::vector<std::string> seeds = {
        R"({"version":"https://jsonfeed.org/version/1.1","title":"T","home_page_url":"/","authors":[{"name":"A"}],)"
        R"("items":[{"id":"1","url":"p/1","title":"t","content_html":"<p onclick=x>hi<script>x()</script>",)"
        R"("date_published":"2026-12-24T18:51:00+01:00","image":"i.jpg","attachments":[{"url":"a.mp3",)"
        R"("mime_type":"audio/mpeg","size_in_bytes":1e3,"duration_in_seconds":61.5}]},{"id":2,"content_text":"x"}]})",
        R"({"version":"https:\/\/jsonfeed.org\/version\/1","author":{"name":"B"},"items":[{"summary":"s",)"
        R"("date_modified":"2026","attachments":[{"url":"http://x/"}]}]})"};
    const std::vector<std::string> tokens = {"[", "]", "{", "}", "\"", "\\", ",", ":", "1e999", "-", "\\u0000",
                                             "null", "\"items\"", "\"url\"", "<script>", "\xFF"};
    // The reader takes a path, so each mutant is written to this one file before it is read.
    const std::wstring path = testfiles::CachePath(L"fuzz.json");
    Fuzz("json feed", 7, seeds, tokens, [&path](const std::string& input) {
        testfiles::WriteBytes(path, input);
        // A new site and a new list for each mutant, so that a failure depends on one input and
        // not on those before it.
        CChannel site;
        std::vector<std::unique_ptr<CChannelItem>> items;
        ReadJsonFeedFile(path.c_str(), L"http://example.com/feed.json", &site, &items);
    });
}

TEST(MutationFuzz, TheOpmlList)
{
    testfiles::ResetCacheAndSettings();
    const std::wstring path = CachePath(L"fuzz.opml");
    const std::vector<std::string> seeds = {
        "<?xml version=\"1.0\"?><opml version=\"2.0\"><body><outline text=\"News\"><outline title=\"A\" "
        "xmlUrl=\"http://a.example/feed\" filename=\"A.xml\"/></outline><outline text=\"B\" xmlurl=\"feed://b/\"/>"
        "</body></opml>"};
    Fuzz("opml", 5, seeds, kMarkup, [&path](const std::string& input) {
        // A failed assertion leaves the callback and not the loop: that mutant isn't read, the
        // test is marked as failed and the next mutant follows.
        ASSERT_TRUE(WriteWholeFile(path.c_str(), input));
        CChannelList list;
        list.Load(path.c_str());
    });
}

// The body deflated: windowBits 15 + 16 for gzip, 15 for zlib, -15 raw.
std::string Deflated(const std::string& body, int windowBits)
{
    // Zeroed, so that the allocator pointers are null and zlib uses its own.
    z_stream stream = {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the init, since it depends on the settings made there. With at
    // least that much room, a single call with Z_FINISH completes the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())) + 32, '\0');
    // The cast drops const because next_in may be declared without it; deflate just reads from
    // there.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts off the unused room, which would otherwise follow the stream as zero bytes.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string Chunked(const std::string& body, size_t chunk, const std::string& trailer)
{
    std::string out;
    char size[32];
    // The chunk size must not be 0, or the position would never move on. The 66 bytes of the body
    // below, in chunks of 16, give four chunks of size 10 in hex and one of 2.
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string piece = body.substr(at, chunk);
        // The first size line alone carries an extension, so the parser meets sizes both with and
        // without one.
        std::snprintf(size, sizeof(size), "%zx%s\r\n", piece.size(), at ? "" : ";name=value");
        out += size + piece + "\r\n";
    }
    // The chunk of size 0 ends the body, then come the trailer and a blank line. Each trailer line
    // must bring its own line end.
    return out + "0\r\n" + trailer + "\r\n";
}

// The response head's parser, the chunked framing and the content decoders,
// fed a block at a time as off a connection. Each seed reads whole first.
TEST(MutationFuzz, TheHttpFraming)
{
    const std::string body = "<rss version=\"2.0\"><channel><title>framed</title></channel></rss>\n";
    const std::string gzip = Deflated(body, MAX_WBITS + 16);
    const std::string zlib = Deflated(body, MAX_WBITS);
    // HTTP's "deflate" means the zlib wrapping, but the bare stream is met under that name as
    // well, so there is a seed for each.
    const std::string raw = Deflated(body, -MAX_WBITS);
    // Left without the closing blank line, so that each seed can add headers of its own before it.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nETag: \"e1\"\r\n";
    // Takes the body as sent: for a compressed seed the length is that of the compressed bytes.
    const auto length = [](const std::string& b) { return "Content-Length: " + std::to_string(b.size()) + "\r\n"; };
    // Beyond plain, chunked and compressed bodies, the fifth seed has an interim answer before the
    // real one, bare line feeds and no length, so the body ends with the input. The sixth has a
    // folded header and two gzip members in a row.
    const std::vector<std::string> seeds = {
        ok + length(body) + "\r\n" + body,
        ok + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(body, 16, "X-Trailer: t\r\nX-More: m\r\n"),
        ok + "Content-Encoding: gzip\r\n" + length(gzip) + "\r\n" + gzip,
        ok + "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(zlib, 7, ""),
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\nContent-Encoding: deflate\n\n" + raw,
        "HTTP/1.1 200 OK\r\nX-Folded: a\r\n b\r\nContent-Encoding: x-gzip\r\n\r\n" + gzip + gzip,
    };
    const ULONGLONG kLimit = 1 << 20;
    // What the fuzzer found: a folded line of blanks alone threw out of the head's parser.
    const std::string blankFold = "HTTP/1.1 200 OK\r\nX-A: a\r\n \t\r\n" + length(body) + "\r\n" + body;
    for (const std::string& seed : {blankFold}) {
        std::string read;
        EXPECT_EQ(FetchError::None, ReadHttpAnswer(seed, 64, kLimit, nullptr, &read)) << testing::PrintToString(seed);
        EXPECT_EQ(read, body);
    }
    // If a seed failed to read, its mutants would mostly fail the same way and the code behind
    // that point would hardly be tried. Blocks of 5 bytes already split the status line and the
    // headers.
    for (const std::string& seed : seeds) {
        std::string read;
        DWORD status = 0;
        EXPECT_EQ(FetchError::None, ReadHttpAnswer(seed, 5, kLimit, &status, &read)) << testing::PrintToString(seed);
        EXPECT_EQ(200u, status);
        // Compares the start only, because the seed with two gzip members may give the body twice.
        EXPECT_EQ(read.substr(0, body.size()), body);
    }
    // The sixteen f's are the largest 64-bit number as a chunk size, where adding anything to it
    // would wrap round. The headers contradict those of the seeds when they land in a head: a
    // second length, another encoding, chunks where there are none.
    const std::vector<std::string> tokens = {"\r\n",  "\r\n\r\n", "\n", ":", " ", ";", "0\r\n\r\n",
                                             "ffffffffffffffff", "Transfer-Encoding: chunked\r\n",
                                             "Content-Length: 5\r\n", "Content-Length: 99999999999999\r\n",
                                             "Content-Encoding: gzip\r\n", "Content-Encoding: deflate\r\n",
                                             "HTTP/1.1 100 Continue\r\n\r\n", "\x1f\x8b\x08", "\x78\xda", "\0"};
    std::map<FetchError, size_t> outcomes; // that the mutants reach past the head
    Fuzz("http framing", 6, seeds, tokens, [&](const std::string& input) {
        // Blocks of a few bytes cut every line and chunk somewhere; whole
        // blocks take it as one.
        for (size_t block : {1 + input.size() % 13, static_cast<size_t>(64 * 1024)}) {
            // The first block size comes from the input's length and lies between 1 and 13, so it
            // is the same in every run: 700 bytes give 1 + 11 = 12. Each mutant is read twice, so
            // 400 of them make 800 outcomes.
            std::string read;
            DWORD status = 0;
            const FetchError error = ReadHttpAnswer(input, block, kLimit, &status, &read);
            // The limit holds for the decoded body: a few compressed bytes can unpack to very
            // many, and the reader must stop at 1 MB whatever the length header says.
            ASSERT_LE(read.size(), kLimit);
            ++outcomes[error];
        }
    });
    // Printed for a person to judge and not checked. If nearly all mutants ended in one error,
    // they would be failing early and testing little; an empty failure code is shown as "whole".
    for (const auto& outcome : outcomes) {
        const std::wstring code = CHttpFetcher::FailureCode(outcome.first, 0);
        std::printf("  %ls: %zu\n", code.empty() ? L"whole" : code.c_str(), outcome.second);
    }
}

} // namespace
