/*
 * Registers the TQF format with the read and write registries, and opens an analysis for reading
 * through the container library's in-process object factory.
 */
#include "qadotqf/TqfModule.h"

#include "qadogeneric/Registry.h"
#include "qadohelper/FormatDetection.h"
#include "qadotqf/TqfReadAcqData.h"
#include "qadotqf/TqfWriteAcqData.h"

namespace KVRA::QADO::TQF {

namespace {
// The in-process object factory of the container library.
constexpr std::int32_t kInProcessFactory = 16;
}  // namespace

bool RegisterTqfModule()
{
    // A registry that throws makes the registration report false; no exception leaves this
    // function.
    try {
        ReadRegistry::Instance().RegisterAcquiredData(&OpenReadAcqData, kFormatTQF);
        WriteRegistry::Instance().RegisterAcquiredData(&CreateWriteAcqData, kFormatTQF);
        return true;
    } catch (...) {
        return false;
    }
}

QADO::READ::IAcquiredDataPtr OpenReadAcqData(const std::string& path)
{
    return CTqfReadAcqData::Create(path, kInProcessFactory);
}

}  // namespace KVRA::QADO::TQF
