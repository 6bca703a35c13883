/*
 * Implements CXmlDocument on a pugixml tree. Impl owns the tree, the cursor of three node handles,
 * the positions saved under names, and the last error text. Parsing always goes through
 * Impl::Parse. Navigation only moves the handles. Edits change the tree at the handles, and
 * removals first drop saved positions that point into the removed subtree. GetDoc writes the text
 * with its own writer, AppendNode, to get the exact form described for the class. Tree allocations
 * that fail are turned into std::bad_alloc by Made.
 */
#include "qadoxml/XmlDocument.h"

#include "ztl/FileHelper.h"
#include "ztl/PosixFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <new>

namespace KVRA::QADO {

namespace {

// Declarations, comments, processing instructions and doctypes are kept as nodes so that GetDoc
// writes them back. Whitespace-only text is not kept.
constexpr unsigned int kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

constexpr std::string_view kLineEnd = "\r\n";

// An empty handle means no position. At top level, parent is the document node itself.
struct Position {
    pugi::xml_node parent;
    pugi::xml_node main;
    pugi::xml_node child;
};

bool IsText(const pugi::xml_node& node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool HasElementChild(const pugi::xml_node& node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return true;
        }
    }
    return false;
}

// An empty name matches any element. Text, comments and other non-element nodes never match.
bool NameMatches(const pugi::xml_node& node, std::string_view name)
{
    return node.type() == pugi::node_element && (name.empty() || name == node.name());
}

// The search starts at `from` itself, so callers pass the first candidate rather than the current
// node.
pugi::xml_node NextElement(pugi::xml_node from, std::string_view name)
{
    for (; from; from = from.next_sibling()) {
        if (NameMatches(from, name)) {
            return from;
        }
    }
    return {};
}

pugi::xml_node PreviousElement(pugi::xml_node node)
{
    for (node = node.previous_sibling(); node; node = node.previous_sibling()) {
        if (node.type() == pugi::node_element) {
            return node;
        }
    }
    return {};
}

// The parser has already resolved the entities. All text and CDATA pieces are joined, and comments
// between them are skipped: "a<!--x-->b" gives "ab".
std::string ElementText(const pugi::xml_node& node)
{
    std::string text;
    if (!node || HasElementChild(node)) {
        return text;
    }
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (IsText(c)) {
            text += c.value();
        }
    }
    return text;
}

// The parser's tree allocates through the C library and answers an empty node or false where that fails; on a node
// that takes what is added, that is the only failure there is. Raised as out of memory is anywhere else, so that no
// element, attribute or text goes missing from a document unsaid.
template <class Result>
Result Made(Result result)
{
    // pugixml reports a failed append or set as an empty node, an empty attribute or false. Each
    // of these converts to false here.
    if (!result) {
        throw std::bad_alloc();
    }
    return result;
}

bool ReplaceText(pugi::xml_node node, std::string_view value)
{
    if (!node || HasElementChild(node)) {
        return false;
    }
    // Removes every child, comments included, before the new text goes in.
    while (pugi::xml_node c = node.first_child()) {
        node.remove_child(c);
    }
    if (!value.empty()) {
        // The copy into a std::string supplies the terminating NUL that the view may lack. Empty
        // text adds no node, so the element becomes self-closing.
        Made(Made(node.append_child(pugi::node_pcdata)).set_value(std::string(value).c_str()));
    }
    return true;
}

bool WriteAttribute(pugi::xml_node node, std::string_view name, std::string_view value)
{
    if (!node || node.type() != pugi::node_element || name.empty()) {
        return false;
    }
    const std::string key(name);
    // An existing attribute is reused, so it keeps its place in the order. Only a new one is
    // appended.
    pugi::xml_attribute attribute = node.attribute(key.c_str());
    if (!attribute) {
        attribute = Made(node.append_attribute(key.c_str()));
    }
    return Made(attribute.set_value(std::string(value).c_str()));
}

