#pragma once
// Writer of one KORIN spectrum directory: the raw data "trn", the marker "mvtag" and the acquisition
// parameters "mpar"/"mpars" in the spectrum directory; the processed spectrum "k1" and the processing
// parameters "zpar"/"zpars" in its processed-data directory "wdat/<n>". The writer keeps a working copy of
// the compiled-in parameter table into which its callers store values; closing adds the values that follow
// from the data and saves the parameter files.
//
// Results are 0 for success and -1 for failure, with a message on the error stream. Calling order:
// constructor, stores, setLocation, one data write, further stores, close(true), destructor.
//
// Every file is written under a temporary name beside its own and put in place when the writer closes and every
// one of them was written: a spectrum whose writing fails (a full device, a name taken by a folder) leaves the
// files that were there before as they were, and neither a file nor a folder of its own.

#include "korinio/ParameterTable.h"
#include "korinio/TarvelPar.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::KORINIO {

/// The scaling of a processed spectrum: values are stored as trunc(value * 2^-exponent).
struct ScaleResult {
    int exponent = 0;
    double scaledMinimum = 0.0;
    double scaledMaximum = 0.0;  ///< the scaled largest magnitude
};

/// Chooses the exponent that brings the largest magnitude (at least 0.000001) into 2^29 .. 1503238554.
/// Values that are not finite count as 0.
ScaleResult ComputeScaleExponent(const double* values, int count);

class CTarvelIoTOF {
public:
    /// kind 0: a TOF spectrum ("tof" marker), any other value: PSD ("psd").
    explicit CTarvelIoTOF(int kind);
    ~CTarvelIoTOF();
    CTarvelIoTOF(const CTarvelIoTOF&) = delete;
    CTarvelIoTOF& operator=(const CTarvelIoTOF&) = delete;

    /// Spectrum directory root/groupDir/spectrumDir, processed-data directory <spectrum>/wdat/<n>; creates
    /// the missing directories and opens "trn" and "k1" when asked. Paths are kept whole, whatever their
    /// length.
    int setLocation(const char* root, const char* groupDir, const char* spectrumDir, const char* processingNumber,
                    bool openTrn, bool openK1);
    int storeParS(int set, int index, const char* name, const char* text);
    int storeParD(int set, int index, const char* name, double value);
    /// Raw data: written to "trn" and "k1" alike.
    int writeDataVec(const std::int32_t* values, int count, int minimum, int maximum);
    /// A processed spectrum, scaled to 32-bit integers (see ComputeScaleExponent).
    int WriteDatak1(const double* values, int count);
    /// Completes the directory: the marker, the values that follow from the data and, with final, both
    /// parameter files; then puts them all in place. -1 when a data file was not open or, for a located writer,
    /// a file could not be written (the data, the marker or a parameter file): nothing is put in place then, and
    /// the folders setLocation created are removed again.
    int close(bool final);
    int saveAcquisitionParameters();
    int saveProcessingParameters();

    const std::string& GetSpectrumDirectory() const { return m_spectrumDirectory; }
    const std::string& GetProcessedDirectory() const { return m_processedDirectory; }
    /// The working copy of parameter set 1.
    const ParameterTable& GetTable() const { return *m_table; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    int SelectSet(int set, const char* name);

    /// A file of the spectrum while it is written: its temporary name beside its own.
    struct StagedFile {
        std::string path;
        std::string temporary;
    };
    /// Opens a new temporary file for `path` (registered in m_staged); null when its folder cannot take one or the
    /// name is taken by a folder.
    File Stage(const std::string& path);
    /// Stages `path` with `bytes`; false with `created` false when it could not be created, true only when it took
    /// every byte.
    bool StageBytes(const std::string& path, const std::string& bytes, bool& created);
    /// Stages a parameter file and its copy (path + "s") as Savepar writes them; the number of records or -1.
    int StageParameters(const std::string& path, const char* domain);
    /// Closes a data file; false when its bytes did not all reach it.
    static bool CloseData(File& file);
    /// Puts every staged file in place (the marker last); false when one could not be.
    bool Commit();
    /// Removes the staged files and the folders setLocation created.
    void Discard() noexcept;

    CTarvelPar m_par;
    bool m_locationValid = false;
    bool m_k1Written = false;
    bool m_trnWritten = false;
    bool m_closed = false;
    int m_kind;

    int m_setCount = 1;
    int m_pointCount = 0;
    int m_scaleExponent = 0;
    File m_trn;
    File m_k1;
    std::int32_t m_rawMaximum = 0;
    std::int32_t m_rawMinimum = 0;
    double m_processedMinimum = 0.0;
    double m_processedMaximum = 0.0;
    std::unique_ptr<ParameterTable> m_table;
    std::string m_spectrumDirectory;
    std::string m_processedDirectory;
    std::vector<StagedFile> m_staged;
    std::vector<std::string> m_createdDirectories;  ///< by setLocation, the outermost first
    bool m_failed = false;                          ///< a data write failed
};

}  // namespace KVRA::KORINIO
