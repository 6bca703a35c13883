#include "qadogeneric/ReadInterfaces.h"

#include <exception>

#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"
#include "ztl/FileHelper.h"

namespace KVRA::QADO::READ {

namespace {
constexpr const char* kSource = "readinterfaces";
constexpr const char* kOpen = "READ::IAcquiredData::Open";
constexpr std::int32_t kCodeNoFormat = 48;
constexpr std::int32_t kCodeNoModule = 51;
constexpr const char* kHoldsNoAnalysis =
    "holds no analysis (neither analysis.tqf nor analysis.zek in it, no trn below it)";

/// Why no format is known for an existing path, said after its name.
std::string WhyNoFormat(const std::string& path)
{
    if (!IsExistingDirectory(path)) {
        if (DetectFormatOfFileName(path) == kFormatKorin) {  // a "k1" elsewhere than in a spectrum's "wdat/1"
            return "is not an analysis file of a kind this program reads: the k1 of a KORIN file set lies in a "
                   "spectrum's wdat/1 folder, this one does not";
        }
        return "is not an analysis file of a kind this program reads (analysis.tqf, analysis.zek, or trn or k1 of "
               "a KORIN file set)";
    }
    if (DetectFormatOfFileName(path) != kFormatUnknown) {
        return "is a folder, not a file";
    }
    const std::string entry = FindAnalysisNameThatIsNoFile(path);
    if (entry.empty()) {
        return kHoldsNoAnalysis;
    }
    return std::string(kHoldsNoAnalysis) + ": " + entry + " " + ZTL::GENERIC::DescribeNotARegularFile(entry);
}

/// Why no module reads a path of the kind `formatId`, said after its name: the kind in words and, for a folder,
/// the file in it that told the kind.
std::string WhyNoModule(const std::string& path, std::int32_t formatId)
{
    const std::string kind = DescribeFormat(formatId) + ", a kind that no module of this program reads";
    if (!IsExistingDirectory(path)) {
        return "is " + kind;
    }
    std::string decidingFile;
    DetectFormatOfDirectory(NormalizePath(path), &decidingFile);
    if (decidingFile.empty()) {  // the folder changed since its kind was told
        return kHoldsNoAnalysis;
    }
    return std::string(kHoldsNoAnalysis) + ": " + decidingFile + " is " + kind;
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
                                    DescribeFileProblem(NormalizePath(path), WhyNoModule(path, formatId)));
    } catch (const CQADOBaseException&) {
        throw;
    } catch (...) {
        // Foreign errors become code 0; the original stays reachable as the nested exception.
        std::throw_with_nested(CQADOBaseException(0, kSource, 41, kOpen));
    }
}

void IAcquiredData::RaiseNoAnalysisIn(const std::string& path)
{
    const std::string normalized = NormalizePath(path);
    switch (GetPathStatus(normalized)) {
    case kPathIsDirectory:
        throw CQADOFactoryException(kCodeNoFormat, kSource, __LINE__,
                                    DescribeFileProblem(normalized, WhyNoFormat(normalized)));
    case kPathMissing:
        DetectAcquiredDataFormat(normalized);  // raises error 120 for it, as Open does
        [[fallthrough]];
    default:
        throw CQADOFactoryException(kCodeNoFormat, kSource, __LINE__,
                                    DescribeFileProblem(normalized, "is not a folder"));
    }
}

}  // namespace KVRA::QADO::READ
