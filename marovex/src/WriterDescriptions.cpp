/*
 * Produces the description texts of instruments and precursors that the writers put out. An
 * instrument's model code is looked up in a fixed table whose entries may override the ion source
 * from the metadata and the default detector. A precursor's intensity is taken at the parent
 * spectrum's point nearest its m/z and formatted with 17 digits, or is "-1.0" when there is no
 * such point. PrecursorLookup keeps the points of the last parent, so consecutive precursors of
 * one parent read its points once. Scan modes and operator names are turned into text as well.
 */
#include "marovex/WriterDescriptions.h"

#include <algorithm>
#include <cstdio>

#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"

namespace KVRA::MRV {

namespace {

using QADO::Available;

constexpr const char* kTof = "TOF";
constexpr const char* kQuadrupoleTof = "Quadrupole TOF";
constexpr const char* kFtIcr = "FT-ICR";
constexpr const char* kIonTrap = "Quadrupole Ion Trap";
constexpr const char* kMaldi = "MALDI";
constexpr const char* kMaldiDetector = "MS:1000026";
constexpr const char* kFtIcrDetector = "MS:1000624";

// Types 1 to 7 index the names; any other type gives an empty text.
std::string IonSourceName(std::int32_t type)
{
    static const char* const names[] = {"ESI", "APCI", "ESI", "ESI", "APPI", "AP MALDI", "MALDI"};
    if (type >= 1 && type <= 7) {
        return names[type - 1];
    }
    return {};
}

}  // namespace

const std::vector<InstrumentModelEntry>& InstrumentModelTable()
{
    // Each entry gives code, model, analyzer, ion source and detector accession; a null ion source
    // or detector leaves the caller's value as it was.
    static const std::vector<InstrumentModelEntry> table{
        {1, "Zuno TOF-1", kTof, nullptr, nullptr},
        {2, "Zuno QTOF-2", kQuadrupoleTof, nullptr, nullptr},
        {4, "Zuno TOF-4", kTof, nullptr, nullptr},
        {5, "Zuno QTOF-5", kQuadrupoleTof, nullptr, nullptr},
        {6, "Zuno QTOF-6", kQuadrupoleTof, nullptr, nullptr},
        {7, "Zuno QTOF-7", kQuadrupoleTof, nullptr, nullptr},
        {8, "Zuno QTOF-8", kQuadrupoleTof, nullptr, nullptr},
        {256, "Zuno LaserTOF-A", kTof, kMaldi, kMaldiDetector},
        {257, "Zuno LaserTOF-B", kTof, kMaldi, kMaldiDetector},
        {258, "Zuno LaserTOF-C", kTof, kMaldi, kMaldiDetector},
        {264, "Zuno LaserTOF-D", kTof, kMaldi, kMaldiDetector},
        {265, "Zuno LaserTOF-E", kTof, kMaldi, kMaldiDetector},
        {512, "Zuno FTMS-A", kFtIcr, nullptr, kFtIcrDetector},
        {513, "Zuno FTMS-B", kFtIcr, nullptr, kFtIcrDetector},
        {528, "Zuno FTMS-C", kFtIcr, nullptr, kFtIcrDetector},
        {768, "Zuno Trap-A", kIonTrap, nullptr, nullptr},
        {769, "Zuno Trap-A", kIonTrap, nullptr, nullptr},
        {770, "Zuno Trap-B", kIonTrap, nullptr, nullptr},
    };
    return table;
}

const InstrumentModelEntry* FindInstrumentModel(std::uint16_t code)
{
    const auto& table = InstrumentModelTable();
    // Linear search: the first entry with the code wins, and an unknown code gives null.
    const auto it = std::find_if(table.begin(), table.end(), [code](const auto& entry) { return entry.code == code; });
    return it == table.end() ? nullptr : &*it;
}

namespace {

/// GetPrecursorValues over the points of the data.
void PrecursorValueOf(std::string& out, double precursorMz, const std::vector<double>& intensities,
                      const std::vector<double>& mz)
{
    out = "-1.0";
    if (intensities.empty() || mz.empty()) {
        return;
    }
    // Needs mz in ascending order. The nearest point wins and a tie goes to the lower one: mz
    // [100, 200] with 150 chooses index 0; past the last point the last is chosen, before the
    // first the first.
    const auto above = std::lower_bound(mz.begin(), mz.end(), precursorMz);
    std::size_t chosen = 0;
    if (above == mz.end()) {
        chosen = mz.size() - 1;
    } else if (above != mz.begin()) {
        const auto index = static_cast<std::size_t>(above - mz.begin());
        chosen = (precursorMz - mz[index - 1] <= mz[index] - precursorMz) ? index - 1 : index;
    }
    // The arrays may differ in length; a point without an intensity gives no value.
    if (chosen < intensities.size()) {
        out = FormatG17(intensities[chosen]);
    }
}

// The m/z values of a parent spectrum's points; false when its calibration does not convert them, which costs
// the precursor only its intensity (the parent's own element, where it has one, is another spectrum's matter).
bool ParentMasses(QADO::READ::IMSSpectrumData& data, std::vector<double>& mz)
{
    try {
        GetOwnMasses(data, mz);
        return true;
    } catch (const UncalibratedSpectrum&) {
        mz.clear();
        return false;
    }
}

}  // namespace

void GetPrecursorValues(std::string& out, const double& precursorMz,
                        const std::shared_ptr<QADO::READ::IMSSpectrumData>& data)
{
    // "-1.0" means no value, also when data is null or its masses cannot be computed.
    out = "-1.0";
    if (!data) {
        return;
    }
    std::vector<double> intensities;
    std::vector<double> mz;
    data->GetIntensities(intensities);
    if (!ParentMasses(*data, mz)) {
        return;
    }
    PrecursorValueOf(out, precursorMz, intensities, mz);
}

void PrecursorLookup::Lookup(std::string& out, double precursorMz, std::size_t parent,
                             const std::function<std::shared_ptr<QADO::READ::IMSSpectrumData>()>& data)
{
    // The parent's points are read only when the parent index changes, so a run of precursors of
    // one parent shares one read.
    if (parent != m_parent) {
        // Forgotten first: a failed read leaves no points that would pass for this parent's.
        m_parent = kNone;
        m_intensities.clear();
        m_mz.clear();
        const std::shared_ptr<QADO::READ::IMSSpectrumData> points = data();
        // m_hasData ends true only when there are points and their masses were computed.
        m_hasData = points != nullptr;
        if (points) {
            points->GetIntensities(m_intensities);
            m_hasData = ParentMasses(*points, m_mz);
        }
        // Set last: if data() or a read throws, m_parent stays kNone and the next call reads
        // again.
        m_parent = parent;
    }
    out = "-1.0";
    if (m_hasData) {
        PrecursorValueOf(out, precursorMz, m_intensities, m_mz);
    }
}

void GetScanModeText(std::string& out, const QADO::READ::IMSSpectrumParameterPtr& parameter)
{
    out.clear();
    std::int32_t mode = 0;
    // A missing parameter or unavailable mode gives an empty text; codes not listed give
    // "Unknown".
    if (!parameter || parameter->GetScanMode(mode) != Available::Yes) {
        return;
    }
    switch (mode) {
    case 0: out = "MSScan"; break;
    case 1: out = "HiResMSScan"; break;
    case 2: out = "MSMSScan"; break;
    case 3: out = "HiResMSMSScan"; break;
    case 4: out = "CIDMSMSScan"; break;
    case 254: out = "Indepedent"; break;
    default: out = "Unknown"; break;
    }
}

void FillInstrumentDescription(std::string& model, std::string& ionSource, std::string& analyzer,
                               std::string& detectorAccession, std::string& instrumentIdText,
                               std::string& instrumentTypeText, const QADO::READ::IAcquiredDataMetaInfoPtr& meta,
                               const QADO::READ::IInstrumentInfoPtr& instrument)
{
    model.clear();
    ionSource.clear();
    analyzer.clear();
    instrumentIdText.clear();
    instrumentTypeText.clear();
    // Every output is reset first, so without metadata the texts stay empty and the detector takes
    // the default.
    detectorAccession = kDefaultDetectorAccession;

    QADO::InstrumentIdRecord id;
    if (meta && meta->GetInstrumentId(id) == Available::Yes) {
        char number[64];
        // Written with %f, e.g. 42 as "42.000000".
        std::snprintf(number, sizeof number, "%f", static_cast<double>(id.instrumentNumber));
        instrumentIdText = number;
        meta->GetInstrumentType(instrumentTypeText);

        std::int32_t ionSourceType = 0;
        if (meta->GetIonSourceType(ionSourceType) == Available::Yes) {
            ionSource = IonSourceName(ionSourceType);
        }
        // Table entries override the ion source from the metadata only where they name one.
        if (const InstrumentModelEntry* entry = FindInstrumentModel(id.instrumentTypeCode)) {
            model = entry->model;
            analyzer = entry->analyzer;
            if (entry->ionSource) {
                ionSource = entry->ionSource;
            }
            if (entry->detectorAccession) {
                detectorAccession = entry->detectorAccession;
            }
        }
    }
    // The instrument info, when given, is asked for its text after the metadata, whether or not
    // the metadata had an instrument id.
    if (instrument) {
        instrument->GetInstrumentText3(instrumentIdText);
    }
}

void FillOperatorName(std::string& firstName, std::string& lastName, const QADO::READ::IAcquiredDataMetaInfoPtr& meta)
{
    firstName.clear();
    lastName.clear();
    std::string name;
    if (!meta || meta->GetOperatorName(name) != Available::Yes) {
        return;
    }
    // Split at the first blank: "Ann Lee" gives Ann and Lee, "A B C" gives A and "B C", a name
    // without blank is all last name, and a trailing blank is dropped.
    const std::size_t blank = name.find(' ');
    if (blank == std::string::npos) {
        lastName = name;
    } else if (blank + 1 == name.size()) {
        lastName = name.substr(0, blank);
    } else {
        firstName = name.substr(0, blank);
        lastName = name.substr(blank + 1);
    }
}

}  // namespace KVRA::MRV
