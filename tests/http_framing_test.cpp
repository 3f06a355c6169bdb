// HTTP's pure parts from tables of bytes, no socket: the head of an answer
// (net/HttpHead), the framing of its body (net/HttpFraming) and the content
// decoding (net/ContentDecoding). The transfer over real connections is
// http_fetcher_test's; random bytes through ReadHttpAnswer are mutation_fuzz_test's.

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "net/ContentDecoding.h"
#include "net/HttpFraming.h"
#include "net/HttpHead.h"
#include "tests/support/HttpTestServer.h"

namespace {

// Feeds hand-written and generated bytes to the HTTP parsing code and compares the outcome with
// rows of expected results. Whole answers go through ReadHttpAnswer by way of Read, which hands
// over the wire in blocks of a chosen size; ReadChunkedCut and Decode work below that and drive
// the body reader or the decoder directly. In those two, the decoded bytes end in a string that
// was given to a CMemorySink. The generated bodies are the same on every run, so a failure
// repeats. The limit declared here, 1048576 bytes, is far above the bodies that are expected to
// arrive whole under it.
const ULONGLONG kLimit = 1 << 20;

// Letters in a fixed order that steps by 7 through the alphabet: a, h, o, v, c and so on. As 7 and
// 26 share no factor, all 26 letters come before the order repeats, so a lost or doubled byte
// shows in a comparison. Every call starts at 'a', so Pattern(12) is the beginning of Pattern(26).
std::string Pattern(size_t bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes; ++i)
        text += static_cast<char>('a' + i * 7 % 26);
    return text;
}

// Bytes that hardly compress, so that a coded body spans several blocks.
std::string Noise(size_t bytes)
{
    std::string text;
    // The seed is fixed, so the bytes depend on nothing but the length asked for, and Noise(200)
    // is the beginning of Noise(3000).
    unsigned state = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        // The product is meant to overflow: unsigned arithmetic wraps by definition, where a
        // signed state would be undefined behaviour.
        state = state * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods; the lowest bit merely alternates, which would give a compressor something to
        // work with.
        text += static_cast<char>(state >> 24);
    }
    return text;
}

// The bytes as chunks of up to `size` bytes, without the last chunk.
std::string InChunks(const std::string& data, size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string chunks;
    // A size of 0 would never advance, so callers must pass at least 1. Empty data gives no chunk
    // at all, which matters because a chunk of size 0 would end the body.
    for (size_t at = 0; at < data.size(); at += size) {
        const size_t bytes = std::min(size, data.size() - at);
        std::string digits;
        // Digits come out lowest first and are put in front: 37 gives '5', then '2', so "25". The
        // loop condition above keeps bytes at 1 or more, so the size is not left blank.
        for (size_t n = bytes; n; n /= 16)
            digits.insert(0, 1, kHex[n % 16]);
        // The size counts the data alone, without the line end that follows it. With chunks of 37,
        // 100 bytes become sizes 25, 25 and 1a.
        chunks += digits + "\r\n" + data.substr(at, bytes) + "\r\n";
    }
    return chunks;
}

struct CAnswer
{
    FetchError error = FetchError::None;
    DWORD status = 0;
    std::string body;
};

// The default block of 1 is the hardest case for a parser that keeps state between reads: every
// line end, number and name arrives split.
CAnswer Read(const std::string& wire, size_t block = 1, ULONGLONG limit = kLimit)
{
    CAnswer answer;
    answer.error = ReadHttpAnswer(wire, block, limit, &answer.status, &answer.body);
    return answer;
}

// A head of exactly `bytes` bytes, its blank line included.
std::string HeadOfSize(size_t bytes)
{
    const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
    const std::string end = "\r\nContent-Length: 0\r\n\r\n";
    // The two fixed parts take 24 and 23 bytes, so HeadOfSize(100) holds 53 letters of padding.
    // Fewer than 47 bytes cannot be asked for: the unsigned subtraction would wrap to a huge
    // count.
    return start + std::string(bytes - start.size() - end.size(), 'p') + end;
}

