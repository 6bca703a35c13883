/*
 * Finds tagged records inside binary blocks and decodes two kinds of them: lists of parameter
 * values and instrument information. A record chain is a run of records, and each record starts
 * with a 16-bit length and a 16-bit tag. FindTaggedRecord walks a chain that starts at byte 112
 * and ends where the block's first word says. FindTaggedRecordInArea walks an area whose start and
 * size come from the words at offsets 8 and 32. Before any payload is read, Items checks the
 * record's item count against the end of the chain. ReadValues then turns id/value pairs into
 * typed lists, and DecodeInstrumentInformation streams its payload into an InstrumentInformation.
 */
#include "qadozek/ZekRecordReaders.h"

#include <algorithm>
#include <span>

#include "ztl/BinaryArchive.h"
#include "ztl/LittleEndian.h"
#include "ztl/MagicNumber.h"
#include "ztl/ZtlException.h"

namespace KVRA::QADO::ZEK {

namespace G = KVRA::ZTL::GENERIC;

// Raised whenever a record head or its items would run past the searched range; the message names
// the part that overflowed.
void ThrowOutOfBounds(const std::string& what)
{
    throw G::CZtlSuppException(21, what);
}

namespace {

// Offset at which FindTaggedRecord starts walking the chain.
constexpr std::size_t kChainStart = 112;
constexpr std::size_t kRecordHead = 12;   // length, tag, one word, count
constexpr std::uint16_t kParameterValuesTag = 8;
constexpr std::uint16_t kInstrumentInformationTag = 18;
constexpr std::uint32_t kInstrumentInformationVersion = 1;

std::uint32_t U32At(const CBinary& block, std::size_t offset)
{
    return ValueAt<std::uint32_t>(block, offset, "tagged record area");
}

std::uint16_t U16At(const CBinary& block, std::size_t offset)
{
    // Reads without a range check. It is only called at offsets where Walk's loop condition keeps
    // both bytes inside the block.
    return G::DecodeLittleEndian<std::uint16_t>(block.GetBuffer().data() + offset);
}

// Walks a chain of (u16 length, u16 tag) records in [begin, end); a record is examined only
// while it starts more than 8 bytes before the end.
std::optional<TaggedRecord> Walk(const CBinary& block, std::size_t begin, std::size_t end, std::uint16_t tag)
{
    // position + 8 < end, with end never beyond the block length, keeps the length and tag words
    // readable. Example: with begin 112 and end 200, a record at 192 is not examined, because 192
    // + 8 is not below 200.
    for (std::size_t position = begin; position + 8 < end;) {
        const std::uint16_t length = U16At(block, position);
        // A zero length would never move the position, so it ends the chain instead of looping
        // forever.
        if (length == 0) {
            return std::nullopt;
        }
        if (U16At(block, position + 2) == tag) {
            // The returned end is the end of the chain, not of this record, so Items bounds the
            // items by the chain rather than by the record's own length.
            return TaggedRecord{position, end};
        }
        // The length is only 16 bits, so the position cannot wrap; a step past end just ends the
        // loop.
        position += length;
    }
    return std::nullopt;
}

// Start and count of the n items of `itemBytes` behind the record head, all inside the range.
std::pair<std::size_t, std::uint32_t> Items(const CBinary& block, const TaggedRecord& record, std::size_t itemBytes)
{
    if (record.offset + kRecordHead > record.end) {
        ThrowOutOfBounds("tagged record header");
    }
    // The count sits after the length, the tag and one further word, at record offset 8.
    const std::uint32_t count = U32At(block, record.offset + 8);
    const std::size_t first = record.offset + kRecordHead;
    // The multiply is done in 64 bits so a huge count cannot wrap. Example: offset 132 and end 200
    // leave 56 bytes after the 12-byte head; with 8-byte items a count of 7 passes and a count of
    // 8 throws.
    if (static_cast<std::uint64_t>(count) * itemBytes > record.end - first) {
        ThrowOutOfBounds("tagged record of " + std::to_string(count) + " items");
    }
    return {first, count};
}

void ReadValues(const CBinary& block, const std::optional<TaggedRecord>& record, DoubleValues& doubles,
                IntValues& ints, const ParameterTypeMapPtr& types)
{
    doubles.clear();
    ints.clear();
    if (!record) {
        return;
    }
    const auto [first, count] = Items(block, *record, 8);
    const std::uint8_t* bytes = block.GetBuffer().data();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each item is an int32 parameter id followed by a 4-byte value.
        const std::uint8_t* pair = bytes + first + 8 * static_cast<std::size_t>(i);
        const auto id = G::DecodeLittleEndian<std::int32_t>(pair);
        // An item is dropped when there is no type map, when the map lacks its id, or when its
        // type is neither integer nor real. The outputs keep record order but may hold fewer than
        // count entries.
        if (!types) {
            continue;
        }
        const auto type = types->find(id);
        if (type == types->end()) {
            continue;
        }
        if (type->second == PARAMETER_TYPE_INTEGER) {
            ints.emplace_back(id, G::DecodeLittleEndian<std::int32_t>(pair + 4));
        } else if (type->second == PARAMETER_TYPE_REAL) {
            // Real values are stored as 32-bit floats and are widened to double.
            doubles.emplace_back(id, static_cast<double>(G::DecodeLittleEndian<float>(pair + 4)));
        }
    }
}

}  // namespace

