/*
 * Tests how CKOrinUtil handles the files of a spectrum directory. It detects the analysis type
 * from the marker and the parameter files, converts between type codes, checks completeness and
 * file GUIDs, pulls calibration constants out of a ParameterMap, reads calibration side files and
 * reads raw 32-bit intensity data. The fixture tests write their spectrum directories below a
 * fresh TempDir through KorinSpectrumDirectory's chained setters, and only then call the function
 * under test. Error cases catch the QADO exception and compare its code, file name and message,
 * either directly or through korintest::ExpectError. The raw-data test lowers the process's
 * open-file limit for one case at a time and restores it after each.
 */
#include "KorinTestSupport.h"

#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "ztl/MD5.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace file_set_test {

using namespace KVRA::QADO;
using namespace KVRA::QADO::KORIN;
using testsupport::KorinSpectrumDirectory;
using Records = std::vector<std::pair<std::string, std::string>>;

namespace {

// Gives each test its own temporary root, since gtest builds a new fixture for every test, so one
// test's spectrum directories never mix with another's.
class KorinFileSetTest : public ::testing::Test {
protected:
    // Only names a directory below the test's root; the caller's chained setters (Marker, Mpars,
    // Zpars, Trn, K1) write the files that the functions under test read.
    KorinSpectrumDirectory Spectrum(const std::string& name) { return KorinSpectrumDirectory(m_dir.Path() / name); }
    testsupport::TempDir m_dir;
};

}  // namespace

// Table-driven: each row writes a marker and the acquisition and processing parameter records,
// then expects one analysis type code; -1 is the answer when the records do not settle the type or
// the marker is unknown.
TEST_F(KorinFileSetTest, DetectAnalysisType)
{
    const struct {
        const char* marker;
        Records mpars;
        Records zpars;
        int expected;
    } cases[] = {
        {"icr", {}, {}, 256},  // no parameter file is read
        {"TOF", {{"SPType", "3"}}, {}, 17},
        {"TOF", {{"SPType", "0"}}, {}, 16},
        {"PSD", {{"DTATYPE", "0"}, {"DataTyp", "0"}}, {}, 18},
        {"PSD", {{"DTATYPE", "0"}, {"DataTyp", "1"}}, {}, 18},
        {"PSD", {{"DTATYPE", "0"}, {"DataTyp", "2"}}, {}, 19},
        {"TOF", {{"DataTyp", "1"}}, {{"DTATYPE", "0"}}, 17},  // DTATYPE from the processing file
        {"TOF", {{"DRIMON", "yes"}, {"RefFull", "0"}}, {}, 16},
        {"TOF", {{"DRIMON", "yes"}, {"RefFull", "5.0"}}, {}, 17},
        {"TOF", {{"DRIMON", "no"}}, {}, 16},
        {"PSD", {}, {}, 18},
        {"TOF", {}, {}, -1},
        {"XYZ", {{"DRIMON", "yes"}}, {}, -1},
    };
    // Numbers the directories "1", "2", ... so every case reads files of its own, and labels each
    // failure with its case number.
    int n = 0;
    for (const auto& c : cases) {
        KorinSpectrumDirectory spectrum = Spectrum(std::to_string(++n));
        spectrum.Marker(c.marker);
        // The 256 row writes no parameter files at all, so it passes only if detection never needs
        // them for that marker; writing them would hide such a read.
        if (c.expected != 256) {
            spectrum.Mpars(c.mpars).Zpars(c.zpars);
        }
        EXPECT_EQ(CKOrinUtil::DetectAnalysisType(spectrum.PathText()), c.expected) << "case " << n;
    }
    // An empty path answers -1 instead of throwing.
    EXPECT_EQ(CKOrinUtil::DetectAnalysisType(""), -1);
}