TEST(HttpHead, StatusLineAndFieldsAsTheyCame)
{
    struct Case
    {
        const char* name;
        std::string head; // up to the blank line
        bool parses;
        DWORD status;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // A folded line joins the value before it with one space, whatever blanks it began with, and a
    // fold of blanks alone adds nothing. Lines without a colon or without a name are dropped, and
    // the head is still accepted.
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nA: one\r\nB:two  \r\n", true, 200, {{"A", "one"}, {"B", "two"}}},
        {"bare LF", "HTTP/1.0 404 Not Found\nA: one\n", true, 404, {{"A", "one"}}},
        {"no reason", "HTTP/1.1 304\r\n", true, 304, {}},
        {"folded", "HTTP/1.1 200 OK\r\nA: one\r\n  two\r\n\tthree\r\nB: b\r\n", true, 200,
         {{"A", "one two three"}, {"B", "b"}}},
        {"blank folded line", "HTTP/1.1 200 OK\r\nA: one\r\n \t \r\nB: b\r\n", true, 200, {{"A", "one"}, {"B", "b"}}},
        {"fold before any field", "HTTP/1.1 200 OK\r\n lost\r\nA: one\r\n", true, 200, {{"A", "one"}}},
        {"no colon, empty name", "HTTP/1.1 200 OK\r\njunk\r\n: x\r\nA:\r\n", true, 200, {{"A", ""}}},
        {"duplicates kept", "HTTP/1.1 200 OK\r\nA: 1\r\na: 2\r\n", true, 200, {{"A", "1"}, {"a", "2"}}},
        {"status too short", "HTTP/1.1 20 OK\r\n", false, 0, {}},
        {"not HTTP", "ICY 200 OK\r\n", false, 0, {}},
        {"no version", "HTTP/ 200 OK\r\n", false, 0, {}},
        {"tab for space", "HTTP/1.1\t200 OK\r\n", false, 0, {}},
    };
    for (const Case& c : cases) {
        // A new head for each row, so that no field of the row before can appear in the
        // comparison.
        CResponseHead head;
        const bool parsed = head.Parse(c.head);
        EXPECT_EQ(c.parses, parsed) << c.name;
        // After a refusal neither status nor fields are compared, so nothing may be concluded here
        // about what Parse leaves in them.
        if (!parsed)
            continue;
        EXPECT_EQ(c.status, head.status) << c.name;
        // The vectors are compared in order and with the case of the names as sent: "A" and "a"
        // stay two entries.
        EXPECT_EQ(c.fields, head.fields) << c.name;
    }
}

