#pragma once
// Names and helpers shared by the XML writers.

#include "marovex/ConversionData.h"
#include "marovex/LogMessage.h"
#include "marovex/ProgramInfo.h"
#include "marovex/Writers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::MRV {

// The converting software named in the exports.
inline constexpr const char* kConverterName = kProgramName;
inline constexpr const char* kConverterVersion = kProgramVersion;
inline constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

/// The spectrum at a position of the export list; empty outside the list.
QADO::READ::IMSSpectrumPtr SpectrumAt(const ConversionData& data, std::size_t position);

/// Analysis position of an export position (the export position itself when the table is short).
std::int32_t AnalysisIndexOf(const ConversionData& data, std::size_t position);

/// Data of the exported kind: profile data or line data.
std::shared_ptr<QADO::READ::IMSSpectrumData> ExportedData(const QADO::READ::IMSSpectrumPtr& spectrum, bool profile);

/// The collision energy of the spectrum, 0.0 when the analysis names no such parameter or the spectrum
/// holds no value for it.
double CollisionEnergyOf(const QADO::READ::IMSSpectrumParameterPtr& parameter, std::int32_t parameterId);

/// A collision energy written as an integer (truncated toward zero).
std::string TruncatedEnergyText(double energy);

/// Logs the reason and throws MZXMLException kNoSpectrumToWriteId: a document without any spectrum element
/// would not be valid.
[[noreturn]] void ThrowNoSpectrumToWrite(const ConversionData& data, const std::string& format);

}  // namespace KVRA::MRV

