#pragma once
// Names of the directories of a KORIN file set. A spectrum directory's name encodes the spectrum number,
// the buffer type and the acquisition mode ("3Lin", "1SRef"), or is "DRIM"; a whole path below a root
// also names the sample, the chip and spot, the run, and for MS/MS spectra the parent mass, the technique
// and the segment:
//   <root>/<sample>[_<suffix>]/<chip>_<spot>/<run>[/<parent mass>.DRIM[_<segment>] | ...]
// Parts are joined with "/".

#include <memory>
#include <string>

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

}  // namespace KVRA::QADO::KORIN
