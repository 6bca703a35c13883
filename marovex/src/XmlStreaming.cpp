/*
 * Turns XML markup into output lines: text taken from a CXmlDocument, or built directly by
 * ElementText, is converted to Latin-1 with character references and written through WriteLine or
 * WriteToOutput. Open and closing tags are derived from an element's self-closing text by removing
 * or moving its slash. ElementText builds one element in a line buffer taken from a per-thread
 * pool, tracks whether all its bytes are plain ASCII so the conversion can be skipped, and hands
 * the buffer back to the pool when it ends.
 */
#include "marovex/WriterCommon.h"

#include "Utf8.h"

#include "platform/ThreadOwn.h"
#include "qadoxml/XmlDocument.h"

#include <charconv>
#include <new>
#include <iterator>
#include <string>
#include <vector>

namespace KVRA::MRV {

namespace {

// The characters XML 1.0 allows; ToLatin1Xml drops all others.
bool IsXmlChar(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Removes one trailing line feed and then one carriage return, so LF and CR LF endings both go.
void StripTrailingLineEnd(std::string& text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
}

// "<a x=\"1\"/>" -> "<a x=\"1\">"
std::string OpenTagOf(std::string text)
{
    // Texts of 4 characters or fewer, such as "<a/>", are left alone.
    if (text.size() > 4 && text[text.size() - 2] == '/') {
        text.erase(text.size() - 2, 1);
    }
    return text;
}

std::string OpenTagText(QADO::CXmlDocument& document)
{
    std::string text = OpenTagOf(GetMarkupText(document));
    document.SetDoc();
    return text;
}

// "<a/>" -> "</a>"; texts of at most 4 characters stay as they are.
std::string ClosingTagOf(std::string text)
{
    // E.g. "<abc/>" becomes "<abc>" and then "</abc>".
    if (text.size() > 4) {
        if (text[text.size() - 2] == '/') {
            text.erase(text.size() - 2, 1);
        }
        if (text.size() > 4 && text[0] == '<') {
            text.insert(1, 1, '/');
        }
    }
    return text;
}

}  // namespace

bool IsPlainXmlText(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // True only for ASCII without control characters other than tab, line feed and carriage
        // return, which is text ToLatin1Xml leaves unchanged.
        if (byte >= 0x80 || (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D)) {
            return false;
        }
    }
    return true;
}

std::string ToLatin1Xml(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // ASCII bytes are kept or dropped one by one without decoding.
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            const char c = utf8[i++];
            if (IsXmlChar(static_cast<unsigned char>(c))) {
                out += c;
            }
            continue;
        }
        const char32_t c = DecodeUtf8(utf8, i);
        if (!IsXmlChar(c)) {
            continue;
        }
        // Up to 0xFF a character is one Latin-1 byte; above that it becomes a decimal reference,
        // e.g. U+20AC gives "&#8364;".
        if (c <= 0xFF) {
            out += static_cast<char>(c);
        } else {
            out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
        }
    }
    return out;
}

std::string GetMarkupText(const QADO::CXmlDocument& document)
{
    std::string text = document.GetDoc();
    // A trailing line end is removed, since WriteLine adds its own.
    StripTrailingLineEnd(text);
    return ToLatin1Xml(text);
}

void FlushElement(QADO::CXmlDocument& document)
{
    const std::string text = GetMarkupText(document);
    document.SetDoc();
    WriteLine(text);
}

void WriteOpenTag(QADO::CXmlDocument& document)
{
    WriteLine(OpenTagText(document));
}

void WriteOpenTagNoNewline(QADO::CXmlDocument& document)
{
    WriteToOutput(OpenTagText(document));
}

void WriteClosingTag(QADO::CXmlDocument& document)
{
    std::string text = GetMarkupText(document);
    document.SetDoc();
    WriteLine(ClosingTagOf(std::move(text)));
}

void WriteOpeningTag(std::string_view name)
{
    char text[64];
    // Names of 3 to 62 plain characters are put together on the stack; all others go through
    // ElementText.
    if (name.size() < 3 || name.size() + 2 > sizeof text || !IsPlainXmlText(name)) {
        ElementText(name).WriteOpen();
        return;
    }
    text[0] = '<';
    name.copy(text + 1, name.size());
    text[name.size() + 1] = '>';
    WriteLine(std::string_view(text, name.size() + 2));
}

