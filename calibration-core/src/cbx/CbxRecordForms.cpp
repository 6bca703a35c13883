/*
 * Supplies the shared pieces of CBX record parsing. These are the CACException type and its
 * thrower, a fallback serialization factory for read contexts, and record-head and version checks.
 * It also provides typed array and text readers, transformator-blob reading that tolerates
 * calibration failures, and named loggers.
 */
#include "calibration/cbx/CbxRecordForms.h"

#include <algorithm>

#include "binaryio/BinaryFailure.h"
#include "calibration/CalibrationFailure.h"
#include "calibration/TransformatorFactories.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "ztl/BinaryReadSupport.h"

namespace kvra::io {

namespace {

std::string CACText(const std::string& message, const std::string& file, int line)
{
    return "CACException " + message + " " + file + " " + std::to_string(line);
}

}  // namespace

CACException::CACException(const std::string& message, const std::string& file, int line)
    : std::runtime_error(CACText(message, file, line))
{
}

void ThrowCACException(const std::string& message, const char* function, const char* sourceFile, int sourceLine)
{
    // The source location goes to throwWithStackTrace rather than into the exception text.
    diag::throwWithStackTrace(CACException(message, "", 0), function, sourceFile, sourceLine, diag::StackTrace());
}

const calibration::ICalibrationTransformatorFactorySerializationPtr& CbxReadContext::Serialization() const
{
    if (serialization) {
        return serialization;
    }
    // Contexts without their own factory share one created on first use; C++ initializes this
    // static only once, even across threads.
    static const calibration::ICalibrationTransformatorFactorySerializationPtr processWide =
        calibration::createCalibrationTransformatorFactorySerialization();
    return processWide;
}

namespace cbx {

binaryio::MagicNumber RecordTag(const char* name)
{
    return binaryio::MagicNumber(name);
}

binaryio::VersionNumber ReadRecordHead(binaryio::IBinaryBase& stream, const binaryio::MagicNumber& tag)
{
    // The tag is consumed through binaryio::expected before the version is read, so every record
    // reader continues from its version.
    stream >> binaryio::expected(tag);
    binaryio::VersionNumber version;
    stream >> version;
    return version;
}

void RequireVersion(const binaryio::VersionNumber& version, std::initializer_list<binaryio::VersionNumber> accepted,
                    const char* message)
{
    // Requires an exact match against the list: with {1.0, 1.1, 1.2}, version 1.3 or 0.9 throws a
    // CACException carrying message.
    if (std::find(accepted.begin(), accepted.end(), version) == accepted.end()) {
        ThrowCACException(message, __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
}

std::uint32_t ReadRecordListHeader(binaryio::IBinaryBase& stream)
{
    constexpr std::uint64_t kRecordHeadBytes = 8;
    return binaryio::readArrayHeader(stream, kRecordHeadBytes);
}

void RequireElements(binaryio::IBinaryBase& stream, std::uint64_t count, std::uint64_t minElementBytes)
{
    // Checks that count times minElementBytes bytes remain before a loop reads that many elements;
    // for example, 1000 entries of 20 bytes need 20000.
    stream.doCheckReadable(KVRA::ZTL::GENERIC::SaturatingProduct(count, minElementBytes));
}

std::vector<unsigned char> ReadByteArray(binaryio::IBinaryBase& stream)
{
    std::vector<unsigned char> bytes;
    binaryio::readArrayBytes(stream, 1, bytes);
    return bytes;
}

std::vector<double> ReadDoubleArray(binaryio::IBinaryBase& stream)
{
    std::vector<double> values;
    binaryio::readArray(stream, values);
    return values;
}

std::vector<float> ReadFloatArray(binaryio::IBinaryBase& stream)
{
    std::vector<float> values;
    binaryio::readArray(stream, values);
    return values;
}

std::vector<std::uint32_t> ReadUInt32Array(binaryio::IBinaryBase& stream)
{
    std::vector<std::uint32_t> values;
    binaryio::readArray(stream, values);
    return values;
}

std::string ReadText(binaryio::IBinaryBase& stream)
{
    std::string text;
    stream >> text;
    return text;
}

void ReadTransformatorBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context,
                           calibration::ICalibrationTransformatorPtr& transformator)
{
    // The blob is read before deserializing, so the stream moves past it even when the blob is
    // refused.
    const std::vector<unsigned char> blob = ReadByteArray(stream);
    try {
        transformator = context.Serialization()->DeserializeFromBlob(blob);
    } catch (const std::exception&) {
        // A refused blob leaves the transformator as it was; a machine out of memory refuses nothing.
        if (!calibration::IsCalibrationFailure(std::current_exception())) {
            throw;
        }
    }
}

logging::Logger FileLogger()
{
    return logging::Logger::getLogger("kvra.io.cbxReader");
}

logging::Logger ComponentLogger(const char* component)
{
    // For example, ComponentLogger("x") yields the logger "kvra.io.cbxReader.x".
    return logging::Logger::getLogger((std::string("kvra.io.cbxReader.") + component).c_str());
}

}  // namespace cbx
}  // namespace kvra::io
