// Directory names of a KORIN file set.

#include "qadokorin/KorinPath.h"

#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace KVRA::QADO::KORIN {

namespace {

// The parts of the names, as they are written and read back.
constexpr std::string_view kBufferMarkSecond = "S";
constexpr std::string_view kModeLinear = "Lin";
constexpr std::string_view kModeReflector = "Ref";
constexpr std::string_view kTechniqueHEVA = ".HEVA";

std::string Trimmed(const std::string& text)
{
    std::string out = text;
    TrimWhitespace(out);
    return out;
}

}  // namespace

std::unique_ptr<KorinPath> KorinPath::Create()
{
    return std::make_unique<KorinPath>();
}

void KorinPath::SetSampleName(const std::string& name)
{
    m_sampleName = Trimmed(name);
}

void KorinPath::SetSampleSuffix(const std::string& suffix)
{
    m_sampleSuffix = Trimmed(suffix);
}

void KorinPath::SetChipNumber(const std::string& chip)
{
    m_chip = Trimmed(chip);
}

void KorinPath::SetSpotNumber(const std::string& spot)
{
    m_spot = Trimmed(spot);
}

void KorinPath::SetSpectrumNumber(const int& number)
{
    m_spectrumNumber = number;
}

void KorinPath::SetBufferType(const int& type)
{
    if (type == 0) {
        m_bufferMark.clear();
    } else if (type == 1) {
        m_bufferMark = kBufferMarkSecond.front();
    } else {
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::SetBufferType");
    }
}

void KorinPath::SetAcquisitionType(const int& type)
{
    m_analysisType = CKOrinUtil::ToAnalysisType(type);
    if (type == kAcquisitionTypeMS) {
        m_mode = kModeLinear;
    } else if (type == kAcquisitionTypeMSSubMode || type == kAcquisitionTypeDRIMSegment ||
               type == kAcquisitionTypePastedDRIM || type == kAcquisitionTypeHEVA) {
        m_mode = kModeReflector;
    }
}

void KorinPath::SetParentMass(const double& mass)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.exceptions(std::ios::badbit);  // out of memory raises, never leaves the mass cut short or empty
    text << std::fixed << std::showpoint << std::setprecision(4) << mass;
    m_parentMass = text.str();
}

void KorinPath::SetDRIMFlag()
{
    m_drim = true;
}

void KorinPath::GenerateSpectrumDir(std::string& name) const
{
    switch (m_analysisType) {
    case kAnalysisTypeMS:
    case kAnalysisTypeDRIMSegment:
    case kAnalysisTypeHEVA:
        name = std::to_string(m_spectrumNumber) + m_bufferMark + m_mode;
        return;
    case kAnalysisTypePastedDRIM:
        name = kSpectrumTypeDRIM;
        return;
    default:
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::GenerateSpectrumDir");
    }
}

void KorinPath::GenerateMSMSPart(std::string& part, bool repeatTechnique) const
{
    std::string segment;
    if (m_segmentNumber != 1) {
        segment = '_';
        segment += std::to_string(m_segmentNumber);
    }
    switch (m_analysisType) {
    case kAnalysisTypeMS:
        part.clear();
        return;
    case kAnalysisTypeDRIMSegment:
        part = "/" + m_parentMass + "." + kSpectrumTypeDRIM + segment;
        return;
    case kAnalysisTypePastedDRIM:
        part = "/" + m_parentMass + segment + "." + kSpectrumTypeDRIM;
        return;
    case kAnalysisTypeHEVA:
        part = "/" + m_parentMass;
        part += kTechniqueHEVA;
        part += segment;
        if (repeatTechnique) {
            part += kTechniqueHEVA;
        }
        return;
    default:
        throw CQADOContentException(18, __FILE__, __LINE__, "KorinPath::GenerateMSMSPart");
    }
}

void KorinPath::GenerateSamplePart(std::string& part) const
{
    part = m_sampleName;
    if (!m_sampleSuffix.empty()) {
        part += "_" + m_sampleSuffix;
    }
    part += "/" + m_chip + "_" + m_spot + "/" + std::to_string(m_runNumber);
}

