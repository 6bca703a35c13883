#pragma once
// Reader of controlled vocabularies in the OBO flat-file format ("psi-ms.obo", "unit.obo").

#include <string>
#include <unordered_map>
#include <vector>

namespace KVRA::MRV {

struct OboTerm {
    std::string id;
    std::string name;
    std::string synonym;
    std::string def;
    bool isObsolete = false;
    std::string replacedBy;
};

class ControlledVocabulary {
public:
    /// Reads the file when it exists and is not a directory; otherwise the vocabulary stays empty.
    explicit ControlledVocabulary(const std::string& path);

    /// Name of the term `id`, following obsolete terms to their replacement; empty when unknown.
    std::string Lookup(const std::string& id) const;

    /// Rebuilds the id index after `terms` was changed from outside.
    void Reindex();

    std::string version;
    std::string fullName;
    std::string cvNamespace;
    std::string uri;
    std::string releaseDate;
    std::string path;
    std::vector<OboTerm> terms;

private:
    friend void ReadOboFile(ControlledVocabulary& vocabulary, const std::string& path);
    std::unordered_map<std::string, std::size_t> m_index;  // id -> first term with that id
};

/// Line reader for the few tags the converter needs. A tag without a value ("name: ") reads as an
/// empty value; a "remark" without a sub-value changes nothing.
void ReadOboFile(ControlledVocabulary& vocabulary, const std::string& path);

}  // namespace KVRA::MRV
