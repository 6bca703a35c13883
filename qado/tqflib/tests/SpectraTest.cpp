/*
 * Tests scan and line spectrum blocks, the visitors that number spectra and build quick-info
 * entries, and the index tables and index side files. Most tests encode a block with
 * CRecordWriter, read it back through CRecordView, and check values or fixed byte offsets in the
 * record. The scan tests also cover compression through test plugins. They also cover
 * CScanBuffers, a pool shared through a shared_ptr passed to Load: scans give their arrays back to
 * it when released, and later loads borrow from it.
 */
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "tqflib/TqfExtensionData.h"

#include "TqfTestSupport.h"
#include "qadocompression/CompressorManager.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace spectra_test {

using namespace tqftest;
using KVRA::QADO::TESTING::LinearTestTransformator;
using testsupport::TempDir;

namespace {

// A scan record of `code` holding `values` of type T, as a file would hold it.
template <class T>
std::vector<std::uint8_t> ScanRecord(std::uint8_t code, const std::vector<T>& values)
{
    // The first word is the whole record's length: a 44-byte header plus the values, so two int64
    // values give 44 + 16 = 60. Offset 20 holds the type code and offset 21 the value width.
    // Offset 24 holds the value count. The 255 at offset 22 is also what an uncompressed encode
    // writes there (see the plain record below).
    CRecordWriter out;
    out.Put<std::uint32_t>(static_cast<std::uint32_t>(44 + sizeof(T) * values.size()));
    out.Put(MakeTag(kTypeScanSpectrum));
    out.Put<std::uint32_t>(44);
    out.Put<std::uint32_t>(1);
    out.Put<std::uint32_t>(1);
    out.Put(code);
    out.Put<std::uint8_t>(sizeof(T));
    out.Put<std::uint8_t>(255);
    out.Put<std::uint8_t>(0);
    out.Put<std::uint32_t>(static_cast<std::uint32_t>(values.size()));
    out.Put<std::uint32_t>(0);
    out.Put(-1.0f);
    out.Put(-1.0f);
    out.Put(-1.0f);
    for (const T value : values) {
        out.Put(value);
    }
    return out.Bytes();
}

}  // namespace

TEST(TqfScanSpectrum, IntensitiesConvertByTheTable)
{
    CScanSpectrumImpl int64s;
    // big is 2^32 + 5 = 4294967301; the int32 and uint32 reads keep only its low 32 bits, giving
    // 5, while the double read keeps it whole.
    const std::int64_t big = (std::int64_t{1} << 32) + 5;
    int64s.Load(CRecordView(ScanRecord<std::int64_t>(kScanInt64, {big, -1}), 0, "scan"));
    EXPECT_EQ(READ::kScanTypeInt64, int64s.GetDataType());
    std::vector<std::int32_t> ints;
    std::vector<std::uint32_t> unsigneds;
    std::vector<double> doubles;
    int64s.GetIntensities(ints);
    int64s.GetIntensities(unsigneds);
    int64s.GetIntensities(doubles);
    EXPECT_EQ((std::vector<std::int32_t>{5, -1}), ints);
    EXPECT_EQ((std::vector<std::uint32_t>{5, 4294967295u}), unsigneds);
    EXPECT_EQ((std::vector<double>{4294967301.0, -1.0}), doubles);

    CScanSpectrumImpl reals;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Real values are clamped rather than wrapped: -2.7 truncates to -2, 3e9 and -3e9 go to the
    // int32 limits, and NaN gives 0. For uint32, every negative gives 0 and 3e9 fits as is.
    reals.SetIntensities(std::vector<float>{-2.7f, 3e9f, nan, -3e9f});
    reals.GetIntensities(ints);
    reals.GetIntensities(unsigneds);
    EXPECT_EQ((std::vector<std::int32_t>{-2, std::numeric_limits<std::int32_t>::max(), 0,
                                         std::numeric_limits<std::int32_t>::min()}),
              ints);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 3000000000u, 0, 0}), unsigneds);

    CScanSpectrumImpl negative;
    // Unlike reals, an int32 read as uint32 wraps, so -1 becomes 4294967295.
    negative.SetIntensities(std::vector<std::int32_t>{-1, 7});
    negative.GetIntensities(unsigneds);
    EXPECT_EQ((std::vector<std::uint32_t>{4294967295u, 7}), unsigneds);
    EXPECT_EQ(READ::kScanTypeInt32, negative.GetDataType());

    // With no intensities, the type is unknown, and both reading values and reading the range
    // throw instead of giving empty results.
    CScanSpectrumImpl unset;
    EXPECT_EQ(READ::kScanTypeUnknown, unset.GetDataType());
    EXPECT_THROW(unset.GetIntensities(doubles), CQADOContentException);
    float low = 0;
    float high = 0;
    EXPECT_THROW(unset.GetIntensityRange(low, high), CQADOContentException);
}