void KorinPath::SeekLastRunNumber(const std::string& root)
{
    std::string sample;
    for (GenerateSamplePart(sample); IsExistingDirectory(root + "/" + sample); GenerateSamplePart(sample)) {
        ++m_runNumber;
    }
    if (m_runNumber >= 2) {
        --m_runNumber;
    }
}

void KorinPath::GeneratePath(std::string& path, const std::string& root)
{
    const std::string base = NormalizePath(root);
    SeekLastRunNumber(base);
    const auto compose = [&] {
        std::string sample;
        std::string msms;
        GenerateSamplePart(sample);
        GenerateMSMSPart(msms, m_drim);
        return base + "/" + sample + msms;
    };
    path = compose();
    while (GetPathStatus(path) == kPathIsDirectory) {
        if (m_analysisType == kAnalysisTypeMS) {
            ++m_runNumber;
        } else {
            ++m_segmentNumber;
        }
        path = compose();
    }
}

void KorinPath::GetSpectrumDir(std::string& name)
{
    if (m_drim) {
        name = kSpectrumTypeDRIM;
        return;
    }
    GenerateSpectrumDir(name);
}

// ---- which folders of a file set are its spectra's ---------------------------------------------------------

namespace {

/// Reads the text of a name from `at` on, as the path builder writes its parts.
class NameReader {
public:
    explicit NameReader(std::string_view name) : m_name(name) {}

    bool AtEnd() const { return m_at == m_name.size(); }

    /// `word` (its letters without regard to case).
    bool Word(std::string_view word)
    {
        if (m_name.size() - m_at < word.size() || !platform::EqualsNoCase(m_name.substr(m_at, word.size()), word)) {
            return false;
        }
        m_at += word.size();
        return true;
    }

    /// A number as std::to_string writes an int: an optional minus sign and decimal digits.
    bool Integer()
    {
        const std::size_t start = m_at;
        if (m_at < m_name.size() && m_name[m_at] == '-') {
            ++m_at;
        }
        if (Digits() == 0) {
            m_at = start;
            return false;
        }
        return true;
    }

    /// The parent mass as SetParentMass writes it: fixed, four decimals.
    bool ParentMass()
    {
        const std::size_t start = m_at;
        if (Integer() && Word(".") && Digits() == 4) {
            return true;
        }
        m_at = start;
        return false;
    }

    /// "_" and a segment number, when they come next.
    void Segment()
    {
        const std::size_t start = m_at;
        if (!Word("_") || !Integer()) {
            m_at = start;
        }
    }

private:
    std::size_t Digits()
    {
        const std::size_t start = m_at;
        while (m_at < m_name.size() && m_name[m_at] >= '0' && m_name[m_at] <= '9') {
            ++m_at;
        }
        return m_at - start;
    }

