#pragma once
// The outputs' temporary files are entries of the program's table of temporary files (platform/TemporaryFiles.h),
// which the handler installed by InstallInterruptCleanup (marovex/StartUp.h) removes.

#include "platform/TemporaryFiles.h"

namespace KVRA::MRV {

using platform::InterruptReceived;
using platform::TemporaryEntry;

}  // namespace KVRA::MRV
