// The meta-information face of a ZEK analysis and its parameter definitions.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/InputFolders.h"
#include "qadodef/QADOException.h"
#include "qadozek/ZekHandler.h"
#include "qadozek/ZekReadAnalysis.h"
#include "ztl/BinaryArchive.h"

namespace KVRA::QADO::ZEK {

namespace G = KVRA::ZTL::GENERIC;
using Dorvel::CKey;
using Dorvel::CSearchOptions;

namespace {

// The tick rate GetTimeStampBase reports, whatever the store holds.
constexpr std::int32_t kTicksPerSecond = 10000;
// GetInstrumentId sets this instrument type code for every ZEK analysis.
constexpr std::uint16_t kInstrumentFamilyCode = 768;
/// Code of the error for an instrument number that does not read as a number.
constexpr std::int32_t kInstrumentNumberNotANumber = 304;

// An empty text makes the value unavailable, so the getters that use this never report an empty
// name as present.
Available YesIfText(const std::string& text)
{
    return AvailableIf(!text.empty());
}

// The alternate name wins when it is set. GetParameterDefinitions keys its name map with this, so
// FindIntegerValue's names must match this display form.
std::string DisplayName(const Dorvel::CGenericVarTabEntry& entry)
{
    return entry.alternateName.empty() ? entry.name : entry.alternateName;
}

// "code:text;code:text" of the entry's allowed values.
std::string AllowedValuesText(const Dorvel::CGenericVarTabEntry& entry)
{
    // A code with no text at its index still gets its colon. For example, codes 1 and 2 with only
    // the text A give "1:A;2:".
    std::string text;
    for (std::size_t i = 0; i < entry.valueCodes.size(); ++i) {
        if (i > 0) {
            text += ';';
        }
        text += entry.valueCodes[i] + ":" + (i < entry.valueTexts.size() ? entry.valueTexts[i] : std::string());
    }
    return text;
}

// Only an exact, case-sensitive match counts. Any other text gives 0, which GetIonSourceType
// reports as unavailable.
std::int32_t IonSourceCode(const std::string& text)
{
    static const std::pair<const char*, std::int32_t> kCodes[] = {
        {"ESI", 1}, {"APCI", 2}, {"NanoESI, off-line", 3}, {"NanoESI, on-line", 4}, {"APPI", 5}, {"AP MALDI", 6},
    };
    for (const auto& [name, code] : kCodes) {
        if (text == name) {
            return code;
        }
    }
    return 0;
}

// The instrument record's type text without its last "_" part (or, lacking one, its last blank part).
std::string CutTypeText(const std::string& text)
{
    // "_" is preferred even when a blank comes after it. For example, "A_B C" gives "A", "X Y"
    // gives "X", and a text with neither separator comes back whole.
    auto cut = text.rfind('_');
    if (cut == std::string::npos) {
        cut = text.rfind(' ');
    }
    return cut == std::string::npos ? text : text.substr(0, cut);
}

bool EndsWithNoCase(const std::string& name, const std::string& ending)
{
    // The name must be strictly longer than the ending, so a directory named just ".ms" is not
    // taken.
    if (name.size() <= ending.size()) {
        return false;
    }
    // Compares from the last character backwards, ignoring case.
    return std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Readers and helpers

void CZekReadAnalysis::ReadSampleEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                       Dorvel::CSampleDataEntry& entry)
{
    // Keys 1 and 2 must match exactly and the other three may be anything. The block is decoded
    // with CSampleDataEntry's stream operator.
    const CBinary payload = CDorvel::ReadBlockAsBinary(
        *store, store->FindSingleIDOf(CSearchOptions(Dorvel::DATABLOCK_DS_SAMPLE, CKey::Exact(key1), CKey::Exact(key2),
                                                     CKey::Wildcard(), CKey::Wildcard(), CKey::Wildcard()),
                                      true));
    G::CBinaryReader reader(payload);
    reader >> entry;
}

void CZekReadAnalysis::ReadUserEntries(const DorvelPtr& store, std::vector<Dorvel::CUserEntry>& users)
{
    // The list is emptied first, so a failed read partway through leaves only the users decoded
    // before the failure.
    users.clear();
    CSearchOptions options(Dorvel::DATABLOCK_DS_LS_USER, CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(),
                           CKey::Null());
    // compareKeys is set to 0 in the same way as the analysis-entry search in
    // ReadAnalysisDataEntry.
    options.compareKeys = 0;
    std::vector<std::uint32_t> ids;
    store->FindAllIDsOf(options, ids);
    for (const std::uint32_t id : ids) {
        const CBinary payload = CDorvel::ReadBlockAsBinary(*store, id);
        G::CBinaryReader reader(payload);
        Dorvel::CUserEntry user;
        reader >> user;
        users.push_back(std::move(user));
    }
}

void CZekReadAnalysis::BuildParameterDefinitions()
{
    // Built once and then cached. If the variable table yields no real or integer variables, the
    // build runs again on every call.
    if (!m_realDefinitions.empty() || !m_intDefinitions.empty()) {
        return;
    }
    std::map<std::int32_t, ParameterDefinitionRecord<double>> reals;
    std::map<std::int32_t, ParameterDefinitionRecord<std::int32_t>> ints;
    for (const Dorvel::CGenericVarTabEntry& entry : m_variableTable.entries) {
        // Each group index must fall inside the table's group names. Otherwise the whole build
        // stops with std::invalid_argument.
        if (entry.groupIndex >= m_variableTable.groupNames.size()) {
            throw std::invalid_argument("variable " + entry.name + ": group index " +
                                        std::to_string(entry.groupIndex) + " outside the group names");
        }
        // The definitions are filled into locals, so an exception leaves the members empty and the
        // next call starts over.
        const auto id = static_cast<std::int32_t>(entry.id);
        const std::string& group = m_variableTable.groupNames[entry.groupIndex];
        // Variable-table value type 1 maps to a real and 2 to an integer (PARAMETER_TYPE_REAL is 0
        // and PARAMETER_TYPE_INTEGER is 1). Other types get no definition. Because try_emplace is
        // used, a duplicate id keeps its first entry.
        if (entry.valueType == 1) {
            reals.try_emplace(id, id, DisplayName(entry), entry.name, group, entry.text1, entry.text2,
                              AllowedValuesText(entry), 0.0);
            // This type map is the one GetSpectra hands to every spectrum, so it is filled here
            // before any spectrum is made.
            m_parameterTypes->try_emplace(id, PARAMETER_TYPE_REAL);
        } else if (entry.valueType == 2) {
            ints.try_emplace(id, id, DisplayName(entry), entry.name, group, entry.text1, entry.text2,
                             AllowedValuesText(entry), 0);
            m_parameterTypes->try_emplace(id, PARAMETER_TYPE_INTEGER);
        }
    }
    // Moved in only after the whole table has passed, so a throw leaves the members empty and the
    // next call builds again.
    m_realDefinitions = std::move(reals);
    m_intDefinitions = std::move(ints);
}

CBinary CZekReadAnalysis::GetGlobalDataRecords() const
{
    CBinary global;
    FindSpectrumDataBlock(m_store, m_analysisEntry.analysisKey1, m_analysisEntry.analysisKey2, 0, kGlobalData,
                          GetModuleID(), global);
    // A block of 4 bytes or fewer holds only the version word (or less) and gives an empty record
    // area.
    if (global.GetLength() <= 4) {
        return CBinary();
    }
    const auto& bytes = global.GetBuffer();
    // Drops the leading u32 version word that LoadSummaries reads. What remains is the payload the
    // tagged-record readers expect.
    return CBinary(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()));
}

bool CZekReadAnalysis::FindIntegerValue(std::initializer_list<const char*> names, std::int32_t& value,
                                        const ParameterDefinitionRecord<std::int32_t>*& definition)
{
    // The definitions must exist before the lookup below can tell whether the id belongs to an
    // integer.
    BuildParameterDefinitions();
    READ::ParameterNameMap byName;
    GetParameterDefinitions(byName);
    std::optional<std::int32_t> id;
    // The first name in the list that is present wins. Later names are only fallbacks.
    for (const char* name : names) {
        if (const auto found = byName.find(name); found != byName.end()) {
            id = found->second;
            break;
        }
    }
    if (!id) {
        return false;
    }
    // A one-entry type map, so the reader keeps just this id as an integer and skips every other
    // tagged value.
    const auto types = std::make_shared<ParameterTypeMap>(ParameterTypeMap{{*id, PARAMETER_TYPE_INTEGER}});
    DoubleValues doubles;
    IntValues ints;
    ReadTaggedVariableValues(GetGlobalDataRecords(), doubles, ints, types);
    const auto defined = m_intDefinitions.find(*id);
    // Exactly one value must be found, and the id must be an integer definition. A real variable
    // with a matching name therefore gives false.
    if (ints.size() != 1 || defined == m_intDefinitions.end()) {
        return false;
    }
    value = ints.front().second;
    definition = &defined->second;
    return true;
}

namespace {

// Looks the value up among the definition's allowed codes. It gives an empty text when none
// matches.
std::string AllowedValueText(const ParameterDefinitionRecord<std::int32_t>& definition, std::int32_t value)
{
    ParameterDefinitionRecord<std::int32_t>::AllowedValues allowed;
    definition.GetAllowedValues(allowed);
    for (const auto& [code, text] : allowed) {
        if (code == value) {
            return text;
        }
    }
    return {};
}

}  // namespace

// Tries three sources in order: the type text of the instrument-information record, then the
// allowed-value text of the instrument-type variable, then the instrument entry's type text with
// its last part cut off.
std::string CZekReadAnalysis::FillInstrumentType()
{
    InstrumentInformation information;
    // A decoder exception for a record version other than 1 propagates from here.
    // GetInstrumentType turns it into content error 304.
    if (DecodeInstrumentInformation(GetGlobalDataRecords(), information) && !information.instrumentType.empty()) {
        return information.instrumentType;
    }
    std::int32_t value = 0;
    const ParameterDefinitionRecord<std::int32_t>* definition = nullptr;
    if (FindIntegerValue({"iInstrType", "Instrument"}, value, definition)) {
        if (std::string text = AllowedValueText(*definition, value); !text.empty()) {
            return text;
        }
    }
    Dorvel::CInstrumentDataEntry instrument;
    ReadInstrumentEntry(m_store, m_analysisEntry.instrumentKey1, m_analysisEntry.instrumentKey2, instrument);
    return CutTypeText(instrument.instrumentTypeText);
}

// Unlike the other getters, this turns any std::exception into "no ion source". Exceptions not
// derived from std::exception still propagate.
std::int32_t CZekReadAnalysis::FillIonSourceType()
{
    try {
        std::int32_t value = 0;
        const ParameterDefinitionRecord<std::int32_t>* definition = nullptr;
        if (FindIntegerValue({"iSourceType", "Ion Source Type"}, value, definition)) {
            // The variable's allowed-value text, such as "APCI", is mapped to its code. An unknown
            // text gives 0.
            return IonSourceCode(AllowedValueText(*definition, value));
        }
    } catch (const std::exception&) {
        // Any failure gives no ion source.
    }
    return 0;
}

float CZekReadAnalysis::GetComponentNumber()
{
    Dorvel::CComponentDataEntry component;
    // The component is looked up with the instrument keys of the analysis entry.
    ReadComponentEntry(m_store, m_analysisEntry.instrumentKey1, m_analysisEntry.instrumentKey2, component);
    // Surrounding blanks are trimmed because lexical_cast rejects them. For example, " 12 "
    // becomes 12.0.
    const std::string text = boost::algorithm::trim_copy(component.componentValueText);
    try {
        return boost::lexical_cast<float>(text);
    } catch (const boost::bad_lexical_cast&) {
        throw CQADOContentException(kInstrumentNumberNotANumber, __FILE__, __LINE__,
                                    "the instrument number \"" + text + "\" of the analysis " + m_analysisDirectory +
                                        " is no number");
    }
}

// Lists the subdirectories of the analysis directory whose names end in ".ms", ignoring case. Only
// when there are none does it list those ending in ".m". The chosen list comes back sorted, and
// any unreadable folder gives an empty list.
std::vector<std::string> CZekReadAnalysis::ListMsFiles() const
{
    std::vector<std::string> ms, m;
    // Listed as an input folder: a link in it is taken for what it leads to only where links are followed, as the
    // folder opened for the listing shows.
    bool followLinks = false;
    const int opened = platform::OpenInputFolder(m_analysisDirectory, followLinks);
    // Once fdopendir succeeds, closedir also closes the descriptor. A null listing gets no deleter
    // call.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opened >= 0 ? ::fdopendir(opened) : nullptr, &::closedir);
    // fdopendir failed, so the descriptor has no owner and is closed here.
    if (opened >= 0 && !listing) {
        ::close(opened);
    }
    // When links are not followed, fstatat describes the link itself, so a link to a directory is
    // skipped.
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // Stops at the end of the listing, or at once when there is no listing.
    while (const dirent* entry = listing ? ::readdir(listing.get()) : nullptr) {
        const std::string name = entry->d_name;
        struct stat info {};
        // Entries are examined relative to the open folder's descriptor, so a renamed path does
        // not change what is examined.
        if (name == "." || name == ".." || ::fstatat(::dirfd(listing.get()), name.c_str(), &info, flags) != 0 ||
            !S_ISDIR(info.st_mode)) {
            continue;
        }
        if (EndsWithNoCase(name, ".ms")) {
            ms.push_back(name);
        } else if (EndsWithNoCase(name, ".m")) {
            m.push_back(name);
        }
    }
    // A name ending in ".ms" never ends in ".m", so the two lists never share a name.
    std::vector<std::string>& found = ms.empty() ? m : ms;
    std::sort(found.begin(), found.end());
    return found;
}

// ---------------------------------------------------------------------------------------------
// READ::IParameterDefinitionCollection

Available CZekReadAnalysis::GetParameterDefinitions(READ::ParameterNameMap& definitions)
{
    // Every variable is listed by display name, whatever its value type. Only
    // BuildParameterDefinitions restricts to types 1 and 2.
    definitions.clear();
    for (const Dorvel::CGenericVarTabEntry& entry : m_variableTable.entries) {
        definitions.emplace(DisplayName(entry), static_cast<std::int32_t>(entry.id));
    }
    return AvailableIf(!definitions.empty());
}

Available CZekReadAnalysis::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection)
{
    try {
        // The collection is not cleared, and integer definitions are added before real ones.
        BuildParameterDefinitions();
        for (const auto& [id, definition] : m_intDefinitions) {
            collection.Add(MakeParameterDefinitionEntry(definition));
        }
        for (const auto& [id, definition] : m_realDefinitions) {
            collection.Add(MakeParameterDefinitionEntry(definition));
        }
        return AvailableIf(!collection.empty());
    } catch (...) {
        // TranslateException always throws, so control never falls off the end here.
        TranslateException();
    }
}

