// What the sanitiser keeps of a feed's harmless HTML: attributes and
// elements, the style declarations a reader draws, media and frames as links.
// What it refuses stays in feed_fields_test's table and feed_fields.txt.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "feeds/HtmlSanitizer.h"
#include "platform/HtmlLayout.h"

namespace {

// The markup as a feed would send it and the exact string expected back, including the order and
// quoting of attributes.
struct SanitizeCase
{
    const wchar_t* html;
    const wchar_t* expected;
};

// Relative addresses are resolved against this one: "q.html" goes to the /blog/ directory,
// "/pod/x" to the root of the host, and "//player.example/v/9" takes over the http scheme.
const wchar_t kBase[] = L"http://a.example/blog/feed.xml";

// Whole strings are compared, so anything extra that gets through fails a row just as missing text
// does. The other rows still run after a failure.
void CheckCases(const SanitizeCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(SanitizeHtml(cases[i].html, kBase), cases[i].expected)
            << testing::PrintToString(std::wstring(cases[i].html));
    }
}

// Takes the row count from the array's type, so a table can grow without a number to keep in step.
// The call inside passes two arguments and so reaches the plain function above.
template <size_t N>
void CheckCases(const SanitizeCase (&cases)[N])
{
    CheckCases(cases, N);
}

TEST(HtmlSanitizer, KeepsHarmlessAttributesAndElements)
{
    // Kept attributes come out in double quotes, whichever way they were written, and one without
    // a value gets an empty one, as "open" does. Removing an element does not remove its text: the
    // button outlives its form, and "Alt" its object.
    const SanitizeCase cases[] = {
        {L"<table summary=s><tr><th abbr=N scope=col axis=a headers=h>x</th></tr></table>",
         L"<table summary=\"s\"><tr><th abbr=\"N\" scope=\"col\" axis=\"a\" headers=\"h\">x</th></tr></table>"},
        {L"<p lang=ar dir=rtl xml:lang=ar>t</p>", L"<p lang=\"ar\" dir=\"rtl\" xml:lang=\"ar\">t</p>"},
        {L"<p><time datetime=\"2026-12-31\">eve</time> <mark>m</mark> <q cite=\"q.html\">q</q> "
         L"<small>s</small><sub>2</sub><sup>3</sup> <ins datetime=2026>i</ins><del>d</del></p>",
         L"<p><time datetime=\"2026-12-31\">eve</time> <mark>m</mark> <q cite=\"http://a.example/blog/q.html\">q</q> "
         L"<small>s</small><sub>2</sub><sup>3</sup> <ins datetime=\"2026\">i</ins><del>d</del></p>"},
        // A picture's sources name several files in a form the viewer reads
        // none of: its img is the picture.
        {L"<figure><picture><source srcset=\"a.webp 1x\" type=image/webp><img src=a.jpg alt=A></picture>"
         L"<figcaption>C</figcaption></figure>",
         L"<figure><picture><img src=\"http://a.example/blog/a.jpg\" alt=\"A\"></picture>"
         L"<figcaption>C</figcaption></figure>"},
        {L"<details open><summary>More</summary>text</details>", L"<details open=\"\"><summary>More</summary>text</details>"},
        {L"<main><section><article><header>h</header><aside>a</aside><nav>n</nav><footer>f</footer></article>"
         L"</section></main>",
         L"<main><section><article><header>h</header><aside>a</aside><nav>n</nav><footer>f</footer></article>"
         L"</section></main>"},
        {L"<canvas width=10 height=10>No canvas</canvas><noscript>No script</noscript>",
         L"<canvas width=\"10\" height=\"10\">No canvas</canvas><noscript>No script</noscript>"},
        // A form that would submit loses the form and its inputs; a button
        // without one submits nothing.
        {L"<form action=\"http://evil.example/\" method=post accept-charset=utf-8><input name=q>"
         L"<button type=submit formaction=\"http://evil.example/\">Go</button></form>",
         L"<button type=\"submit\">Go</button>"},
        {L"<p id=i class=c tabindex=1 accesskey=k contenteditable onclick=x() onmouseover=\"y()\" title=t>p</p>",
         L"<p title=\"t\">p</p>"},
        // Addresses a page would load or report to without a tap.
        {L"<td background=\"http://evil.example/bg.png\" bgcolor=red>c</td>", L"<td bgcolor=\"red\">c</td>"},
        {L"<img src=a.png lowsrc=\"http://evil.example/l.png\" dynsrc=\"http://evil.example/d.avi\">",
         L"<img src=\"http://a.example/blog/a.png\">"},
        {L"<a href=x ping=\"http://tracker.example/\" target=_blank rel=nofollow>l</a>",
         L"<a href=\"http://a.example/blog/x\" rel=\"nofollow\">l</a>"},
        // What the viewer cannot draw or must not load keeps its text.
        {L"<marquee>moving</marquee> <blink>blinking</blink>", L"moving blinking"},
        {L"<object data=\"http://evil.example/x.swf\"><embed src=\"http://evil.example/y.swf\">Alt</object>",
         L"Alt"},
    };
    CheckCases(cases);
}

