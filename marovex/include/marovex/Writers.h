#pragma once
// The export writers. Each writes the whole document to the process-wide output descriptor (the
// conversion driver has created the file and, for the XML formats, written the declaration line);
// the CSV writer creates its own files.

#include "marovex/ConversionData.h"

namespace KVRA::MRV {

/// The XML declaration every XML output starts with.
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

/// MZXMLException id of a writer that has no spectrum to write (the document would not be valid).
inline constexpr int kNoSpectrumToWriteId = 9;

void WriteMzXMLFile(ConversionData data, bool rawFlag);
void WriteMzDataFile(const ConversionData& data, const bool& rawFlag);
void WriteMzMLFile(ConversionData& data);
void WriteJcampFile(const ConversionData& data);
void WriteCsvFiles(const ConversionData& data);

}  // namespace KVRA::MRV