// ---------------------------------------------------------------------------------------------
// READ::IAcquiredDataMetaInfo

Available CZekReadAnalysis::GetTimeStampBase(std::int32_t& ticksPerSecond)
{
    ticksPerSecond = kTicksPerSecond;
    return Available::Yes;
}

// The name is the last directory of the store path. For example, ".../run1/analysis.zek" gives
// "run1".
Available CZekReadAnalysis::GetAnalysisName(std::string& name)
{
    // The directory that holds the store file.
    name = std::filesystem::path(m_store->GetPath()).parent_path().filename().string();
    return YesIfText(name);
}

Available CZekReadAnalysis::GetOperatorName(std::string& name)
{
    try {
        std::vector<Dorvel::CUserEntry> users;
        ReadUserEntries(m_store, users);
        for (const Dorvel::CUserEntry& user : users) {
            // A user matches only when both user keys equal the analysis entry's. The first match
            // wins, and no match gives No.
            if (user.userKey1 == m_analysisEntry.userKey1 && user.userKey2 == m_analysisEntry.userKey2) {
                name = user.userName;
                return YesIfText(name);
            }
        }
        return Available::No;
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetAcquisitionDateTime(std::string& isoText)
{
    try {
        Dorvel::CAnalysisDataEntry entry;
        // The analysis entry is read again on each call rather than taken from the copy made when
        // the store was opened.
        ReadAnalysisDataEntry(m_store, entry);
        // The text is written even for an invalid time. The availability, not the text, tells the
        // caller whether it is usable.
        isoText = entry.acquisitionTime.GetISOString(true);
        return AvailableIf(entry.acquisitionTime.IsValid());
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetInstrumentId(InstrumentIdRecord& id)
{
    try {
        id = InstrumentIdRecord();
        id.instrumentTypeCode = kInstrumentFamilyCode;
        // A component number that does not read as a number throws content error 304 from
        // GetComponentNumber. The catch below passes it on unchanged.
        id.instrumentNumber = GetComponentNumber();
        return Available::Yes;
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetInstrumentType(std::string& type)
{
    try {
        type = FillInstrumentType();
        return YesIfText(type);
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetInstrumentName(std::string& name)
{
    name.clear();
    return Available::NotSupported;
}

Available CZekReadAnalysis::GetInstrumentClass(std::uint32_t& instrumentClass)
{
    // The analysis entry's first key doubles as the class. A key of 0 is reported as No.
    instrumentClass = m_analysisEntry.analysisKey1;
    return AvailableIf(instrumentClass > 0);
}

Available CZekReadAnalysis::GetAcquisitionSoftware(std::string& software)
{
    try {
        std::string version, text1, text2;
        // The registration keys are searched as keys 4 and 5 of the registration block.
        ReadRegistrationEntry(m_store, m_analysisEntry.registrationKey1, m_analysisEntry.registrationKey2, software,
                              version, text1, text2);
        return YesIfText(software);
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetAcquisitionSoftwareVersion(std::string& version)
{
    try {
        std::string software, text1, text2;
        ReadRegistrationEntry(m_store, m_analysisEntry.registrationKey1, m_analysisEntry.registrationKey2, software,
                              version, text1, text2);
        return YesIfText(version);
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetMethodName(std::string& name)
{
    try {
        Dorvel::CMethodDataEntry method;
        ReadMethodEntry(m_store, m_analysisEntry.methodKey1, m_analysisEntry.methodKey2, method);
        // The method entry is read before the directory listing, so a missing method entry fails
        // the call even when a directory name could serve.
        const std::vector<std::string> directories = ListMsFiles();
        // An .ms (or .m) directory name wins over the method entry's name. For example,
        // directories b.ms and a.ms give "a.ms".
        name = directories.empty() ? method.methodName : directories.front();
        return YesIfText(name);
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetSampleName(std::string& name)
{
    try {
        Dorvel::CSampleDataEntry sample;
        ReadSampleEntry(m_store, m_analysisEntry.sampleKey1, m_analysisEntry.sampleKey2, sample);
        name = sample.sampleName;
        return YesIfText(name);
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::GetSampleDescription(std::string&)
{
    return Available::NotSupported;
}

Available CZekReadAnalysis::GetIonSourceType(std::int32_t& ionSourceType)
{
    // A code of 0, meaning unknown or failed, is reported as unavailable.
    ionSourceType = FillIonSourceType();
    return AvailableIf(ionSourceType > 0);
}

Available CZekReadAnalysis::HasReferenceCalibrators()
{
    return Available::NotSupported;
}

Available CZekReadAnalysis::GetReferenceCalibrators(READ::ReferenceCalibratorMap&)
{
    return Available::NotSupported;
}

}  // namespace KVRA::QADO::ZEK
