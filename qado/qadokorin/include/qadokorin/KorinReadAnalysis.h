#pragma once
// Opening a KORIN tree for reading: the module's registration with the data-access registries, the opened
// tree (`KorinAnalysis`), and the acquired and processed readers with their meta information.

#include "qadogeneric/ReadInterfaces.h"
#include "qadokorin/KorinParameterDefinitions.h"
#include "qadokorin/KorinReadSpectrum.h"

#include "platform/Once.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace KVRA::QADO::KORIN {

/// Registers the readers (and, once they exist, the writers) under format id 1; false when a registration
/// raised. Called once at start-up.
bool RegisterKorinModule();
bool RegisterAcquiredDataCreators();
bool RegisterProcessedDataCreators();

/// The definitions of each acquisition type, loaded once per process.
class KorinParameterDefinitionsCache {
public:
    static std::shared_ptr<KorinParameterDefinitions> Get(int acquisitionType);
    /// Forgets every entry (tests that install other tables).
    static void Reset();
};

/// An opened tree: its path, its spectrum directories in numeric order and the definitions of its first
/// spectrum's acquisition type.
class KorinAnalysis {
public:
    /// A directory, a "trn" file of a spectrum directory or its "wdat/1/k1". Its spectrum directories are those
    /// below it that hold a "trn" file, and with them the spectrum folders, as the path builder names and places them
    /// (KeepSpectrumFolders), that hold a "trn", "mpars" or "mvtag" of any kind but no "trn" file, in one numeric
    /// order: a spectrum whose "trn" is missing keeps its place, and copies of a spectrum's files kept in other
    /// folders make no spectrum. The set's type, which chooses its definitions, is the first spectrum's whose
    /// marker and parameter files tell it. Missing path: CQADOFileException 120, unreadable: 128 (both "opening Korin
    /// data error"); no "trn" file: 120 "found no trn files"; no spectrum whose files tell its type: the error of the
    /// first spectrum's; a set whose type is a DRIM segment's: CQADOInputFileException 258 naming that spectrum.
    explicit KorinAnalysis(const std::string& path);

    const std::string& GetPath() const { return m_path; }
    bool IsICR() const { return m_icr; }
    const SpectrumDirectorySet& GetSpectrumDirectories() const { return m_directories; }
    /// The first spectrum directory, whatever it lacks.
    const std::string& FirstSpectrumDirectory() const { return *m_directories.begin(); }
    /// The first file of a spectrum that the directory lacks, by its name in it ("trn", "mpars", "wdat/1/k1";
    /// CKOrinUtil::MissingSpectrumFile); nothing when it lacks none. A "trn" that the walk found to be no file and
    /// that is something else by now (a folder, a FIFO, a device, a symbolic link to nothing) raises
    /// CQADOInputFileException 98 saying what it is, and a folder that cannot be listed 97, both faults of the
    /// spectrum's files.
    std::optional<std::string> MissingSpectrumFile(const std::string& directory) const;
    const std::shared_ptr<KorinParameterDefinitions>& GetDefinitions() const { return m_definitions; }
    const NameIndexPtr& GetNameIndex() const { return m_nameIndex; }
    /// What was read of the spectrum directories, shared with the spectra handed out.
    const KorinInputsCachePtr& GetFiles() const { return m_files; }
    /// The analysis type of a spectrum directory (CKOrinUtil::DetectAnalysisType), detected once.
    int AnalysisTypeOf(const std::string& directory) const { return m_files->AnalysisType(directory); }

    /// The text of `key` from the directory's "mpars", else from its "zpars", without angle brackets; Yes when
    /// not empty.
    Available GetParameterValue(std::string& value, const std::string& key, const std::string& directory) const;
    /// The same for the spectrum directory that describes the tree (DescribingDirectory).
    Available GetFirstValue(std::string& value, const std::string& key) const;
    /// The spectrum directory whose parameters describe the tree (its operator, date, instrument, software, method and
    /// run): the first whose parameter files read as its spectrum reads them, which a spectrum before it whose files
    /// do not read (left out, and named, as that spectrum) does not empty; the first one where none reads. Found once.
    const std::string& DescribingDirectory() const;

    /// Spectrum GUID -> position of the directory ("ID_raw" or "ID", else the digest of "trn" or "zpars").
    /// A GUID met twice raises CQADOContentException 25.
    Available GetGuidPositions(std::map<CGuid, std::int32_t>& positions, bool processed) const;
    /// The raw and processed GUIDs of one directory.
    CGuid RawGuidOf(const std::string& directory) const;
    CGuid ProcessedGuidOf(const std::string& directory) const;

private:
    /// The first spectrum directory whose marker and parameter files tell its type, and that type: the set's. A
    /// fault of a spectrum's own files passes on to the next; where no spectrum tells its type, the first one's fault
    /// is raised, as is an error of the machine.
    std::pair<std::string, int> SetKind() const;

    std::string m_path;
    bool m_icr = false;
    SpectrumDirectorySet m_directories;
    /// The spectrum directories that hold no "trn" file (usually none).
    std::set<std::string> m_withoutData;
    KorinInputsCachePtr m_files = std::make_shared<KorinInputsCache>(TreeFilesBound());
    std::shared_ptr<KorinParameterDefinitions> m_definitions;
    NameIndexPtr m_nameIndex;
    mutable platform::Once m_describingFound;
    mutable const std::string* m_describing = nullptr;
};

