/*
 * Tests the mzXML writer, and in places the mzData and mzML writers, by building test spectra,
 * wrapping them in ConversionData and writing a document through the XmlWriterTest fixture, whose
 * file, dir and log members the tests share. The written text is split into CRLF lines, and
 * ParseScans rebuilds the scans with their nesting, byte offsets, precursor intensities and peaks.
 * The tests check schema validity, that index offsets point at their scans, the trailing SHA-1 and
 * the decoded peak values. They also check parent nesting, scan attributes, and failures: nothing
 * to write, an unreadable input, an output that cannot be read back, and recalibration lookups.
 * SetPrecision64 is fixture state and must be set before Write, because it decides how wide the
 * encoded peaks are.
 */
#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "calibration/CalibratorCbxReader.h"
#include "marovex/ConversionDriver.h"
#include "marovex/FileDigest.h"
#include "marovex/LogMessage.h"
#include "qadotesting/LinearTestTransformator.h"
#include "marovex/SpectrumServices.h"
#include "platform/Platform.h"
#include "testsupport/Affinity.h"

namespace KVRA::MRV {
namespace mz_xml_writer_test {

using TEST::AttributeOf;
namespace TESTING = QADO::TESTING;

// One written scan as read back from the document; tag holds the raw "<scan " line and peaks the
// raw text between the peaks element's tags, still encoded.
struct WrittenScan {
    int num = 0;
    int parent = 0;  ///< num of the enclosing scan, 0 at run level
    // Byte position in the whole document where the "<scan " line starts, which is the value the
    // index entries must hold.
    std::size_t offset = 0;
    std::string tag;
    std::string precursorIntensity;
    std::string peaks;
};

/// The scans of a written document with their nesting and byte offsets.
std::vector<WrittenScan> ParseScans(const std::string& text)
{
    // Scans come back in the order their start tags appear, so nested scans follow their parent.
    std::vector<WrittenScan> scans;
    // Stack of indices into scans for scans whose "</scan>" has not been seen yet; its back is the
    // innermost open scan.
    std::vector<std::size_t> open;
    // Start of the current line; lines are cut at CRLF, and a last line without CRLF runs to the
    // end of the text.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        // rfind with position 0 is a prefix test: it can only match at the line start.
        if (line.rfind("<scan ", 0) == 0) {
            WrittenScan scan;
            // The attribute is read from the full text at the tag's position, so the tag itself
            // must sit on this one line.
            scan.num = std::stoi(AttributeOf(text, at, "num"));
            // The parent is taken from the stack before this scan is pushed, so a run-level scan
            // gets 0.
            scan.parent = open.empty() ? 0 : scans[open.back()].num;
            scan.offset = at;
            scan.tag = line;
            // The index is pushed before push_back, so it equals the position the new scan is
            // about to take.
            open.push_back(scans.size());
            scans.push_back(scan);
        } else if (line == "</scan>" && !open.empty()) {
            open.pop_back();
        } else if (line.rfind("<precursorMz ", 0) == 0 && !open.empty()) {
            scans[open.back()].precursorIntensity = AttributeOf(text, at, "precursorIntensity");
        } else if (line.rfind("<peaks ", 0) == 0 && !open.empty()) {
            // The peaks element is expected on one line; if "</peaks>" is missing, find gives npos
            // and substr runs to the end of the line.
            const std::size_t start = line.find('>') + 1;
            scans[open.back()].peaks = line.substr(start, line.find("</peaks>") - start);
        }
        // Skips the two CRLF bytes; after the last line this lands past the end and ends the loop.
        at = end + 2;
    }
    return scans;
}

// Hex SHA-1 of the given bytes, used to recompute the checksum the writer stores after "<sha1>".
std::string Sha1Hex(const std::string& bytes)
{
    CryptoPP::SHA1 hash;
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    hash.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    return DigestToHex(digest);
}

std::vector<TESTING::TestSpectrum> PlainSpectra(const TESTING::TestAnalysisConfig& config)
{
    return TESTING::BuildTestSpectra(config);
}

/// MS1 (MS2 [500] (MS3 [500, 300]), MS2 [600] (MS3 [600, 350])), MS1 (MS2 [700]), in acquisition order
/// MS1, MS2, MS2, MS3, MS3, MS1, MS2.
std::vector<TESTING::TestSpectrum> TreeSpectra(const TESTING::TestAnalysisConfig& config)
{
    // Each chain lists precursor masses from the outermost one in: empty for MS1, one mass for
    // MS2, two for MS3.
    auto spectra = TESTING::BuildTestSpectra(config);
    const std::vector<std::vector<double>> chains{{}, {500.0}, {600.0}, {500.0, 300.0}, {600.0, 350.0}, {}, {700.0}};
    // chains is indexed by spectrum position, so the config must not yield more than seven
    // spectra.
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        spectra[i].parentMasses = chains[i];
    }
    return spectra;
}