    std::string_view m_name;
    std::size_t m_at = 0;
};

bool IsSpectrumDirName(std::string_view name)
{
    if (platform::EqualsNoCase(name, kSpectrumTypeDRIM)) {
        return true;
    }
    NameReader reader(name);
    if (!reader.Integer()) {
        return false;
    }
    reader.Word(kBufferMarkSecond);
    return (reader.Word(kModeLinear) || reader.Word(kModeReflector)) && reader.AtEnd();
}

bool IsMSMSPartName(std::string_view name)
{
    const std::string drim = "." + kSpectrumTypeDRIM;
    NameReader reader(name);
    if (!reader.ParentMass()) {
        return false;
    }
    if (reader.Word("_")) {
        // Type 18 with its segment number: "<mass>_<n>.DRIM".
        return reader.Integer() && reader.Word(drim) && reader.AtEnd();
    }
    if (reader.Word(drim)) {
        // Type 17, or 18 of the first segment.
        reader.Segment();
        return reader.AtEnd();
    }
    if (reader.Word(kTechniqueHEVA)) {
        reader.Segment();
        reader.Word(kTechniqueHEVA);
        return reader.AtEnd();
    }
    return false;
}

bool IsRunName(std::string_view name)
{
    NameReader reader(name);
    return reader.Integer() && reader.AtEnd();
}

std::size_t LastSeparator(std::string_view path)
{
    return path.rfind('/');
}

std::string_view ParentOf(std::string_view path)
{
    const std::size_t separator = LastSeparator(path);
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
}

std::string_view LastComponentOf(std::string_view path)
{
    const std::size_t separator = LastSeparator(path);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

unsigned KindBit(KorinFolderKind kind)
{
    return 1U << static_cast<unsigned>(kind);
}

/// The places of the folders at and below a file set's folder: the kind of each folder, and the way from the set's
/// folder down to it in the path builder's kinds of folder (a sample folder, a chip-spot folder, a run folder, a
/// spectrum folder, an MS/MS part), and the names of folders of no such kind.
class SetPlaces {
public:
    explicit SetPlaces(const std::string& root)
    {
        std::string_view trimmed = root;
        while (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.remove_suffix(1);
        }
        m_root = trimmed;
        const std::string held = NameOfDescriptorFolder(m_root);
        m_rootName = held.empty() ? std::string(LastComponentOf(m_root)) : held;
    }

    /// The set's folder, without a separator at its end.
    const std::string& Root() const { return m_root; }

    KorinFolderKind KindOf(std::string_view path) const
    {
        return KindOfFolderName(path == m_root ? std::string_view(m_rootName) : LastComponentOf(path));
    }

    /// The way from the set's folder down to `path`, one word per folder; empty for the set's folder and for a path
    /// outside it. The words are the kinds, never the texts a user gave the samples, chips and spots: a chip-spot
    /// folder is one of any chip and spot, and the folder above a chip-spot folder that holds a run folder is a sample
    /// folder, whatever its name (with a suffix or without one, a name of the user's own choosing).
    std::string Way(std::string_view path) const
    {
        std::string way;
        if (path.size() <= m_root.size() || path.compare(0, m_root.size(), m_root) != 0 ||
            (m_root != "/" && path[m_root.size()] != '/')) {
            return way;
        }
        std::string_view rest = path.substr(m_root == "/" ? 1 : m_root.size() + 1);
        // A folder's word waits for the kinds of the two folders below it.
        struct Folder {
            std::string_view name;
            KorinFolderKind kind;
        };
        Folder window[3];
        std::size_t waiting = 0;
        const auto write = [&](bool sample) {
            AppendWord(way, window[0].name, window[0].kind, sample);
            window[0] = window[1];
            window[1] = window[2];
            --waiting;
        };
        while (!rest.empty()) {
            const std::size_t separator = rest.find('/');
            const std::string_view name = rest.substr(0, separator);
            window[waiting++] = {name, KindOfFolderName(name)};
            if (waiting == 3) {
                write(window[1].kind == KorinFolderKind::ChipSpot && window[2].kind == KorinFolderKind::Run);
            }
            rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        }
        while (waiting > 0) {
            write(false);
        }
        return way;
    }

private:
    static void AppendWord(std::string& way, std::string_view name, KorinFolderKind kind, bool sample)
    {
        if (sample) {
            way += "p/";
            return;
        }
        switch (kind) {
        case KorinFolderKind::SpectrumDir:
            way += "d/";
            return;
        case KorinFolderKind::MSMSPart:
            way += "m/";
            return;
        case KorinFolderKind::Run:
            way += "r/";
            return;
        case KorinFolderKind::ChipSpot:
            way += "c/";
            return;
        case KorinFolderKind::Other:
            break;
        }
        // A folder the path builder makes nowhere (a notes or backup folder, the folders above its samples): its name.
        std::string word(name);
        ToLower(word);
        way += 'o';
        way += word;
        way += '/';
    }

    std::string m_root;
    std::string m_rootName;
};

template <class Holders>
void KeepSpectrumFoldersAmong(std::set<std::string>& candidates, const Holders& holders, const std::string& root)
{
    if (candidates.empty()) {
        return;
    }
    const SetPlaces places(root);
    std::unordered_set<std::string> ways;                     // where the holders lie
    std::unordered_map<std::string_view, unsigned> holding;   // a folder -> the kinds of the holders in it
    std::unordered_set<std::string_view> spectra;             // the holders, and the candidates kept
    // a folder -> how many of the holders in it are run folders
    std::unordered_map<std::string_view, std::size_t> runHolders;
    for (const std::string& holder : holders) {
        ways.insert(places.Way(holder));
        const KorinFolderKind kind = places.KindOf(holder);
        holding[ParentOf(holder)] |= KindBit(kind);
        if (kind == KorinFolderKind::Run) {
            ++runHolders[ParentOf(holder)];
        }
        spectra.insert(holder);
    }
    // A run folder inside a spectrum's run folder (`first`) that holds no MS/MS part and is the set's own folder
    // (whatever lies above it) or lies where the path builder puts no run folder: neither in a chip-spot folder nor in
    // or beside another spectrum's run folder. That is the sample writer's nesting, the set's further spectra in its
    // first spectrum's folder, also where none of them kept its raw data file.
    const auto inNestingRunFolder = [&](const std::string& folder) {
        const std::string_view first = ParentOf(folder);
        if (spectra.count(first) == 0 || places.KindOf(first) != KorinFolderKind::Run) {
            return false;
        }
        if (const auto held = holding.find(first);
            held != holding.end() && (held->second & KindBit(KorinFolderKind::MSMSPart)) != 0) {
            return false;
        }
        if (first == places.Root()) {
            return true;
        }
        const std::string_view above = ParentOf(first);
        const auto runs = runHolders.find(above);
        const std::size_t besides =
            runs == runHolders.end() ? 0 : runs->second - (holders.count(std::string(first)) != 0 ? 1 : 0);
        return besides == 0 && spectra.count(above) == 0 && places.KindOf(above) != KorinFolderKind::ChipSpot;
    };
    const auto isSpectrumFolder = [&](const std::string& folder) {
        const KorinFolderKind kind = places.KindOf(folder);
        if (kind != KorinFolderKind::SpectrumDir && kind != KorinFolderKind::MSMSPart && kind != KorinFolderKind::Run) {
            return false;
        }
        if (ways.count(places.Way(folder)) != 0) {
            return true;
        }
        if (kind == KorinFolderKind::MSMSPart) {
            const std::string_view run = ParentOf(folder);
            return spectra.count(run) != 0 && places.KindOf(run) == KorinFolderKind::Run;
        }
        if (kind != KorinFolderKind::Run) {
            return false;
        }
        const auto held = holding.find(folder);
        if (held != holding.end() &&
            (held->second & (KindBit(KorinFolderKind::Run) | KindBit(KorinFolderKind::MSMSPart))) != 0) {
            return true;
        }
        return inNestingRunFolder(folder);
    };
    // A folder comes before the folders in it (its path is the beginning of theirs): a run folder is kept before its
    // MS/MS parts are looked at.
    for (auto candidate = candidates.begin(); candidate != candidates.end();) {
        if (isSpectrumFolder(*candidate)) {
            spectra.insert(*candidate);
            ++candidate;
        } else {
            candidate = candidates.erase(candidate);
        }
    }
}

}  // namespace

KorinFolderKind KindOfFolderName(std::string_view name)
{
    if (IsSpectrumDirName(name)) {
        return KorinFolderKind::SpectrumDir;
    }
    if (IsMSMSPartName(name)) {
        return KorinFolderKind::MSMSPart;
    }
    if (IsRunName(name)) {
        return KorinFolderKind::Run;
    }
    return name.find('_') != std::string_view::npos ? KorinFolderKind::ChipSpot : KorinFolderKind::Other;
}

void KeepSpectrumFolders(std::set<std::string>& candidates, const SpectrumDirectorySet& holders,
                         const std::string& root)
{
    KeepSpectrumFoldersAmong(candidates, holders, root);
}

void KeepSpectrumFolders(std::set<std::string>& candidates, const std::set<std::string>& holders,
                         const std::string& root)
{
    KeepSpectrumFoldersAmong(candidates, holders, root);
}

}  // namespace KVRA::QADO::KORIN