std::optional<TaggedRecord> FindTaggedRecord(const CBinary& block, std::uint16_t tag)
{
    // A block this short cannot hold the first word that gives the chain's end.
    if (block.GetLength() < 4) {
        return std::nullopt;
    }
    // The first word is clamped, so a stored value larger than the buffer cannot push the walk
    // past it.
    const std::size_t end = std::min<std::size_t>(U32At(block, 0), block.GetLength());
    return Walk(block, kChainStart, end, tag);
}

std::optional<TaggedRecord> FindTaggedRecordInArea(const CBinary& block, std::uint16_t tag)
{
    const std::uint64_t begin = U32At(block, 8);
    // The 64-bit sum keeps start plus size from wrapping; an empty or inverted range gives no
    // record.
    const std::uint64_t end = std::min<std::uint64_t>(begin + U32At(block, 32), block.GetLength());
    if (begin >= end) {
        return std::nullopt;
    }
    return Walk(block, static_cast<std::size_t>(begin), static_cast<std::size_t>(end), tag);
}

bool DecodeInstrumentInformation(const CBinary& globalBlock, InstrumentInformation& out)
{
    const auto record = FindTaggedRecord(globalBlock, kInstrumentInformationTag);
    if (!record) {
        return false;
    }
    // Items here are 4-byte words. The copied payload holds exactly 4 * words bytes, so the reader
    // works only on this record.
    const auto [first, words] = Items(globalBlock, *record, 4);
    const auto& bytes = globalBlock.GetBuffer();
    const CBinary payload(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                                    bytes.begin() + static_cast<std::ptrdiff_t>(first + 4 * words)));
    G::CBinaryReader reader(payload);
    static const G::CMagicNumber tag(0xAB03D4E9u, "InstrumentInformationMN");
    // The payload must begin with this magic number, followed by the version word.
    reader >> tag;
    std::uint32_t version = 0;
    reader >> version;
    // Only version 1 is understood; any other version throws with code 1.
    if (version != kInstrumentInformationVersion) {
        throw CInstrumentInformationException(1, "unable to interpret instrument information data");
    }
    InstrumentInformation decoded;
    {
        G::CStreamFlagsGuard guard(reader);
        // Within the guarded block the 64-bit-lengths flag is cleared for these five field reads.
        reader.SetFlags(reader.GetFlags() & ~G::kStreamFlag64BitLengths);
        reader >> decoded.value1 >> decoded.value2 >> decoded.text1 >> decoded.text2 >> decoded.instrumentType;
    }
    // Decoding goes into a local, so out is assigned only after every read has succeeded; a throw
    // leaves out unchanged.
    decoded.decoded = 1;
    out = decoded;
    return true;
}

void ReadTaggedVariableValues(const CBinary& block, DoubleValues& doubles, IntValues& ints,
                              const ParameterTypeMapPtr& types)
{
    doubles.clear();
    ints.clear();
    // When no tag-8 record is found, ReadValues returns early and both outputs stay empty.
    ReadValues(block, FindTaggedRecord(block, kParameterValuesTag), doubles, ints, types);
}

void ReadTaggedVariableValuesInArea(const CBinary& block, DoubleValues& doubles, IntValues& ints,
                                    const ParameterTypeMapPtr& types)
{
    doubles.clear();
    ints.clear();
    // Same as above, but the search covers the area described by the words at offsets 8 and 32.
    ReadValues(block, FindTaggedRecordInArea(block, kParameterValuesTag), doubles, ints, types);
}

}  // namespace KVRA::QADO::ZEK
