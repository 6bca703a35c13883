// Records of "analysis.tqf" and its side files, each handed to its loader without the file, index or framing
// around it (so the fuzzer spends its inputs inside the records): byte 0 picks the record (bit 7: the extended form
// of a parameter table), the rest is the record. A record that loads is written again; loading that and writing
// once more must give the same bytes.

#include <cstdlib>
#include <string>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "qadodef/QADOException.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecordReader.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfVariableTables.h"

namespace {

namespace TQF = KVRA::QADO::TQF;
using Record = std::span<const std::uint8_t>;

/// Loads `bytes` into a new object, writes it, loads and writes that again: the two writings must agree, and what
/// was written must load. `Make` gives a new object, `Load(object, view)` and `Encode(object, writer)` do the rest.
template <class Make, class Load, class Encode>
void RoundTrip(Record bytes, Make make, Load load, Encode encode)
{
    // Holds the first encoding; it sits outside the try so the second pass can use it once the
    // first pass has succeeded.
    std::vector<std::uint8_t> written;
    // Only the first load and encode are guarded. A library exception there means the input is
    // rejected. An exception in the second pass escapes the target, so the fuzzer reports a
    // written record that fails to load again.
    try {
        auto first = make();
        load(*first, TQF::CRecordView(bytes, 0, "fuzz input"));
        TQF::CRecordWriter out;
        encode(*first, out);
        written = out.Bytes();
    } catch (const KVRA::QADO::CQADOBaseException&) {
        // Returning here counts the input as uninteresting rather than as a failure.
        return;  // a damaged record, or a value read that its stored width cannot hold again
    }
    // The second pass starts from a fresh object and reads the writer's own bytes, never the fuzz
    // input.
    auto second = make();
    load(*second, TQF::CRecordView(written, 0, "written again"));
    TQF::CRecordWriter again;
    encode(*second, again);
    // The fuzz input itself is not compared, so a loader may accept bytes that encode differently.
    // Only the first writing must reproduce itself after one more load.
    if (again.Bytes() != written) {
        // Aborting turns a mismatch into a crash that the fuzzer records with this input.
        std::abort();
    }
}

// Gives a factory of default-constructed T in a shared_ptr. RoundTrip calls it once per pass, so
// each load fills an untouched object.
template <class T>
auto Make()
{
    // A generic lambda with no captures, so every call of Make<T>() yields an equivalent factory.
    return [] { return std::make_shared<T>(); };
}

/// Objects with Load(view) and Encode(writer).
template <class T, class... Arguments>
void Object(Record bytes, Arguments... arguments)
{
    // The pack is captured by reference and lives in Object's frame for the whole call. Both
    // passes therefore construct T with the same arguments, and a table loaded in extended form is
    // also reloaded in extended form.
    RoundTrip(
        bytes, [&] { return std::make_shared<T>(arguments...); },
        [](T& object, const TQF::CRecordView& view) { object.Load(view); },
        [](const T& object, TQF::CRecordWriter& out) { object.Encode(out); });
}

// Bundles the head and the entries that the free load and encode functions take as separate
// arguments, so RoundTrip can handle them as one object.
struct QuickInfoTable {
    TQF::QuickInfoTableHead head;
    std::vector<TQF::QuickInfoEntry> entries;
};
// Pairs an entry with its extension blobs for the same reason as QuickInfoTable.
struct QuickInfoRecord {
    TQF::QuickInfoEntry entry;
    std::vector<TQF::CBlobEntry> extensions;
};

// The number of cases in Load: 0 to 20 by name, plus the default. Selector 127 (0x7F) gives 127 %
// 22 = 17, the double table. Selectors 21 and 43 both reach the default blob entry.
constexpr int kKinds = 22;

void Load(Record bytes, std::uint8_t selector)
{
    // Bit 7 is passed only to cases 14 to 18. Every other case ignores it, so 0x00 and 0x80 both
    // load the meta info.
    const bool extended = (selector & 0x80) != 0;
    // Bit 7 is masked off before the modulo. Selector 0x8F gives 0x0F = 15, a string table in
    // extended form.
    switch ((selector & 0x7F) % kKinds) {
    case 0: return Object<TQF::CAnalysisMetaInfoImpl>(bytes);
    case 1: return Object<TQF::CSegmentConditionImpl>(bytes);
    case 2: return Object<TQF::CAnalysisConditionImpl>(bytes);
    case 3: return Object<TQF::CInstrumentInfoImpl>(bytes);
    case 4: return Object<TQF::CSpectrumConditionImpl>(bytes);
    case 5: return Object<TQF::CLineSpectrumImpl>(bytes);
    case 6: return Object<TQF::CScanSpectrumImpl>(bytes);
    case 7: return Object<TQF::CExtensionDataImpl>(bytes);
    case 8:
        return RoundTrip(
            bytes, Make<QuickInfoTable>(),
            [](QuickInfoTable& table, const TQF::CRecordView& view) {
                // LoadQuickInfoTable fills both members in place on the object RoundTrip made.
                TQF::LoadQuickInfoTable(view, table.head, table.entries);
            },
            [](const QuickInfoTable& table, TQF::CRecordWriter& out) {
                TQF::EncodeQuickInfoTable(out, table.head, table.entries);
            });
    case 9:
        return RoundTrip(
            bytes, Make<QuickInfoRecord>(),
            [](QuickInfoRecord& record, const TQF::CRecordView& view) {
                TQF::LoadQuickInfoRecord(view, record.entry, record.extensions);
            },
            [](const QuickInfoRecord& record, TQF::CRecordWriter& out) {
                TQF::EncodeQuickInfoRecord(out, record.entry, record.extensions);
            });
    // IndexTable is handled by Object, like the other classes with member Load and Encode.
    case 10: return Object<TQF::IndexTable>(bytes);
    // A list of descriptors has no wrapper type; a default-constructed vector starts each pass
    // empty.
    case 11:
        return RoundTrip(
            bytes, Make<std::vector<TQF::ResourceDescriptor>>(),
            [](std::vector<TQF::ResourceDescriptor>& descriptors, const TQF::CRecordView& view) {
                TQF::LoadResourceDescriptors(view, descriptors);
            },
            [](const std::vector<TQF::ResourceDescriptor>& descriptors, TQF::CRecordWriter& out) {
                TQF::EncodeResourceDescriptors(out, descriptors);
            });
    case 12: return Object<TQF::CVarTabDescBlock>(bytes);
    case 13: return Object<TQF::CVarTabDescEntry>(bytes);
    case 14: return Object<TQF::CUntypedTable>(bytes, extended);
    case 15: return Object<TQF::CStringTable>(bytes, extended);
    case 16: return Object<TQF::CIntTable>(bytes, extended);
    case 17: return Object<TQF::CDoubleTable>(bytes, extended);
    case 18: return Object<TQF::CTextTable>(bytes, extended);
    case 19: return Object<TQF::CMSMSParameterBlock>(bytes);
    case 20: return Object<TQF::CCalibrationBlock>(bytes);
    default: return Object<TQF::CBlobEntry>(bytes);
    }
}

}  // namespace

