// A forgiving HTML tokenizer for the viewer: text, start tags with their
// attributes and end tags, streamed to a sink. Character references are
// resolved here, in text and in attribute values. It never recurses and never
// fails: whatever the bytes, the sink gets a sequence of sensible events.
#pragma once
#include <string>
#include <vector>
#include <cstddef>
#include <cstdint>

enum class HtmlTag : uint8_t
{
    Unknown,
    A, Address, Article, Aside, B, Big, Blockquote, Body, Br, Caption, Center, Cite, Code,
    Dd, Del, Dfn, Dir, Div, Dl, Dt, Em, Figcaption, Figure, Font, Footer, Form, H1, H2, H3, H4, H5,
    H6, Head, Header, Hr, Html, I, Iframe, Img, Ins, Kbd, Li, Main, Menu, Nav, Noembed, Noframes,
    Ol, P, Plaintext, Pre, S, Samp, Script, Section, Small, Span, Strike, Strong, Style, Sub, Sup,
    Table, Tbody, Td, Textarea, Tfoot, Th, Thead, Title, Tr, Tt, U, Ul, Var, Xmp, Listing,
    // Void elements: never have content or an end tag.
    Area, Base, Basefont, Col, Embed, Input, Link, Meta, Param, Source, Track, Wbr,
    Count
};

struct HtmlAttribute
{
    std::wstring name;    // lower case
    std::wstring value;   // character references resolved
};

class IHtmlSink
{
public:
    virtual ~IHtmlSink() = default;
    // Text with references resolved; may come in several pieces.
    virtual void OnText(const wchar_t* text, size_t length) = 0;
    virtual void OnStartTag(HtmlTag tag, const std::vector<HtmlAttribute>& attributes) = 0;
    virtual void OnEndTag(HtmlTag tag) = 0;
};

// Tokenizes text[0..length). Contents of script, style, title and similar
// elements are skipped, never passed on as text.
void TokenizeHtml(const wchar_t* text, size_t length, IHtmlSink& sink);

// Appends the character for a reference body ("amp", "#233", "#x1F600"), a
// surrogate pair beyond 16 bits; returns false when the name is unknown.
bool AppendCharacterReference(const wchar_t* name, size_t length, std::wstring& out);

HtmlTag LookUpHtmlTag(const wchar_t* name, size_t length);   // name in any case
bool IsVoidHtmlTag(HtmlTag tag);

// Parses an HTML colour: "#RRGGBB", "RRGGBB", "#RGB" or a colour name.
// Returns false (and leaves *color alone) when it is none of them.
bool ParseHtmlColor(const std::wstring& text, uint32_t* colorRef);
