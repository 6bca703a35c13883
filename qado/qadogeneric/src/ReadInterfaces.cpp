#include "qadogeneric/ReadInterfaces.h"

#include <exception>

#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

namespace KVRA::QADO::READ {

namespace {
constexpr const char* kSource = "readinterfaces";
constexpr const char* kOpen = "READ::IAcquiredData::Open";
constexpr std::int32_t kCodeNoFormat = 48;
constexpr std::int32_t kCodeNoModule = 51;
/// Why no format is known for an existing path, said after its name.
std::string WhyNoFormat(const std::string& path)
{
    if (!IsExistingDirectory(path)) {
        return "is not an analysis file of a kind this program reads (analysis.tqf, analysis.zek, or trn or k1 of "
               "a KORIN file set)";
    }
    if (DetectFormatOfFileName(path) != kFormatUnknown) {
        return "is a folder, not a file";
    }
    return "holds no analysis (neither analysis.tqf nor analysis.zek in it, no trn below it)";
}

}  // namespace

IAcquiredDataPtr IAcquiredData::Open(const std::string& path)
{
    try {
        const std::int32_t formatId = DetectAcquiredDataFormat(path);
        if (const AcquiredDataOpener opener = ReadRegistry::Instance().GetAcquiredData(formatId)) {
            return opener(path);
        }
        if (formatId == kFormatUnknown) {
            throw CQADOFactoryException(kCodeNoFormat, kSource, 28, DescribeFileProblem(NormalizePath(path),
                                                                                       WhyNoFormat(path)));
        }
        throw CQADOFactoryException(kCodeNoModule, kSource, 32,
                                    DescribeFileProblem(NormalizePath(path),
                                                        "is of a kind (format " + std::to_string(formatId) +
                                                            ") that no module of this program reads"));
    } catch (const CQADOBaseException&) {
        throw;
    } catch (...) {
        // Foreign errors become code 0; the original stays reachable as the nested exception.
        std::throw_with_nested(CQADOBaseException(0, kSource, 41, kOpen));
    }
}

}  // namespace KVRA::QADO::READ
