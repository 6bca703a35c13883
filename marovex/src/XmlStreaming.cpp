#include "marovex/WriterCommon.h"

#include "Utf8.h"

#include "qadoxml/XmlDocument.h"

namespace KVRA::MRV {

namespace {

bool IsXmlChar(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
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
