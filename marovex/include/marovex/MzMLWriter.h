#pragma once
// The mzML 1.1.0 writer: vocabulary terms, binary data arrays, spectrum elements and the document.
// WriteMzMLFile (Writers.h) is the entry point; the functions below are its steps, open to the tests.

#include "marovex/ControlledVocabulary.h"
#include "marovex/ConversionData.h"
#include "marovex/SpectrumCalibrator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::QADO {
class CXmlDocument;
}

namespace KVRA::MRV {

// ---- vocabularies ------------------------------------------------------------------------------

/// The two vocabularies of one mzML document.
struct MzMLVocabularies {
    ControlledVocabulary ms;
    ControlledVocabulary units;
};

/// Reads the PSI-MS and unit vocabularies whose paths the machine registry names under
/// "SOFTWARE\Tarvel Fennorak\Marovex\CV" (values "MS" and "UO"); without the value "psi-ms.obo" / "unit.obo" in
/// the working directory is read, and when that serves "  Error Reading Registry Settings: ..." is printed, naming
/// the machine settings store and what it lacks. Throws ZTL::GENERIC::CSettingsFileError (a std::runtime_error)
/// naming the path, and the store and what it lacks when it named none, when a vocabulary cannot be read (no file,
/// no terms, no namespace), so no document is written with empty cv ids and term names.
MzMLVocabularies LoadMzMLVocabularies();

// ---- cvParam and userParam lines ---------------------------------------------------------------

void WriteCvParamNoValue(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary,
                         const std::string& accession);
void WriteCvParam(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary, const std::string& accession,
                  const std::string& value);
void WriteCvParamWithUnit(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary,
                          const ControlledVocabulary& unitVocabulary, const std::string& accession,
                          const std::string& unitAccession, const std::string& value);
void WriteUserParam(QADO::CXmlDocument& document, const std::string& name, const std::string& value);

// ---- instrument and activation terms -----------------------------------------------------------

/// The generic PSI-MS instrument model term.
inline constexpr const char* kGenericInstrumentModelAccession = "MS:1000031";
/// "custom unreleased software tool": the term of a program without a PSI-MS term of its own, its name as value.
inline constexpr const char* kCustomSoftwareAccession = "MS:1000799";

struct InstrumentConfigurationTerms {
    std::string modelAccession;  ///< empty for an unknown model
    std::string ionSourceAccession;
    std::string analyzerAccession;
    std::string detectorAccession;
    std::string instrumentDescription;
};

/// True for the model names the instrument description produces.
bool IsKnownInstrumentModel(const std::string& instrumentModel);
InstrumentConfigurationTerms GetInstrumentModelAccession(const ConversionData& data);
/// Model term of an instrument by its instrument code (the id text up to its first ".").
void GetInstrumentTypeAccession(std::string& accession, const std::string& instrumentIdText,
                                const std::string& instrumentModel);
std::string GetIonSourceAccession(const std::string& ionSource);
std::string GetAnalyzerAccession(const std::string& analyzer);
std::string GetActivationAccession(std::int32_t activationCode);

/// Native spectrum id format and file format terms of an analysis kind; both empty for other kinds.
struct SourceFileTerms {
    std::string nativeIdFormat;
    std::string fileFormat;
};
SourceFileTerms GetSourceFileTerms(std::int32_t analysisKind, bool fileIds);

// ---- spectra -----------------------------------------------------------------------------------

/// What the document loop hands to WriteMzMLSpectrum for one spectrum.
struct MzMLSpectrumInfo {
    SpectrumCalibrator calibrator;
    double retentionTime = 0.0;       ///< seconds
    bool hasRetentionTime = false;    ///< false: no scan start time is written
    std::int32_t polarity = 255;      ///< 0 positive, 1 negative, other values unknown
    std::int32_t activationCode = 0;  ///< last code of the spectrum's activation list
    double collisionEnergy = 0.0;
    std::int32_t msLevel = 1;
    std::int32_t ordinal = 0;   ///< 1-based number of the spectrum in the document
    std::int32_t position = 0;  ///< 0-based position in the document's spectrum list
    std::vector<double> mz;
    std::vector<double> intensities;
    std::vector<double> parentMasses;  ///< first precursor first
};

/// What a spectrum element says of its arrays besides the arrays themselves, taken from them before their
/// values may be let go.
struct MzMLArraySummary {
    std::size_t points = 0;       ///< the number of m/z values
    double totalIntensity = 0.0;  ///< the intensities added up in order
    std::string basePeakMz;       ///< FindBasePeak's texts
    std::string basePeakIntensity;
    bool hasMz = false;
    double lowestMz = 0.0;   ///< the first m/z value (they are stored ascending)
    double highestMz = 0.0;  ///< the last
};

/// The summary of the info's arrays.
MzMLArraySummary SummarizeMzMLArrays(const MzMLSpectrumInfo& info);

/// Process-wide state of the mzML document being written (one document at a time).
struct MzMLDocumentState {
    QADO::READ::SpectrumList spectrumList;
    /// Number of spectrum elements written (the next element's index).
    std::int32_t spectraWritten = 0;
    /// Id of the spectrum written at each position; empty for positions not (yet) written.
    std::vector<std::string> writtenIds;
    /// Position of the last spectrum written with n parent masses, at index n; -1 for none yet.
    std::vector<std::int32_t> lastPositionByPrecursorCount;
    /// Positions of the spectra whose precursors name no parent where MayNameParent refused the one found.
    std::vector<std::size_t> withoutParent;
};

MzMLDocumentState& GetMzMLState();

/// Empties the document state and fills the spectrum list with the spectra to export.
void BuildMzMLSpectrumIndex(const ConversionData& data);
/// Number of spectra in the list that have point data of the exported kind (profile or line), that is
/// the number of spectrum elements the document will hold. The positions of the others are appended to
/// `without` when it is given; their parameters are read (so the analysis knows every spectrum whose records are
/// damaged before the first is written).
std::size_t CountMzMLSpectraWithData(const ConversionData& data, std::vector<std::size_t>* without = nullptr);

/// Id of a spectrum: "scan=<ordinal>", or "file=sourceFile" when the document's only spectrum comes from a
/// file set (one spectrum per source file).
std::string GetMzMLSpectrumId(const ConversionData& data, std::int32_t ordinal);
/// True when the document's spectrum ids take the "file=" form.
bool UsesFileSpectrumIds(const ConversionData& data);

/// The deflate encoders of the mzML arrays. Each writes a zlib stream (RFC 1950) at level 9 that every zlib
/// reader inflates to the same bytes. libdeflate makes its streams two to four times faster than zlib and, on
/// arrays of 1 KiB and more, smaller; on shorter arrays zlib's are the smaller ones. The writer takes each where
/// its streams are smaller (BySize); the other two serve comparisons (tests and benchmarks).
enum class ArrayDeflater {
    BySize,      ///< zlib for arrays of fewer than kLibdeflateFromBytes bytes, libdeflate for the others
    Libdeflate,  ///< libdeflate for every array
    Zlib,        ///< zlib for every array
};
/// Packed arrays of at least this many bytes are deflated by libdeflate under ArrayDeflater::BySize.
inline constexpr std::size_t kLibdeflateFromBytes = 1024;

/// The encoder the mzML writer compresses its arrays with (BySize unless set otherwise).
void SetArrayDeflater(ArrayDeflater deflater);
ArrayDeflater GetArrayDeflater();

/// `size` bytes at `data` as one zlib stream at level 9 in `out` (its earlier content replaced; its room kept).
/// Throws std::runtime_error when the encoder fails and std::bad_alloc when it cannot get its memory; an empty
/// input gives an empty `out`. Each thread compresses with a libdeflate compressor of its own.
void DeflateArrayBytes(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                       ArrayDeflater deflater);

/// Little-endian IEEE values (4 or 8 bytes each), deflated as a zlib stream at level 9 (DeflateArrayBytes with
/// GetArrayDeflater() unless an encoder is named), Base64 without line breaks. An empty array gives the empty text.
std::string EncodeMzMLArray(const std::vector<double>& values, bool precision64);
std::string EncodeMzMLArray(const std::vector<double>& values, bool precision64, ArrayDeflater deflater);
/// EncodeMzMLArray that lets go of the values (`values` is left empty) as soon as they are packed: the arrays of
/// long spectra are megabytes each.
std::string EncodeMzMLArrayReleasing(std::vector<double>& values, bool precision64, ArrayDeflater deflater);

/// The number of threads that compress the arrays of upcoming spectra while earlier ones are written;
/// 0 (the default) takes every core the process may run on. The document is the same for every number.
void SetEncodeThreads(unsigned threads);
/// The number of threads SetEncodeThreads chose (0 resolved to platform::AllowedCores()).
unsigned GetEncodeThreads();
/// Besides two spectra per thread, the spectra read ahead to be compressed hold at most about this much memory
/// in their arrays (as doubles until they are compressed, then as text) together; one spectrum is always taken,
/// however large.
inline constexpr std::size_t kEncodeWindowBytes = std::size_t{64} << 20;
/// Sets that bound (0: kEncodeWindowBytes again); the document is the same for every bound.
void SetEncodeWindowBytes(std::size_t bytes);
/// The bound SetEncodeWindowBytes chose.
std::size_t GetEncodeWindowBytes();

/// Fetches the spectrum's m/z and intensity values (recalibrated through the info's calibrator when
/// asked) and encodes both. Throws MZXMLException 5 when the counts differ.
void EncodeMzMLBinaryArray(std::string& mzText, std::string& intensityText, std::vector<double>& mz,
                           std::vector<double>& intensities, const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                           bool recalibrated, MzMLSpectrumInfo& info);

/// Writes one "spectrum" element; nothing for an empty data handle.
void WriteMzMLSpectrum(QADO::CXmlDocument& document, const ControlledVocabulary& ms, const ControlledVocabulary& units,
                       const std::shared_ptr<QADO::READ::IMSSpectrumData>& data, MzMLSpectrumInfo& info,
                       const ConversionData& conversion);
/// The element of WriteMzMLSpectrum for a spectrum whose values (in the info, its arrays summarized) and Base64
/// arrays are known.
void WriteMzMLSpectrumElement(QADO::CXmlDocument& document, const ControlledVocabulary& ms,
                              const ControlledVocabulary& units, const MzMLSpectrumInfo& info,
                              const MzMLArraySummary& arrays, const ConversionData& conversion,
                              const std::string& mzText, const std::string& intensityText);

}  // namespace KVRA::MRV
