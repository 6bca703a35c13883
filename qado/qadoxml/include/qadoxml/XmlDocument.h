#pragma once
// XML document with a positional cursor, used to read small XML files (peak lists, calibration
// documents, definition tables) and to build single elements whose text the exporters stream out.
//
// Cursor model. The document keeps three positions:
//   - the parent: the element whose children form the current level (the document itself at top level),
//   - the main position: the current element on that level (may be none),
//   - the child position: the current child of the main element (may be none).
// FindElem moves the main position forward on the current level, FindChildElem moves the child position
// forward among the main element's children, IntoElem makes the current child (or, with no current child,
// "before the first child") the new level, OutOfElem goes back up so that the element left becomes the
// current child again.
//
// Text form produced by GetDoc (and Save), byte for byte:
//   - no indentation; every element that is not inline text ends its line with CR LF;
//   - an element without content:              <name a="1" b="x"/>CRLF
//   - an element whose content is text only:    <name a="1">text</name>CRLF
//   - an element with child elements:           <name a="1">CRLF <children, each on its own lines> </name>CRLF
//   - attributes in the order they were first set, blank before each, value in double quotes;
//   - attribute values escape & < > " ' as &amp; &lt; &gt; &quot; &apos;; element texts escape & < > only;
//     a carriage return is written as &#13;, and in attribute values tab and line feed as &#9; and &#10;, so
//     that a saved text reads back unchanged;
//   - a declaration keeps version and standalone, and an encoding only when it names UTF-8 (the written text
//     is UTF-8);
//   - a declaration is written as <?xml version="1.0"?>CRLF, comments as <!--text-->CRLF.
// Texts are stored and returned as UTF-8 (a loaded document in another declared encoding is converted).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace KVRA::QADO {

class CXmlDocument {
public:
    CXmlDocument();
    /// Same as constructing an empty document and calling SetDoc(text).
    explicit CXmlDocument(std::string_view text);
    ~CXmlDocument();
    CXmlDocument(CXmlDocument&&) noexcept;
    CXmlDocument& operator=(CXmlDocument&&) noexcept;
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // ---- whole document -------------------------------------------------------------------------
    /// Parsing a text or file that the machine has not the memory for raises std::bad_alloc (SetDoc, Load,
    /// LoadBytes): that is no fault of the document.
    /// Replaces the document by the parsed text and resets the position. An empty text gives an empty
    /// document (result true). Text that does not parse leaves an empty document; result false.
    bool SetDoc(std::string_view text = {});
    /// The document text in the form described above; empty for an empty document.
    std::string GetDoc() const;
    /// The largest file Load reads (32 MiB): peak lists, calibration documents and definition tables hold far
    /// less, and the parsed document takes several times the file's size.
    static constexpr std::size_t kMaxLoadBytes = 32U * 1024U * 1024U;
    /// Loads the whole file (any encoding the XML declaration or a byte-order mark names). False, with an empty
    /// document, when the file cannot be read or does not parse; GetError then names the file and says why. A file
    /// larger than kMaxLoadBytes, a folder, a FIFO or a device is refused before anything is read (a FIFO is never
    /// waited on).
    bool Load(const std::filesystem::path& path);
    /// Loads the bytes of a file read by the caller, as Load does; false for no bytes.
    bool LoadBytes(std::string_view bytes);
    /// Writes GetDoc() to the file (replacing it). False when the file cannot be written completely.
    bool Save(const std::filesystem::path& path) const;
    /// Parser message of the last failed SetDoc/Load, or the reason a file could not be read.
    const std::string& GetError() const;
    /// True when the document has a top-level element.
    bool HasRootElem() const;

    // ---- escaping ---------------------------------------------------------------------------------
    static std::string EscapeAttrib(std::string_view text);  ///< & < > " ' CR LF TAB
    static std::string EscapeText(std::string_view text);    ///< & < > CR

    // ---- navigation -------------------------------------------------------------------------------
    /// Back to the top level with no main and no child position.
    void ResetPos();
    /// Next element on the current level after the main position (from the first when there is none)
    /// whose name is `name` (any name when empty). Found: it becomes the main position and the child
    /// position is cleared. Not found: nothing changes.
    bool FindElem(std::string_view name = {});
    /// Next child element of the main element after the child position (from the first when there is
    /// none) named `name` (any when empty); found: it becomes the child position. With no main position
    /// FindElem() is tried first.
    bool FindChildElem(std::string_view name = {});
    /// Enters the main element: it becomes the parent, the current child becomes the main position
    /// (none when there was no current child, so that FindElem starts at the first child). False when
    /// there is no main position.
    bool IntoElem();
    /// Leaves the current level: the parent becomes the main position and the element left becomes the
    /// child position. False at top level.
    bool OutOfElem();
    /// Clears the child position (the next FindChildElem starts at the first child).
    void ResetChildPos();
    /// Remembers the three positions under a name (empty name allowed) / returns to them.
    /// RestorePos is false for a name never saved or whose elements were removed since.
    void SavePos(const std::string& name = {});
    bool RestorePos(const std::string& name = {});

    // ---- reading ----------------------------------------------------------------------------------
    std::string GetTagName() const;       ///< name of the main element; empty without one
    std::string GetChildTagName() const;  ///< name of the child element; empty without one
    /// Text content of the main / child element (entities resolved); empty when the element has child
    /// elements or when there is no such position.
    std::string GetData() const;
    std::string GetChildData() const;
    /// Attribute of the main / child element; empty when missing.
    std::string GetAttrib(std::string_view name) const;
    std::string GetChildAttrib(std::string_view name) const;
    bool HasAttrib(std::string_view name) const;

    // ---- building and changing --------------------------------------------------------------------
    /// Adds an element at the end of the current level and makes it the main position (child cleared).
    /// `value` non-empty gives it a text. At top level it fails when the document already has an element.
    bool AddElem(std::string_view name, std::string_view value = {});
    /// Adds a child element after the last child of the main element and makes it the child position.
    /// False without a main position.
    bool AddChildElem(std::string_view name, std::string_view value = {});
    /// Sets an attribute of the main / child element; a new attribute goes after the existing ones, an
    /// existing one keeps its place. The int forms write signed decimal. False without that position.
    bool SetAttrib(std::string_view name, std::string_view value);
    bool SetAttrib(std::string_view name, int value);
    bool AddAttrib(std::string_view name, std::string_view value) { return SetAttrib(name, value); }
    bool AddAttrib(std::string_view name, int value) { return SetAttrib(name, value); }
    bool SetChildAttrib(std::string_view name, std::string_view value);
    bool SetChildAttrib(std::string_view name, int value);
    bool AddChildAttrib(std::string_view name, std::string_view value) { return SetChildAttrib(name, value); }
    bool AddChildAttrib(std::string_view name, int value) { return SetChildAttrib(name, value); }
    /// Replaces the text of the main / child element. False without that position or when the element
    /// has child elements.
    bool SetData(std::string_view value);
    bool SetChildData(std::string_view value);
    /// Removes the main element (with its content); the main position moves to the previous element of
    /// the level (none when it was the first). Removes the child element likewise for the child position.
    bool RemoveElem();
    bool RemoveChildElem();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace KVRA::QADO
