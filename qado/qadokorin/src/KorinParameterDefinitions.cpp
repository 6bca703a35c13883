// Loading the parameter definition tables of the KORIN module.

#include "qadokorin/KorinParameterDefinitions.h"

#include "KorinText.h"
#include "qadokorin/KorinUtil.h"

#include "platform/Platform.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "qadoxml/XmlDocument.h"

namespace KVRA::QADO::KORIN {

namespace {

// Every element under a parameter or its type whose tag is not read is reported with this text as
// a warning. Reading then goes on with the element's next sibling, so an unknown tag never stops
// the load.
const std::string kUnknownTag = "Unknown tag in KORIN-XML parameter file found";

void ReportUnknownTag()
{
    QADOLog::Log(kUnknownTag, kQADOLogWarning);
}

// True when one "spectrumtype" child of the entered parameter names the analysis type.
bool BelongsToType(CXmlDocument& document, int analysisType)
{
    // Any admits every parameter without looking at its spectrumtype children.
    if (analysisType == kAnalysisTypeAny) {
        return true;
    }
    // The position is saved and restored around the search, so AddXMLParameterToMap then reads the
    // parameter's children from where it entered them.
    document.SavePos();
    bool match = false;
    // The search stops at the first matching child. A parameter with no spectrumtype child belongs
    // to no type but Any.
    while (!match && document.FindElem("spectrumtype")) {
        match = CKOrinUtil::IsSpectrumTypeMatch(analysisType, document.GetAttrib("value"));
    }
    document.RestorePos();
    return match;
}

template <class T>
void AddEntries(const KorinDefinitionMap<T>& map, ParameterDefinitionCollectionAllTypes& collection)
{
    for (const auto& [id, record] : map) {
        collection.Add(MakeParameterDefinitionEntry(record));
    }
}

}  // namespace

// Without a path, the definitions file is looked for beside the executable, and ICR acquisitions
// take their own file name. A missing file raises in the initializer, before any table is read.
KorinParameterDefinitions::KorinParameterDefinitions(const int& acquisitionType)
    : m_path(GetDefinitionsFilePath(acquisitionType, std::string())),
      m_analysisType(CKOrinUtil::ToAnalysisType(acquisitionType))
{
    InitParameterDefinitionCollections(m_analysisType);
}

// A path naming an existing directory is searched for the definitions file. Any other path is
// taken as the file itself and is not checked until it is loaded.
KorinParameterDefinitions::KorinParameterDefinitions(const int& acquisitionType, const std::string& path)
    : m_path(IsExistingDirectory(path) ? GetDefinitionsFilePath(acquisitionType, path) : path),
      m_analysisType(CKOrinUtil::ToAnalysisType(acquisitionType))
{
    InitParameterDefinitionCollections(m_analysisType);
}

std::shared_ptr<KorinParameterDefinitions> KorinParameterDefinitions::Create(const int& acquisitionType)
{
    return std::make_shared<KorinParameterDefinitions>(acquisitionType);
}

std::shared_ptr<KorinParameterDefinitions> KorinParameterDefinitions::Create(const int& acquisitionType,
                                                                             const std::string& path)
{
    return std::make_shared<KorinParameterDefinitions>(acquisitionType, path);
}

// An empty directory means the executable's own directory. Both a base that cannot be found and a
// file that is not there raise error 146.
std::string KorinParameterDefinitions::GetDefinitionsFilePath(const int& acquisitionType, const std::string& directory)
{
    std::string base = directory;
    if (base.empty()) {
        base = platform::ExecutableDirectory().string();
        if (base.empty()) {
            throw CQADOContentException(146, __FILE__, __LINE__,
                                        "Could not determine executable path: " + platform::ExecutablePathProblem() +
                                            ".");
        }
    }
    const std::string path = JoinPathNoCase(
        base, acquisitionType == kAcquisitionTypeICR ? kICRDefinitionsFileName : kDefinitionsFileName);
    // Only a missing file raises here. A file that exists but does not load fails later, in
    // InitParameterDefinitionCollections.
    if (GetPathStatus(path) == kPathMissing) {
        throw CQADOContentException(146, __FILE__, __LINE__,
                                    "The parameter definitions file " + path +
                                        " could not be found. Your installation might be broken.");
    }
    return path;
}

void KorinParameterDefinitions::InitParameterDefinitionCollections(const int& analysisType)
{
    // An empty path leaves the tables empty, so GetParameterDefinitions reports nothing available.
    if (m_path.empty()) {
        return;
    }
    // A file that does not load raises. A loaded file without a "korin" root gives no parameters
    // and no error.
    if (!CKOrinUtil::ReadXMLParameterFile(m_maps, m_names, *m_nameIndex, m_path, analysisType)) {
        throw CQADOContentException(146, __FILE__, __LINE__,
                                    "KorinParameterDefinitions::InitParameterDefinitionCollections");
    }
}

Available KorinParameterDefinitions::GetParameterDefinitions(READ::ParameterNameMap& definitions)
{
    // The copy is skipped when the caller passes this object's own name table.
    if (&definitions != &m_names) {
        definitions = m_names;
    }
    return AvailableIf(!m_names.empty());
}

Available KorinParameterDefinitions::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection)
{
    // The six value-type tables are appended one after another. Availability looks at the
    // collection as a whole, so entries the caller put in before count too.
    AddEntries(m_maps.Of<std::int32_t>(), collection);
    AddEntries(m_maps.Of<double>(), collection);
    AddEntries(m_maps.Of<std::string>(), collection);
    AddEntries(m_maps.Of<std::vector<std::int32_t>>(), collection);
    AddEntries(m_maps.Of<std::vector<double>>(), collection);
    AddEntries(m_maps.Of<std::vector<std::string>>(), collection);
    return AvailableIf(!collection.empty());
}

