#pragma once
// Records of the TQF container: the common record head, the CRC-checked envelope of the side files
// (BEGIN frame, record, END frame), the file-end record, and the exact-length read and write helpers.
//
// Every record starts with {u32 size, u16 resource type, u16 0xBFA0}; bytes 4..7 read as one u32 form the
// tag 0xBFA00000 | type. All numbers are little-endian and are encoded field by field.

#include "qadocontainer/CrcBufferAccess.h"
#include "qadocontainer/FileAccessLOWSTDIO.h"
#include "ztl/BinaryStream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

namespace KVRA::QADO::TQF {

using CONTAINER::CFileAccessLOWSTDIO;
using CONTAINER::CrcBufferAccess;

/// High half of every record tag; the head check calls it the version.
inline constexpr std::uint16_t kRecordVersion = 0xBFA0;
/// Format version word of the signature record and of the side-file header.
inline constexpr std::uint32_t kFormatVersionWord = 0xBFA00005u;

inline constexpr std::size_t kRecordHeadSize = 8;
inline constexpr std::size_t kFrameSize = 12;
/// Smallest framed total: the BEGIN and END frames around an empty payload.
inline constexpr std::uint32_t kMinimumFramedTotal = 2 * kFrameSize;

/// Resource types of the container's records.
enum ResourceType : std::uint16_t {
    kTypeVariableTableValues = 0x0001,
    kTypeVariableTableStrings = 0x0002,
    kTypeUInt32Array = 0x0005,
    kTypeCalibrationBlock = 0x0006,
    kTypeQuickInfoTable = 0x0008,
    kTypeSignature = 0x0009,
    kTypeIndexTable = 0x000A,
    kTypeVariableTableValuesExtended = 0x000D,
    kTypeVariableTableStringsExtended = 0x000E,
    kTypeTypedTableInt32 = 0x0011,
    kTypeTypedTableReal64 = 0x0012,
    kTypeTypedTableString = 0x0013,
    kTypeKeyedTableInt32 = 0x0021,
    kTypeKeyedTableReal64 = 0x0022,
    kTypeKeyedTableString = 0x0023,
    kTypeInstrumentInfo = 0x0024,
    kTypeScanSpectrum = 0x1001,
    kTypeLineSpectrum = 0x1002,
    kTypeSegmentCondition = 0x2001,
    kTypeSpectrumCondition = 0x2002,
    kTypeAnalysisCondition = 0x2003,
    kTypeMetaInfo = 0x3001,
    kTypeParameterDefinitions = 0x3002,
    kTypeAnalysisDescription = 0x3003,
    kTypeHeader = 0x4001,
    kTypeAnonymousData = 0x4002,
    kTypeResourceDescriptors = 0x4003,
    kTypeExtensionData = 0x4004,
    kTypeFrameBegin = 0x5001,
    kTypeFrameEnd = 0x5002,
    kTypeFileEnd = 0x5003,
    kTypeExtensionFileHeader = 0x6001,
    kTypeIndexFileHeader = 0x7001,
    kTypeIndexHead = 0x7002,
    kTypeQuickInfoFileHeader = 0x7003,
    kTypeQuickInfoHead = 0x7004,
};

constexpr std::uint32_t MakeTag(std::uint16_t type) noexcept
{
    return (static_cast<std::uint32_t>(kRecordVersion) << 16) | type;
}

/// A BEGIN or END frame, or the file-end record: {u32 size 12, u32 tag, u32 value}. The value is the
/// framed total (BEGIN), the payload's CRC (END) or 0 (file end).
struct Frame {
    std::uint32_t size = kFrameSize;
    std::uint32_t tag = 0;
    std::uint32_t value = 0;