// Base config with the given spectrum count, MS level 1 only and enhanced MS/MS off; callers
// change fields from there.
TESTING::TestAnalysisConfig ConfigFor(std::uint32_t count)
{
    TESTING::TestAnalysisConfig config = TESTING::MakeTestConfig(16);
    config.spectrumCount = count;
    config.msLevels = {1};
    config.enhancedMSMS = false;
    return config;
}

// The fixture's file is "out.mzXML"; Write runs WriteMzXMLFile on it through TEST::WriteDocument
// and returns the written text.
class MzXMLWriterTest : public TEST::XmlWriterTest {
protected:
    MzXMLWriterTest() : XmlWriterTest("out.mzXML") {}

    std::string Write(ConversionData& data, bool rawFlag = false)
    {
        return TEST::WriteDocument(file, data, [&](ConversionData& d) { WriteMzXMLFile(d, rawFlag); });
    }
};

// Four cases: flat MS1 scans with a negative retention time, an MS(n) tree in 64-bit, in profile,
// and with skipped entries.
TEST_F(MzXMLWriterTest, DocumentsAreValidIndexedSignedAndCarryThePeaks)
{
    struct Case {
        const char* name;
        std::uint32_t count;
        std::function<std::vector<TESTING::TestSpectrum>(const TESTING::TestAnalysisConfig&)> spectra;
        bool profile;
        bool precision64;
    };
    const std::vector<Case> cases{
        {"MS1 only, negative first retention time", 3,
         [](const TESTING::TestAnalysisConfig& config) {
             auto spectra = PlainSpectra(config);
             spectra[0].retentionTime = -0.5;
             return spectra;
         },
         false, false},
        {"MS(n) tree, 64-bit", 7, TreeSpectra, false, true},
        {"MS(n) tree, profile", 7, TreeSpectra, true, false},
        {"MS(n) tree with skipped entries", 7,
         [](const TESTING::TestAnalysisConfig& config) {
             auto spectra = TreeSpectra(config);
             spectra[1].hasLine = false;  // an MS2 scan whose MS3 child is written
             spectra[6].hasLine = false;  // the last table entry
             return spectra;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Precision is fixture state and must be set before Write, because it decides the encoded
        // value width.
        SetPrecision64(c.precision64);
        const TESTING::TestAnalysisConfig config = ConfigFor(c.count);
        const std::vector<TESTING::TestSpectrum> spectra = c.spectra(config);
        ConversionData data = TEST::MakeConversionData(config, spectra, c.profile);
        const std::string text = Write(data);

        bool skipped = false;
        // An empty string means the document passed the mzXML 2.1 schema.
        EXPECT_EQ(TEST::ValidateWithSchema(file, "mzXML_2_1.xsd", skipped), "");

        // Every index entry points at its scan, the index offset at the index.
        const std::vector<WrittenScan> scans = ParseScans(text);
        ASSERT_FALSE(scans.empty());
        std::size_t from = 0;
        std::size_t offsets = 0;
        // Walks every "<offset id=" entry; Between moves valueFrom past the value, so the next
        // search starts after this entry.
        for (;;) {
            const std::size_t at = text.find("<offset id=\"", from);
            if (at == std::string::npos) {
                break;
            }
            const std::string id = AttributeOf(text, at, "id");
            std::size_t valueFrom = at;
            const auto offset = std::stoull(TEST::Between(text, ">", "</offset>", valueFrom));
            // 12 + id.size() covers the 11 bytes of `<scan num="`, the id and the closing quote;
            // for id "3" it compares 13 bytes at the stored offset.
            EXPECT_EQ(text.compare(offset, 12 + id.size(), "<scan num=\"" + id + "\""), 0) << "scan " << id;
            from = valueFrom;
            ++offsets;
        }
        // One index entry per written scan, nested scans included.
        EXPECT_EQ(offsets, scans.size());
        std::size_t indexFrom = 0;
        const auto indexOffset = std::stoull(TEST::Between(text, "<indexOffset>", "</indexOffset>", indexFrom));
        // Six bytes is the length of "<index".
        EXPECT_EQ(text.compare(indexOffset, 6, "<index"), 0);

        // The checksum covers the file through "<sha1>".
        const std::size_t sha1At = text.find("<sha1>");
        ASSERT_NE(sha1At, std::string::npos);
        // The hash covers every byte up to and including "<sha1>" (sha1At + 6); SHA-1 in hex is 40
        // characters.
        EXPECT_EQ(text.substr(sha1At + 6, 40), Sha1Hex(text.substr(0, sha1At + 6)));
        // At 6 + 40 bytes past the tag only the closing tags remain, each ended by CRLF.
        EXPECT_EQ(text.substr(sha1At + 46), "</sha1>\r\n</mzXML>\r\n");

        // Each scan's peaks decode to the values of its spectrum (found by its retention time).
        for (const WrittenScan& scan : scans) {
            const std::string rt = AttributeOf(scan.tag, 0, "retentionTime");
            const TESTING::TestSpectrum* spectrum = nullptr;
            // Retention times are compared in their written form; if several spectra match, the
            // last one wins.
            for (const auto& s : spectra) {
                if (rt == FormatDuration(s.retentionTime)) {
                    spectrum = &s;
                }
            }
            ASSERT_NE(spectrum, nullptr) << scan.tag;
            // Profile cases must carry the profile arrays and the others the line arrays.
            const auto& positions = c.profile ? spectrum->profileIndexPositions : spectrum->lineIndexPositions;
            const auto& intensities = c.profile ? spectrum->profileIntensities : spectrum->lineIntensities;
            const std::vector<double> masses = spectrum->MassesOf(positions);
            std::vector<double> expected;
            // Peaks are written as interleaved mass and intensity pairs, so the expected list
            // alternates the same way.
            for (std::size_t i = 0; i < masses.size(); ++i) {
                expected.push_back(masses[i]);
                expected.push_back(intensities[i]);
            }
            // The expected values are rounded to the chosen precision first, so 32-bit runs
            // compare equal after the loss of digits.
            EXPECT_EQ(TEST::DecodeBigEndianValues(scan.peaks, c.precision64),
                      TEST::AtPrecision(expected, c.precision64))
                << scan.tag;
            EXPECT_EQ(AttributeOf(scan.tag, 0, "msLevel"), std::to_string(spectrum->MSLevel()));
            EXPECT_EQ(AttributeOf(scan.tag, 0, "peaksCount"), std::to_string(masses.size()));
        }
        // Only the first case has three spectra; its first retention time of -0.5 s must be
        // written as a negative duration.
        if (c.count == 3) {
            EXPECT_NE(text.find("retentionTime=\"-PT0.50000000S\""), std::string::npos);
        }
    }
}

// Three cases compare, per scan number, the enclosing scan and the written precursorIntensity.
TEST_F(MzXMLWriterTest, ScansNestUnderTheirParentsAndTakeThePrecursorIntensityFromThem)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<TESTING::TestSpectrum>&)> change;
        std::map<int, int> parents;                 ///< scan -> enclosing scan
        std::map<int, std::string> intensities;     ///< scan -> precursorIntensity
    };
    // Intensity of line point p of spectrum s is 100(s+1) + 2p; for example, spectrum 0 point 5
    // gives 110.
    const auto lineIntensity = [](std::size_t spectrum, std::size_t point) {
        return FormatG17(100.0 * static_cast<double>(spectrum + 1) + 2.0 * static_cast<double>(point));
    };
    const std::vector<Case> cases{
        // Table: MS1 s0, MS2 s1, MS3 s3, MS2 s2, MS3 s4, MS1 s5, MS2 s6. Line masses run from 100.125 to
        // 105.125, so every precursor is nearest to the last point of its parent.
        {"tree", [](std::vector<TESTING::TestSpectrum>&) {},
         {{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 4}, {6, 0}, {7, 6}},
         {{2, lineIntensity(0, 5)}, {3, lineIntensity(1, 5)}, {4, lineIntensity(0, 5)}, {5, lineIntensity(2, 5)},
          {7, lineIntensity(5, 5)}}},
        {"skipped parent and skipped last entry",
         [](std::vector<TESTING::TestSpectrum>& spectra) {
             // Without s1's line data scan 2 is gone; its MS3 child s3 is still written under scan
             // 1, with "-1.0" as precursor intensity.
             spectra[1].hasLine = false;
             // Dropping s6, the last entry, leaves scan 6 without children and no scan 7.
             spectra[6].hasLine = false;
         },
         {{1, 0}, {3, 1}, {4, 1}, {5, 4}, {6, 0}},
         {{3, "-1.0"}, {4, lineIntensity(0, 5)}, {5, lineIntensity(2, 5)}}},
        {"one history over the whole analysis is written flat",
         [](std::vector<TESTING::TestSpectrum>& spectra) {
             // MS1, MS2, MS2, MS3, MS3: no later MS1 starts a second history.
             spectra.resize(5);
         },
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
         {{2, "-1.0"}, {3, "-1.0"}, {4, "-1.0"}, {5, "-1.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TESTING::TestAnalysisConfig config = ConfigFor(7);
        auto spectra = TreeSpectra(config);
        c.change(spectra);
        // The announced count must follow the resized list; otherwise the config still announces
        // seven spectra.
        config.spectrumCount = static_cast<std::uint32_t>(spectra.size());
        ConversionData data = TEST::MakeConversionData(config, spectra, false);
        const std::vector<WrittenScan> scans = ParseScans(Write(data));
        std::map<int, int> parents;
        std::map<int, std::string> intensities;
        for (const WrittenScan& scan : scans) {
            parents[scan.num] = scan.parent;
            // Scans without a precursorMz line have an empty intensity and stay out of the map, so
            // MS1 scans never appear there.
            if (!scan.precursorIntensity.empty()) {
                intensities[scan.num] = scan.precursorIntensity;
            }
        }
        EXPECT_EQ(parents, c.parents);
        EXPECT_EQ(intensities, c.intensities);
    }
}

// Checks per-scan polarity, collision energy, mass range, base peak and ion current, plus
// run-level recalibration details.
TEST_F(MzXMLWriterTest, ScanAttributesFollowTheSpectrum)
{
    TESTING::TestAnalysisConfig config = ConfigFor(2);
    config.polarity = 1;
    // TreeSpectra needs a seven-spectrum config; the list is then cut to its first MS1 and MS2.
    auto spectra = TreeSpectra(ConfigFor(7));
    spectra.resize(2);
    spectra[1].parameters.real64 = {{TESTING::kTestCollisionEnergyId, 35.7}};
    spectra[0].parameters.real64 = {{TESTING::kTestCollisionEnergyId, 0.0}};
    // Polarity 255 on spectrum 0 leads to no polarity attribute, and 1 on spectrum 1 to "-",
    // whatever the config's polarity is.
    spectra[0].polarity = 255;
    spectra[1].polarity = 1;
    ConversionData data = TEST::MakeConversionData(config, spectra, false);
    // Recalibrated spectra come from the test recalibration, and the recalibration time is written
    // as a processingOperation.
    data.useRecalibratedSpectra = true;
    data.calibratorReader = TESTING::CreateTestRecalibration(config.calibrationA, config.calibrationB);
    data.recalibrationTime = "2024-01-01T00:00:00";
    const std::string text = Write(data);
    bool skipped = false;
    EXPECT_EQ(TEST::ValidateWithSchema(file, "mzXML_2_1.xsd", skipped), "");

    const std::vector<WrittenScan> scans = ParseScans(text);
    ASSERT_EQ(scans.size(), 2U);
    EXPECT_EQ(AttributeOf(scans[0].tag, 0, "polarity"), "");
    EXPECT_EQ(scans[0].tag.find("collisionEnergy"), std::string::npos);
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "polarity"), "-");
    // A collision energy of 35.7 is written as "35"; the MS1 scan's 0.0 leaves the attribute out.
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "collisionEnergy"), "35");
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "centroided"), "1");
    // Line masses 100.125 ... 105.125, intensities 200 ... 210: the last point is the base peak.
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "lowMz"), "100.12500000");
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "highMz"), "105.12500000");
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "basePeakMz"), "105.12500000");
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "basePeakIntensity"), "210.00000000");
    // The six intensities 200, 202, ..., 210 add up to 1230.
    EXPECT_EQ(AttributeOf(scans[1].tag, 0, "totIonCurrent"), "1230.00000000");
    EXPECT_NE(text.find("<msRun scanCount=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("<processingOperation name=\"recalibrationTime\" value=\"2024-01-01T00:00:00\"/>"),
              std::string::npos);
    // The writer announces the number of spectra through the fixture's log.
    EXPECT_TRUE(log->Contains("Converting 2 spectra to mzXML..."));
}

