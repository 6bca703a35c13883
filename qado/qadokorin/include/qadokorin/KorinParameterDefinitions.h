#pragma once
// Parameter definitions of a KORIN file set, loaded from the XML definition tables installed beside the
// executable: "ZunoVariableTable.xml" for every acquisition type but ICR, "ICRVariableTable.xml" for ICR.
//
// Table format:
//   <korin>
//     <parameter id="12">
//       <spectrumtype value="MS"/>            (one per analysis type: MS, DRIMSeg, DRIM, HEVA, ICR)
//       <name>TD</name> <displayname>..</displayname> <unit>..</unit> <group>..</group> (groups are joined)
//       <description>..</description> <displayorder>3</displayorder> <usage>..</usage> (ignored)
//       <type><basetype>int</basetype><dimension>0</dimension><default>8192</default>
//             <value>first allowed</value>..</type>
//     </parameter>
//   </korin>
// A parameter belongs to the definitions of an analysis type when one of its "spectrumtype" elements
// names that type (exactly, letter case included); the any-type value takes every parameter.

#include "qadokorin/KorinUtil.h"
#include "qadokorin/TypeExtractor.h"

#include "qadogeneric/ReadInterfaces.h"

#include <map>
#include <memory>
#include <string>

namespace KVRA::QADO::KORIN {

inline const std::string kDefinitionsFileName{"ZunoVariableTable.xml"};
inline const std::string kICRDefinitionsFileName{"ICRVariableTable.xml"};

class IKorinParameterDefinitions : public READ::IParameterDefinitionCollection {};

class KorinParameterDefinitions : public IKorinParameterDefinitions {
public:
    /// Reads the table of the acquisition type from the executable's directory.
    explicit KorinParameterDefinitions(const int& acquisitionType);
    /// Reads the table at `path`, or the table of the acquisition type inside `path` when it is a
    /// directory. A table that does not load raises CQADOContentException 146.
    KorinParameterDefinitions(const int& acquisitionType, const std::string& path);

    static std::shared_ptr<KorinParameterDefinitions> Create(const int& acquisitionType);
    static std::shared_ptr<KorinParameterDefinitions> Create(const int& acquisitionType, const std::string& path);

    /// The table of the acquisition type in `directory` (the executable's directory when empty). A missing
    /// table raises CQADOContentException 146.
    static std::string GetDefinitionsFilePath(const int& acquisitionType, const std::string& directory);

    Available GetParameterDefinitions(READ::ParameterNameMap& definitions) override;
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override;

    std::shared_ptr<const KorinNameIndex> GetNameIndex() const { return m_nameIndex; }
    const std::string& GetPath() const { return m_path; }
    int GetAnalysisType() const { return m_analysisType; }
    const KorinDefinitionMaps& GetDefinitionMaps() const { return m_maps; }

private:
    void InitParameterDefinitionCollections(const int& analysisType);

    std::string m_path;
    std::map<std::string, std::int32_t> m_names;
    KorinDefinitionMaps m_maps;
    std::shared_ptr<KorinNameIndex> m_nameIndex = std::make_shared<KorinNameIndex>();
    int m_analysisType;
};


}  // namespace KVRA::QADO::KORIN
