#include "marovex/WriterCommon.h"

#include "qadoxml/XmlDocument.h"

namespace KVRA::MRV {

namespace {

bool IsXmlChar(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at `i` (advancing it); an invalid byte stands for itself.
char32_t DecodeUtf8(const std::string& s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t cp = b0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    }
    if (length == 1 || i + length > s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return b0;
    }
    i += length;
    return cp;
}

void StripTrailingLineEnd(std::string& text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
}

std::string OpenTagText(QADO::CXmlDocument& document)
{
    std::string text = GetMarkupText(document);
    if (text.size() > 4 && text[text.size() - 2] == '/') {
        text.erase(text.size() - 2, 1);
    }
    document.SetDoc();
    return text;
}

}  // namespace

std::string ToLatin1Xml(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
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
    if (text.size() > 4) {
        if (text[text.size() - 2] == '/') {
            text.erase(text.size() - 2, 1);
        }
        if (text.size() > 4 && text[0] == '<') {
            text.insert(1, "/");
        }
    }
    WriteLine(text);
}

}  // namespace KVRA::MRV