TEST(TqfScanSpectrum, RangesMassesAndCallerMemory)
{
    const std::vector<std::int32_t> memory{4, 1, 9, 1};
    // The transformator maps index i to 100 + 2·i, so the four values give masses 100, 102, 104
    // and 106.
    CScanSpectrumImpl scan(LinearTestTransformator::Create(100.0, 2.0));
    scan.SetIntensities(memory.data(), memory.data() + memory.size());
    std::vector<std::int32_t> ints;
    scan.GetIntensities(ints);
    EXPECT_EQ(memory, ints);
    float low = 0;
    float high = 0;
    // The range read back is the data's own minimum 1 and maximum 9, not the 3 and -1 set here.
    scan.SetIntensityRange(3.0f, -1.0f);
    scan.GetIntensityRange(low, high);
    EXPECT_EQ(1.0f, low);
    EXPECT_EQ(9.0f, high);
    std::vector<double> masses;
    scan.GetMasses(masses);
    EXPECT_EQ((std::vector<double>{100.0, 102.0, 104.0, 106.0}), masses);

    // A null pointer pair clears the intensities, and GetIndices then empties a vector that
    // already held a value.
    scan.SetIntensities(static_cast<const std::int32_t*>(nullptr), nullptr);
    scan.GetIntensities(ints);
    EXPECT_TRUE(ints.empty());
    std::vector<double> indices{1.0};
    scan.GetIndices(indices);
    EXPECT_TRUE(indices.empty());

    // With no transformator, GetMasses throws a calibration error with code 66, and the output
    // vector is already empty when it throws.
    CScanSpectrumImpl bare;
    bare.SetIntensities(std::vector<float>{1.0f});
    masses = {1.0};
    try {
        bare.GetMasses(masses);
        FAIL() << "no exception";
    } catch (const CQADOCalibrationException& e) {
        EXPECT_EQ(66, e.GetCode());
        EXPECT_EQ("no valid calibrator", e.GetMessage());
    }
    EXPECT_TRUE(masses.empty());
}