    std::array<std::uint8_t, kFrameSize> Encode() const noexcept;
    static Frame Decode(const std::uint8_t* bytes) noexcept;
};

/// Raises CQADOContentException 8 unless the 8-byte head names `expectedType` and `expectedVersion`.
/// `position` (the stream position after the head was read) only goes into the message.
void CheckRecordHeader(const std::uint8_t* head, std::uint16_t expectedType, std::uint64_t position,
                       std::uint16_t expectedVersion = kRecordVersion);

/// Writes `count` bytes at the file position; a null source writes nothing. A failed or short write
/// raises CQADOContentException 101 "writing incomplete".
void WriteFileAll(CFileAccessLOWSTDIO& file, const void* bytes, std::uint64_t count);
/// Writes into the buffer at its position; a refused write (no bytes, null source) raises 101.
void WriteToBuffer(CrcBufferAccess& buffer, const void* bytes, std::uint64_t count);
/// Writes the buffer's whole content at the file position; an incomplete write raises 101.
void WriteBufferToFile(const CrcBufferAccess& buffer, CFileAccessLOWSTDIO& file);
/// Copies exactly `count` bytes from the buffer's position; fewer left, or 0 asked, raises
/// CQADOContentException 100 "reading incomplete".
void ReadFileAll(CrcBufferAccess& buffer, void* destination, std::uint64_t count);
/// Reads exactly `count` bytes at the file position; a failed or short read raises 100.
void ReadFromFile(CFileAccessLOWSTDIO& file, void* destination, std::uint64_t count);
/// Empties the buffer and fills it with `count` bytes of the file; when the file ends early the rest
/// stays zero. False only when the read fails (or `count` exceeds the buffer's limit); raises nothing.
/// The buffer's position is 0 afterwards. Callers check `count` against the file before.
bool ReadIntoBuffer(CrcBufferAccess& buffer, CFileAccessLOWSTDIO& file, std::uint64_t count);

/// 64-bit position and length (the length query keeps the position); failures raise
/// CQADOFileException 116.
std::uint64_t GetFilePosition(const CFileAccessLOWSTDIO& file);
std::uint64_t GetFileLength(const CFileAccessLOWSTDIO& file);
void SetFilePosition(CFileAccessLOWSTDIO& file, std::uint64_t position);

/// Peek for a frame at the buffer's position: true (frame read, position after it) when it is there; a
/// frame of the right type with a wrong high half raises code 8. Otherwise false, position unchanged.
bool ReadFrameBegin(Frame& frame, CrcBufferAccess& buffer);
bool ReadFrameEnd(Frame& frame, CrcBufferAccess& buffer);
/// The same for the file-end record, peeked in the file itself. Fewer than 8 bytes left raise 100.
bool ReadFileEnd(Frame& frame, CFileAccessLOWSTDIO& file);
/// Writes {12, 0xBFA05003, 0} at the file position.
void WriteFileEnd(CFileAccessLOWSTDIO& file);

/// Frames `count` payload bytes into the file at its position: BEGIN, payload, END with the payload's
/// CRC. `scratch` holds the payload while its CRC is taken.
void WriteFramedRecord(CFileAccessLOWSTDIO& file, CrcBufferAccess& scratch, const void* payload,
                       std::uint64_t count);

/// Results of a framed read.
enum FramedReadResult : int {
    kNoCompleteRecord = 0,  ///< no complete record at the position (cut, still being appended, damaged)
    kCrcMismatch = 1,       ///< the payload does not match its END frame's CRC
    kRecordRead = 2,        ///< the parser read the record; the position stands after the END frame
};

/// Reads framed records. The frames are read in the file's read-ahead window; the payload buffer belongs to the
/// object and is reused, so reading many records allocates only when a payload is larger than every one before.
class CFramedRecordReader {
public:
    /// Reads the payload from its buffer (position 0) with ReadFileAll; `payloadOffset` is the file
    /// offset of the payload's first byte, for messages.
    using Parser = std::function<void(CrcBufferAccess& payload, std::uint64_t payloadOffset)>;

    /// Reads one framed record at the file position and hands its payload to the parser. For results
    /// below 2 the file position is set back to where it was. Content errors of the frames and the
    /// parser pass through (the position is then undefined).
    int Read(CFileAccessLOWSTDIO& file, const Parser& parser);
    /// Like Read, but a content error (a frame with a wrong high half, a record of another type, a
    /// payload shorter than the parser needs) gives 0 with the position set back.
    int ReadTolerant(CFileAccessLOWSTDIO& file, const Parser& parser);
    /// For a file that nobody appends to any more, after a read at the file position gave no record: the first
    /// later record that reads whole (frames, CRC and parser), read as ReadTolerant does; `recordStart` is where
    /// its BEGIN frame stands. Without one, 0 and the position set back. Every record carries its own frames and
    /// CRC, so a damaged record is passed over without losing the records after it. No record is looked for at or
    /// beyond `limit` (the end of what the file can hold of its records).
    int ReadNextIntact(CFileAccessLOWSTDIO& file, const Parser& parser, std::uint64_t& recordStart,
                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

private:
    CrcBufferAccess m_payload;
};

/// A parser for a record of fixed length with a head of `type`: copies its `length` bytes (head
/// included) into `out` and checks the head.
CFramedRecordReader::Parser RecordParser(std::uint16_t type, std::uint8_t* out, std::size_t length);
/// A parser for a payload without a record head, of exactly `length` bytes or more; copies them.
CFramedRecordReader::Parser RawParser(std::uint8_t* out, std::size_t length);
/// A parser that accepts any payload (only the envelope and its CRC are checked).
CFramedRecordReader::Parser AnyPayloadParser();

/// A byte blob carried inside a record (quick-info blob entries, extension data, instrument info).
class BinaryBlock : public KVRA::ZTL::GENERIC::OHeapBinary {
public:
    using OHeapBinary::OHeapBinary;
};

}  // namespace KVRA::QADO::TQF