TEST(HtmlSanitizer, StylesKeepOnlyCheckedDeclarationsRebuilt)
{
    // A style is put together anew from the declarations that pass, each ended by a semicolon;
    // with none left the attribute goes too. Colours come out as lower-case hex: 50% of 255 is
    // 127.5, rounded to 128, hex 80. A channel of 300, or numbers mixed with percentages, drops
    // the declaration instead of being clamped. Repeated properties stay in their order, so the
    // later one still wins. References are resolved before the check, so "po&#115;ition" is seen
    // as position.
    const SanitizeCase cases[] = {
        {L"<p style=\"color: red\">x</p>", L"<p style=\"color: red;\">x</p>"},
        {L"<p style=\"COLOR : Red ; TEXT-ALIGN:center;\">x</p>", L"<p style=\"color: red; text-align: center;\">x</p>"},
        {L"<span style=\"font-weight: 700; font-style: italic; text-decoration: underline line-through; "
         L"font-size: 1.5em; background-color: #FFFF00\">x</span>",
         L"<span style=\"font-weight: 700; font-style: italic; text-decoration: underline line-through; "
         L"font-size: 1.5em; background-color: #ffff00;\">x</span>"},
        // rgb() becomes the form <font color> has, which the viewer reads.
        {L"<p style=\"color: rgb(0, 128, 0); background-color: rgb(100%,0%,50%)\">x</p>",
         L"<p style=\"color: #008000; background-color: #ff0080;\">x</p>"},
        {L"<p style=\"color: rgb(300,0,0); background-color: rgb(1,2%,3)\">x</p>", L"<p>x</p>"},
        {L"<p style=\"color: #12345; background-color: #0F0\">x</p>", L"<p style=\"background-color: #0f0;\">x</p>"},
        {L"<p style=\"font-size: 18px\">a</p><p style=\"font-size: 120%\">b</p><p style=\"font-size: small\">c</p>"
         L"<p style=\"font-size: 10vw\">d</p>",
         L"<p style=\"font-size: 18px;\">a</p><p style=\"font-size: 120%;\">b</p><p style=\"font-size: small;\">c</p>"
         L"<p>d</p>"},
        {L"<p style=\"font-weight: bold !important\">x</p>", L"<p style=\"font-weight: bold;\">x</p>"},
        {L"<p style=\"color: red; color: blue\">x</p>", L"<p style=\"color: red; color: blue;\">x</p>"},
        {L"<p style=\"\">x</p><b style=\";;\">y</b>", L"<p>x</p><b>y</b>"},
        // What loads, runs or moves text is dropped; the rest stays.
        {L"<p style=\"position: absolute; top: 0; color: red\">x</p>", L"<p style=\"color: red;\">x</p>"},
        {L"<p style=\"background: url(http://evil.example/x.png); color: red\">x</p>",
         L"<p style=\"color: red;\">x</p>"},
        {L"<p style=\"background-color: url(http://evil.example/x.png)\">x</p>", L"<p>x</p>"},
        {L"<p style=\"width: expression(alert(1)); color: expression(alert(2)); font-size: calc(1px + 2px)\">x</p>",
         L"<p>x</p>"},
        {L"<p style=\"behavior: url(x.htc); -moz-binding: url(x.xml#b)\">x</p>", L"<p>x</p>"},
        {L"<p style=\"text-decoration: underline url(x)\">x</p>", L"<p>x</p>"},
        // A comment or an escape anywhere: nothing is kept.
        {L"<p style=\"color: red /* ; position: fixed */\">x</p>", L"<p>x</p>"},
        {L"<p style=\"text-align: center; col/**/or: red\">x</p>", L"<p>x</p>"},
        {L"<p style=\"col\\6f r: red\">x</p>", L"<p>x</p>"},
        {L"<p style=\"color: red; color: e\\78 pression(alert(1))\">x</p>", L"<p>x</p>"},
        {L"<p style=\"color: red&#92;9\">x</p>", L"<p>x</p>"},   // the escape comes from a reference
        // A string or a bracket holds its semicolons: no declaration of its own.
        {L"<p style='font-family: \"a; color: red; b\"'>x</p>", L"<p>x</p>"},
        {L"<p style=\"background: url(a;color:red)\">x</p>", L"<p>x</p>"},
        {L"<p style=\"color: red; po&#115;ition: fixed\">x</p>", L"<p style=\"color: red;\">x</p>"},
        // Letters that look like ASCII are none.
        {L"<p style=\"color: \xFF52\xFF45\xFF44\">x</p><p style=\"\xFF43olor: red\">y</p>", L"<p>x</p><p>y</p>"},
        {L"<p style=\"color: red\x0B\">x</p>", L"<p>x</p>"},
        // Quotes and markup characters stay inside the attribute.
        {L"<p style=\"color: red&quot;&gt;&lt;script&gt;\">x</p>", L"<p>x</p>"},
    };
    CheckCases(cases);
}