// Each of the three writers must throw kNoSpectrumToWriteId when no spectrum has data for the
// requested kind.
TEST_F(MzXMLWriterTest, NothingToWriteFailsInsteadOfWritingAnInvalidDocument)
{
    const std::pair<const char*, std::function<void(ConversionData&)>> writers[] = {
        {"mzXML", [](ConversionData& d) { WriteMzXMLFile(d, false); }},
        {"mzData", [](ConversionData& d) { WriteMzDataFile(d, false); }},
        {"mzML", [](ConversionData& d) { WriteMzMLFile(d); }},
    };
    for (const auto& [name, writer] : writers) {
        SCOPED_TRACE(name);
        TESTING::TestAnalysisConfig config = ConfigFor(3);
        // The config holds profile data only, while the documents are built for line data, so no
        // spectrum is written.
        config.dataKind = TESTING::TestDataKind::Profile;
        ConversionData data = TEST::MakeConversionData(config, TESTING::BuildTestSpectra(config), false);
        try {
            TEST::WriteDocument(file, data, writer);
            ADD_FAILURE() << "no error";
        } catch (const MZXMLException& e) {
            EXPECT_EQ(e.GetId(), kNoSpectrumToWriteId);
            EXPECT_NE(std::string(e.what()).find("no spectrum"), std::string::npos);
        }
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Only the XML declaration line written before the document is left in the file; no part
        // of a document follows.
        EXPECT_EQ(text, std::string(kXmlDeclaration) + "\r\n");
    }
}