// Besides the markup characters, a carriage return is written as a reference everywhere and tab and line feed
// inside attribute values: a reader turns them into line feeds and blanks, so a saved text would not read back.
void AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    // The default case is the tab, because tab is the only remaining character in the attribute
    // set, and element texts never reach it.
    const std::string_view special = attribute ? std::string_view("&<>\"'\r\n\t") : std::string_view("&<>\r");
    std::size_t start = 0;
    for (std::size_t at = text.find_first_of(special); at != std::string_view::npos;
         at = text.find_first_of(special, start)) {
        out.append(text.substr(start, at - start));
        switch (text[at]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += "&#9;";
            break;
        }
        // For example, "a&b" is written as "a&amp;b", and the next search starts after the '&'.
        start = at + 1;
    }
    out.append(text.substr(start));
}

// The written text is always UTF-8, so a declaration keeps its version and standalone attributes and an encoding
// only when that names UTF-8; a document loaded from ISO-8859-1 and saved again would otherwise declare one
// encoding and hold another (the parser also takes the encoding from attributes whose name merely ends in it).
bool DropFromDeclaration(const pugi::xml_node& node, const pugi::xml_attribute& attribute)
{
    if (node.type() != pugi::node_declaration) {
        return false;
    }
    const std::string_view name = attribute.name();
    if (name == "version" || name == "standalone") {
        return false;
    }
    const std::string_view value = attribute.value();
    constexpr std::string_view utf8 = "utf-8";
    // Every attribute other than version, standalone or encoding is dropped. An encoding is kept
    // only when it matches "utf-8" without regard to case: "UTF-8" stays, "utf8" goes.
    return name != "encoding" || value.size() != utf8.size() ||
           !std::equal(value.begin(), value.end(), utf8.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

void AppendAttributes(std::string& out, const pugi::xml_node& node)
{
    for (const pugi::xml_attribute& a : node.attributes()) {
        if (DropFromDeclaration(node, a)) {
            continue;
        }
        out += ' ';
        out += a.name();
        out += "=\"";
        AppendEscaped(out, a.value(), true);
        out += '"';
    }
}

// Mixed content (text beside other nodes) is written without added line ends: they would become part of its texts.
void AppendNode(std::string& out, const pugi::xml_node& node, bool lineEnds = true)
{
    // Nested calls for mixed content pass false, and that passes down to every level below.
    const std::string_view lineEnd = lineEnds ? kLineEnd : std::string_view();
    switch (node.type()) {
    case pugi::node_element: {
        out += '<';
        out += node.name();
        AppendAttributes(out, node);
        // An element with no children at all, including text, is written self-closing.
        if (!node.first_child()) {
            out += "/>";
            out += lineEnd;
            return;
        }
        bool textOnly = true;
        bool anyText = false;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            textOnly = textOnly && IsText(c);
            anyText = anyText || IsText(c);
        }
        out += '>';
        // Text-only content stays on the element's line. CDATA is written back as CDATA and plain
        // text is escaped.
        if (textOnly) {
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_cdata) {
                    out += "<![CDATA[";
                    out += c.value();
                    out += "]]>";
                } else {
                    AppendEscaped(out, c.value(), false);
                }
            }
        } else if (anyText || !lineEnds) {
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
                AppendNode(out, c, false);
            }
        } else {
            // Element-only content puts each child on its own lines between the tags.
            out += lineEnd;
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
                AppendNode(out, c);
            }
        }
        out += "</";
        out += node.name();
        out += '>';
        out += lineEnd;
        return;
    }
    // Reached for top-level text and, with no line end, for text inside mixed content.
    case pugi::node_pcdata:
        AppendEscaped(out, node.value(), false);
        out += lineEnd;
        return;
    case pugi::node_cdata:
        out += "<![CDATA[";
        out += node.value();
        out += "]]>";
        out += lineEnd;
        return;
    case pugi::node_comment:
        out += "<!--";
        out += node.value();
        out += "-->";
        out += lineEnd;
        return;
    case pugi::node_declaration:
        out += "<?";
        out += node.name();
        AppendAttributes(out, node);
        out += "?>";
        out += lineEnd;
        return;
    case pugi::node_pi:
        out += "<?";
        out += node.name();
        // A blank and the value are written only when the instruction has a value.
        if (*node.value() != '\0') {
            out += ' ';
            out += node.value();
        }
        out += "?>";
        out += lineEnd;
        return;
    case pugi::node_doctype:
        out += "<!DOCTYPE ";
        out += node.value();
        out += '>';
        out += lineEnd;
        return;
    // Any other node type writes nothing.
    default:
        return;
    }
}