TEST(HtmlSanitizer, MediaAndFramesBecomeLinks)
{
    // The label is the last part of the path without query or fragment: "launch.mp4?t=1#x" gives
    // "launch.mp4", "/live/" gives "live", and an address without a path gives its host. Among
    // several sources the first http or https one is taken, so "song.ogg" wins after the script
    // address is passed over. A usable poster becomes the picture inside the link, with the label
    // as its alt text; otherwise the label itself is shown. A frame's link shows the full address,
    // escaped again in both places.
    const SanitizeCase cases[] = {
        {L"<audio src=\"/pod/episode-12.mp3\" controls>Cannot play.</audio>",
         L"<div><a href=\"http://a.example/pod/episode-12.mp3\">audio: episode-12.mp3</a></div>Cannot play."},
        {L"<audio controls><source src=\"javascript:alert(1)\"><source src=\"song.ogg\" type=audio/ogg>"
         L"<source src=\"http://a.example/song.mp3\"></audio>",
         L"<div><a href=\"http://a.example/blog/song.ogg\">audio: song.ogg</a></div>"},
        {L"<video src=\"https://v.example/clips/launch.mp4?t=1#x\" poster=\"https://v.example/launch.jpg\"></video>",
         L"<div><a href=\"https://v.example/clips/launch.mp4?t=1#x\"><img src=\"https://v.example/launch.jpg\" "
         L"alt=\"video: launch.mp4\"></a></div>"},
        {L"<video src=\"https://v.example/live/\" poster=\"javascript:alert(1)\"></video>",
         L"<div><a href=\"https://v.example/live/\">video: live</a></div>"},
        {L"<video src=\"https://v.example\"></video>", L"<div><a href=\"https://v.example\">video: v.example</a></div>"},
        {L"<video src=\"https://v.example/a.mp4?x=1&amp;y=&quot;2\"></video>",
         L"<div><a href=\"https://v.example/a.mp4?x=1&amp;y=&quot;2\">video: a.mp4</a></div>"},
        // Only http(s): nothing else is a file a tap can fetch.
        {L"<video src=\"ftp://v.example/a.mp4\"><source src=\"data:video/mp4;base64,AAAA\">"
         L"<track src=\"http://v.example/subs.vtt\">Fallback</video>",
         L"Fallback"},
        {L"<video><script><source src=\"http://evil.example/x.mp4\"></script></video>", L""},
        // Each element's own sources, also when the first is never closed.
        {L"<audio><source src=\"a.mp3\"></audio><audio><source src=\"b.mp3\"></audio>",
         L"<div><a href=\"http://a.example/blog/a.mp3\">audio: a.mp3</a></div>"
         L"<div><a href=\"http://a.example/blog/b.mp3\">audio: b.mp3</a></div>"},
        {L"<audio>no source<audio src=\"b.mp3\">", L"no source<div><a href=\"http://a.example/blog/b.mp3\">audio: b.mp3</a></div>"},
        {L"<source src=\"http://a.example/lone.mp3\">", L""},
        {L"<iframe src=\"https://www.youtube.com/embed/abc123\" width=560 allowfullscreen></iframe>",
         L"<div><a href=\"https://www.youtube.com/embed/abc123\">https://www.youtube.com/embed/abc123</a></div>"},
        {L"<iframe src=\"//player.example/v/9\">Watch <b onclick=x()>the talk</b></iframe>after",
         L"<div><a href=\"http://player.example/v/9\">http://player.example/v/9</a></div>Watch <b>the talk</b>after"},
        {L"<iframe src=\"https://p.example/\">never closed <i>i</i>",
         L"<div><a href=\"https://p.example/\">https://p.example/</a></div>never closed <i>i</i>"},
        {L"<iframe src=\"javascript:alert(1)\">text only</iframe>", L"text only"},
        {L"<iframe src=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>"
         L"<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe><iframe src=\"mailto:a@b.example\"></iframe>",
         L""},
        {L"<iframe src=\"https://p.example/&quot;&gt;&lt;script&gt;\"></iframe>",
         L"<div><a href=\"https://p.example/&quot;&gt;&lt;script&gt;\">https://p.example/&quot;&gt;&lt;script&gt;</a></div>"},
    };
    CheckCases(cases);
}