TEST_F(MzXMLWriterTest, AnInputHashedBesideTheWriterGivesTheSameDocument)
{
    // While the input is hashed on a thread of its own the writer goes on with the scans; the document, its scan
    // offsets and its own checksum are those of a document written with the input's hash known from the start,
    // also when the announced scan count is corrected afterwards (the bytes behind it move). With one core to run
    // on, both hashes are taken on the writer's thread: the same document again.
    const std::string bytes = std::string(3 << 20, 'x') + "input bytes";
    const std::string input = dir.Write("input", bytes);
    // An input known only once the document is under way: one whose hash takes far longer than the document
    // (a large file without blocks; inputs are regular files).
    const std::string large = dir.Write("large-input", "large input");
    // Growing the file to 256 MiB adds zero bytes without writing them, so the hash takes much
    // longer than writing a short document.
    std::filesystem::resize_file(large, std::uintmax_t{256} << 20);
    const std::string largeSha1 = ComputeFileSha1(large);
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint32_t withoutLineData;  ///< position of a spectrum without line data, or the count for none
    };
    // The second pass narrows the process to one core, so the multi-core pass must run first.
    const testsupport::Affinity affinity;
    for (const bool oneCore : {false, true}) {
        if (oneCore) {
            ASSERT_TRUE(affinity.Narrow(1));
        }
        // In the second case spectrum 4 has no line data, so 9 of 10 announced scans are written
        // and the scan count is corrected afterwards.
        for (const Case& c : {Case{"all written", 3, 3}, Case{"10 announced, 9 written", 10, 4}}) {
            SCOPED_TRACE(std::string(c.name) + (oneCore ? ", one core" : ""));
            const TESTING::TestAnalysisConfig config = ConfigFor(c.count);
            auto spectra = PlainSpectra(config);
            if (c.withoutLineData < c.count) {
                spectra[c.withoutLineData].hasLine = false;
            }
            ConversionData known = TEST::MakeConversionData(config, spectra, false);
            // Reference document: the input hash is known before writing starts.
            known.inputSha1 = ComputeFileSha1(input);
            const std::string expected = Write(known);
            ASSERT_NE(expected.find("fileSha1=\"" + known.inputSha1 + "\""), std::string::npos);

            ConversionData pending = TEST::MakeConversionData(config, spectra, false);
            // The hash is left empty and only the task is given, so the writer must take the
            // digest from the task.
            pending.inputSha1.clear();
            pending.inputSha1Task = std::make_shared<FileSha1Task>(input);
            EXPECT_EQ(Write(pending), expected);

            // The large-input check only runs on the multi-core pass, where hashing can run beside
            // the writer.
            if (!oneCore) {
                ConversionData knownLarge = TEST::MakeConversionData(config, spectra, false);
                knownLarge.inputSha1 = largeSha1;
                const std::string expectedLarge = Write(knownLarge);
                ConversionData later = TEST::MakeConversionData(config, spectra, false);
                later.inputSha1.clear();
                later.inputSha1Task = std::make_shared<FileSha1Task>(large);
                // Hashed beside the writer where the process has a core for it; on a machine (or in a container)
                // of one core, every core is one: hashed before the document, as the one-core pass shows.
                EXPECT_EQ(later.inputSha1Task->Known(), platform::AllowedCores() == 1);
                EXPECT_EQ(Write(later), expectedLarge);
            }
        }
    }

    // An input that cannot be read fails the document where the digest is put in.
    const TESTING::TestAnalysisConfig config = ConfigFor(3);
    ConversionData unreadable = TEST::MakeConversionData(config, PlainSpectra(config), false);
    // A missing input makes the task fail; the error shows up as a runtime_error from Write naming
    // the file.
    unreadable.inputSha1Task = std::make_shared<FileSha1Task>(dir.File("missing"));
    try {
        Write(unreadable);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not read " + dir.File("missing"));
    }
}