// Writes a marker whose type needs "mpars" but does not write that file, so the detection must
// fail on the open.
TEST_F(KorinFileSetTest, DetectAnalysisTypeNamesAParameterFileThatDoesNotOpenAndWhy)
{
    KorinSpectrumDirectory spectrum = Spectrum("1");
    spectrum.Marker("TOF");
    // Gets the expected file name from GetMParsPath, so the check follows whatever path the
    // utility builds.
    const std::string mpars = CKOrinUtil::GetMParsPath(spectrum.PathText());
    try {
        CKOrinUtil::DetectAnalysisType(spectrum.PathText());
        FAIL() << "no error";
    } catch (const CQADOFileException& e) {
        // The message carries the function that opened the file, the path and the system's reason
        // text, not just a code.
        EXPECT_EQ(e.GetCode(), 98);
        EXPECT_EQ(e.GetFileName(), mpars);
        EXPECT_EQ(std::string(e.what()),
                  "CKOrinUtil::GetAcquisitionForModeSpectrum: " + mpars + " cannot be opened: No such file or directory");
    }
}

// ToAcquisitionType maps an analysis type and an index to a code, with 255 for any pair it does
// not know, e.g. (16,0)→1, (16,1)→2 but (16,2)→255. ToAnalysisType maps back and gives -1 for an
// unknown code.
TEST(KorinTypes, Conversions)
{
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(16, 0), 1);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(16, 1), 2);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(16, 2), 255);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(17, 0), 4);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(18, 9), 5);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(19, 0), 6);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(256, 0), 33);
    EXPECT_EQ(CKOrinUtil::ToAcquisitionType(100, 0), 255);
    EXPECT_EQ(CKOrinUtil::ToAnalysisType(2), 16);
    EXPECT_EQ(CKOrinUtil::ToAnalysisType(33), 256);
    // The expected unsigned pattern is cast to int because ToAnalysisType returns an int.
    EXPECT_EQ(CKOrinUtil::ToAnalysisType(254), static_cast<int>(0xEEEEEEEEu));
    EXPECT_EQ(CKOrinUtil::ToAnalysisType(3), -1);
    EXPECT_EQ(CKOrinUtil::ToSPTypeIndex(17), 3);
    EXPECT_EQ(CKOrinUtil::ToSPTypeIndex(256), 0);
    EXPECT_EQ(CKOrinUtil::GetAnalysisType(4, 1), 18);
    EXPECT_EQ(CKOrinUtil::GetAnalysisType(4, 7), -1);
    EXPECT_EQ(CKOrinUtil::GetAnalysisType(10, 0), 19);
    // Unlike GetAnalysisType(4, 7), which answers -1, a first argument of 2 throws a content
    // exception.
    try {
        CKOrinUtil::GetAnalysisType(2, 0);
        FAIL() << "no error";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 67);
        EXPECT_EQ(e.GetMessage(), "CKOrinUtil::GetAnalysisType");
    }
}

TEST_F(KorinFileSetTest, CompletenessAndFileIdentity)
{
    KorinSpectrumDirectory spectrum = Spectrum("1");
    // With the marker, both parameter files and "trn" written, the spectrum is still incomplete
    // until "k1" exists.
    spectrum.Marker("TOF").Mpars({}).Zpars({}).Trn({1, 2, 3});
    EXPECT_FALSE(CKOrinUtil::IsSpectrumComplete(spectrum.PathText()));  // no "k1"
    spectrum.K1({4});
    EXPECT_TRUE(CKOrinUtil::IsSpectrumComplete(spectrum.PathText()));

    // Builds the expected GUID as the MD5 digest of the three bytes written to "trn", so
    // GetTrnGuid must hash that file's content.
    KVRA::ZTL::GENERIC::CMD5 md5;
    const std::uint8_t bytes[] = {1, 2, 3};
    md5.Update(bytes, sizeof(bytes));
    EXPECT_EQ(CKOrinUtil::GetTrnGuid(spectrum.PathText()),
              KVRA::ZTL::GENERIC::CGuid::FromBytes(md5.GetDigestBytes()));
    EXPECT_FALSE(CKOrinUtil::GetZParsGuid(spectrum.PathText()).IsNil());
    // ComputeFileGuid answers a nil GUID, rather than throwing, both for a path that does not
    // exist and for a directory.
    EXPECT_TRUE(CKOrinUtil::ComputeFileGuid(m_dir.File("missing")).IsNil());
    EXPECT_TRUE(CKOrinUtil::ComputeFileGuid(spectrum.PathText()).IsNil());  // a directory

    // Starts from a set holding "stale" to show that CollectDRIMSegments clears the set when the
    // spectrum's parent holds nothing.
    SpectrumDirectorySet set{"stale"};
    CKOrinUtil::CollectDRIMSegments(set, (m_dir.Path() / "empty" / "1").string());
    EXPECT_TRUE(set.empty());
    // A file set of DRIM segments is not read: the error names the first spectrum and says why.
    set = {spectrum.PathText(), (m_dir.Path() / "2").string()};
    // With two entries in the set, collecting fails with code 258 and names the first spectrum.
    korintest::ExpectError<CQADOInputFileException>(
        [&] { CKOrinUtil::CollectDRIMSegments(set, spectrum.PathText()); }, 258,
        spectrum.PathText() +
            " holds a DRIM segment spectrum, the first of its file set: file sets of DRIM segments are not read");
}