MAROVEX_FUZZ_TARGET(tqf_records)(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte, so nothing is loaded.
    if (size == 0) {
        return 0;
    }
    // The record starts after the selector. A one-byte input hands the loader an empty span.
    Load(Record(data + 1, size - 1), data[0]);
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
namespace {

/// The selector and the record as its writer encodes it.
template <class Encode>
marovex::fuzz::Seed SeedOf(std::string name, std::uint8_t selector, Encode encode)
{
    // Builds a target input: the selector byte followed by the writer's encoding, the same split
    // the target undoes.
    TQF::CRecordWriter out;
    encode(out);
    marovex::fuzz::Bytes bytes{selector};
    // Out.Bytes() is called twice. Both calls must refer to the same bytes for the range to be
    // valid.
    bytes.insert(bytes.end(), out.Bytes().begin(), out.Bytes().end());
    return {std::move(name), std::move(bytes)};
}

template <class T>
marovex::fuzz::Seed SeedOfObject(std::string name, std::uint8_t selector, const T& object)
{
    // The object is captured by reference; it outlives the call because SeedOf invokes the lambda
    // before returning.
    return SeedOf(std::move(name), selector, [&](TQF::CRecordWriter& out) { object.Encode(out); });
}

}  // namespace

MAROVEX_FUZZ_SEEDS(tqf_records)()
{
    std::vector<marovex::fuzz::Seed> seeds;
    TQF::CAnalysisMetaInfoImpl meta(1);
    meta.SetAnalysisName("sample analysis");
    meta.SetAcquisitionDateTime("2024-03-01 12:00:00");
    // Selector 0 reaches case 0, the meta info loader, through the modulo unchanged.
    seeds.push_back(SeedOfObject("meta-info", 0, meta));
    seeds.push_back(SeedOfObject("segment-condition", 1, TQF::CSegmentConditionImpl()));
    TQF::CInstrumentInfoImpl instrument;
    instrument.SetText1("Zuno TOF");
    instrument.SetValue1(7);
    seeds.push_back(SeedOfObject("instrument-info", 3, instrument));
    TQF::CSpectrumConditionImpl condition(1);
    condition.SetParentMasses({512.25f, 256.5f});
    condition.SetTimeTicks(123456);
    condition.SetPolarity(1);
    seeds.push_back(SeedOfObject("spectrum-condition-msms", 4, condition));
    // One seed per line type. The name carries the numeric value of the type, so the two seeds get
    // distinct names.
    for (const std::int32_t type : {TQF::kLineDoubleFloat, TQF::kLineDoubleDouble}) {
        TQF::CLineSpectrumImpl line(type);
        line.SetPositions(std::vector<double>{1.0, 3.5, 7.25});
        line.SetIntensities(std::vector<double>{5.0, 8.0, 2.0});
        // Positions and intensities have three values each, so the encoded spectrum keeps pairs of
        // equal length.
        seeds.push_back(SeedOfObject("line-spectrum-" + std::to_string(type), 5, line));
    }
    TQF::CScanSpectrumImpl scan;
    scan.SetIntensities(std::vector<float>{1.0f, 5.0f, 2.0f, 8.0f});
    seeds.push_back(SeedOfObject("scan-spectrum", 6, scan));
    TQF::QuickInfoEntry entry;
    entry.ticks = 1000;
    entry.partBits = 3;
    entry.parentMasses = {512.25f};
    entry.SetCalibrationBlob({1, 2, 3, 4, 5, 6, 7, 8});
    // A table of two entries: the filled one and a default one. The head is default.
    seeds.push_back(SeedOf("quick-info-table", 8, [&](TQF::CRecordWriter& out) {
        TQF::EncodeQuickInfoTable(out, TQF::QuickInfoTableHead(), {entry, TQF::QuickInfoEntry()});
    }));
    // The same entry as a single record, with no extension blobs.
    seeds.push_back(SeedOf("quick-info-record", 9,
                           [&](TQF::CRecordWriter& out) { TQF::EncodeQuickInfoRecord(out, entry, {}); }));
    TQF::IndexTable index;
    // Lists 0 and 2 get one pair each, list 1 gets two, so the seed covers lists of differing
    // lengths.
    index.lists[0] = {{0, 64}};
    index.lists[1] = {{0, 128}, {1, 512}};
    index.lists[2] = {{0, 256}};
    seeds.push_back(SeedOfObject("index-table", 10, index));
    TQF::ResourceDescriptor resource;
    resource.resourceType = 2;
    resource.guid = KVRA::ZTL::GENERIC::CGuid(std::string("00112233-4455-6677-8899-aabbccddeeff"));
    resource.text = "method";
    seeds.push_back(SeedOf("resource-descriptors", 11,
                           [&](TQF::CRecordWriter& out) { TQF::EncodeResourceDescriptors(out, {resource}); }));
    TQF::CVarTabDescEntry definition;
    definition.id = 3;
    definition.valueType = 5;
    // Six texts, some empty, so empty strings are in the seed as well.
    definition.texts = {"Laser power", "percent", "", "0..100", "", ""};
    TQF::CVarTabDescBlock definitions;
    definitions.entries = {definition, definition};
    // The copy's id is changed, so the block holds two entries that differ only in id.
    definitions.entries[1].id = 4;
    seeds.push_back(SeedOfObject("parameter-definitions", 12, definitions));
    // Each table kind is seeded in both forms, with the same values in each.
    for (const bool extended : {false, true}) {
        // Or-ing 0x80 into the selector keeps the case number. 14 | 0x80 = 142, and 142 & 0x7F =
        // 14, so Load passes extended = true to the same table.
        const std::uint8_t form = extended ? 0x80 : 0;
        const std::string suffix = extended ? "-extended" : "";
        TQF::CUntypedTable untyped(extended);
        untyped.AddInts({{3, 42}});
        untyped.AddDoubles({{4, 2.5}});
        seeds.push_back(SeedOfObject("untyped-table" + suffix, 14 | form, untyped));
        TQF::CStringTable strings(extended);
        strings.AddStrings({{5, "positive"}});
        seeds.push_back(SeedOfObject("string-table" + suffix, 15 | form, strings));
        TQF::CIntTable ints(extended);
        ints.AddScalars({{3, 42}});
        // Scalars and arrays are both added, so the int table seed covers both encodings.
        ints.AddArrays({{6, {1, 2, 3}}});
        seeds.push_back(SeedOfObject("int-table" + suffix, 16 | form, ints));
        TQF::CDoubleTable doubles(extended);
        doubles.AddArrays({{7, {0.5, 1.5}}});
        seeds.push_back(SeedOfObject("double-table" + suffix, 17 | form, doubles));
        TQF::CTextTable texts(extended);
        texts.AddArrays({{8, {"a", "bc"}}});
        seeds.push_back(SeedOfObject("text-table" + suffix, 18 | form, texts));
    }
    TQF::CMSMSParameterBlock msms;
    msms.values = {512.25f, 256.5f};
    seeds.push_back(SeedOfObject("msms-parameters", 19, msms));
    TQF::CCalibrationBlock calibration;
    calibration.data = {1, 2, 3, 4, 5};
    // Selector 20 reaches the calibration block case directly.
    seeds.push_back(SeedOfObject("calibration-block", 20, calibration));
    return seeds;
}
#endif