TEST(TqfScanSpectrum, CompressedOnWriteAndDecompressedOnLoad)
{
    Plugin full(TEST_PLUGIN_FULL, TEST_GUID_FULL);
    Plugin int32Only(TEST_PLUGIN_INT32COMPRESS, TEST_GUID_INT32COMPRESS);
    ASSERT_TRUE(full.compressor);
    ASSERT_TRUE(int32Only.compressor);

    const std::vector<float> values{1.5f, 2.5f, 2.5f, 0.0f, 7.0f};
    CScanSpectrumImpl scan;
    scan.SetIntensities(values);
    CRecordWriter out;
    scan.Encode(out, full.compressor.get());
    const auto& bytes = out.Bytes();
    // The compressed record's header bytes 20 to 22 differ from the plain record's. Offset 24
    // holds the compressed payload's length, the total minus the 44-byte header, and offset 0
    // holds the new total.
    EXPECT_EQ(2u, bytes[20]);
    EXPECT_EQ(1u, bytes[21]);
    EXPECT_EQ(9u, bytes[22]);
    EXPECT_EQ(bytes.size() - 44, U32At(bytes, 24));
    EXPECT_EQ(bytes.size(), U32At(bytes, 0));
    // The block in memory is unchanged.
    EXPECT_EQ(kScanReal32, scan.Block().dataType);
    EXPECT_EQ(5u, scan.Block().count);

    CScanSpectrumImpl loaded;
    loaded.Load(CRecordView(bytes, 0, "scan"), full.compressor.get());
    std::vector<float> read;
    loaded.GetIntensities(read);
    EXPECT_EQ(values, read);
    EXPECT_EQ(kScanReal32, loaded.Block().dataType);
    EXPECT_EQ(4u, loaded.Block().width);

    try {
        // Without a compressor, the compressed type code cannot be read, so Load throws.
        CScanSpectrumImpl().Load(CRecordView(bytes, 0, "scan"), nullptr);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ("reading scan: unknown data type for intensities", e.GetMessage());
    }

    // A compressor without Real32 support: written uncompressed.
    const auto plain = [&] {
        CRecordWriter w;
        scan.Encode(w, int32Only.compressor.get());
        return w.Bytes();
    }();
    EXPECT_EQ(9u, plain[20]);
    EXPECT_EQ(255u, plain[22]);
    // The plain record is 44 header bytes plus 5 floats of 4 bytes.
    EXPECT_EQ(44u + 20u, plain.size());

    // Compressed bytes handed in need a selected compressor.
    const std::vector<std::uint8_t> compressed(bytes.begin() + 44, bytes.end());
    // A scan built with only a manager has no compressor selected until EnableCompression. After
    // that, handing in the payload re-encodes to exactly the original record.
    CScanSpectrumImpl noSelection(nullptr, full.manager.get());
    EXPECT_THROW(noSelection.SetCompressedIntensityData(compressed, kScanReal32), CQADOCompressionException);
    full.manager->EnableCompression(KVRA::ZTL::GENERIC::CGuid(TEST_GUID_FULL), true);
    noSelection.SetCompressedIntensityData(compressed, kScanReal32);
    EXPECT_EQ(Encoded(noSelection), bytes);
}

TEST(TqfScanSpectrum, LoadedArraysGoBackToTheirBuffersForTheNextLoad)
{
    Plugin full(TEST_PLUGIN_FULL, TEST_GUID_FULL);
    ASSERT_TRUE(full.compressor);
    const std::vector<float> first(1000, 1.5f);
    const std::vector<float> second(1000, 2.5f);
    // The buffers outlive every scan that uses them, so arrays given back in destructors have
    // somewhere to go.
    const auto buffers = std::make_shared<CScanBuffers>();
    const float* array = nullptr;
    {
        CScanSpectrumImpl scan;
        scan.Load(CRecordView(ScanRecord(kScanReal32, first), 0, "scan"), nullptr, buffers);
        array = scan.Block().real32s.values.data();
    }
    // An array of that size made meanwhile would take the memory if it had been freed.
    const std::vector<float> meanwhile(1000);
    auto scan = std::make_unique<CScanSpectrumImpl>();
    scan->Load(CRecordView(ScanRecord(kScanReal32, second), 0, "scan"), nullptr, buffers);
    // The same address proves the pool held the array, rather than it being freed and reused.
    EXPECT_EQ(array, scan->Block().real32s.values.data());
    std::vector<float> read;
    scan->GetIntensities(read);
    EXPECT_EQ(second, read);

    // While the array is in use, another scan loads into an array of its own; loaded again, a scan gives back
    // the array it had.
    CScanSpectrumImpl other;
    other.Load(CRecordView(ScanRecord(kScanReal32, first), 0, "scan"), nullptr, buffers);
    const float* otherArray = other.Block().real32s.values.data();
    EXPECT_NE(array, otherArray);
    // The reloading scan takes a new array before giving its old one back, so it never gets
    // `array` again. The next load, by other, does get it.
    scan->Load(CRecordView(ScanRecord(kScanReal32, first), 0, "scan"), nullptr, buffers);
    const float* thirdArray = scan->Block().real32s.values.data();
    EXPECT_NE(array, thirdArray);
    other.Load(CRecordView(ScanRecord(kScanReal32, second), 0, "scan"), nullptr, buffers);
    EXPECT_EQ(array, other.Block().real32s.values.data());
    other.GetIntensities(read);
    EXPECT_EQ(second, read);

    // Decompressed values go into a kept array too.
    CScanSpectrumImpl written;
    written.SetIntensities(first);
    CRecordWriter out;
    written.Encode(out, full.compressor.get());
    scan.reset();
    CScanSpectrumImpl compressed;
    compressed.Load(CRecordView(out.Bytes(), 0, "scan"), full.compressor.get(), buffers);
    compressed.GetIntensities(read);
    EXPECT_EQ(first, read);
    const float* decompressedArray = compressed.Block().real32s.values.data();
    // By now the pool holds otherArray, returned when other reloaded, and thirdArray, returned by
    // scan.reset(). The decompressed values land in one of them.
    EXPECT_TRUE(decompressedArray == otherArray || decompressedArray == thirdArray);
}

