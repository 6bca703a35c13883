#pragma once
// Field forms shared by the records of "Calibrator.cbx": the reader's exception, record heads with their
// accepted versions, record lists, transformators in blob form and the loggers of the reader.
//
// Every record begins with its tag (the hash of the record name) and its version (u16 major, u16 minor). A wrong
// tag raises BinaryFailure; a version outside the record's accepted set raises CACException. Lengths and counts
// are u32 and are checked against the bytes left before anything is sized.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "binaryio/BinaryReaders.h"
#include "binaryio/BinaryStream.h"
#include "binaryio/MagicNumber.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorFactory.h"
#include "logger/Logger.h"

namespace kvra::io {

/// The reader's own error: `what` is "CACException ", the message, a blank, the file text, a blank and the line.
class CACException : public std::runtime_error {
public:
    CACException(const std::string& message, const std::string& file, int line);
};

/// Raises CACException(message, "", 0) with the throwing function's stack trace attached.
[[noreturn]] void ThrowCACException(const std::string& message, const char* function, const char* sourceFile,
                                    int sourceLine);

/// The polarity key of the records: 0 and 1 are the two polarities, 2 stands for either.
using EPolarity = std::uint32_t;
inline constexpr EPolarity kPolarityEither = 2;
inline constexpr EPolarity kPolarityUnset = 0xFFFFFFFFu;

/// The MS/MS type key of the records; no value is interpreted.
struct CMSMSInfo {
    using EMSMSType = std::uint32_t;
};

/// What the record readers need from outside: the serialization factory that rebuilds transformators from their
/// blob and text forms.
struct CbxReadContext {
    /// Empty: the process-wide factory made by createCalibrationTransformatorFactorySerialization on first use.
    calibration::ICalibrationTransformatorFactorySerializationPtr serialization;

    /// The factory to use; never empty (a failure to make the process-wide one raises).
    const calibration::ICalibrationTransformatorFactorySerializationPtr& Serialization() const;
};

namespace cbx {

/// The record tag of `name`, built once per name by the caller (function-local statics).
binaryio::MagicNumber RecordTag(const char* name);

/// Reads the tag (asserted) and the version of a record.
binaryio::VersionNumber ReadRecordHead(binaryio::IBinaryBase& stream, const binaryio::MagicNumber& tag);

/// Nothing when `version` is one of `accepted`; otherwise CACException with `message`.
void RequireVersion(const binaryio::VersionNumber& version, std::initializer_list<binaryio::VersionNumber> accepted,
                    const char* message = "Wrong file format");

/// The header of a record list ("CArray" and the u32 count); a count whose records (8 bytes of head at least)
/// cannot all be there fails with BinaryFailure before anything is sized.
std::uint32_t ReadRecordListHeader(binaryio::IBinaryBase& stream);

/// Fails with BinaryFailure unless `count` elements of at least `minElementBytes` each can still be read.
void RequireElements(binaryio::IBinaryBase& stream, std::uint64_t count, std::uint64_t minElementBytes);

/// A list of records of one type read with `readOne(stream, element)` into a fresh list that replaces `target`
/// when all were read.
template <class T, class ReadOne>
void ReadRecordList(binaryio::IBinaryBase& stream, std::vector<T>& target, ReadOne readOne)
{
    const std::uint32_t count = ReadRecordListHeader(stream);
    std::vector<T> result;
    result.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        T element{};
        readOne(stream, element);
        result.push_back(std::move(element));
    }
    target.swap(result);
}

/// A byte array: the "CArray" header and the bytes.
std::vector<unsigned char> ReadByteArray(binaryio::IBinaryBase& stream);
std::vector<double> ReadDoubleArray(binaryio::IBinaryBase& stream);
std::vector<float> ReadFloatArray(binaryio::IBinaryBase& stream);
std::vector<std::uint32_t> ReadUInt32Array(binaryio::IBinaryBase& stream);
std::string ReadText(binaryio::IBinaryBase& stream);

/// A transformator in blob form: a byte array handed to the serialization factory. A std::exception of the
/// factory is dropped and `transformator` keeps its value; otherwise it takes the factory's result.
void ReadTransformatorBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context,
                           calibration::ICalibrationTransformatorPtr& transformator);

/// The loggers of the reader, obtained by name on every call.
logging::Logger FileLogger();                // "kvra.io.cbxReader"
logging::Logger ComponentLogger(const char* component);  // "kvra.io.cbxReader.<component>"

/// The reader's debug messages: one line per message.
class DebugLine : public logging::LogStream {
public:
    explicit DebugLine(const char* component) : logging::LogStream(ComponentLogger(component), logging::Level::DEBUG)
    {
    }
};

}  // namespace cbx
}  // namespace kvra::io
