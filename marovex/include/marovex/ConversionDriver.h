#pragma once
// The steps of one conversion that do not depend on the export format.

#include "marovex/ConversionData.h"
#include "marovex/LogMessage.h"

#include <string>

namespace KVRA::MRV {

/// SHA-1 of every byte of the file as 40 lower-case hex digits, on the caller's thread (FileSha1Task computes it
/// on a thread of its own). A file that cannot be read throws std::runtime_error.
std::string ComputeFileSha1(const std::string& path);

/// Fills the per-spectrum tables of `data` for the spectra in data.spectra (spectrumIndices, listPositions, spectrumFlags,
/// column11Values, the enhanced MS/MS vectors and precursorMasses) from the quick info, or from the spectra
/// when there is none, and removes the spectra that are not to be exported (column 11 above 0.0, or flags
/// without bit 0 and bit 1). A quick-info column whose length differs from the number of spectra is logged as
/// a warning: columns 3 and 11 are cut or padded with their defaults, column 13 is replaced by the precursor
/// masses of the spectra.
void FillSpectrumTables(ConversionData& data, const QADO::READ::IQuickInfoPtr& quickInfo,
                        const ILogMessagePtr& logger);

}  // namespace KVRA::MRV