TEST(TqfScanSpectrum, BuffersKeepTheLargestArraysAndLendTheLeastThatFits)
{
    CScanBuffers buffers;
    // Each array is half filled, so Take must give it back empty, and its capacity is the room
    // listed here.
    for (const std::size_t room : {10, 50, 20, 40, 0, 30, 60}) {
        std::vector<float> values;
        values.reserve(room);
        values.resize(room / 2, 1.0f);
        buffers.Give(std::move(values));
    }
    struct Case {
        std::size_t count;
        std::size_t room;  ///< of the array lent; 0 for a new one
    };
    // Four kept: 30, 40, 50 and 60.
    for (const Case& c : std::vector<Case>{{35, 40}, {100, 60}, {1, 30}, {1, 50}, {1, 0}}) {
        const std::vector<float> lent = buffers.Take<float>(c.count);
        EXPECT_EQ(c.room, lent.capacity()) << c.count;
        EXPECT_TRUE(lent.empty());
    }
    // Each value type has arrays of its own.
    buffers.Give(std::vector<double>(8));
    // A double array given back does not satisfy a float request.
    EXPECT_EQ(0u, buffers.Take<float>(1).capacity());
    EXPECT_EQ(8u, buffers.Take<double>(1).capacity());
}

// A scan gives its arrays back as it is let go, in its destructor: nothing there may allocate, or memory running
// short just then would end the program.
TEST(TqfScanSpectrum, ArraysAreGivenBackWithoutAllocating)
{
    const auto buffers = std::make_shared<CScanBuffers>();
    const std::vector<float> values(100, 1.5f);
    // Running up to kKept inclusive makes the last round start with the pool full of smaller
    // arrays, so the destructor must replace one in place.
    for (std::size_t kept = 0; kept <= CScanBuffers::kKept; ++kept) {
        SCOPED_TRACE(std::to_string(kept) + " arrays kept before");
        auto scan = std::make_unique<CScanSpectrumImpl>();
        scan->Load(CRecordView(ScanRecord(kScanReal32, values), 0, "scan"), nullptr, buffers);
        const float* array = scan->Block().real32s.values.data();
        for (std::size_t i = 0; i < kept; ++i) {
            buffers->Give(std::vector<float>(50 + i));
        }
        {
            // Reached must stay false across the destructor: giving the array back must not
            // allocate.
            const testsupport::FailingAllocation failing(1);
            scan.reset();
            EXPECT_FALSE(failing.Reached());
        }
        // Kept in place of a smaller one, and lent for the next load.
        EXPECT_EQ(array, buffers->Take<float>(values.size()).data());
        // The pool is drained until Take returns a fresh vector, so the next round starts empty.
        while (buffers->Take<float>(1).capacity() != 0) {
        }
    }
}