// The writer rereads the output to hash it, so a descriptor opened write-only must fail when the
// checksum is taken.
TEST_F(MzXMLWriterTest, AnOutputThatCannotBeReadBackFailsAtTheChecksum)
{
    // The checksum covers bytes written before the document too; a write-only output cannot give them back.
    const TESTING::TestAnalysisConfig config = ConfigFor(3);
    ConversionData data = TEST::MakeConversionData(config, PlainSpectra(config), false);
    data.outputPath = file.string();
    // O_WRONLY makes every read on this descriptor fail.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    // Routes WriteLine and the writer to this descriptor; it is reset to -1 before the descriptor
    // is closed.
    SetOutputDescriptor(descriptor);
    try {
        // Writes the declaration as WriteDocument does, so the bytes before the document are part
        // of what must be read back.
        WriteLine(kXmlDeclaration);
        WriteMzXMLFile(data, false);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot read back the output file " + file.string()), std::string::npos)
            << e.what();
    }
    SetOutputDescriptor(-1);
    ::close(descriptor);
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must start with the declaration and the mzXML element and end exactly at "<sha1>",
    // where writing stopped.
    EXPECT_EQ(text.rfind(std::string(kXmlDeclaration) + "\r\n<mzXML ", 0), 0U);
    EXPECT_TRUE(text.ends_with("<sha1>")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
}

// For each writer, a calibrator covering only spectrum 0 must be asked only when recalibrated
// spectra are used.
TEST_F(MzXMLWriterTest, RecalibrationFileIsAskedOnlyForRecalibratedSpectra)
{
    // A file whose lock-mass list is in use and covers only spectrum 0: asking for spectrum 1 fails. The machine
    // settings store names the vocabularies mzML reads.
    const testsupport::ScopedEnv machine("MAROVEX_REGISTRY_MACHINE", dir.Write("machine.ini", TEST::kMachineStore));
    const auto shortList = [] {
        auto reader = std::make_shared<kvra::io::CalibratorCbxReader>();
        // One linear transformator, so the reader has a calibration for spectrum 0 only.
        reader->openWith(nullptr, {TESTING::LinearTestTransformator::Create(1.0, 1.0)}, true);
        return reader;
    };
    const std::pair<const char*, std::function<void(ConversionData&)>> writers[] = {
        {"mzXML", [](ConversionData& d) { WriteMzXMLFile(d, false); }},
        {"mzData", [](ConversionData& d) { WriteMzDataFile(d, false); }},
        {"mzML", [](ConversionData& d) { WriteMzMLFile(d); }},
    };
    for (const auto& [name, writer] : writers) {
        for (const bool recalibrated : {false, true}) {
            SCOPED_TRACE(std::string(name) + (recalibrated ? " recalibrated" : " own calibrations"));
            const TESTING::TestAnalysisConfig config = ConfigFor(3);
            ConversionData data = TEST::MakeConversionData(config, TESTING::BuildTestSpectra(config), false);
            data.calibratorReader = shortList();
            data.useRecalibratedSpectra = recalibrated;
            if (recalibrated) {
                // Asking the short list for spectrum 1 throws out_of_range, which the writer
                // passes on.
                EXPECT_THROW(TEST::WriteDocument(file, data, writer), std::out_of_range);
            } else {
                EXPECT_NO_THROW(TEST::WriteDocument(file, data, writer));
            }
        }
    }
}

}  // namespace mz_xml_writer_test
}  // namespace KVRA::MRV
