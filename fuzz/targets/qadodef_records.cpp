// Records read from the foundation library's binary archives: parameter value collections, enhanced MS/MS
// records, calibration information (single and keyed maps), spectrum type keys and the basic serialised
// forms. Byte 0 chooses the record (low five bits) and whether it is read through a replaying stream that
// cannot tell how many bytes are left (bit 7); byte 1 is the stream's flag word (bit 1: 64-bit lengths).
// A record that reads is written again: reading that text and writing it once more must give the same bytes.

#include "fuzz/FuzzTarget.h"
#include "qadodef/CalibrationInformation.h"
#include "qadodef/EnhancedMSMSData.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/SpectrumTypeKey.h"
#include "ztl/Binary.h"
#include "ztl/BinaryArchive.h"
#include "ztl/BinaryStream.h"
#include "ztl/DateTime.h"
#include "ztl/Guid.h"
#include "ztl/ZtlException.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

namespace Q = KVRA::QADO;
namespace Z = KVRA::ZTL::GENERIC;
using marovex::fuzz::Bytes;

// A Codec pairs a seed name with a function that reads one record from in and writes it to out.
struct Codec {
    const char* name;
    std::function<void(Z::IBinaryBase&, Z::OBinaryBase&)> readAndWrite;
};

template <class Record>
Codec Serializable(const char* name)
{
    // The record is default-constructed, then filled by Deserialize, then written by Serialize.
    return {name, [](Z::IBinaryBase& in, Z::OBinaryBase& out) {
                Record record;
                record.Deserialize(in);
                record.Serialize(out);
            }};
}

template <class Value>
Codec Streamed(const char* name)
{
    return {name, [](Z::IBinaryBase& in, Z::OBinaryBase& out) {
                // The value is value-initialised before it is streamed in.
                Value value{};
                in >> value;
                out << value;
            }};
}

// The vector is built on first use. Its order defines the kind index, which is the low five bits
// of byte 0 modulo the 16 entries. Reordering it changes the meaning of every stored input, while
// the seeds find their index by name.
const std::vector<Codec>& Codecs()
{
    static const std::vector<Codec> codecs = {
        Serializable<Q::ParameterValueCollectionExInt32>("pvc-int32"),
        Serializable<Q::ParameterValueCollectionExReal64>("pvc-real64"),
        Serializable<Q::ParameterValueCollectionExVecReal64>("pvc-vecreal64"),
        Serializable<Q::EnhancedMSMSData>("enhanced-msms"),
        Serializable<Q::EnhancedMSMSDataEx>("enhanced-msms-ex"),
        Serializable<Q::EnhancedMSMSDataNode>("enhanced-msms-node"),
        Serializable<Q::SpectrumTypeKey>("spectrum-type-key"),
        {"calibration-information",
         [](Z::IBinaryBase& in, Z::OBinaryBase& out) {
             // The calibration records go through free functions rather than member Serialize
             // calls.
             Q::WriteCalibrationInformation(out, Q::DeserializeCalibrationInformation(in));
         }},
        {"calibration-information-map",
         [](Z::IBinaryBase& in, Z::OBinaryBase& out) {
             // The keyed map is read and written as a whole.
             Q::WriteCalibrationInformationMap(out, Q::ReadCalibrationInformation(in));
         }},
        Streamed<std::string>("string"),
        Streamed<std::vector<std::string>>("string-array"),
        Streamed<Z::CDateTime>("date-time"),
        Streamed<Z::CDateTimeTZI>("date-time-zoned"),
        Streamed<Z::CGuid>("guid"),
        Streamed<Z::CBinary>("byte-array"),
        {"c-string",
         [](Z::IBinaryBase& in, Z::OBinaryBase& out) { Z::WriteCString(out, Z::ReadCString(in)); }},
    };
    return codecs;
}

// Bit 7 of byte 0 routes the read through the replaying stream.
constexpr std::uint8_t kThroughHistory = 0x80;

// Reads one record of the chosen kind and writes it again; false when the bytes are refused.
bool ReadAndWrite(const Codec& codec, const std::uint8_t* data, std::size_t size, std::uint32_t flags, bool history,
                  Bytes& written)
{
    // The same flags are set on the input and the output, so lengths are read and written with the
    // same width.
    Z::IHeapBinary heap(data, data + size, flags);
    Z::CBinary out;
    out.SetFlags(flags);
    try {
        if (history) {
            Z::IHistoryBinary replaying(heap, true);
            // The replaying stream gets the flags as well.
            replaying.SetFlags(flags);
            codec.readAndWrite(replaying, out);
        } else {
            codec.readAndWrite(heap, out);
        }
    } catch (const Z::ZTLBaseException&) {
        return false;  // short data, a wrong tag or version, a count the bytes cannot hold
    } catch (const Q::CQADOBaseException&) {
        return false;  // a record version the reader does not know
    } catch (const std::runtime_error&) {
        return false;  // a repeated key of a keyed map
    } catch (const std::length_error&) {
        return false;  // a text record of length 0
    } catch (const boost::numeric::bad_numeric_cast&) {
        return false;  // a 64-bit length beyond what a container holds
    }
    // The output is copied only on success, so written is left as it was when the bytes are
    // refused.
    written = out.GetBuffer();
    return true;
}

// Builds a target input: a kind byte, the flags cut to one byte, then the serialised record.
Bytes Seed(std::size_t kind, std::uint32_t flags, const std::function<void(Z::OBinaryBase&)>& write)
{
    Z::CBinary out;
    out.SetFlags(flags);
    write(out);
    Bytes bytes(2 + out.GetBuffer().size());
    bytes[0] = static_cast<std::uint8_t>(kind);
    // The target reads its flags back from this single byte, so only flag words below 256 can be
    // expressed.
    bytes[1] = static_cast<std::uint8_t>(flags);
    std::copy(out.GetBuffer().begin(), out.GetBuffer().end(), bytes.begin() + 2);
    return bytes;
}

}  // namespace