TEST(TqfLineSpectrum, BlocksValidityAndTypes)
{
    // Three positions against two intensities make an invalid block. The 92-byte record carries 1
    // at offset 20 and 0 at offsets 24 and 52.
    CLineSpectrumImpl invalid(kLineFloatFloat);
    invalid.SetPositions(std::vector<double>{1, 2, 3});
    invalid.SetIntensities(std::vector<double>{5, 6});
    const auto bytes = Encoded(invalid);
    EXPECT_EQ(92u, bytes.size());
    EXPECT_EQ(92u, U32At(bytes, 0));
    EXPECT_EQ(1u, U32At(bytes, 20));
    EXPECT_EQ(0u, U32At(bytes, 24));
    EXPECT_EQ(0u, U32At(bytes, 52));

    // A block with no transformator and no line type encodes to a bare 52-byte record with 255 at
    // offset 20. Its intensities cannot be read, and type 17 is rejected outright.
    CLineSpectrumImpl none(kvra::calibration::ICalibrationTransformatorPtr{});
    const auto empty = Encoded(none);
    EXPECT_EQ(52u, empty.size());
    EXPECT_EQ(255u, U32At(empty, 20));
    std::vector<double> values;
    EXPECT_THROW(none.GetIntensities(values), CQADOBaseException);
    EXPECT_THROW(CLineSpectrumImpl(17), CQADOBaseException);

    // Double positions keep 1.0000000001 exactly, while the float intensities come back as the
    // float roundings of 0.1 and 0.2.
    CLineSpectrumImpl mixed(kLineDoubleFloat);
    mixed.SetPositions(std::vector<double>{1.0000000001, 2.5});
    mixed.SetIntensities(std::vector<double>{0.1, 0.2});
    mixed.SetIntensitySum(42.0f);
    CSetVisitor numbering("analysis.tqf", 0);
    mixed.Accept(numbering);
    CLineSpectrumImpl loaded(LinearTestTransformator::Create(10.0, 1.0));
    loaded.Load(CRecordView(Encoded(mixed), 0, "line"));
    EXPECT_EQ(kLineDoubleFloat, loaded.GetLineType());
    loaded.GetIndices(values);
    EXPECT_EQ((std::vector<double>{1.0000000001, 2.5}), values);
    loaded.GetIntensities(values);
    EXPECT_EQ((std::vector<double>{static_cast<double>(0.1f), static_cast<double>(0.2f)}), values);
    EXPECT_EQ(42.0f, loaded.GetIntensitySum());
    float low = 0;
    float high = 0;
    loaded.GetIntensityRange(low, high);
    EXPECT_EQ(0.1f, low);
    EXPECT_EQ(0.2f, high);
    loaded.GetMasses(values);
    // The loaded transformator maps 2.5 to 10 + 1·2.5 = 12.5.
    EXPECT_DOUBLE_EQ(12.5, values[1]);
    // The re-encoded size is 2 doubles, 2 floats, 40 more bytes and the 52-byte header: 116.
    EXPECT_EQ(2u * 8 + 2u * 4 + 40 + 52, Encoded(loaded).size());
}

TEST(TqfVisitors, TheFirstSpectrumIsNumberedFromOne)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    // The visitor is built with 9 and segment 0, yet every id it gives this first spectrum is 1.
    CSetVisitor numbering("analysis.tqf", 9);
    numbering.currentSegment = 0;
    numbering.spectrumKind = 1;
    CSpectrumConditionImpl condition;
    condition.SetCalibration(LinearTestTransformator::Create(0.0, 1.0));
    CScanSpectrumImpl scan;
    scan.SetIntensities(std::vector<std::int32_t>{1});
    CExtensionDataImpl extension;
    // The visits go condition first, then scan, then extension. The extension takes its parent
    // type and ids from the condition visited before it.
    condition.Accept(numbering);
    scan.Accept(numbering);
    extension.Accept(numbering);
    EXPECT_EQ(1u, condition.spectrumId);
    EXPECT_EQ(1u, condition.segmentId);
    EXPECT_EQ(1u, condition.spectrumKind);
    EXPECT_EQ(1u, scan.Block().spectrumId);
    EXPECT_EQ(1u, scan.Block().blockId);
    EXPECT_EQ(kTypeSpectrumCondition, extension.parentType);
    EXPECT_EQ(1u, extension.spectrumId);
    EXPECT_EQ(1u, extension.blockId);

    // The quick-info entry of that spectrum.
    QuickInfoTableHead head;
    CQuickInfoVisitor summary(&head);
    condition.SetParentMasses({350.2f, 512.7f});
    condition.Accept(summary);
    scan.Accept(summary);
    EXPECT_EQ(1u, summary.entry.partBits);
    EXPECT_EQ(1u, summary.entry.spectrumId);
    EXPECT_EQ((std::vector<float>{350.2f, 512.7f}), summary.entry.parentMasses);
    // The entry keeps the serialized calibration minus its first 4 bytes.
    EXPECT_EQ(KVRA::QADO::TESTING::TestSerializationFactory::kBlobSize - 4, summary.entry.calibration.size());
    CRecordWriter out;
    summary.entry.Encode(out);
    QuickInfoEntry loaded;
    loaded.Load(CRecordView(out.Bytes(), 0, "entry"));
    EXPECT_EQ(summary.entry.parentMasses, loaded.parentMasses);
    EXPECT_EQ(summary.entry.calibration, loaded.calibration);
    EXPECT_EQ(2u, loaded.parentMassCount);

    // A calibration blob of 4 bytes or fewer gives 0xFFFF in both words.
    QuickInfoEntry small;
    small.SetCalibrationBlob({1, 2, 3, 4});
    EXPECT_EQ(0xFFFFu, small.calibrationWord0);
    EXPECT_EQ(0xFFFFu, small.calibrationWord1);
    EXPECT_TRUE(small.calibration.empty());
    // Two parent masses round-trip with a count of 2; 256 are refused when encoding.
    small.parentMasses.assign(256, 1.0f);
    CRecordWriter refused;
    EXPECT_THROW(small.Encode(refused), CQADOContentException);
}

