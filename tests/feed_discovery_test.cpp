// Finding a web page's feed link: which link is taken, how it is resolved, and
// what the scan must not mistake for one.
#include <gtest/gtest.h>
#include <string>
#include "feeds/FeedDiscovery.h"
#include "tests/support/cache_files.h"

namespace {

// Stands for the address the pages were fetched from. It ends in a file name, so a bare "feed.xml"
// must land in the folder /2026/, while "../feeds/all.xml" climbs one level to /feeds/all.xml.
const wchar_t kPage[] = L"http://blog.example/2026/index.html";

// Runs each row through FindPageFeed with the same page address and checks two answers separately:
// a page may well have no feed link (empty address, isPage true), which differs from input that is
// no page at all (isPage false).
TEST(FeedDiscovery, TakesTheFirstRssOrAtomAlternateOfTheHead)
{
    struct Case
    {
        const char* name;
        const wchar_t* page;
        const wchar_t* feedUrl;   // "" when none
        // True even for the row cut off inside its link tag, since the html and head tags came
        // before the cut; false for an RSS document, plain words and empty input.
        bool isPage;
    };
    // In the base row the base element stands after the link, yet f.xml must resolve to
    // /news/f.xml on the base's host, so the link cannot be settled at the moment it is met. Links
    // inside comments, titles, scripts and the body must not count, and a link with an empty
    // address must not end the search: the next one, second.xml, is taken.
    const Case cases[] = {
        {"one rss link",
         L"<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"http://blog.example/rss\">"
         L"</head><body></body></html>",
         L"http://blog.example/rss", true},
        {"one atom link",
         L"<html><head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"http://blog.example/atom\"/>"
         L"</head></html>",
         L"http://blog.example/atom", true},
        {"a JSON Feed link",
         L"<head><link rel=\"alternate\" type=\"application/feed+json\" title=\"JSON\" href=\"/feed.json\">",
         L"http://blog.example/feed.json", true},
        {"two links: the first",
         L"<head><link rel=alternate type=application/atom+xml href=/atom.xml>"
         L"<link rel=alternate type=application/rss+xml href=/rss.xml></head>",
         L"http://blog.example/atom.xml", true},
        {"no feed link",
         L"<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"s.css\"><link rel=\"icon\" href=\"i.png\">"
         L"<link rel=\"alternate\" hreflang=\"de\" href=\"/de/\" type=\"text/html\"></head><body>x</body></html>",
         L"", true},
        {"relative to the folder", L"<head><link rel=alternate type=application/rss+xml href=feed.xml>",
         L"http://blog.example/2026/feed.xml", true},
        {"relative upwards", L"<head><link rel=alternate type=application/rss+xml href=\"../feeds/all.xml\">",
         L"http://blog.example/feeds/all.xml", true},
        {"from the root", L"<head><link rel=alternate type=application/rss+xml href=\"/feed\">",
         L"http://blog.example/feed", true},
        {"another host, scheme-relative", L"<head><link rel=alternate type=application/rss+xml href=//cdn.example/f>",
         L"http://cdn.example/f", true},
        {"attributes in any order, case and quoting",
         L"<HTML><HEAD><LINK HREF='Feed.XML' Type=\"Application/RSS+XML\" REL=Alternate></HEAD>",
         L"http://blog.example/2026/Feed.XML", true},
        {"blanks around the equals signs",
         L"<head><link  rel = \"alternate\"  type = 'application/atom+xml'  href = x.atom  />",
         L"http://blog.example/2026/x.atom", true},
        {"rel among other words, type with parameters",
         L"<head><link rel=\"feed alternate\" type=\"application/rss+xml; charset=utf-8\" href=\"r\">",
         L"http://blog.example/2026/r", true},
        {"references in the address",
         L"<head><link rel=alternate type=application/rss+xml href=\"/f?a=1&amp;b=2\">",
         L"http://blog.example/f?a=1&b=2", true},
        {"the document's base", L"<head><link rel=alternate type=application/rss+xml href=f.xml>"
                                L"<base href=\"http://static.example/news/\"></head>",
         L"http://static.example/news/f.xml", true},
        {"a link without an address is passed over",
         L"<head><link rel=alternate type=application/rss+xml href=\"\">"
         L"<link rel=alternate type=application/rss+xml href=second.xml>",
         L"http://blog.example/2026/second.xml", true},
        {"stylesheet alternate", L"<head><link rel=\"alternate stylesheet\" type=\"text/css\" href=\"b.css\">",
         L"", true},
        {"inside a comment",
         L"<head><!-- <link rel=alternate type=application/rss+xml href=old.xml> --></head>", L"", true},
        {"inside a script and a title",
         L"<head><title><link rel=alternate type=application/rss+xml href=t.xml></title>"
         L"<script>var s = '<link rel=alternate type=application/rss+xml href=s.xml>';</script>"
         L"<link rel=alternate type=application/rss+xml href=real.xml></head>",
         L"http://blog.example/2026/real.xml", true},
        {"in the body only",
         L"<html><head></head><body><link rel=alternate type=application/rss+xml href=b.xml></body></html>", L"",
         true},
        {"a quote in a value hides no '>'",
         L"<head><meta content=\"a>b\"><link rel=alternate type=application/rss+xml href=\"q.xml\">",
         L"http://blog.example/2026/q.xml", true},
        {"xhtml with a prefix",
         L"<?xml version=\"1.0\"?><h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:head>"
         L"<h:link rel=\"alternate\" type=\"application/atom+xml\" href=\"a.xml\"/></h:head></h:html>",
         L"http://blog.example/2026/a.xml", true},
        {"a feed is no page", L"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title></channel></rss>",
         L"", false},
        {"plain text", L"just words, 1 < 2", L"", false},
        {"cut inside a tag", L"<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"cut", L"",
         true},
        {"empty", L"", L"", false},
    };
    for (const Case& c : cases) {
        // Names the row in the failure message. The checks below are EXPECTs, so one failing row
        // does not keep the later ones from running.
        SCOPED_TRACE(c.name);
        CPageFeed found = FindPageFeed(c.page, kPage);
        EXPECT_EQ(found.feedUrl, c.feedUrl);
        EXPECT_EQ(found.isPage != FALSE, c.isPage);
    }
}

// With a null page address there is nothing to resolve against. The link must then come back
// unresolved rather than be dropped.
TEST(FeedDiscovery, WithoutThePagesAddressTheLinkStaysAsWritten)
{
    CPageFeed found = FindPageFeed(L"<head><link rel=alternate type=application/rss+xml href=feed.xml>", nullptr);
    EXPECT_EQ(found.feedUrl, L"feed.xml");
}

// Stores the same link in four byte encodings and expects the same wide address from each, with
// the accented letter as the single character U+00E9.
TEST(FeedDiscovery, ReadsTheFileInItsEncoding)
{
    testfiles::ResetCacheAndSettings();
    const std::string link = "<html><head><link rel=alternate type=application/rss+xml href=\"f\xC3\xA9.xml\">";
    // The bytes FF FE are the little-endian byte-order mark, so the loop below has to write the
    // low byte of each character first.
    std::string utf16 = "\xFF\xFE";
    const std::wstring wide = L"<html><head><link rel=alternate type=application/rss+xml href=\"f\x00E9.xml\">";
    // Splits each 16-bit wchar_t into two bytes: U+00E9 becomes E9 00. The zero bytes go in
    // through push_back, since a zero byte in a string literal would end the conversion to
    // std::string early.
    for (wchar_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The last row has neither a mark nor a charset declaration. Its lone E9 byte followed by a
    // full stop is not valid UTF-8, so the reader has to fall back to Windows-1252 to get the
    // letter right.
    const Case cases[] = {
        {"UTF-8", link},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + link},
        {"UTF-16", utf16},
        {"Windows-1252", "<html><head><link rel=alternate type=application/rss+xml href=\"f\xE9.xml\">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one file name. If a failed write were let through, the page of the row
        // before would be read again and the row could pass without testing its own bytes.
        ASSERT_TRUE(testfiles::WriteCacheFile(L"page.html", c.bytes));
        CPageFeed found = FindPageFeedInFile(testfiles::CachePath(L"page.html").c_str(), L"http://h.example/");
        EXPECT_EQ(found.feedUrl, L"http://h.example/f\x00E9.xml");
    }
    // A file that cannot be opened is answered with isPage FALSE, the same as input that is no
    // page.
    EXPECT_EQ(FindPageFeedInFile(testfiles::CachePath(L"missing.html").c_str(), nullptr).isPage, FALSE);
}

}  // namespace
