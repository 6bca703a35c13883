#pragma once
// Element shapes the mzML document and spectrum writers share.

#include "marovex/WriterCommon.h"

#include "qadoxml/XmlDocument.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace KVRA::MRV::mzml {

/// Start tag without attributes on its own line.
inline void Open(QADO::CXmlDocument& document, const char* name)
{
    document.AddElem(name);
    WriteOpenTag(document);
}

/// Start tag with a "count" attribute.
inline void OpenWithCount(QADO::CXmlDocument& document, const char* name, std::size_t count)
{
    document.AddElem(name);
    document.AddAttrib("count", std::to_string(count));
    WriteOpenTag(document);
}

/// Start tag with the attributes in the given order.
inline void OpenWith(QADO::CXmlDocument& document, const char* name,
                     std::initializer_list<std::pair<const char*, std::string>> attributes)
{
    document.AddElem(name);
    for (const auto& [attribute, value] : attributes) {
        document.AddAttrib(attribute, value);
    }
    WriteOpenTag(document);
}

inline void Close(QADO::CXmlDocument& document, const char* name)
{
    document.AddElem(name);
    WriteClosingTag(document);
}

}  // namespace KVRA::MRV::mzml
