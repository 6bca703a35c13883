#pragma once
// The TQF data-access module: TQF analyses (format id 16) read and written through the data-access interfaces.

#include "qadogeneric/ReadInterfaces.h"

#include <string>

namespace KVRA::QADO::TQF {

/// Registers the module's read opener and then its write creator for format id 16; false when that fails.
bool RegisterTqfModule();

/// Opens the TQF analysis at `path` (its directory or a file in it).
QADO::READ::IAcquiredDataPtr OpenReadAcqData(const std::string& path);

}  // namespace KVRA::QADO::TQF
