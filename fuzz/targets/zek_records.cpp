// Records of ZEK analyses, each handed to its reader without the record store around it (so the fuzzer spends its
// inputs inside the records): byte 0 picks the record, the rest is its payload. The data-manager records and the
// variable table are read through their stream operators, the global data block through the tagged-record lookups
// (instrument information, variable values), line blocks through the block check, the pair parser (with and without
// a transformator) and the parent-mass decoder, scan blocks through the scan parser with the program's own ion-trap
// transformator.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "calibration/TransformatorFactories.h"
#include "fuzz/FuzzTarget.h"
#include "plax/krs_structs/DataManagerRecords.h"
#include "qadozek/ZekReadSpectrum.h"
#include "qadozek/ZekRecordReaders.h"
#include "ztl/BinaryArchive.h"
#include "ztl/ZtlException.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include "plaxtesting/ZekPayloads.h"
#endif

namespace {

namespace ZEK = KVRA::QADO::ZEK;
namespace G = KVRA::ZTL::GENERIC;
using ZEK::CBinary;
using Spectrum = ZEK::CZekReadSpectrumImpl;

enum Kind : std::uint8_t {
    kAnalysisEntry,
    kUserEntry,
    kMethodEntry,
    kRegistrationEntry,
    kComponentEntry,
    kInstrumentEntry,
    kSampleEntry,
    kVariableValue,
    kVariableTable,
    kGlobalData,
    kAreaValues,
    kLineBlock,
    kScanBlock,
    kKinds
};

template <class Record>
void Decode(const CBinary& payload)
{
    G::CBinaryReader reader(payload);
    Record record;
    reader >> record;
}

void DecodeVariableTable(const CBinary& payload)
{
    G::CBinaryReader reader(payload);
    Dorvel::CGenericVarTab table;
    try {
        reader >> table;
    } catch (const std::out_of_range&) {
        return;  // a group index outside the group names
    }
    for (const auto& entry : table.entries) {
        if (entry.groupIndex >= table.groupNames.size()) {
            std::abort();  // the reader promises every group index it accepts names a group
        }
    }
}

// Ids 1 and 3 are floating-point variables, 2 and 4 integers, 5 a type the readers skip.
const ZEK::ParameterTypeMapPtr& VariableTypes()
{
    static const ZEK::ParameterTypeMapPtr types = std::make_shared<ZEK::ParameterTypeMap>(ZEK::ParameterTypeMap{
        {1, ZEK::PARAMETER_TYPE_REAL},
        {2, ZEK::PARAMETER_TYPE_INTEGER},
        {3, ZEK::PARAMETER_TYPE_REAL},
        {4, ZEK::PARAMETER_TYPE_INTEGER},
        {5, static_cast<ZEK::ParameterTypeEnum>(7)}});
    return types;
}

void CheckValues(const ZEK::DoubleValues& doubles, const ZEK::IntValues& ints)
{
    for (const auto& [id, value] : doubles) {
        if (id != 1 && id != 3) {
            std::abort();
        }
    }
    for (const auto& [id, value] : ints) {
        if (id != 2 && id != 4) {
            std::abort();
        }
    }
}

void ReadGlobalData(const CBinary& block)
{
    ZEK::InstrumentInformation information;
    try {
        ZEK::DecodeInstrumentInformation(block, information);
    } catch (const KVRA::CInstrumentInformationException&) {
        // a version the decoder does not know
    } catch (const G::ZTLBaseException&) {
        // a record cut short, a wrong tag
    }
    ZEK::DoubleValues doubles;
    ZEK::IntValues ints;
    ZEK::ReadTaggedVariableValues(block, doubles, ints, VariableTypes());
    CheckValues(doubles, ints);
}

void ReadAreaValues(const CBinary& block)
{
    ZEK::DoubleValues doubles;
    ZEK::IntValues ints;
    ZEK::ReadTaggedVariableValuesInArea(block, doubles, ints, VariableTypes());
    CheckValues(doubles, ints);
}

const kvra::calibration::ICalibrationTransformatorFactoryPtr& Factory()
{
    static const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
    return factory;
}

void ReadLineBlock(const CBinary& block)
{
    Spectrum::CheckLineBlock(block);
    std::vector<double> masses, intensities;
    Spectrum::ParseLinePairs(block, nullptr, masses, intensities);
    if (masses.size() != intensities.size()) {
        std::abort();
    }
    const auto trap = Factory()->createTransformatorTrap(0.0, 4.0);
    Spectrum::ParseLinePairs(block, trap.get(), masses, intensities);
    Spectrum::DecodeParentMasses(block);
}

// Point ranges up to this many points are parsed. A zero-run block describes its whole range with a word or two,
// so a mutated header alone would make most inputs fill millions of points; such ranges take the same path as
// small ones, and ranges beyond the reader's limit are still handed to it (it refuses them).
constexpr std::int64_t kPointsParsed = 65536;

void ReadScanBlock(const CBinary& block)
{
    if (block.GetLength() >= 88) {
        const std::int64_t first = ZEK::ValueAt<std::int32_t>(block, 80, "scan block");
        const std::int64_t last = ZEK::ValueAt<std::int32_t>(block, 84, "scan block");
        if (last - first + 1 > kPointsParsed && last - first + 1 <= ZEK::kMaxScanPoints) {
            return;
        }
    }
    std::vector<double> masses, intensities;
    Spectrum::ParseScanBlock(
        block, [](double first, double constant) { return Factory()->createTransformatorTrap(first, constant); },
        masses, intensities);
    if (masses.size() != intensities.size() || masses.size() > static_cast<std::size_t>(ZEK::kMaxScanPoints)) {
        std::abort();
    }
}

void Read(std::uint8_t kind, const CBinary& payload)
{
    switch (kind % kKinds) {
        case kAnalysisEntry: return Decode<Dorvel::CAnalysisDataEntry>(payload);
        case kUserEntry: return Decode<Dorvel::CUserEntry>(payload);
        case kMethodEntry: return Decode<Dorvel::CMethodDataEntry>(payload);
        case kRegistrationEntry: return Decode<Dorvel::CRegistrationEntry>(payload);
        case kComponentEntry: return Decode<Dorvel::CComponentDataEntry>(payload);
        case kInstrumentEntry: return Decode<Dorvel::CInstrumentDataEntry>(payload);
        case kSampleEntry: return Decode<Dorvel::CSampleDataEntry>(payload);
        case kVariableValue: return Decode<Dorvel::CVariableVal>(payload);
        case kVariableTable: return DecodeVariableTable(payload);
        case kGlobalData: return ReadGlobalData(payload);
        case kAreaValues: return ReadAreaValues(payload);
        case kLineBlock: return ReadLineBlock(payload);
        default: return ReadScanBlock(payload);
    }
}

}  // namespace

