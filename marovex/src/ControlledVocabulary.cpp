#include "marovex/ControlledVocabulary.h"

#include "ztl/PosixFile.h"
#include "ztl/ZtlException.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace KVRA::MRV {

namespace {

struct KeyValue {
    std::string key;
    std::string value;
};

// "tag: value" -> ("tag", "value"); the value starts two characters after the first colon. A tag without a
// value ("name:" once its trailing blanks are gone) has an empty value; a line without a colon gives itself as
// the tag and itself without its first character as the value.
KeyValue Split(const std::string& line)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        return {line, line.empty() ? std::string() : line.substr(1)};
    }
    return {line.substr(0, colon), line.substr(std::min(colon + 2, line.size()))};
}

[[noreturn]] void RaiseTooLarge(const std::string& path)
{
    throw ZTL::GENERIC::CSettingsFileError("the vocabulary file \"" + path + "\" is larger than " +
                             std::to_string(kMaxVocabularyFileBytes) + " bytes, more than a vocabulary holds");
}

// The bytes of the file; false when it cannot be opened as a regular file or read. A file larger than
// kMaxVocabularyFileBytes is refused before it is read (or as soon as it grew beyond that while being read).
bool ReadVocabularyBytes(const std::string& path, std::string& bytes)
{
    namespace posix = ZTL::GENERIC::detail;
    posix::BoundedFile file = posix::ReadFileBounded(path, kMaxVocabularyFileBytes);
    if (file.end == posix::BoundedReadEnd::TooLarge || file.end == posix::BoundedReadEnd::GrewTooLarge) {
        RaiseTooLarge(path);
    }
    if (file.end != posix::BoundedReadEnd::Read) {
        return false;
    }
    bytes = std::move(file.bytes);
    return true;
}

}  // namespace

ControlledVocabulary::ControlledVocabulary(const std::string& filePath) : path(filePath)
{
    // Only a regular file is read: a FIFO or device in its place would make the reading wait, and is treated
    // like a file that cannot be read (an empty vocabulary).
    std::error_code ec;
    if (std::filesystem::is_regular_file(filePath, ec)) {
        ReadOboFile(*this, filePath);
    }
}

void ControlledVocabulary::Reindex()
{
    m_index.clear();
    m_index.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        m_index.emplace(terms[i].id, i);  // keeps the first term of an id
    }
}

std::string ControlledVocabulary::Lookup(const std::string& id) const
{
    std::string sought = id;
    std::unordered_set<std::string> visited;
    while (visited.insert(sought).second) {
        const auto it = m_index.find(sought);
        if (it == m_index.end()) {
            return {};
        }
        const OboTerm& term = terms[it->second];
        if (!term.isObsolete || term.replacedBy.empty()) {
            return term.name;
        }
        sought = term.replacedBy.substr(0, term.replacedBy.find(' '));
    }
    return {};  // the replacements lead back to a term already visited
}

void ReadOboFile(ControlledVocabulary& vocabulary, const std::string& path)
{
    std::string bytes;
    if (!ReadVocabularyBytes(path, bytes)) {
        return;  // unreadable: treated like a missing file
    }
    std::istringstream in(std::move(bytes));
    // A line that cannot be read for want of memory raises: the stream would only mark itself failed, the reading
    // would stop there, and the terms after that line would be missing from a vocabulary that passes for whole.
    in.exceptions(std::ios::badbit);
    OboTerm pending;
    bool inTerm = false;
    auto flush = [&] {
        if (inTerm && !pending.id.empty()) {
            vocabulary.terms.push_back(pending);
        }
        pending = OboTerm();
    };

    std::string dataVersion;
    std::string idRulePrefix;
    bool namespaceSeen = false;
    std::string line;
    while (std::getline(in, line)) {
        // Line ends and trailing blanks or tabs (the unit ontology has some after ids) are not part of a value.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            // Any stanza header ends the pending term; only "[Term]" stanzas are read.
            flush();
            inTerm = (line == "[Term]");
            continue;
        }
        const KeyValue kv = Split(line);
        if (kv.key == "remark") {
            const KeyValue sub = Split(kv.value);
            if (sub.key == "namespace") {
                // A vocabulary may list further namespaces it hosts; its own comes first.
                if (!namespaceSeen) {
                    vocabulary.cvNamespace = sub.value;
                    namespaceSeen = true;
                }
            } else if (sub.key == "version") {
                vocabulary.version = sub.value;
            } else if (sub.key == "release date") {
                vocabulary.releaseDate = sub.value;
            }
        } else if (!inTerm) {
            if (kv.key == "data-version") {
                dataVersion = kv.value;
            } else if (kv.key == "namespace-id-rule" && idRulePrefix.empty()) {
                // "* UO:$sequence(7,0,9999999)$" -> "UO"
                const auto start = kv.value.find_first_not_of("* ");
                const auto colon = kv.value.find(':', start);
                if (start != std::string::npos && colon != std::string::npos) {
                    idRulePrefix = kv.value.substr(start, colon - start);
                }
            }
            continue;
        } else if (kv.key == "id") {
            pending.id = kv.value;
        } else if (kv.key == "name") {
            pending.name = kv.value;
        } else if (kv.key == "def") {
            pending.def = kv.value;
        } else if (kv.key == "synonym") {
            pending.synonym = kv.value;
        } else if (kv.key == "is_obsolete") {
            pending.isObsolete = (kv.value == "true");
        } else if (kv.key == "replaced_by") {
            pending.replacedBy = kv.value;
        }
    }
    flush();
    // Vocabularies without the remark lines name their version and id prefix in other header tags.
    if (vocabulary.version.empty()) {
        vocabulary.version = dataVersion;
    }
    if (vocabulary.cvNamespace.empty()) {
        vocabulary.cvNamespace = idRulePrefix;
    }
    vocabulary.Reindex();
}

}  // namespace KVRA::MRV