TEST(KorinCalibration, ConstantsFromTheParameterMap)
{
    // Values keep the spaces around them that parameter files hold, so each extractor must trim
    // before parsing.
    const ParameterMap tof{{"DELAY", " 100 "}, {"DW", " 0.5 "}, {"ML1", " 1 "}, {"ML2", " 2 "}, {"ML3", " 3 "},
                           {"ML1_raw", " 10 "}, {"ML2_raw", " 20 "}, {"ML3_raw", " 30 "}, {"TD", " 3 "}};
    double delay = 0, dw = 0, ml2 = 0, ml1 = 0, ml3 = 0;
    // With false the masses come from the "_raw" keys; the output order is ml2, ml1, ml3, so the
    // expected 20, 10, 30 are ML2_raw, ML1_raw and ML3_raw.
    ASSERT_TRUE(CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, tof, false));
    EXPECT_EQ((std::vector<double>{delay, dw, ml2, ml1, ml3}), (std::vector<double>{100, 0.5, 20, 10, 30}));
    // With true the same call takes the plain ML1 to ML3 instead.
    ASSERT_TRUE(CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, tof, true));
    EXPECT_EQ((std::vector<double>{ml2, ml1, ml3}), (std::vector<double>{2, 1, 3}));

    double first = 0, step = 0;
    ASSERT_TRUE(CKOrinUtil::GetLinearCalib(first, step, tof, "TD", false));
    EXPECT_EQ(first, 10.0);
    EXPECT_EQ(step, 5.0);
    const ParameterMap one{{"TD", " 1 "}, {"ML1", " 1 "}, {"ML2", " 2 "}};
    // A point count of one yields an infinite step instead of an error.
    ASSERT_TRUE(CKOrinUtil::GetLinearCalib(first, step, one, "TD", true));
    EXPECT_TRUE(std::isinf(step));
    // A count key that is absent from the map throws a content exception.
    EXPECT_THROW(CKOrinUtil::GetLinearCalib(first, step, one, "SI", true), CQADOContentException);

    const ParameterMap icr{{"SI", " 64 "}, {"DM", " 4 "}, {"Calmet", " 1 "}, {"FR_low", " 10 "}, {"SW_h", " 20 "},
                           {"ML3", " 3 "}, {"ML2", " 2 "}, {"ML1", " 1 "}};
    int count = 0, calmet = 0, mode = 0;
    // tilt starts true, so false afterwards shows the call writes it even though the map holds no
    // "TILT".
    bool tilt = true;
    double frLow = 0, swH = 0;
    ASSERT_TRUE(CKOrinUtil::GetICRCalib(count, calmet, mode, tilt, frLow, swH, ml3, ml2, ml1, icr, "SI"));
    EXPECT_EQ(count, 64);
    EXPECT_EQ(mode, 4);  // "DM" stands in for a missing "MODE"
    EXPECT_FALSE(tilt);
    try {
        // "TD" is absent from the ICR map, so naming it as the count key throws code 17.
        CKOrinUtil::GetICRCalib(count, calmet, mode, tilt, frLow, swH, ml3, ml2, ml1, icr, "TD");
        FAIL() << "no error";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 17);
        EXPECT_EQ(e.GetMessage(), "CKOrinUtil::GetICRCalib");
    }
}

