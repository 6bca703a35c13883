#pragma once
// The export writers. Each writes the whole document to the process-wide output descriptor (the
// conversion driver has created the file and, for the XML formats, written the declaration line);
// the CSV writer creates its own files.

#include "marovex/ConversionData.h"

#include <functional>

namespace KVRA::MRV {

/// The XML declaration every XML output starts with.
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

void WriteMzXMLFile(ConversionData data, bool rawFlag);
void WriteMzDataFile(ConversionData& data, const bool& rawFlag);
void WriteMzMLFile(ConversionData& data);
void WriteJcampFile(const ConversionData& data);
/// The CSV files of the spectra, a set put in place together; `beforePlacing`, when given, is called once every
/// file was written, before the first is put in place.
void WriteCsvFiles(const ConversionData& data, const std::function<void()>& beforePlacing = {});

}  // namespace KVRA::MRV
