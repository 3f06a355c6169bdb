// The guess of a legacy encoding for a feed of 100 KB that names none, in each
// language it is told apart for, and the time its whole reading into text
// takes beside it. The goal is the guess under 1 ms.
#include <windows.h>
#include <oleauto.h>
#include <cstdio>
#include <string>
#include "bench/bench_support.h"
#include "model/TextEncoding.h"

namespace {

const size_t kFeedBytes = 100 * 1024;
const int kRuns = 51;

std::string Encoded(const WCHAR* text, UINT codePage)
{
    // Four bytes for each UTF-16 unit are more than these code pages need; the extra one is for
    // the terminator, which a length of -1 makes the call write too.
    std::string bytes(wcslen(text) * 4 + 1, '\0');
    const int n = WideCharToMultiByte(codePage, 0, text, -1, &bytes[0], static_cast<int>(bytes.size()), nullptr, nullptr);
    // n counts the terminator, so 11 written bytes leave 10. A failed call returns 0 and gives an
    // empty string.
    bytes.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return bytes;
}

// Items of the text until the feed is 100 KB.
std::string MakeFeed(const WCHAR* text, UINT codePage)
{
    const std::string body = Encoded(text, codePage);
    // No XML declaration goes in front, so the bytes are the one clue to the encoding.
    std::string feed = "<rss version=\"2.0\"><channel><title>" + body + "</title>\n";
    // The size is looked at before an item is added, so the feed ends past 102,400 bytes by less
    // than one item plus the closing tags.
    for (int i = 0; feed.size() < kFeedBytes; ++i)
        feed += "<item><title>" + body + "</title><link>http://bench.example/n/" + std::to_string(i) +
                "</link><description>" + body + " " + body + "</description></item>\n";
    return feed + "</channel></rss>\n";
}

} // namespace

int main()
{
    const struct
    {
        const char* name;
        // What the feed is written in, to set beside the guess printed. The two Cyrillic rows
        // share one text, as do the two Japanese rows, so only their bytes differ.
        UINT codePage;
        const WCHAR* text;
    } feeds[] = {
        {"Windows-1251", 1251, L"Новости дня: правительство обсудило новый закон о налогах."},
        {"KOI8-R", 20866, L"Новости дня: правительство обсудило новый закон о налогах."},
        {"Shift_JIS", 932, L"今日のニュース：政府は新しい法律について話し合いました。"},
        {"EUC-JP", 20932, L"今日のニュース：政府は新しい法律について話し合いました。"},
        {"GBK", 936, L"今天的新闻：政府讨论了关于税收的新法律。专家认为，这个决定将会改变市场。"},
        {"Big5", 950, L"今天的新聞：政府討論了關於稅收的新法律。專家認為，這個決定將會改變市場。"},
        {"EUC-KR", 949, L"오늘의 뉴스: 정부는 세금에 관한 새로운 법을 논의했다."},
        {"Windows-1252", 1252, L"Café crème à la façade naïve — don’t miss the “Größe” of Zürich."},
    };
    std::printf("feeds of %zu KB naming no encoding; medians of %d runs\n", kFeedBytes / 1024, kRuns);
    bench::Header();
    for (const auto& feed : feeds) {
        const std::string bytes = MakeFeed(feed.text, feed.codePage);
        UINT guessed = 0;
        const double guessMs = bench::MedianMs(kRuns, [&] { guessed = GuessLegacyCodePage(bytes); });
        const double decodeMs = bench::MedianMs(kRuns, [&] {
            // Freed within the timed work, so the figure includes the release and the runs do not
            // pile up texts.
            BSTR text = DecodeXmlBytes(bytes, nullptr, DecodeMode::Tolerant);
            SysFreeString(text);
        });
        char figure[64];
        std::snprintf(figure, sizeof(figure), "guess, %s (code page %u)", feed.name, guessed);
        bench::Row(figure, guessMs, 1.0, 1.0, "ms");
        std::snprintf(figure, sizeof(figure), "whole decoding, %s", feed.name);
        bench::Value(figure, decodeMs, "ms");
    }
    return 0;
}