bool CKOrinUtil::ReadXMLParameterFile(KorinDefinitionMaps& maps, std::map<std::string, std::int32_t>& names,
                                      KorinNameIndex& index, const std::string& path, const int& analysisType)
{
    CXmlDocument document;
    if (!document.Load(path)) {
        return false;
    }
    document.ResetPos();
    if (!document.FindElem("korin")) {
        return true;
    }
    document.IntoElem();
    while (document.FindElem("parameter")) {
        const std::string id = document.GetAttrib("id");
        // Parameters without an id attribute are skipped. Ids that come out zero or below are
        // dropped later, in AddXMLParameterToMap.
        if (!id.empty()) {
            AddXMLParameterToMap(maps, names, index, document, AtoiText(id), analysisType);
        }
    }
    return true;
}

void CKOrinUtil::AddXMLParameterToMap(KorinDefinitionMaps& maps, std::map<std::string, std::int32_t>& names,
                                      KorinNameIndex& index, CXmlDocument& document, const int& id,
                                      const int& analysisType)
{
    // Every way out of this method leaves the parameter through OutOfElem, so the caller's loop
    // goes on with the next parameter sibling.
    document.IntoElem();
    if (!BelongsToType(document, analysisType)) {
        document.OutOfElem();
        return;
    }
    std::string name;
    std::string displayName;
    std::string unit;
    std::string group;
    std::string description;
    std::string displayOrder;
    std::string basetype;
    std::string defaultText;
    // The dimension stays -1 when no dimension element is read, and it is passed to the factory as
    // such.
    int dimension = -1;
    KorinAllowedValues values;
    while (document.FindElem()) {
        const std::string tag = document.GetTagName();
        if (tag == "name") {
            name = document.GetData();
        } else if (tag == "displayname") {
            displayName = document.GetData();
        } else if (tag == "unit") {
            unit = document.GetData();
        } else if (tag == "group") {
            // Each group element adds a blank and then its text, and TrimWhitespace later drops
            // the leading blank. Example: groups "A" and "B" give " A B", which becomes "A B".
            group += ' ';
            group += document.GetData();
        } else if (tag == "description") {
            description = document.GetData();
        } else if (tag == "displayorder") {
            displayOrder = document.GetData();
        } else if (tag == "type") {
            ReadXMLTypeElement(basetype, defaultText, dimension, values, document);
        } else if (tag != "spectrumtype" && tag != "usage") {
            ReportUnknownTag();
        }
    }
    document.OutOfElem();
    TrimWhitespace(group);
    // A definition without a name, or with an id of zero or below, is dropped silently after its
    // whole element has been read.
    if (name.empty() || id <= 0) {
        return;
    }
    // A second parameter with a name already taken raises error 18 and ends the whole load.
    if (!names.emplace(name, id).second) {
        throw CQADOContentException(18, __FILE__, __LINE__, "CKOrinUtil::AddXMLParameterToMap");
    }
    const ITypeExtractorPtr extractor = ITypeExtractor::Factory(basetype, dimension, id, name);
    extractor->SetDisplayName(displayName);
    extractor->SetGroup(group);
    extractor->SetUnit(unit);
    extractor->SetDefault(defaultText);
    extractor->SetAllowedValues(values);
    // An empty description or display order leaves the extractor's own value unchanged.
    if (!description.empty()) {
        extractor->SetDescription(description);
    }
    if (!displayOrder.empty()) {
        extractor->SetDisplayOrder(AtoiText(displayOrder));
    }
    extractor->AddToCollection(maps);
    extractor->AddToNameIndex(index);
}

void CKOrinUtil::ReadXMLTypeElement(std::string& basetype, std::string& defaultText, int& dimension,
                                    KorinAllowedValues& values, CXmlDocument& document)
{
    document.IntoElem();
    // The allowed values are cleared on each type element, so only the last type element's values
    // survive.
    values.clear();
    values.reserve(10);
    while (document.FindElem()) {
        const std::string tag = document.GetTagName();
        if (tag == "basetype") {
            basetype = document.GetData();
        } else if (tag == "dimension") {
            dimension = AtoiText(document.GetData());
        } else if (tag == "default") {
            defaultText = document.GetData();
        } else if (tag == "value") {
            // Each value is numbered by its place in the list. Example: values "A" then "B" give
            // (0,"A") and (1,"B").
            values.emplace_back(static_cast<int>(values.size()), document.GetData());
        } else {
            ReportUnknownTag();
        }
    }
    document.OutOfElem();
}

bool CKOrinUtil::IsSpectrumTypeMatch(const int& analysisType, const std::string& text)
{
    // An unknown type or an empty text never matches. Each known type matches exactly one
    // spelling, compared case by case.
    if (analysisType == kAnalysisTypeUnknown || text.empty()) {
        return false;
    }
    switch (analysisType) {
    case kAnalysisTypeMS:
        return text == "MS";
    case kAnalysisTypeDRIMSegment:
        return text == "DRIMSeg";
    case kAnalysisTypePastedDRIM:
        return text == "DRIM";
    case kAnalysisTypeHEVA:
        return text == "HEVA";
    case kAnalysisTypeICR:
        return text == "ICR";
    default:
        return false;
    }
}

}  // namespace KVRA::QADO::KORIN
