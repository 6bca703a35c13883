/*
 * Writes and reads enhanced MS/MS data in a tagged binary archive in two shapes. EnhancedMSMSData
 * holds a record index, two pairs, a list of nodes and a list of tuples, and each node carries
 * three numbers, each with a list of values. EnhancedMSMSDataEx holds the same content with the
 * nodes spread into six parallel lists, where index i of each list comes from node i, and it can
 * be built from an EnhancedMSMSData. Writers always emit version 1.1. Readers also accept older
 * layouts: nodes stored at 1.0 as doubles, data stored as a bare node list, and extended data at
 * 1.0, whose second numbers are remapped.
 */
#include "qadodef/EnhancedMSMSData.h"

#include "ArchiveSupport.h"
#include "qadodef/QADOException.h"
#include "ztl/BinaryArchive.h"

namespace KVRA::QADO {

using ZTL::GENERIC::CGuid;
using ZTL::GENERIC::CMagicNumber;
using ZTL::GENERIC::CVersionNumber;
using ZTL::GENERIC::IBinaryBase;
using ZTL::GENERIC::OBinaryBase;

namespace {

const CMagicNumber& NodeTag()
{
    static const CMagicNumber tag("EnhancedMSMSDataNode");
    return tag;
}

const CMagicNumber& DataTag()
{
    static const CMagicNumber tag("EnhancedMSMS");
    return tag;
}

const CMagicNumber& DataExTag()
{
    static const CMagicNumber tag("EnhancedMSMSDataEx");
    return tag;
}

const CVersionNumber kVersion10(1, 0);
const CVersionNumber kVersion11(1, 1);

// Fewest bytes of a stored node: tag, version and three numbers each with an empty list.
constexpr std::uint64_t kMinNodeBytes = 8 + 3 * (4 + 8);

void WritePair(OBinaryBase& stream, const EnhancedMSMSPair& pair)
{
    stream << pair.first << pair.second;
}

EnhancedMSMSPair ReadPair(IBinaryBase& stream)
{
    EnhancedMSMSPair pair;
    stream >> pair.first >> pair.second;
    return pair;
}

void WriteTuples(OBinaryBase& stream, const std::vector<EnhancedMSMSTuple>& tuples)
{
    ZTL::GENERIC::WriteArrayHeader(stream, tuples.size());
    for (const EnhancedMSMSTuple& tuple : tuples) {
        stream << tuple.first << tuple.second;
    }
}

std::vector<EnhancedMSMSTuple> ReadTuples(IBinaryBase& stream)
{
    // The 8 is the fewest bytes per element checked against the count before reading.
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, 8);
    std::vector<EnhancedMSMSTuple> tuples;
    tuples.reserve(archive::SafeReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        EnhancedMSMSTuple tuple;
        stream >> tuple.first >> tuple.second;
        tuples.push_back(tuple);
    }
    return tuples;
}

void WriteValueLists(OBinaryBase& stream, const std::vector<EnhancedMSMSValues>& lists)
{
    ZTL::GENERIC::WriteArrayHeader(stream, lists.size());
    for (const EnhancedMSMSValues& values : lists) {
        archive::WriteNumberList(stream, values);
    }
}

std::vector<EnhancedMSMSValues> ReadValueLists(IBinaryBase& stream)
{
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, 8);
    std::vector<EnhancedMSMSValues> lists;
    lists.reserve(archive::SafeReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        lists.push_back(archive::ReadNumberList<float>(stream));
    }
    return lists;
}

// Version 1.0 nodes stored their values as doubles; building the value list from the double range
// converts each one to the list's element type.
EnhancedMSMSValues ReadValuesStoredAsDoubles(IBinaryBase& stream)
{
    const std::vector<double> stored = archive::ReadNumberList<double>(stream);
    return EnhancedMSMSValues(stored.begin(), stored.end());
}