TEST(KorinCalibration, PolynomialOrders)
{
    // Arrays are written as an index range "(0..n)", a line break and the values, as parameter
    // files hold them.
    ParameterMap psd{{"PSDSPC", " (0..4) \n1 2 3 4 5 "}, {"PSDOCP", " (0..1) \n7 8 "}, {"SPCOrd", " 3 "},
                     {"OCPOrd", " 2 "}, {"CalPrnt", " 1500 "}};
    std::vector<double> spc, ocp;
    double parent = 0;
    ASSERT_TRUE(CKOrinUtil::GetPSDCalib(spc, ocp, parent, psd));
    // The kept length is the order plus one: SPC order 3 keeps four of its five values, while OCP
    // order 2 pads its two stored values with a zero to three.
    EXPECT_EQ(spc, (std::vector<double>{1, 2, 3, 4}));  // five values, order 3 keeps four
    EXPECT_EQ(ocp, (std::vector<double>{7, 8, 0}));
    EXPECT_EQ(parent, 1500.0);
    // Orders of zero, negative or near INT_MAX make GetPSDCalib answer false instead of sizing a
    // vector from them.
    for (const char* order : {" 0 ", " -3 ", " 2147483647 "}) {
        psd["SPCOrd"] = order;
        EXPECT_FALSE(CKOrinUtil::GetPSDCalib(spc, ocp, parent, psd)) << order;
    }

    const ParameterMap qpx{{"QPXal", " (0..2) 1 2 3 "}, {"QPXlOrd", " 1 "}, {"Qpxgc2", " 0.5 "}, {"Qpxgc0", " 0.25 "},
                           {"QPXlBLo", " 100 "}, {"QPXlBHi", " 4000 "}, {"QPXlUse", " yes "}};
    std::vector<double> coefficients;
    double c0 = 0, c2 = 0, low = 0, high = 0;
    bool use = false;
    ASSERT_TRUE(CKOrinUtil::GetQPXCalib(coefficients, c0, c2, low, high, use, qpx));
    // QPXlOrd 1 keeps two of the three stored coefficients.
    EXPECT_EQ(coefficients, (std::vector<double>{1, 2}));
    EXPECT_EQ((std::vector<double>{c0, c2, low, high}), (std::vector<double>{0.25, 0.5, 100, 4000}));
    EXPECT_TRUE(use);

    // Orders up to the bound are honoured (the coefficients past the stored ones are zeros); a complete set of a
    // higher order is refused with the calibration error of a HEVA order beyond it, an incomplete one stays unused,
    // and one that is switched off is not read at all.
    ParameterMap ordered = qpx;
    // Order 1024 is accepted and sizes 1025 coefficients: the three stored ones, then zeros.
    ordered["QPXlOrd"] = " 1024 ";
    ASSERT_TRUE(CKOrinUtil::GetQPXCalib(coefficients, c0, c2, low, high, use, ordered));
    ASSERT_EQ(coefficients.size(), 1025u);
    EXPECT_EQ(coefficients[2], 3.0);
    EXPECT_EQ(coefficients.back(), 0.0);
    // 5000 is above the highest order applied, 1024, so the call throws calibration code 22, and
    // the message names both orders and the key.
    ordered["QPXlOrd"] = " 5000 ";
    korintest::ExpectError<CQADOCalibrationException>(
        [&] { CKOrinUtil::GetQPXCalib(coefficients, c0, c2, low, high, use, ordered); }, 22,
        "QPX correction of order 5000 (QPXlOrd), more than the highest order applied, 1024");
    // The switch-off is matched without regard to case, and `use` is cleared too, not left from
    // the earlier call.
    for (const char* off : {" no ", " NO "}) {
        ordered["QPXlUse"] = off;
        EXPECT_FALSE(CKOrinUtil::GetQPXCalib(coefficients, c0, c2, low, high, use, ordered)) << off;
        EXPECT_FALSE(use);
    }
    // Without "QPXlUse" the correction is treated as unused and the call answers false.
    ordered.erase("QPXlUse");
    EXPECT_FALSE(CKOrinUtil::GetQPXCalib(coefficients, c0, c2, low, high, use, ordered));
}