// Counts the node itself, so a saved handle that is the removed element also matches.
bool IsSameOrInside(pugi::xml_node node, const pugi::xml_node& ancestor)
{
    for (; node; node = node.parent()) {
        if (node == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct CXmlDocument::Impl {
    pugi::xml_document doc;
    Position pos;
    std::map<std::string, Position> saved;
    std::string error;

    // A new document starts at top level with no main or child position.
    Impl() { pos.parent = doc; }

    void Clear()
    {
        doc.reset();
        saved.clear();
        // Saved positions refer to nodes of the old tree, so they go with it.
        pos = Position{doc, {}, {}};
    }

    bool Parse(const void* data, std::size_t size, pugi::xml_encoding encoding)
    {
        Clear();
        error.clear();
        // Empty input gives an empty document and counts as success.
        if (size == 0) {
            return true;
        }
        const pugi::xml_parse_result result = doc.load_buffer(data, size, kParseFlags, encoding);
        if (result.status == pugi::status_out_of_memory) {
            // The machine's, not the document's: it ends the work as out of memory does anywhere else.
            Clear();
            throw std::bad_alloc();
        }
        if (!result) {
            // Gives the parser's description and the byte offset, for example "... at offset 12".
            // The document is left empty.
            error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
            Clear();
            return false;
        }
        return true;
    }

    // Drops remembered positions that would point into a subtree about to be removed.
    void ForgetInside(const pugi::xml_node& removed)
    {
        // erase returns the next entry, so entries are removed while the loop goes on.
        for (auto it = saved.begin(); it != saved.end();) {
            const Position& p = it->second;
            if (IsSameOrInside(p.parent, removed) || IsSameOrInside(p.main, removed) ||
                IsSameOrInside(p.child, removed)) {
                it = saved.erase(it);
            } else {
                ++it;
            }
        }
    }
};

CXmlDocument::CXmlDocument() : m_impl(std::make_unique<Impl>()) {}

// The result of SetDoc is not kept. GetError and HasRootElem show how it went.
CXmlDocument::CXmlDocument(std::string_view text) : CXmlDocument()
{
    SetDoc(text);
}

CXmlDocument::~CXmlDocument() = default;
CXmlDocument::CXmlDocument(CXmlDocument&&) noexcept = default;
CXmlDocument& CXmlDocument::operator=(CXmlDocument&&) noexcept = default;

bool CXmlDocument::SetDoc(std::string_view text)
{
    // The text is parsed as UTF-8 whatever encoding its declaration names. LoadBytes detects the
    // encoding instead.
    return m_impl->Parse(text.data(), text.size(), pugi::encoding_utf8);
}

std::string CXmlDocument::GetDoc() const
{
    std::string out;
    for (pugi::xml_node c = m_impl->doc.first_child(); c; c = c.next_sibling()) {
        AppendNode(out, c);
    }
    return out;
}

bool CXmlDocument::Load(const std::filesystem::path& path)
{
    namespace posix = ZTL::GENERIC::detail;
    const std::string name = path.string();
    const posix::BoundedFile file = posix::ReadFileBounded(name, kMaxLoadBytes);
    std::string problem;
    switch (file.end) {
    case posix::BoundedReadEnd::Read:
        // A file read with no bytes is reported here, with its name, instead of with LoadBytes'
        // general message.
        if (file.bytes.empty()) {
            problem = "is empty";
        }
        break;
    case posix::BoundedReadEnd::NotOpened:
        problem = std::string("cannot be opened: ") + std::strerror(file.error);
        break;
    case posix::BoundedReadEnd::NotRegular:
        problem = ZTL::GENERIC::DescribeNotARegularFile(name);
        // Falls back to a general wording when the helper gives no description.
        if (problem.empty()) {
            problem = "is not a regular file";
        }
        break;
    case posix::BoundedReadEnd::TooLarge:
        problem = "is larger than " + std::to_string(kMaxLoadBytes) + " bytes, the most an XML document is read with";
        break;
    case posix::BoundedReadEnd::GrewTooLarge:
        problem = "grew beyond " + std::to_string(kMaxLoadBytes) + " bytes while it was read";
        break;
    case posix::BoundedReadEnd::ReadFailed:
        problem = std::string("cannot be read: ") + std::strerror(file.error);
        break;
    }
    if (!problem.empty()) {
        m_impl->Clear();
        // The message starts with the file name and ends with the reason.
        m_impl->error = name + " " + problem;
        return false;
    }
    if (!LoadBytes(file.bytes)) {
        // LoadBytes has just set the parser message, and the file name is put in front of it.
        m_impl->error = name + " does not read as XML: " + m_impl->error;
        return false;
    }
    return true;
}

bool CXmlDocument::LoadBytes(std::string_view bytes)
{
    if (bytes.empty()) {
        m_impl->Clear();
        m_impl->error = "no bytes to load";
        return false;
    }
    // encoding_auto picks the encoding from a byte-order mark or the declaration. Another encoding
    // is converted to UTF-8.
    return m_impl->Parse(bytes.data(), bytes.size(), pugi::encoding_auto);
}

bool CXmlDocument::Save(const std::filesystem::path& path) const
{
    const std::string text = GetDoc();
    // Binary mode writes the CR LF line ends unchanged. trunc replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // close flushes, so a write error is also detected through fail().
    return !out.fail();
}

const std::string& CXmlDocument::GetError() const
{
    return m_impl->error;
}

bool CXmlDocument::HasRootElem() const
{
    return static_cast<bool>(m_impl->doc.document_element());
}

std::string CXmlDocument::EscapeAttrib(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, true);
    return out;
}

std::string CXmlDocument::EscapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, false);
    return out;
}