void WriteClosingTag(std::string_view name)
{
    // Plain names of at least 3 characters skip the conversion; others take the same path as a
    // document's closing tag.
    if (name.size() < 3 || !IsPlainXmlText(name)) {
        std::string text = "<";
        text += name;
        text += "/>";
        WriteLine(ClosingTagOf(ToLatin1Xml(text)));
        return;
    }
    char text[64];
    if (name.size() + 3 > sizeof text) {
        WriteLine("</" + std::string(name) + ">");
        return;
    }
    text[0] = '<';
    text[1] = '/';
    name.copy(text + 2, name.size());
    text[name.size() + 2] = '>';
    WriteLine(std::string_view(text, name.size() + 3));
}

namespace {

// Line buffers of ended ElementText objects, taken up again by the next ones (each thread its own): elements are
// built per spectrum by the dozen, and a fresh buffer each time would cost an allocation each.
constexpr std::size_t kLineCapacity = 160;
constexpr std::size_t kKeptLineBuffers = 8;
struct KeptLineBuffers {
    std::vector<std::string> lines;
};

}  // namespace

ElementText::ElementText(std::string_view name, std::string_view text) : m_text(text)
{
    // Reuses a buffer this thread kept when there is one, otherwise reserves 160 characters.
    std::vector<std::string>& kept = platform::ThreadOwn<KeptLineBuffers>().lines;
    if (!kept.empty()) {
        m_line = std::move(kept.back());
        kept.pop_back();
        m_line.clear();
    } else {
        m_line.reserve(kLineCapacity);
    }
    m_line += '<';
    m_line += name;
    m_nameSize = name.size();
    // m_plain says whether every byte so far is plain, so Complete can skip the Latin-1
    // conversion.
    m_plain = IsPlainXmlText(name) && IsPlainXmlText(text);
}

ElementText::~ElementText()
{
    // Only buffers of at least 160 characters are kept, at most 8 per thread.
    if (m_line.capacity() < kLineCapacity) {
        return;
    }
    // Kept only where there is room: out of memory here drops the buffer, it never leaves a destructor.
    try {
        std::vector<std::string>& kept = platform::ThreadOwn<KeptLineBuffers>().lines;
        if (kept.capacity() < kKeptLineBuffers) {
            kept.reserve(kKeptLineBuffers);
        }
        if (kept.size() < kKeptLineBuffers) {
            kept.push_back(std::move(m_line));
        }
    } catch (const std::bad_alloc&) {
    }
}

ElementText& ElementText::Attribute(std::string_view name, std::string_view value)
{
    // One look at each byte of the value: is it plain text, and does it need escaping?
    bool plainValue = true;
    bool escaped = false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D)) {
            plainValue = false;
        } else if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
            escaped = true;
        }
    }
    m_plain = m_plain && plainValue && IsPlainXmlText(name);
    m_line += ' ';
    m_line += name;
    m_line += "=\"";
    // Values without &, <, >, quotes or apostrophes are copied as they are, sparing the escape
    // call.
    if (!escaped) {
        m_line += value;
    } else {
        m_line += QADO::CXmlDocument::EscapeAttrib(value);
    }
    m_line += '"';
    return *this;
}

ElementText& ElementText::Attribute(std::string_view name, int value)
{
    // 16 characters hold any int; the longest, with its sign, has 11.
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    return Attribute(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Each of Flush, WriteOpen and WriteOpenNoNewline calls this, and it appends, so one object serves
// only one of them.
void ElementText::Complete()
{
    // Without text the element closes itself; otherwise the escaped text follows, then a closing
    // tag whose name is copied from the start of the line.
    if (m_text.empty()) {
        m_line += "/>";
    } else {
        m_line += '>';
        m_line += QADO::CXmlDocument::EscapeText(m_text);
        m_line += "</";
        m_line.append(m_line, 1, m_nameSize);
        m_line += '>';
    }
    if (!m_plain) {
        m_line = ToLatin1Xml(m_line);
    }
}

void ElementText::Flush()
{
    Complete();
    WriteLine(m_line);
}

void ElementText::MakeOpenTag()
{
    // What WriteOpenTag makes of the complete element: "<a x=\"1\"/>" -> "<a x=\"1\">".
    Complete();
    m_line = OpenTagOf(std::move(m_line));
}

void ElementText::WriteOpen()
{
    MakeOpenTag();
    WriteLine(m_line);
}

void ElementText::WriteOpenNoNewline()
{
    MakeOpenTag();
    WriteToOutput(m_line);
}

}  // namespace KVRA::MRV
