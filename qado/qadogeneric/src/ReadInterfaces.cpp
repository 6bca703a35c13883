#include "qadogeneric/ReadInterfaces.h"

#include <exception>

#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FormatDetection.h"

namespace KVRA::QADO::READ {

namespace {
constexpr const char* kSource = "readinterfaces";
constexpr const char* kOpen = "READ::IAcquiredData::Open";
constexpr std::int32_t kCodeNoFormat = 48;
constexpr std::int32_t kCodeNoModule = 51;
}  // namespace

IAcquiredDataPtr IAcquiredData::Open(const std::string& path)
{
    try {
        const std::int32_t formatId = DetectAcquiredDataFormat(path);
        if (const AcquiredDataOpener opener = ReadRegistry::Instance().GetAcquiredData(formatId)) {
            return opener(path);
        }
        if (formatId == kFormatUnknown) {
            throw CQADOFactoryException(kCodeNoFormat, kSource, 28, kOpen);
        }
        throw CQADOFactoryException(kCodeNoModule, kSource, 32, kOpen);
    } catch (const CQADOBaseException&) {
        throw;
    } catch (...) {
        // Foreign errors become code 0; the original stays reachable as the nested exception.
        std::throw_with_nested(CQADOBaseException(0, kSource, 41, kOpen));
    }
}

}  // namespace KVRA::QADO::READ
