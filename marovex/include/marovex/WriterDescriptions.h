#pragma once
// Descriptive texts the writers take from the read interfaces: the precursor intensity of a scan, the
// scan-mode text, the instrument description and the operator's name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qadogeneric/ReadInterfaces.h"

namespace KVRA::MRV {

/// One instrument family and model by its instrument type code.
struct InstrumentModelEntry {
    std::uint16_t code;
    const char* model;
    const char* analyzer;
    const char* ionSource;          ///< nullptr: the ion source type decides
    const char* detectorAccession;  ///< nullptr: the default detector
};

/// Every instrument type code with a known model, in code order. Codes 768 and 769 share one model.
const std::vector<InstrumentModelEntry>& InstrumentModelTable();
/// The entry of the code; nullptr for an unknown code.
const InstrumentModelEntry* FindInstrumentModel(std::uint16_t code);

/// Detector accession when the instrument code names no other.
inline constexpr const char* kDefaultDetectorAccession = "MS:1000253";

/// The intensity ("%.17g") of the point nearest to the precursor m/z (the lower one on a tie); "-1.0"
/// without data, points or a matching intensity.
void GetPrecursorValues(std::string& out, const double& precursorMz,
                        const std::shared_ptr<QADO::READ::IMSSpectrumData>& data);

/// GetPrecursorValues over the points of one parent spectrum, which it reads whole, read once for a run of
/// lookups in that spectrum (the MS(n) scans of one parent follow one another).
class PrecursorLookup {
public:
    /// GetPrecursorValues (out, precursorMz, data ()) of the parent spectrum `parent` (any number that names it,
    /// such as its position); `data` is called only when another parent was looked up last.
    void Lookup(std::string& out, double precursorMz, std::size_t parent,
                const std::function<std::shared_ptr<QADO::READ::IMSSpectrumData>()>& data);

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t m_parent = kNone;
    bool m_hasData = false;
    std::vector<double> m_intensities;
    std::vector<double> m_mz;
};

/// "MSScan", "HiResMSScan", "MSMSScan", "HiResMSMSScan", "CIDMSMSScan", "Indepedent" (254) or "Unknown";
/// empty when the spectrum has no scan mode.
void GetScanModeText(std::string& out, const QADO::READ::IMSSpectrumParameterPtr& parameter);

/// Model, ion source, analyzer, detector accession, instrument id text and instrument type text of an
/// analysis. The instrument information, when present, supplies the id text.
void FillInstrumentDescription(std::string& model, std::string& ionSource, std::string& analyzer,
                               std::string& detectorAccession, std::string& instrumentIdText,
                               std::string& instrumentTypeText, const QADO::READ::IAcquiredDataMetaInfoPtr& meta,
                               const QADO::READ::IInstrumentInfoPtr& instrument);

/// The operator's name split at its first blank ("Ann Marie Smith" -> "Ann", "Marie Smith"); a name
/// without an inner blank goes to the last name.
void FillOperatorName(std::string& firstName, std::string& lastName, const QADO::READ::IAcquiredDataMetaInfoPtr& meta);

}  // namespace KVRA::MRV