/// The acquired-data reader.
class CKorinReadAcquisitionData : public READ::IAcquiredData, public READ::IAcquiredDataMetaInfo {
public:
    static READ::IAcquiredDataPtr Create(const std::string& path);
    explicit CKorinReadAcquisitionData(const std::string& path);

    const KorinAnalysis& Analysis() const { return m_analysis; }

    CGuid GetGuid() override;
    Available GetAnalysisFlag(std::int32_t flag) override;
    Available GetRunGuid(CGuid& runGuid) override;
    bool IsAcquisitionRunning() override;
    Available UpdateQuickInfo() override;
    READ::IAcquiredDataMetaInfoPtr GetMetaInfo() override;
    READ::IInstrumentInfoPtr GetInstrumentInfo() override;
    READ::IAcquiredDataParameterPtr GetAcquiredDataParameter() override;
    READ::IQuickInfoPtr GetQuickInfo() override;
    READ::IAnalysisExtensionPtr GetAnalysisExtension() override;
    Available GetSegments(READ::SegmentList& segments) override;
    Available GetSegmentsEx(READ::SegmentList& segments) override;
    Available GetSpectra(READ::SpectrumList& spectra) override;
    Available GetSpectraEx(READ::SpectrumList& spectra) override;
    Available AppendSpectra(READ::SpectrumList& spectra) override;
    Available GetSpectrumByRetentionTime(READ::RetentionTimeIndex& index) override;
    Available GetSpectrumByGuid(READ::SpectrumGuidMap& spectra) override;
    AnalysisDescriptor GetAnalysisDescriptor() override;
    /// The spectra of the last list whose calibration their files cannot make (left out where they were made),
    /// each named with its folder and why.
    Available GetLeftOutSpectra(std::vector<std::uint32_t>& positions) override;
    /// Those of GetLeftOutSpectra since `mark`: the whole list where the tree was listed since, else the spectra
    /// left out where they were made since.
    Available GetLeftOutSpectraSince(READ::LeftOutSpectraMark& mark, std::vector<std::uint32_t>& positions,
                                     bool& whole) override;
    Available GetLeftOutSpectraByReason(std::vector<READ::LeftOutSpectra>& reasons) override;

    Available GetParameterDefinitions(READ::ParameterNameMap& definitions) override;
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override;
    Available GetTimeStampBase(std::int32_t& ticksPerSecond) override;
    Available GetAnalysisName(std::string& name) override;
    Available GetOperatorName(std::string& name) override;
    Available GetAcquisitionDateTime(std::string& isoText) override;
    Available GetInstrumentId(InstrumentIdRecord& id) override;
    Available GetInstrumentType(std::string& type) override;
    Available GetInstrumentName(std::string& name) override;
    Available GetInstrumentClass(std::uint32_t& instrumentClass) override;
    Available GetAcquisitionSoftware(std::string& software) override;
    Available GetAcquisitionSoftwareVersion(std::string& version) override;
    Available GetMethodName(std::string& name) override;
    Available GetSampleName(std::string& name) override;
    Available GetSampleDescription(std::string& description) override;
    Available GetIonSourceType(std::int32_t& ionSourceType) override;
    Available HasReferenceCalibrators() override;
    Available GetReferenceCalibrators(READ::ReferenceCalibratorMap& calibrators) override;

private:
    std::weak_ptr<CKorinReadAcquisitionData> m_self;
    KorinAnalysis m_analysis;
};

/// The processed-data reader.
class CKorinReadProcessedData : public READ::IProcessedData, public READ::IProcessedDataMetaInfo {
public:
    static READ::IProcessedDataPtr Create(const std::string& path);
    explicit CKorinReadProcessedData(const std::string& path);

    const KorinAnalysis& Analysis() const { return m_analysis; }

    CGuid GetGuid() override;
    Available GetAnalysisFlag(std::int32_t flag) override;
    Available GetRunGuid(CGuid& runGuid) override;
    bool IsAcquisitionRunning() override;
    READ::IProcessedDataMetaInfoPtr GetMetaInfo() override;
    Available GetProcSpectra(READ::ProcSpectrumList& spectra) override;
    Available GetProcSpectrumByGuid(READ::ProcSpectrumGuidMap& spectra) override;
    READ::IAnalysisExtensionPtr GetAnalysisExtension() override;
    Available GetSpectrumByGuid(READ::ProcSpectrumPositionMap& positions) override;
    CGuid GetProcSpectrumByRawGuid(const CGuid& rawGuid) override;
    AnalysisDescriptor GetAnalysisDescriptor() override;

    Available GetParameterDefinitions(READ::ParameterNameMap& definitions) override;
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override;
    Available GetAnalysisName(std::string& name) override;
    Available GetOperatorName(std::string& name) override;
    Available GetAcquisitionDateTime(std::string& isoText) override;
    Available GetSampleName(std::string& name) override;
    Available GetMethodFileName(std::string& name) override;

private:
    std::weak_ptr<CKorinReadProcessedData> m_self;
    KorinAnalysis m_analysis;
};

}  // namespace KVRA::QADO::KORIN
