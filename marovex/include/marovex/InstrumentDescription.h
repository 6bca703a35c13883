#pragma once
// Instrument and operator texts of the exports, taken from the analysis' meta information.

#include "qadogeneric/ReadInterfaces.h"

#include <string>

namespace KVRA::MRV {

/// Model, ion source, analyzer, detector accession ("MS:1000253" unless the instrument kind tells another),
/// instrument id text (the instrument number, replaced by the instrument information's serial text when
/// there is one) and the instrument type text.
void FillInstrumentDescription(std::string& model, std::string& ionSource, std::string& analyzer,
                               std::string& detectorAccession, std::string& instrumentIdText,
                               std::string& instrumentTypeText, const QADO::READ::IAcquiredDataMetaInfoPtr& meta,
                               const QADO::READ::IInstrumentInfoPtr& instrument);

/// The operator name split at its first blank: "Ann Marie Smith" gives "Ann" and "Marie Smith"; a name
/// without an inner blank goes to `last` alone.
void FillOperatorName(std::string& first, std::string& last, const QADO::READ::IAcquiredDataMetaInfoPtr& meta);

}  // namespace KVRA::MRV