TEST(TqfIndex, TablesRoundTripAndCutFramesReadAgainOnceComplete)
{
    IndexTable table;
    table.lists[1] = {{1, 200}, {2, 300}};
    table.lists[3] = {{2, 400}};
    CRecordWriter out;
    table.Encode(out);
    // Two lists of three entries in all encode to 64 + 36 bytes.
    EXPECT_EQ(64u + 36u, out.Size());
    IndexTable loaded;
    loaded.Load(CRecordView(out.Bytes(), 0, "index"));
    EXPECT_EQ(table.lists, loaded.lists);

    // The second member is the time base, read back as 25. Entries left unset load with
    // firstPosition -1.
    QuickInfoTableHead head{3, 25};
    std::vector<QuickInfoEntry> entries(3);
    entries[0].partBits = 3;
    entries[1].parentMasses = {1.0f};
    CRecordWriter quick;
    EncodeQuickInfoTable(quick, head, entries);
    QuickInfoTableHead loadedHead;
    std::vector<QuickInfoEntry> loadedEntries;
    LoadQuickInfoTable(CRecordView(quick.Bytes(), 0, "quick info"), loadedHead, loadedEntries);
    ASSERT_EQ(3u, loadedEntries.size());
    EXPECT_EQ(25, loadedHead.timeBase);
    EXPECT_EQ(3u, loadedEntries[0].partBits);
    EXPECT_EQ(-1.0f, loadedEntries[1].firstPosition);
    EXPECT_EQ((std::vector<float>{1.0f}), loadedEntries[1].parentMasses);

    // An index side file whose last entry is cut, then completed.
    TempDir dir;
    const std::string path = WriteIndexFile(dir.Path().string(), 2);
    std::string full = ReadAll(path);
    // Removing the last 12 bytes drops the file end, and writing 7 fewer bytes also cuts the last
    // entry.
    full.resize(full.size() - 12);  // no file end: the writer is still at work
    WriteAll(path, full.substr(0, full.size() - 7));
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
    CFramedRecordReader reader;
    // Header reading starts at byte 152 of the file.
    SetFilePosition(file, 152);
    EXPECT_TRUE(ReadIndexFileHeader(file, reader));
    IndexFileEntry entry;
    EXPECT_TRUE(ReadIndexFileEntry(file, reader, entry));
    const std::uint64_t cutAt = GetFilePosition(file);
    // A failed read of the cut entry leaves the file position where it was, so the same read can
    // be tried again once the writer has finished the entry.
    EXPECT_FALSE(ReadIndexFileEntry(file, reader, entry));
    EXPECT_EQ(cutAt, GetFilePosition(file));
    WriteAll(path, full);
    EXPECT_TRUE(ReadIndexFileEntry(file, reader, entry));
}

}  // namespace spectra_test