TEST(HttpHead, FieldsAreFoundByNameInAnyCaseAndTokensInLists)
{
    CResponseHead head;
    ASSERT_TRUE(head.Parse("HTTP/1.1 200 OK\r\nConnection: Keep-Alive, CLOSE\r\nempty:\r\nX: 1\r\nx: 2\r\n"));
    bool found = false;
    // The head holds X twice, as "X: 1" and "x: 2"; the first one sent is the one returned.
    EXPECT_EQ("1", head.Field("X", &found));
    EXPECT_TRUE(found);
    // An empty value and a missing field both return an empty string, so found is the one way to
    // tell them apart.
    EXPECT_EQ("", head.Field("Empty", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ("", head.Field("Missing", &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(2, head.FieldCount("x"));
    EXPECT_TRUE(head.HasToken("connection", "close"));
    EXPECT_TRUE(head.HasToken("connection", "keep-alive"));
    // Tokens are compared whole: "keep" is just the beginning of "keep-alive" and does not count.
    EXPECT_FALSE(head.HasToken("connection", "keep"));
}

TEST(HttpHead, CharsetIsReadOnlyWhenItIsAPlainName)
{
    // The last name has 41 characters and is refused for its length; the result is then empty, as
    // it is when there is no charset at all.
    const std::pair<const WCHAR*, const WCHAR*> cases[] = {
        {L"text/xml; charset=Shift_JIS", L"Shift_JIS"},
        {L"text/xml;charset=\"utf-8\"", L"utf-8"},
        {L"text/xml; CHARSET=iso-8859-1; q=1", L"iso-8859-1"},
        {L"text/xml; format=flowed; charset=koi8-r", L"koi8-r"},
        {L"text/xml", L""},
        {L"text/xml; charset=", L""},
        {L"text/xml; charset=a234567890123456789012345678901234567890x", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CharsetOfContentType(c.first)) << testing::PrintToString(std::wstring(c.first));
}

TEST(HttpAnswer, HeadEndsAtTheFirstBlankLineWithinItsLimit)
{
    struct Case
    {
        const char* name;
        std::string wire;
        FetchError error;
        // 0 where no final head was accepted. Once a head has been read its status is kept, even
        // if the body is then refused, as with two different lengths.
        DWORD status;
        // What had been delivered when reading stopped: a body of 2 bytes that announced 5 fails
        // with Cut and still leaves "hi" here.
        std::string body;
    };
    // Read a byte at a time, a head may take its limit and the one byte that
    // ends it; a byte more with no end in sight is a flood.
    const Case cases[] = {
        {"at the limit", HeadOfSize(kMaxHeaderBytes + 1), FetchError::None, 200, ""},
        {"a byte past it", HeadOfSize(kMaxHeaderBytes + 2), FetchError::TooLarge, 0, ""},
        {"bare LF", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", FetchError::None, 200, "hi"},
        {"LF then CRLF", "HTTP/1.0 200 OK\n\r\nhi", FetchError::None, 200, "hi"},
        {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", FetchError::Cut, 0, ""},
        {"nothing", "", FetchError::Connect, 0, ""},
        {"no status line", "hello\r\n\r\n", FetchError::Connect, 0, ""},
        {"interim answers first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 P\r\n\r\nHTTP/1.1 201 C\r\n\r\nok",
         FetchError::None, 201, "ok"},
        {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi", FetchError::None,
         200, "hi"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nhi!", FetchError::Cut, 200,
         ""},
        {"a list of lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nhi", FetchError::Cut, 200, ""},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nhi", FetchError::Cut, 200, ""},
        {"length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", FetchError::TooLarge, 200,
         ""},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhi", FetchError::Cut, 200, "hi"},
        {"bytes past the length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi there", FetchError::None, 200, "hi"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", FetchError::None, 200, "all of it"},
        {"unknown coding", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\nx", FetchError::Decode, 200, ""},
        {"unknown framing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nx", FetchError::Decode, 200, ""},
    };
    for (const Case& c : cases) {
        const CAnswer answer = Read(c.wire);
        EXPECT_EQ(c.error, answer.error) << c.name;
        EXPECT_EQ(c.status, answer.status) << c.name;
        EXPECT_EQ(c.body, answer.body) << c.name;
    }
}

// A chunked body put through a reader in two pieces, cut at `cut`.
FetchError ReadChunkedCut(const std::string& wire, size_t cut, std::string* body, std::string* rest, bool* done)
{
    CMemorySink sink(body);
    CBodyDecoder decoder(BodyCoding::Identity, &sink, kLimit);
    // The reader holds the state of the half-read body, so both pieces must go through this one
    // object, and through the same decoder.
    CBodyReader reader(Framing::Chunked, 0);
    rest->clear();
    FetchError error = reader.Put(wire.data(), cut, &decoder, rest);
    // The second piece is offered only while the body is unfinished. If the first piece already
    // held its end, the reader has put the surplus into rest, and the remaining wire is appended
    // after it: cut after "NE", rest is "NE" and then "NEXT".
    if (error == FetchError::None && !reader.Done())
        error = reader.Put(wire.data() + cut, wire.size() - cut, &decoder, rest);
    else
        rest->append(wire, cut, std::string::npos);
    *done = reader.Done();
    return error;
}

TEST(HttpFraming, ChunksCutAtEveryByteReadTheSame)
{
    // Sizes in one body: 5 with an extension, 1A (26 bytes) with blanks before one, and c (12
    // bytes) with bare line feeds. Two trailer fields follow the last chunk and must appear
    // neither in the body nor in the rest.
    const std::string wire = "5;name=\"v\"\r\nhello\r\n1A \t;x\r\n" + Pattern(0x1A) + "\r\nc\n" + Pattern(12) +
                             "\n0\r\nX-Trailer: t\r\nX-More: m\r\n\r\nNEXT";
    const std::string expected = "hello" + Pattern(0x1A) + Pattern(12);
    // Both ends are included: at 0 the first piece is empty and must not count as an error or an
    // end, and at wire.size() everything arrives at once.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        std::string body, rest;
        bool done = false;
        ASSERT_EQ(FetchError::None, ReadChunkedCut(wire, cut, &body, &rest, &done)) << cut;
        EXPECT_TRUE(done) << cut;
        EXPECT_EQ(expected, body) << cut;
        // What follows the body belongs to the next answer on the connection.
        EXPECT_EQ("NEXT", rest) << cut;
    }
}

TEST(HttpFraming, ChunkSizeLinesAreReadWholeOrRefused)
{
    struct Case
    {
        const char* name;
        std::string chunks; // the body's bytes on the wire
        FetchError error;
        std::string body;
    };
    // A size is hex digits, then optional blanks, then an extension or the line end. "0x10" must
    // not pass for the last chunk because it begins with 0. Seventeen digits starting with 1 are
    // 2^64, one more than 64 bits hold, while sixteen F's do fit and must be refused all the same.
    const Case cases[] = {
        {"upper and lower hex", "a\r\n0123456789\r\nA\r\n0123456789\r\n0\r\n\r\n", FetchError::None,
         "01234567890123456789"},
        {"blanks before an extension", "2  ;a=b;c\r\nhi\r\n0 \r\n\r\n", FetchError::None, "hi"},
        {"0x prefix", "0x10\r\n0123456789abcdef\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"junk after the digits", "2z\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"sign", "+2\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"blank first", " 2\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"empty size line", "\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"past 64 bits", "10000000000000000\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"all of 64 bits", "FFFFFFFFFFFFFFFF\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"data longer than its size", "2\r\nhi!\r\n0\r\n\r\n", FetchError::Cut, "hi"},
        {"size line too long", "2;" + std::string(5000, 'e') + "\r\nhi\r\n0\r\n\r\n", FetchError::Cut, ""},
        {"closed in the trailer", "2\r\nhi\r\n0\r\nX-T: t\r\n", FetchError::Cut, "hi"},
        {"closed before the last chunk", "2\r\nhi\r\n", FetchError::Cut, "hi"},
        {"closed in a chunk", "8\r\nhi", FetchError::Cut, "hi"},
    };
    for (const Case& c : cases) {
        // Blocks of 3 bytes let a read end inside a size line, inside data or between the two
        // characters of a line end, depending on the row.
        const CAnswer answer = Read("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.chunks, 3);
        EXPECT_EQ(c.error, answer.error) << c.name;
        EXPECT_EQ(c.body, answer.body) << c.name;
    }
}

TEST(HttpFraming, EveryBlockSizeReadsTheSameAnswer)
{
    const std::string body = Pattern(300) + Noise(200);
    // Content-Length below counts these coded bytes, not the 500 bytes they decode to.
    const std::string gzip = GzipBytes(body);
    const std::string wires[] = {
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
            InChunks(gzip, 37) + "0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n\r\n" +
            gzip,
        "HTTP/1.0 200 OK\nContent-Encoding: gzip\n\n" + gzip,
    };
    for (const std::string& wire : wires) {
        // The last round uses a block one byte longer than the wire, so the whole answer comes in
        // one read that is not full.
        for (size_t block = 1; block <= wire.size() + 1; ++block) {
            const CAnswer answer = Read(wire, block);
            // A fatal check, as a broken parser would otherwise report a failure for nearly every
            // block size.
            ASSERT_EQ(FetchError::None, answer.error) << block << testing::PrintToString(wire.substr(0, 60));
            ASSERT_EQ(body, answer.body) << block;
        }
    }
}

// The coded bytes through a decoder in blocks of `block`; the error of the
// first refusal or of Finish.
FetchError Decode(BodyCoding coding, const std::string& coded, ULONGLONG limit, size_t block, std::string* out)
{
    CMemorySink sink(out);
    CBodyDecoder decoder(coding, &sink, limit);
    // Empty input makes no Put call at all, so Finish alone decides what an empty body means. A
    // block of 0 would loop forever.
    for (size_t at = 0; at < coded.size(); at += block) {
        const size_t bytes = std::min(block, coded.size() - at);
        const FetchError error = decoder.Put(reinterpret_cast<const unsigned char*>(coded.data() + at), bytes);
        if (error != FetchError::None)
            return error;
    }
    // Bytes that simply stop give Put no reason to refuse them; it takes Finish to tell a complete
    // stream from one cut short.
    return decoder.Finish();
}

TEST(ContentDecoding, CodedBodiesDecodeWholeOrNotAtAll)
{
    const std::string body = Pattern(5000);
    struct Case
    {
        const char* name;
        BodyCoding coding;
        std::string coded;
        FetchError error;
        std::string decoded;
    };
    // Under the name deflate three wrappings are accepted: zlib, none and gzip. Gzip members in a
    // row decode to one joined body, and zero bytes after the end are ignored.
    const Case cases[] = {
        {"gzip", BodyCoding::Gzip, GzipBytes(body), FetchError::None, body},
        {"deflate in zlib", BodyCoding::Deflate, ZlibBytes(body), FetchError::None, body},
        {"raw deflate", BodyCoding::Deflate, RawDeflateBytes(body), FetchError::None, body},
        {"gzip named deflate", BodyCoding::Deflate, GzipBytes(body), FetchError::None, body},
        {"two gzip members", BodyCoding::Gzip, GzipBytes("one ") + GzipBytes("two"), FetchError::None, "one two"},
        {"padding after the end", BodyCoding::Gzip, GzipBytes(body) + std::string(10, '\0'), FetchError::None, body},
        {"empty", BodyCoding::Gzip, "", FetchError::None, ""},
        {"one byte", BodyCoding::Gzip, "\x1f", FetchError::Decode, ""},
        {"not gzip", BodyCoding::Gzip, "plain text, not coded", FetchError::Decode, ""},
        {"identity", BodyCoding::Identity, body, FetchError::None, body},
    };
    for (const Case& c : cases) {
        // Blocks of 1 and 7 bytes split headers and trailers; 64 KB takes each of these inputs in
        // one call.
        for (size_t block : {size_t(1), size_t(7), size_t(64 * 1024)}) {
            std::string out;
            EXPECT_EQ(c.error, Decode(c.coding, c.coded, kLimit, block, &out)) << c.name << " " << block;
            // On an error some bytes may already have reached the sink, so out is compared only
            // after success.
            if (c.error == FetchError::None) {
                EXPECT_EQ(c.decoded, out) << c.name << " " << block;
            }
        }
    }
    // Blanks and case are ignored and the x- form counts as gzip; two codings in one header are
    // not supported and give Unknown.
    EXPECT_EQ(BodyCoding::Gzip, CodingOfHeader(L" X-GZIP "));
    EXPECT_EQ(BodyCoding::Identity, CodingOfHeader(L""));
    EXPECT_EQ(BodyCoding::Unknown, CodingOfHeader(L"gzip, deflate"));
}

TEST(ContentDecoding, GzipCutShortAnywhereIsRefused)
{
    const std::string body = Noise(3000);
    // The cuts below start at 1 because empty input counts as a complete, empty body and would not
    // be refused.
    for (const std::string& coded : {GzipBytes(body), ZlibBytes(body)}) {
        // Every cut but the whole: the trailer's checksum and length are part of it.
        for (size_t cut = 1; cut < coded.size(); ++cut) {
            std::string out;
            EXPECT_EQ(FetchError::Decode, Decode(BodyCoding::Gzip, coded.substr(0, cut), kLimit, 512, &out)) << cut;
        }
    }
}

TEST(ContentDecoding, BombStopsAtTheLimitNotAtItsEnd)
{
    const ULONGLONG limit = 256 * 1024;
    // 16 MB of zeros, 64 times the limit.
    const std::string bomb = GzipOfZeros(16ull << 20);
    // The coded size must stay below the limit, or the refusals below could come from the size of
    // the input and prove nothing about the decoded size.
    ASSERT_LT(bomb.size(), limit);
    std::string out;
    EXPECT_EQ(FetchError::TooLarge, Decode(BodyCoding::Gzip, bomb, limit, 4096, &out));
    // The error is not enough: the limit must also hold for what was written before it came.
    EXPECT_LE(out.size(), limit);
    // The limit itself is allowed.
    out.clear();
    EXPECT_EQ(FetchError::None, Decode(BodyCoding::Gzip, GzipOfZeros(limit), limit, 4096, &out));
    EXPECT_EQ(limit, out.size());
    // Emptied again, so that the full output of the pass before does not carry over into this one.
    out.clear();
    EXPECT_EQ(FetchError::TooLarge, Decode(BodyCoding::Gzip, GzipOfZeros(limit + 1), limit, 4096, &out));
    // Through a whole answer: the wire is small, what it decodes to is not.
    const CAnswer answer =
        Read("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                 "\r\n\r\n" + bomb,
             16 * 1024, limit);
    EXPECT_EQ(FetchError::TooLarge, answer.error);
    EXPECT_LE(answer.body.size(), limit);
}

} // namespace