void CXmlDocument::ResetPos()
{
    m_impl->pos = Position{m_impl->doc, {}, {}};
}

bool CXmlDocument::FindElem(std::string_view name)
{
    Position& p = m_impl->pos;
    // Without a main position, the search starts at the level's first node. Otherwise it starts
    // just after the main position.
    const pugi::xml_node start = p.main ? p.main.next_sibling() : p.parent.first_child();
    const pugi::xml_node found = NextElement(start, name);
    if (!found) {
        return false;
    }
    p.main = found;
    p.child = pugi::xml_node();
    return true;
}

bool CXmlDocument::FindChildElem(std::string_view name)
{
    Position& p = m_impl->pos;
    // With no main position, FindElem() first takes the level's first element.
    if (!p.main && !FindElem()) {
        return false;
    }
    const pugi::xml_node start = p.child ? p.child.next_sibling() : p.main.first_child();
    const pugi::xml_node found = NextElement(start, name);
    if (!found) {
        return false;
    }
    p.child = found;
    return true;
}

bool CXmlDocument::IntoElem()
{
    Position& p = m_impl->pos;
    if (!p.main) {
        return false;
    }
    // The main element becomes the parent, the old child becomes the main position, and the child
    // position is cleared.
    p = Position{p.main, p.child, {}};
    return true;
}

bool CXmlDocument::OutOfElem()
{
    Position& p = m_impl->pos;
    if (p.parent == m_impl->doc) {
        return false;
    }
    // For example, inside a pk under pklist, going out makes the parent the document, the main
    // position pklist and the child position that pk.
    p = Position{p.parent.parent(), p.parent, p.main};
    return true;
}

void CXmlDocument::ResetChildPos()
{
    m_impl->pos.child = pugi::xml_node();
}

void CXmlDocument::SavePos(const std::string& name)
{
    // Saving again under the same name replaces the earlier position.
    m_impl->saved[name] = m_impl->pos;
}

bool CXmlDocument::RestorePos(const std::string& name)
{
    const auto it = m_impl->saved.find(name);
    if (it == m_impl->saved.end()) {
        return false;
    }
    m_impl->pos = it->second;
    return true;
}