MAROVEX_FUZZ_TARGET(zek_records)(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const CBinary payload(std::vector<std::uint8_t>(data + 1, data + size));
    try {
        Read(data[0], payload);
    } catch (const G::ZTLBaseException&) {
        // short data, a wrong tag or version (the store's errors too), a count or offset the bytes cannot hold
    } catch (const std::length_error&) {
        // a text record of length 0
    } catch (const boost::numeric::bad_numeric_cast&) {
        // a 64-bit length beyond what a container holds
    }
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
namespace {

marovex::fuzz::Seed SeedOf(const std::string& name, Kind kind, const testsupport::dorvel::Bytes& payload)
{
    marovex::fuzz::Bytes bytes{static_cast<std::uint8_t>(kind)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return {name, bytes};
}

}  // namespace

MAROVEX_FUZZ_SEEDS(zek_records)()
{
    namespace D = testsupport::dorvel;
    D::AnalysisEntry analysis;
    analysis.t1 = "analysis";
    D::UserEntry user;
    user.userName = "operator";
    D::MethodEntry method;
    method.methodName = "method A";
    D::RegistrationEntry registration;
    registration.softwareName = "Zuno Acquire";
    registration.softwareVersion = "4.2";
    D::ComponentEntry component;
    component.componentValueText = "1.25";
    D::InstrumentEntry instrument;
    instrument.instrumentTypeText = "trap_7";
    D::SampleEntry sample;
    sample.sampleName = "sample 1";
    D::VarTab table;
    table.groupNames = {"source", "trap"};
    D::VarTabEntry entry;
    entry.id = 2;
    entry.valueType = 2;
    entry.name = "iSourceType";
    entry.alternateName = "Ion Source Type";
    entry.groupIndex = 1;
    entry.valueCodes = {"1", "2"};
    entry.valueTexts = {"ESI", "APCI"};
    entry.values[0] = D::VariableVal{2, 1, {1, 1}};
    table.entries = {entry};

    D::InstrumentInformationSpec information;
    information.text1 = "Zuno";
    information.instrumentType = "trap";
    const D::Bytes values = D::ParameterValuesRecord({{1, D::FloatBits(2.5f)}, {2, 7}, {5, 1}, {9, 3}});
    const D::Bytes global = D::TaggedBlock({D::InstrumentInformationRecord(information), values});
    const D::Bytes line =
        D::LineBlock(4.0f, {{10.5f, 100.0f}, {20.0f, 7.75f}},
                     {values, D::ParentMassRecord(0xBFA00000u, {512.25f, 256.5f})});
    const D::Bytes countedParents = D::LineBlock(1.0f, {{1.0f, 2.0f}}, {D::ParentMassRecord(0xBFA10000u, {400.0f})});

    return {SeedOf("analysis-entry", kAnalysisEntry, D::Serialize(analysis)),
            SeedOf("user-entry", kUserEntry, D::Serialize(user)),
            SeedOf("method-entry", kMethodEntry, D::Serialize(method)),
            SeedOf("registration-entry", kRegistrationEntry, D::Serialize(registration)),
            SeedOf("component-entry", kComponentEntry, D::Serialize(component)),
            SeedOf("instrument-entry", kInstrumentEntry, D::Serialize(instrument)),
            SeedOf("sample-entry", kSampleEntry, D::Serialize(sample)),
            SeedOf("variable-value", kVariableValue, D::Serialize(D::VariableVal{1, D::FloatBits(1.5f), {1, 1}})),
            SeedOf("variable-table", kVariableTable, D::Serialize(table)),
            SeedOf("global-data", kGlobalData, global),
            SeedOf("line-block-area-values", kAreaValues, line),
            SeedOf("line-block", kLineBlock, line),
            SeedOf("line-block-counted-parents", kLineBlock, countedParents),
            SeedOf("scan-block", kScanBlock, D::ScanBlock(0, 2, 100, 103, {4, 5, 6, 7}, 8)),
            SeedOf("scan-block-zero-runs", kScanBlock, D::ScanBlock(0x80030001u, 3, 10, 14, {7, -13, 9}))};
}
#endif