MAROVEX_FUZZ_TARGET(qadodef_records)(const std::uint8_t* data, std::size_t size)
{
    // An input needs at least the kind byte and the flags byte.
    if (size < 2) {
        return 0;
    }
    // For example, 0x93 has low bits 19, and 19 % 16 = 3 selects enhanced-msms; bit 7 is set, so
    // history is on.
    const Codec& codec = Codecs()[(data[0] & 0x1F) % Codecs().size()];
    const bool history = (data[0] & kThroughHistory) != 0;
    const std::uint32_t flags = data[1];
    Bytes first;
    // Only this first read can go through the replaying stream.
    if (!ReadAndWrite(codec, data + 2, size - 2, flags, history, first)) {
        return 0;
    }
    Bytes second;
    // The second pass reads the first output directly and compares against it, not against the
    // input. Only write–read–write stability is checked, since the input bytes may encode the same
    // record differently.
    if (!ReadAndWrite(codec, first.data(), first.size(), flags, false, second) || second != first) {
        std::abort();  // what a writer wrote does not read back to the same record
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(qadodef_records)()
{
    // Maps a codec name to its index and aborts on an unknown name, so a seed named after a
    // missing codec fails at once.
    auto kind = [](const char* name) {
        for (std::size_t i = 0; i < Codecs().size(); ++i) {
            if (std::string(Codecs()[i].name) == name) {
                return i;
            }
        }
        std::abort();
    };
    Q::ParameterValueCollectionExInt32 ints;
    ints.Add(7, -3);
    ints.Add(12, 1 << 30);
    Q::ParameterValueCollectionExReal64 reals;
    reals.Add(1, 0.5);
    reals.Add(2, -1e300);
    Q::ParameterValueCollectionExVecReal64 vectors;
    vectors.Add(4, {1.0, 2.5, 3.25});
    vectors.Add(5, {});
    const Q::EnhancedMSMSDataNode node(1, {0.5f, 1.5f}, 2, {}, 3, {7.0f});
    const Q::EnhancedMSMSData msms(4, {1, 2}, {3, 4}, {node, Q::EnhancedMSMSDataNode()}, {{1.0f, 2.0f}});
    auto information = Q::CreateCalibrationInformationCommon();
    information->SetText1("TOF");
    information->SetNumber1(3);
    information->SetReal1(1.25);
    information->SetPolarity(1);
    information->SetScanMode(2);
    information->SetKeyIndex(0);
    information->SetRealList1({1.0, 2.0});
    information->SetTextList({"a", "bc"});
    information->SetGuid1(Z::CGuid(std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}")));
    Q::CalibrationInformationMap map;
    // The map holds two entries, one of them under a default-constructed key.
    map[Q::SpectrumTypeKey(1, 2, 3, 1)] = information;
    map[Q::SpectrumTypeKey()] = Q::CreateCalibrationInformationCommon();
    const Z::CDateTime time(2024, 2, 29, 23, 59, 58, 999);

    std::vector<marovex::fuzz::Seed> seeds;
    // Every seed is built twice, once with default flags and once with 64-bit lengths. The second
    // set gets the suffix -64.
    for (const std::uint32_t flags : {Z::kStreamFlagDefault, Z::kStreamFlagDefault | Z::kStreamFlag64BitLengths}) {
        const std::string suffix = flags == Z::kStreamFlagDefault ? "" : "-64";
        auto add = [&](const char* name, const std::function<void(Z::OBinaryBase&)>& write) {
            seeds.push_back({std::string(name) + suffix, Seed(kind(name), flags, write)});
        };
        add("pvc-int32", [&](Z::OBinaryBase& s) { ints.Serialize(s); });
        add("pvc-real64", [&](Z::OBinaryBase& s) { reals.Serialize(s); });
        add("pvc-vecreal64", [&](Z::OBinaryBase& s) { vectors.Serialize(s); });
        add("enhanced-msms", [&](Z::OBinaryBase& s) { msms.Serialize(s); });
        add("enhanced-msms-ex", [&](Z::OBinaryBase& s) { Q::EnhancedMSMSDataEx(msms).Serialize(s); });
        add("enhanced-msms-node", [&](Z::OBinaryBase& s) { node.Serialize(s); });
        add("spectrum-type-key", [&](Z::OBinaryBase& s) { Q::SpectrumTypeKey(0, 1, 255, -1).Serialize(s); });
        add("calibration-information", [&](Z::OBinaryBase& s) { Q::WriteCalibrationInformation(s, information); });
        add("calibration-information-map", [&](Z::OBinaryBase& s) { Q::WriteCalibrationInformationMap(s, map); });
        add("string", [&](Z::OBinaryBase& s) { s << std::string("Fl\xC3\xBCgzeit"); });
        add("string-array", [&](Z::OBinaryBase& s) { s << std::vector<std::string>{"one", "", "three"}; });
        add("date-time", [&](Z::OBinaryBase& s) { s << time; });
        add("date-time-zoned", [&](Z::OBinaryBase& s) { s << Z::CDateTimeTZI(time, -90); });
        add("guid", [&](Z::OBinaryBase& s) { s << Z::CGuid(std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}")); });
        add("byte-array", [&](Z::OBinaryBase& s) { s << Z::CBinary(std::string("\x01\x02\x03", 3)); });
        add("c-string", [&](Z::OBinaryBase& s) { Z::WriteCString(s, "analysis.tqf"); });
    }
    return seeds;
}