// The kept declarations reach the viewer's colour and alignment, and the
// link made of a video is one it can follow.
TEST(HtmlSanitizer, WhatIsKeptIsWhatTheViewerDraws)
{
    // Runs the sanitiser's output through the layout, so a form that one writes and the other
    // cannot read shows up here. The position is refused, the rgb() colour has to arrive in a form
    // the layout knows, and the video has to become a picture in a link.
    const std::wstring page = SanitizeHtml(
        L"<p style=\"color: RGB(255, 0, 0); text-align: center; position: fixed\">Red</p>"
        L"<video poster=\"p.jpg\"><source src=\"clip.mp4\"></video>", kBase);
    CFixedTextMeasurer measurer;
    HtmlLayoutOptions options;
    // Room for twenty characters of 7 px between the margins. The base font size is left at its
    // default, so the position check below relies on that default giving characters of this width.
    options.width = 8 + 20 * 7;
    CHtmlLayout layout;
    layout.Build(page.data(), page.size(), options, measurer);
    // The first run is indexed next, so an empty page must stop the test here.
    ASSERT_FALSE(layout.runs.empty());
    const HtmlRun& red = layout.runs[0];
    EXPECT_EQ(layout.text.substr(red.textStart, red.textLength), L"Red");
    EXPECT_EQ(red.color, RGB(255, 0, 0));
    // Three of twenty characters are used. The free 17 * 7 = 119 px are halved to 59 in whole
    // pixels, which puts the text at 63.
    EXPECT_EQ(red.x, 4 + (20 - 3) * 7 / 2);
    ASSERT_EQ(layout.links.size(), 1u);
    EXPECT_EQ(layout.links[0].href, L"http://a.example/blog/clip.mp4");
    ASSERT_EQ(layout.images.size(), 1u);
    EXPECT_EQ(layout.images[0].src, L"http://a.example/blog/p.jpg");
    EXPECT_EQ(layout.images[0].alt, L"video: clip.mp4");
    // The picture carries the index of the link around it, which is what lets a tap on the poster
    // open the clip.
    EXPECT_EQ(layout.images[0].link, 0);
}

} // namespace