// Where a constant is missing the extractors fall back as they always have (the masses without "_raw", "DM" for
// "MODE", no PSD polynomial and no QPX correction from an incomplete set, TILT off), so each answers without an error;
// where it is garbled (a number with more behind it) they stop with the error that names it instead of falling back
// to other constants or reading the number at its start.
TEST(KorinCalibration, AGarbledConstantIsNamedWhereAMissingOneFallsBack)
{
    const ParameterMap tof{{"DELAY", " 100 "}, {"DW", " 0.5 "}, {"ML1", " 1 "}, {"ML2", " 2 "}, {"ML3", " 3 "},
                           {"ML1_raw", " 10 "}, {"ML2_raw", " 20 "}, {"ML3_raw", " 30 "}, {"TD", " 3 "}};
    const ParameterMap icr{{"SI", " 64 "}, {"MODE", " 1 "}, {"DM", " 4 "}, {"TILT", " yes "}, {"Calmet", " 1 "},
                           {"FR_low", " 10 "}, {"SW_h", " 20 "}, {"ML3", " 3 "}, {"ML2", " 2 "}, {"ML1", " 1 "}};
    const ParameterMap psd{{"PSDSPC", " (0..1) \n1 2 "}, {"PSDOCP", " (0..1) \n7 8 "}, {"SPCOrd", " 1 "},
                           {"OCPOrd", " 1 "}, {"CalPrnt", " 1500 "}};
    const ParameterMap qpx{{"QPXal", " (0..2) 1 2 3 "}, {"QPXlOrd", " 1 "}, {"Qpxgc2", " 0.5 "}, {"Qpxgc0", " 0.25 "},
                           {"QPXlBLo", " 100 "}, {"QPXlBHi", " 4000 "}, {"QPXlUse", " yes "}};
    double a = 0, b = 0, c = 0, d = 0, e = 0;
    int count = 0, calmet = 0, mode = 0;
    bool flag = false;
    std::vector<double> spc, ocp;
    using Extract = std::function<void(const ParameterMap&)>;
    // Each wrapper drops the extractor's result, so a row tests only whether the call throws.
    const Extract readTof = [&](const ParameterMap& map) { CKOrinUtil::GetTOFCalib(a, b, c, d, e, map, false); };
    const Extract readLinear = [&](const ParameterMap& map) { CKOrinUtil::GetLinearCalib(a, b, map, "TD", false); };
    const Extract readIcr = [&](const ParameterMap& map) {
        CKOrinUtil::GetICRCalib(count, calmet, mode, flag, a, b, c, d, e, map, "SI");
    };
    const Extract readPsd = [&](const ParameterMap& map) { CKOrinUtil::GetPSDCalib(spc, ocp, a, map); };
    const Extract readQpx = [&](const ParameterMap& map) { CKOrinUtil::GetQPXCalib(spc, a, b, c, d, flag, map); };
    const struct {
        const ParameterMap* set;
        Extract extract;
        const char* key;
        const char* garbled;
        const char* said;
    } cases[] = {
        {&tof, readTof, "ML1_raw", " 10x ", "ML1_raw= 10x, which is no number"},
        {&tof, readTof, "DW", " 0.5 ns ", "DW= 0.5 ns, which is no number"},
        {&tof, readLinear, "ML2_raw", " 2O ", "ML2_raw= 2O, which is no number"},
        {&icr, readIcr, "MODE", " 1e0 ", "MODE= 1e0, which is no whole number"},
        {&icr, readIcr, "TILT", " yes no ", "TILT= yes no, which is neither yes nor no"},
        {&icr, readIcr, "SW_h", " 2O ", "SW_h= 2O, which is no number"},
        {&psd, readPsd, "PSDSPC", " (0..1) \n1 2x ", "PSDSPC= (0..1) 1 2x, which is no list of numbers"},
        {&psd, readPsd, "SPCOrd", " 1.5 ", "SPCOrd= 1.5, which is no whole number"},
        {&qpx, readQpx, "QPXal", " (0..2) 1 2,5 3 ", "QPXal= (0..2) 1 2,5 3, which is no list of numbers"},
        {&qpx, readQpx, "Qpxgc0", " 0.25 0 ", "Qpxgc0= 0.25 0, which is no number"},
        {&qpx, readQpx, "QPXlUse", " yes 1 ", "QPXlUse= yes 1, which is neither yes nor no"},
    };
    // Each row first removes its key to show the extractor falls back without error, then writes
    // the garbled value and expects code 17 with a message quoting the trimmed value.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        // Copies the row's base set so one row's erase and garbling never leak into the next.
        ParameterMap map = *row.set;
        map.erase(row.key);
        EXPECT_NO_THROW(row.extract(map));
        map[row.key] = row.garbled;
        korintest::ExpectError<CQADOContentException>([&] { row.extract(map); }, 17, row.said);
    }
}

