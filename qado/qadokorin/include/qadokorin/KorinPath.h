#pragma once
// Names of the directories of a KORIN file set. A spectrum directory's name encodes the spectrum number,
// the buffer type and the acquisition mode ("3Lin", "1SRef"), or is "DRIM"; a whole path below a root
// also names the sample, the chip and spot, the run, and for MS/MS spectra the parent mass, the technique
// and the segment:
//   <root>/<sample>[_<suffix>]/<chip>_<spot>/<run>[/<parent mass>.DRIM[_<segment>] | ...]
// Parts are joined with "/". The same names tell which folders of a file set are its spectra's
// (KeepSpectrumFolders).

#include "qadohelper/FileHelper.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace KVRA::QADO::KORIN {

class IKorinPath {
public:
    virtual void SetSampleName(const std::string& name) = 0;
    virtual void SetSampleSuffix(const std::string& suffix) = 0;
    virtual void SetChipNumber(const std::string& chip) = 0;
    virtual void SetSpotNumber(const std::string& spot) = 0;
    virtual void SetSpectrumNumber(const int& number) = 0;
    /// 0 no mark, 1 "S"; other values raise CQADOContentException 18.
    virtual void SetBufferType(const int& type) = 0;
    /// Analysis type from the acquisition type; mode "Lin" for 1, "Ref" for 2, 4, 5 and 6.
    virtual void SetAcquisitionType(const int& type) = 0;
    /// Fixed notation with four decimals.
    virtual void SetParentMass(const double& mass) = 0;
    virtual void SetDRIMFlag() = 0;
    /// The first spectrum path below the root that does not exist yet.
    virtual void GeneratePath(std::string& path, const std::string& root) = 0;
    /// "DRIM" when the DRIM flag is set, else GenerateSpectrumDir.
    virtual void GetSpectrumDir(std::string& name) = 0;
    virtual int GetRunNumber() = 0;
    virtual int GetSegmentNumber() = 0;
    virtual ~IKorinPath() = default;
};

class KorinPath : public IKorinPath {
public:
    static std::unique_ptr<KorinPath> Create();

    void SetSampleName(const std::string& name) override;
    void SetSampleSuffix(const std::string& suffix) override;
    void SetChipNumber(const std::string& chip) override;
    void SetSpotNumber(const std::string& spot) override;
    void SetSpectrumNumber(const int& number) override;
    void SetBufferType(const int& type) override;
    void SetAcquisitionType(const int& type) override;
    void SetParentMass(const double& mass) override;
    void SetDRIMFlag() override;
    void GeneratePath(std::string& path, const std::string& root) override;
    void GetSpectrumDir(std::string& name) override;
    int GetRunNumber() override { return m_runNumber; }
    int GetSegmentNumber() override { return m_segmentNumber; }

    /// Spectrum number, buffer mark and mode for analysis types 16, 17 and 19, "DRIM" for 18; other types
    /// raise CQADOContentException 18.
    void GenerateSpectrumDir(std::string& name) const;
    /// The MS/MS part: empty for type 16, "/<mass>.DRIM[_n]" (17), "/<mass>[_n].DRIM" (18),
    /// "/<mass>.HEVA[_n][.HEVA]" (19); other types raise CQADOContentException 18.
    void GenerateMSMSPart(std::string& part, bool repeatTechnique) const;
    /// <sample>[_<suffix>]/<chip>_<spot>/<run>
    void GenerateSamplePart(std::string& part) const;
    /// Moves the run number to the last run directory that exists below the root (1 when none does).
    void SeekLastRunNumber(const std::string& root);

private:
    std::string m_sampleName = "SampleName";
    std::string m_sampleSuffix;
    std::string m_chip = "ChipNumber";
    std::string m_spot = "SpotNumber";
    std::string m_bufferMark;
    std::string m_mode = "Mode";
    std::string m_parentMass = "ParentMass";
    int m_analysisType = -1;
    int m_runNumber = 1;
    int m_segmentNumber = 1;
    int m_spectrumNumber = 1;
    bool m_drim = false;
};

/// What the path builder makes a folder of the name given (letters without regard to case): a spectrum folder
/// (GenerateSpectrumDir: the spectrum number, "S" or nothing, "Lin" or "Ref"; or "DRIM"), an MS/MS part
/// (GenerateMSMSPart of types 17, 18 and 19, any segment number: "<mass>.DRIM[_<n>]", "<mass>[_<n>].DRIM",
/// "<mass>.HEVA[_<n>][.HEVA]"), a run folder (the run number of GenerateSamplePart), a chip-spot folder
/// ("<chip>_<spot>"), or none of them.
enum class KorinFolderKind { SpectrumDir, MSMSPart, Run, ChipSpot, Other };
KorinFolderKind KindOfFolderName(std::string_view name);

/// Of `candidates` (folders at or below `root` that hold a spectrum's marker or parameter file but no raw data file),
/// keeps the spectrum folders that lost their raw data file, judged by the names the path builder makes, at the
/// places it makes them, as the folders that hold a raw data file below `root` (`holders`) show them. A candidate
/// stays where its name is a spectrum folder's, an MS/MS part's or a run folder's and
///  - a holder lies at the same place as it does: below `root` folders of the same kinds lead to both (a sample
///    folder, a chip-spot folder, a run folder, a spectrum folder, an MS/MS part), whatever the names a user gave the
///    samples, chips and spots (the folder above a chip-spot folder that holds a run folder is a sample's), and
///    folders of no such kind of the same names; or
///  - it is an MS/MS part inside a run folder that is a spectrum's (a holder, or a candidate kept); or
///  - it is a run folder that holds holders that are run folders or MS/MS parts (the MS spectrum of its segments, or
///    the first spectrum of a set whose others lie in it); or
///  - it is a run folder in a spectrum's run folder that holds no MS/MS part and is `root` or lies where the path
///    builder puts no run folder (neither in a chip-spot folder nor in or beside another spectrum's run folder): the
///    sample writer's nesting, also where no other spectrum in that folder holds its raw data file.
/// Any other folder (a copy kept in a notes, template or backup folder, a folder of another name, a numbered folder
/// inside a spectrum folder that is no MS/MS part, "wdat/1") is no spectrum's. A folder a person made at a place
/// where the path builder puts a spectrum ("0_A1_old/2Lin" beside "0_A1/1Lin") is one, as its names cannot tell it
/// from a spectrum's. `root` may be a folder held for the
/// readers ("/proc/self/fd/<n>"), whose own name is then the one it was held by.
void KeepSpectrumFolders(std::set<std::string>& candidates, const SpectrumDirectorySet& holders,
                         const std::string& root);
void KeepSpectrumFolders(std::set<std::string>& candidates, const std::set<std::string>& holders,
                         const std::string& root);

}  // namespace KVRA::QADO::KORIN
