/*
 * Fills the instrument and operator fields from the analysis's meta information.
 * FillInstrumentDescription clears its outputs first. When an instrument id is available, it takes
 * the ion source from the reported type, then the model, the analyzer and, where the row gives
 * them, the ion source and detector from the table row whose code matches. FillOperatorName splits
 * the operator's name at its first blank.
 */
#include "marovex/InstrumentDescription.h"

#include <cstdio>

namespace KVRA::MRV {

namespace {

using QADO::Available;

const char* const kDefaultDetector = "MS:1000253";

// One row per instrument type code; the loop stops at the first row with a matching code.
struct InstrumentKind {
    std::uint16_t code;
    const char* model;
    const char* analyzer;
    const char* ionSource;  ///< nullptr: keep the one of the ion source type
    const char* detector;   ///< nullptr: keep the default
};

const InstrumentKind kInstrumentKinds[] = {
    {1, "Zuno TOF-1", "TOF", nullptr, nullptr},
    {4, "Zuno TOF-2", "TOF", nullptr, nullptr},
    {2, "Zuno QTOF-1", "Quadrupole TOF", nullptr, nullptr},
    {5, "Zuno QTOF-2", "Quadrupole TOF", nullptr, nullptr},
    {6, "Zuno QTOF-3", "Quadrupole TOF", nullptr, nullptr},
    {7, "Zuno QTOF-4", "Quadrupole TOF", nullptr, nullptr},
    {8, "Zuno QTOF-5", "Quadrupole TOF", nullptr, nullptr},
    {256, "Zuno LDI-1", "TOF", "MALDI", "MS:1000026"},
    {257, "Zuno LDI-2", "TOF", "MALDI", "MS:1000026"},
    {258, "Zuno LDI-3", "TOF", "MALDI", "MS:1000026"},
    {264, "Zuno LDI-4", "TOF", "MALDI", "MS:1000026"},
    {265, "Zuno LDI-5", "TOF", "MALDI", "MS:1000026"},
    {512, "Zuno ICR-1", "FT-ICR", nullptr, "MS:1000624"},
    {513, "Zuno ICR-2", "FT-ICR", nullptr, "MS:1000624"},
    {528, "Zuno ICR-3", "FT-ICR", nullptr, "MS:1000624"},
    {768, "Zuno Trap-1", "Quadrupole Ion Trap", nullptr, nullptr},
    {769, "Zuno Trap-1", "Quadrupole Ion Trap", nullptr, nullptr},
    {770, "Zuno Trap-2", "Quadrupole Ion Trap", nullptr, nullptr},
};

const char* IonSourceText(std::int32_t type)
{
    // Types 1 to 7 index this table (type 5 gives kTexts[4], "APPI"); any other type gives an
    // empty text.
    static const char* const kTexts[] = {"ESI", "APCI", "ESI", "ESI", "APPI", "AP MALDI", "MALDI"};
    return type >= 1 && type <= 7 ? kTexts[type - 1] : "";
}

}  // namespace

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
    // Starting at the default leaves a detector even for an unknown code or a missing id.
    detectorAccession = kDefaultDetector;

    QADO::InstrumentIdRecord id;
    if (meta && meta->GetInstrumentId(id) == Available::Yes) {
        char number[64];
        // "%f" prints six decimals, so instrument number 42 becomes "42.000000".
        std::snprintf(number, sizeof number, "%f", static_cast<double>(id.instrumentNumber));
        instrumentIdText = number;
        meta->GetInstrumentType(instrumentTypeText);
        std::int32_t ionSourceType = 0;
        if (meta->GetIonSourceType(ionSourceType) == Available::Yes) {
            ionSource = IonSourceText(ionSourceType);
        }
        for (const InstrumentKind& kind : kInstrumentKinds) {
            if (kind.code == id.instrumentTypeCode) {
                model = kind.model;
                analyzer = kind.analyzer;
                // A row's ion source overrides the one derived from GetIonSourceType.
                if (kind.ionSource != nullptr) {
                    ionSource = kind.ionSource;
                }
                if (kind.detector != nullptr) {
                    detectorAccession = kind.detector;
                }
                break;
            }
        }
    }
    if (instrument) {
        // Called after the id block, so anything the instrument info writes into instrumentIdText
        // comes after the formatted number.
        instrument->GetInstrumentText3(instrumentIdText);
    }
}

void FillOperatorName(std::string& first, std::string& last, const QADO::READ::IAcquiredDataMetaInfoPtr& meta)
{
    first.clear();
    last.clear();
    std::string name;
    if (!meta || meta->GetOperatorName(name) != Available::Yes) {
        return;
    }
    // "Ann" gives last "Ann"; "Ann " gives last "Ann"; "Ann Lee Smith" gives first "Ann" and last
    // "Lee Smith"; " Ann" gives an empty first and last "Ann".
    const std::size_t blank = name.find(' ');
    if (blank == std::string::npos) {
        last = name;
    } else if (blank + 1 == name.size()) {
        last = name.substr(0, blank);
    } else {
        first = name.substr(0, blank);
        last = name.substr(blank + 1);
    }
}

}  // namespace KVRA::MRV