TEST_F(KorinFileSetTest, CalibrationSideFiles)
{
    // The header holds the first mass; each later row starts with its coefficient count, then the
    // coefficients, and ends with a parent mass.
    const std::string psd = m_dir.Write("cal.psd",
                                        "header 20000.004\n"
                                        "2 1.0 2.0 0.5 7 18000\n"
                                        "3 4.0 5.0 6.0 0.5 7 19000.005\n");
    std::vector<double> coefficients;
    // The header's 20000.004 matches the asked 20000 and the last row's 19000.005 matches 19000,
    // so that row's three coefficients are returned.
    EXPECT_TRUE(CKOrinUtil::ReadPSDCalibFile(coefficients, psd, 20000.0, 19000.0));
    EXPECT_EQ(coefficients, (std::vector<double>{4, 5, 6}));
    EXPECT_FALSE(CKOrinUtil::ReadPSDCalibFile(coefficients, psd, 20000.0, 17000.0));
    // A header 0.016 away from the asked mass no longer matches, although 0.004 did.
    EXPECT_FALSE(CKOrinUtil::ReadPSDCalibFile(coefficients, psd, 20000.02, 19000.0));
    EXPECT_FALSE(CKOrinUtil::ReadPSDCalibFile(coefficients, m_dir.Write("cal.txt", "x 1 1 1 0 0 1"), 1, 1));
    // A damaged count never sizes more than the file holds.
    EXPECT_FALSE(CKOrinUtil::ReadPSDCalibFile(coefficients, m_dir.Write("huge.psd", "h 1\n2000000000 1 2\n"), 1, 1));

    // The DRIM calibration document comes from the test support, and its mass 20000.005 is the one
    // matched below.
    const std::string drim = m_dir.Write("drim.xml", testsupport::DrimCalibrationDocument());
    std::vector<double> spc, ocp;
    double parent = 0;
    ASSERT_TRUE(CKOrinUtil::ReadDRIMCalibXML(spc, ocp, parent, 20000.005, drim));
    EXPECT_EQ(parent, 1500.0);
    EXPECT_EQ(spc, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ocp, (std::vector<double>{6, 7, 8, 9, 10}));
    EXPECT_FALSE(CKOrinUtil::ReadDRIMCalibXML(spc, ocp, parent, 19000.0, drim));
    // A missing XML file answers false instead of throwing.
    EXPECT_FALSE(CKOrinUtil::ReadDRIMCalibXML(spc, ocp, parent, 20000.0, m_dir.File("missing.xml")));
}