std::vector<EnhancedMSMSDataNode> ReadNodes(IBinaryBase& stream)
{
    // Each node is checked against kMinNodeBytes, so a count larger than the remaining bytes could
    // hold is caught early.
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, kMinNodeBytes);
    std::vector<EnhancedMSMSDataNode> nodes;
    nodes.reserve(archive::SafeReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        EnhancedMSMSDataNode node;
        node.Deserialize(stream);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EnhancedMSMSDataNode

EnhancedMSMSDataNode::EnhancedMSMSDataNode(std::int32_t number1, EnhancedMSMSValues values1, std::int32_t number2,
                                           EnhancedMSMSValues values2, std::int32_t number3,
                                           EnhancedMSMSValues values3)
    : m_number1(number1), m_values1(std::move(values1)), m_number2(number2), m_values2(std::move(values2)),
      m_number3(number3), m_values3(std::move(values3))
{
}

// Compares all six members, so nodes with equal numbers but different value lists are not equal.
bool EnhancedMSMSDataNode::operator==(const EnhancedMSMSDataNode& other) const
{
    return m_number1 == other.m_number1 && m_values1 == other.m_values1 && m_number2 == other.m_number2 &&
           m_values2 == other.m_values2 && m_number3 == other.m_number3 && m_values3 == other.m_values3;
}

void EnhancedMSMSDataNode::Serialize(OBinaryBase& stream) const
{
    // Always writes version 1.1 with the values in their own element type; version 1.0 is only
    // ever read, never written.
    stream << NodeTag() << kVersion11;
    stream << m_number1;
    archive::WriteNumberList(stream, m_values1);
    stream << m_number2;
    archive::WriteNumberList(stream, m_values2);
    stream << m_number3;
    archive::WriteNumberList(stream, m_values3);
}

void EnhancedMSMSDataNode::Deserialize(IBinaryBase& stream)
{
    stream >> NodeTag();
    CVersionNumber version;
    stream >> version;
    // A lambda without captures converts to a plain function pointer, so both layouts share one
    // reader variable and the three reads below stay the same for each version.
    EnhancedMSMSValues (*readValues)(IBinaryBase&) = nullptr;
    if (version == kVersion11) {
        readValues = [](IBinaryBase& s) { return archive::ReadNumberList<float>(s); };
    } else if (version == kVersion10) {
        readValues = &ReadValuesStoredAsDoubles;
    } else {
        // Any version other than 1.0 or 1.1 throws before any member is changed.
        throw CQADOVersionException(304, "enhancedmsmsdata", 189, "EnhancedMSMSDataNode::Deserialize",
                                    version.GetMajorNumber(), version.GetMinorNumber());
    }
    stream >> m_number1;
    m_values1 = readValues(stream);
    stream >> m_number2;
    m_values2 = readValues(stream);
    stream >> m_number3;
    m_values3 = readValues(stream);
}

// ---------------------------------------------------------------------------------------------
// EnhancedMSMSData

const std::string& EnhancedMSMSData::TypeGuidString()
{
    static const std::string text = "BF94F629-5E79-482A-B9A4-0EE3D67D71AC";
    return text;
}

EnhancedMSMSData::EnhancedMSMSData(std::int32_t recordIndex, EnhancedMSMSPair firstPair, EnhancedMSMSPair secondPair,
                                   std::vector<EnhancedMSMSDataNode> nodes, std::vector<EnhancedMSMSTuple> tuples)
    : m_recordIndex(recordIndex), m_firstPair(firstPair), m_secondPair(secondPair), m_nodes(std::move(nodes)),
      m_tuples(std::move(tuples))
{
}

// Builds a fresh CGuid from the fixed string on each call.
CGuid EnhancedMSMSData::GetTypeGuid() const
{
    return CGuid(TypeGuidString());
}

void EnhancedMSMSData::Serialize(OBinaryBase& stream) const
{
    // Tag and version are written before the option scope opens, and Deserialize reads them at the
    // same point, outside the scope.
    stream << DataTag() << kVersion11;
    // The scope lasts until the end of the function and so covers every field after the version.
    archive::RecordOptionScope options(stream);
    stream << m_recordIndex;
    WritePair(stream, m_firstPair);
    WritePair(stream, m_secondPair);
    // The node list header is written here and the nodes loop below, which ReadNodes reads back as
    // one array.
    ZTL::GENERIC::WriteArrayHeader(stream, m_nodes.size());
    for (const EnhancedMSMSDataNode& node : m_nodes) {
        node.Serialize(stream);
    }
    WriteTuples(stream, m_tuples);
}

void EnhancedMSMSData::Deserialize(IBinaryBase& stream)
{
    // Reads through a history wrapper so the four bytes peeked to find the layout can be rewound
    // and read again.
    ZTL::GENERIC::IHistoryBinary history(stream, true);
    std::uint32_t found = 0;
    history >> found;
    history.SetHistoryPos(0);
    if (found == DataTag().GetValue()) {
        // Only version 1.1 is expected in this layout.
        history >> DataTag() >> kVersion11;
        archive::RecordOptionScope options(history);
        history >> m_recordIndex;
        m_firstPair = ReadPair(history);
        m_secondPair = ReadPair(history);
        m_nodes = ReadNodes(history);
        m_tuples = ReadTuples(history);
    } else if (found == ZTL::GENERIC::ArrayTag().GetValue()) {
        // The earliest form: a bare node list.
        archive::RecordOptionScope options(history);
        // Only the nodes are read in this layout; the record index, pairs and tuples keep the
        // values they had before the call.
        m_nodes = ReadNodes(history);
    } else {
        // Neither known tag matched, so the mismatch is reported against the data tag.
        DataTag().AssertMagicIs(found);
    }
}

// ---------------------------------------------------------------------------------------------
// EnhancedMSMSDataEx

const std::string& EnhancedMSMSDataEx::TypeGuidString()
{
    static const std::string text = "7F5B1FE6-8386-46A9-AF97-EB79CA9CC248";
    return text;
}

// Each node contributes one entry to each of the six lists, so all six end up as long as the node
// list, with the node order kept.
EnhancedMSMSDataEx::EnhancedMSMSDataEx(const EnhancedMSMSData& data)
    : m_recordIndex(data.GetRecordIndex()), m_firstPair(data.GetFirstPair()), m_secondPair(data.GetSecondPair()),
      m_tuples(data.GetTuples())
{
    for (const EnhancedMSMSDataNode& node : data.GetNodes()) {
        m_numbers1.push_back(node.GetNumber1());
        m_values1.push_back(node.GetValues1());
        m_numbers2.push_back(node.GetNumber2());
        m_values2.push_back(node.GetValues2());
        m_numbers3.push_back(node.GetNumber3());
        m_values3.push_back(node.GetValues3());
    }
}

bool EnhancedMSMSDataEx::operator==(const EnhancedMSMSDataEx& other) const
{
    return m_recordIndex == other.m_recordIndex && m_firstPair == other.m_firstPair &&
           m_secondPair == other.m_secondPair && m_numbers1 == other.m_numbers1 && m_values1 == other.m_values1 &&
           m_numbers2 == other.m_numbers2 && m_values2 == other.m_values2 && m_numbers3 == other.m_numbers3 &&
           m_values3 == other.m_values3 && m_tuples == other.m_tuples;
}

CGuid EnhancedMSMSDataEx::GetTypeGuid() const
{
    return CGuid(TypeGuidString());
}

// Each number list is followed by its list of value lists, then the tuples come last; Deserialize
// reads the same sequence.
void EnhancedMSMSDataEx::Serialize(OBinaryBase& stream) const
{
    stream << DataExTag() << kVersion11;
    archive::RecordOptionScope options(stream);
    stream << m_recordIndex;
    WritePair(stream, m_firstPair);
    WritePair(stream, m_secondPair);
    archive::WriteNumberList(stream, m_numbers1);
    WriteValueLists(stream, m_values1);
    archive::WriteNumberList(stream, m_numbers2);
    WriteValueLists(stream, m_values2);
    archive::WriteNumberList(stream, m_numbers3);
    WriteValueLists(stream, m_values3);
    WriteTuples(stream, m_tuples);
}

void EnhancedMSMSDataEx::Deserialize(IBinaryBase& stream)
{
    stream >> DataExTag();
    CVersionNumber version;
    stream >> version;
    // A version below 1.0 returns right after the version, leaving every member as it was. Any
    // version from 1.0 up, including ones above 1.1, is read with the layout below.
    if (version < kVersion10) {
        return;
    }
    archive::RecordOptionScope options(stream);
    stream >> m_recordIndex;
    m_firstPair = ReadPair(stream);
    m_secondPair = ReadPair(stream);
    m_numbers1 = archive::ReadNumberList<std::int32_t>(stream);
    m_values1 = ReadValueLists(stream);
    m_numbers2 = archive::ReadNumberList<std::int32_t>(stream);
    m_values2 = ReadValueLists(stream);
    m_numbers3 = archive::ReadNumberList<std::int32_t>(stream);
    m_values3 = ReadValueLists(stream);
    m_tuples = ReadTuples(stream);
    // In version 1.0 data only the second numbers are remapped, 5 to 128 and 6 to 256, after every
    // list has been read; all other values are kept.
    if (version == kVersion10) {
        for (std::int32_t& number : m_numbers2) {
            if (number == 5) {
                number = 128;
            } else if (number == 6) {
                number = 256;
            }
        }
    }
}

}  // namespace KVRA::QADO
