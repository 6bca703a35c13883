#pragma once
// Reader of controlled vocabularies in the OBO flat-file format ("psi-ms.obo", "unit.obo").

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVRA::MRV {

/// Largest vocabulary file that is read. The PSI-MS vocabulary of today holds a few megabytes.
inline constexpr std::size_t kMaxVocabularyFileBytes = 32U * 1024U * 1024U;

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
    /// Reads the file when it is a regular file; otherwise the vocabulary stays empty. A file of more than
    /// kMaxVocabularyFileBytes raises ZTL::GENERIC::CSettingsFileError (a std::runtime_error) naming it.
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
/// empty value; a "remark" without a sub-value changes nothing. A file that cannot be read leaves the
/// vocabulary empty; one of more than kMaxVocabularyFileBytes raises ZTL::GENERIC::CSettingsFileError (a
/// std::runtime_error) naming it.
void ReadOboFile(ControlledVocabulary& vocabulary, const std::string& path);

}  // namespace KVRA::MRV