TEST_F(KorinFileSetTest, ReadRawYData)
{
    // Twelve bytes, three 32-bit values.
    const std::string path = m_dir.Write("trn", std::string("\x00\x00\x01\x02\xff\xff\xff\xfe\x7f\x00\x00\x00", 12));
    std::vector<std::int32_t> values;
    // Read big-endian (false): 00 00 01 02 gives 0x0102, ff ff ff fe gives -2, and 7f 00 00 00
    // gives 0x7f000000.
    CKOrinUtil::ReadRawYData(values, path, 3, false);
    EXPECT_EQ(values, (std::vector<std::int32_t>{0x0102, -2, 0x7f000000}));
    // Little-endian reverses each group: 00 00 01 02 becomes 0x02010000, and ff ff ff fe becomes
    // 0xfeffffff, which is -16777217.
    CKOrinUtil::ReadRawYData(values, path, 2, true);
    EXPECT_EQ(values, (std::vector<std::int32_t>{0x02010000, -16777217}));

    // The file-name field of the error carries the expected and read byte counts; for the count
    // 0x7FFFFFFF the expected size, 4 × 2147483647 = 8589934588, does not overflow 32 bits.
    const struct {
        std::size_t fileSize;
        int count;
        const char* text;
    } shortFiles[] = {{10, 3, "expected 12 | read 10"}, {12, 0x7FFFFFFF, "expected 8589934588 | read 12"}};
    for (const auto& c : shortFiles) {
        const std::string file = m_dir.Write("short", std::string(c.fileSize, '\x01'));
        // Both byte orders must detect the short file the same way.
        for (const bool littleEndian : {true, false}) {
            try {
                CKOrinUtil::ReadRawYData(values, file, c.count, littleEndian);
                FAIL() << c.text;
            } catch (const CQADOFileException& e) {
                EXPECT_EQ(e.GetCode(), 100);
                EXPECT_EQ(e.GetFileName(), c.text);
                EXPECT_EQ(e.GetMessage(),
                          "CKOrinUtil::ReadRawYData: " + file + " holds fewer values than its point count");
            }
        }
    }

    // The descriptor form reads from the current position; count 0 reads nothing.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Moves to byte 4, so the descriptor form starts at the second value.
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    values = {7};
    // A count of 0 empties `values`, dropping the 7 put there first.
    CKOrinUtil::ReadRawYData(values, fd, 0, true);
    EXPECT_TRUE(values.empty());
    CKOrinUtil::ReadRawYData(values, fd, 2, false);
    EXPECT_EQ(values, (std::vector<std::int32_t>{-2, 0x7f000000}));
    // Only eight bytes remain after the 4-byte offset and the two values read, so asking for one
    // more value throws.
    EXPECT_THROW(CKOrinUtil::ReadRawYData(values, fd, 1, false), CQADOFileException);
    ::close(fd);

    // A file that does not open is named with why: one that is missing, and one that a process out of descriptors
    // cannot open (its limit lowered to the descriptors it has open).
    const int free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open returns the lowest free descriptor; after closing it, a limit equal to that number
    // leaves the process unable to open any new file.
    ASSERT_GE(free, 0);
    ::close(free);
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The first row keeps the current limit and fails because the file is missing; the second can
    // open nothing under the lowered limit.
    const struct {
        std::string path;
        rlim_t openFiles;
        const char* why;
    } unopened[] = {{m_dir.File("missing"), limit.rlim_cur, "No such file or directory"},
                    {path, static_cast<rlim_t>(free), "Too many open files"}};
    for (const auto& c : unopened) {
        SCOPED_TRACE(c.why);
        struct rlimit lowered = limit;
        lowered.rlim_cur = c.openFiles;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        try {
            CKOrinUtil::ReadRawYData(values, c.path, 1, true);
            // ADD_FAILURE instead of FAIL, so that the limit is still restored below even when no
            // error is thrown.
            ADD_FAILURE() << "no error";
        } catch (const CQADOFileException& e) {
            // Both causes raise code 98 and name the path, and the message differs only in the
            // system's reason.
            EXPECT_EQ(e.GetCode(), 98);
            EXPECT_EQ(e.GetFileName(), c.path);
            EXPECT_EQ(e.GetMessage(), std::string("CKOrinUtil::ReadRawYData: ") + c.why);
        }
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace file_set_test