std::string CXmlDocument::GetTagName() const
{
    return m_impl->pos.main ? m_impl->pos.main.name() : std::string();
}

std::string CXmlDocument::GetChildTagName() const
{
    return m_impl->pos.child ? m_impl->pos.child.name() : std::string();
}

std::string CXmlDocument::GetData() const
{
    return ElementText(m_impl->pos.main);
}

std::string CXmlDocument::GetChildData() const
{
    return ElementText(m_impl->pos.child);
}

std::string CXmlDocument::GetAttrib(std::string_view name) const
{
    // With no position the empty handle gives an empty attribute, whose value is empty text.
    return m_impl->pos.main.attribute(std::string(name).c_str()).value();
}

std::string CXmlDocument::GetChildAttrib(std::string_view name) const
{
    return m_impl->pos.child.attribute(std::string(name).c_str()).value();
}

bool CXmlDocument::HasAttrib(std::string_view name) const
{
    return static_cast<bool>(m_impl->pos.main.attribute(std::string(name).c_str()));
}

bool CXmlDocument::AddElem(std::string_view name, std::string_view value)
{
    Position& p = m_impl->pos;
    // Only one top-level element is allowed.
    if (name.empty() || (p.parent == m_impl->doc && m_impl->doc.document_element())) {
        return false;
    }
    // Only an element or the document node can take a child element.
    if (!p.parent || (p.parent.type() != pugi::node_element && p.parent.type() != pugi::node_document)) {
        return false;
    }
    const pugi::xml_node element = Made(p.parent.append_child(std::string(name).c_str()));
    ReplaceText(element, value);
    p.main = element;
    p.child = pugi::xml_node();
    return true;
}

bool CXmlDocument::AddChildElem(std::string_view name, std::string_view value)
{
    Position& p = m_impl->pos;
    if (name.empty() || !p.main) {
        return false;
    }
    if (p.main.type() != pugi::node_element) {
        return false;
    }
    const pugi::xml_node element = Made(p.main.append_child(std::string(name).c_str()));
    ReplaceText(element, value);
    p.child = element;
    return true;
}

bool CXmlDocument::SetAttrib(std::string_view name, std::string_view value)
{
    return WriteAttribute(m_impl->pos.main, name, value);
}

bool CXmlDocument::SetAttrib(std::string_view name, int value)
{
    return WriteAttribute(m_impl->pos.main, name, std::to_string(value));
}

bool CXmlDocument::SetChildAttrib(std::string_view name, std::string_view value)
{
    return WriteAttribute(m_impl->pos.child, name, value);
}

bool CXmlDocument::SetChildAttrib(std::string_view name, int value)
{
    return WriteAttribute(m_impl->pos.child, name, std::to_string(value));
}

bool CXmlDocument::SetData(std::string_view value)
{
    return ReplaceText(m_impl->pos.main, value);
}

bool CXmlDocument::SetChildData(std::string_view value)
{
    return ReplaceText(m_impl->pos.child, value);
}

bool CXmlDocument::RemoveElem()
{
    Position& p = m_impl->pos;
    if (!p.main) {
        return false;
    }
    const pugi::xml_node removed = p.main;
    // The previous element is found before the removal, because the removed handle cannot be
    // followed afterwards.
    const pugi::xml_node previous = PreviousElement(removed);
    // Saved positions inside the subtree are dropped before the removal, while the tree still
    // links them to it.
    m_impl->ForgetInside(removed);
    p.parent.remove_child(removed);
    p.main = previous;
    p.child = pugi::xml_node();
    return true;
}

bool CXmlDocument::RemoveChildElem()
{
    Position& p = m_impl->pos;
    if (!p.child) {
        return false;
    }
    const pugi::xml_node removed = p.child;
    const pugi::xml_node previous = PreviousElement(removed);
    m_impl->ForgetInside(removed);
    // The child position is always a child of the main element, so the main element is the node to
    // remove it from.
    p.main.remove_child(removed);
    p.child = previous;
    return true;
}

}  // namespace KVRA::QADO
