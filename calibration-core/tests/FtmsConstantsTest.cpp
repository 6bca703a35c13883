// FTMS physical and functional constants.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "testsupport/VisibleText.h"

namespace kvra::calibration {
namespace ftms_constants_test {

using namespace Constants;
using testsupport::Visible;

// Exercises the FTMS physical and functional calibration constants through their setters, getters,
// text round trips and equality checks. Band builds a physical record from mode, start frequency,
// width, size and raw mode, which are the five fields the linear view reads. The physical tests
// derive a0 and a1 from those fields and watch AssimilateIndexOffset and AdjustRawRange move freq
// low. The functional tests cover the FTMS04 and FTMS1356 records, their text forms, the mode
// values each accepts, and how a reader picks up modes from the section that follows it.
CalibrationConstantsPhysicalFTMS Band(int mode, double low, double width, int size, int rawMode = 0)
{
    CalibrationConstantsPhysicalFTMS ftms;
    ftms.SetCalibMode(mode);
    ftms.SetFreqLow(low);
    ftms.SetFreqWidth(width);
    ftms.SetSize(size);
    ftms.SetFTMSRawMode(rawMode);
    return ftms;
}

TEST(FtmsConstantsTest, PhysicalLinearViewFollowsTheMode)
{
    // Mode 0 with raw mode 0 gives a0 = low + width = 1e6 and a1 = -width / (size - 1) = -9e5 /
    // 1000 = -900, so the last index, 1000, lands back on low at 1e5.
    auto mode0 = Band(0, 100000.0, 900000.0, 1001);
    EXPECT_EQ(mode0.GetA0(), 1000000.0);
    EXPECT_EQ(mode0.GetA1(), -900.0);
    EXPECT_EQ(mode0.GetA0() + 1000 * mode0.GetA1(), 100000.0);

    // Raw mode 1 drops low from a0 and leaves the width alone. Assimilating offset 10 then sets
    // low to 10 * a1 = -9000, clears the raw mode and gives a0 = -9000 + 9e5 = 891000.
    auto raw1 = Band(0, 100000.0, 900000.0, 1001, 1);
    EXPECT_EQ(raw1.GetA0(), 900000.0);
    raw1.AssimilateIndexOffset(10.0);
    EXPECT_EQ(raw1.GetFreqLow(), -9000.0);
    EXPECT_EQ(raw1.GetFTMSRawMode(), 0);
    EXPECT_EQ(raw1.GetA0(), 891000.0);

    // Mode 4 divides by size rather than size - 1, so a1 = -1000 / 1000 = -1 and an offset of 1
    // moves low from 5000 to 4999.
    auto mode4 = Band(4, 5000.0, 1000.0, 1000);
    EXPECT_EQ(mode4.GetA1(), -1.0);
    mode4.AssimilateIndexOffset(1.0);
    EXPECT_EQ(mode4.GetFreqLow(), 4999.0);

    // Mode 2 is the identity view (a0 = 0, a1 = 1), and assimilating an offset leaves low
    // untouched.
    auto mode2 = Band(2, 5000.0, 1000.0, 1000);
    EXPECT_EQ(mode2.GetA0(), 0.0);
    EXPECT_EQ(mode2.GetA1(), 1.0);
    mode2.AssimilateIndexOffset(3.0);
    EXPECT_EQ(mode2.GetFreqLow(), 5000.0);

    // In mode 2, AdjustRawRange leaves low at the smaller of its two arguments, whichever order
    // they come in.
    mode2.AdjustRawRange(500.0, 200.0);
    EXPECT_EQ(mode2.GetFreqLow(), 200.0);
    mode2.AdjustRawRange(300.0, 500.0);
    EXPECT_EQ(mode2.GetFreqLow(), 300.0);
}

TEST(FtmsConstantsTest, PhysicalUnknownModesRaiseAndChangeNothing)
{
    // One mode above the accepted 0..6 range and one below it.
    for (const int mode : {7, -1}) {
        auto ftms = Band(mode, 100.0, 10.0, 11);
        const std::string suffix = "icr mode unknown. Expected 0..6, but got " + std::to_string(mode);
        const std::function<void()> calls[] = {[&] { ftms.GetA0(); }, [&] { ftms.GetA1(); },
                                               [&] { ftms.AssimilateIndexOffset(2.0); }, [&] { ftms.ToString(); }};
        const char* operations[] = {"GetA0", "GetA1", "AssimilateIndexOffset", "GetA1"};
        // Each call must throw std::invalid_argument with the class and operation prefix and carry
        // an attached stack trace; a call that returns normally is reported as a failure.
        for (std::size_t i = 0; i < 4; ++i) {
            try {
                calls[i]();
                ADD_FAILURE() << operations[i] << " " << mode;
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), std::string("CalibrationConstantsPhysicalFTMS::") + operations[i] +
                                                     "(): invalid calibration constants: " + suffix);
                EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
            }
        }
        // The refused AssimilateIndexOffset must leave freq low as it was.
        EXPECT_EQ(ftms.GetFreqLow(), 100.0);
    }
}

TEST(FtmsConstantsTest, PhysicalSectionDumpAndEquality)
{
    CalibrationConstantsPhysicalFTMS ftms;
    std::string text;
    ftms.SerializeConstantsToString(text);
    // A default record writes size, calib mode, raw mode, freq low and freq width as five zeros,
    // each followed by a space.
    EXPECT_EQ(text, "0 0 0 0 0 ");
    // The reader takes the same five fields in that order and returns the rest of the line,
    // stopping before the newline.
    EXPECT_EQ(ftms.DeserializeConstantsFromString("1024 4 1 52000.5 1e6 tail\nnext"), " tail");
    EXPECT_EQ(ftms.GetSize(), 1024);
    EXPECT_EQ(ftms.GetCalibMode(), 4);
    EXPECT_EQ(ftms.GetFTMSRawMode(), 1);
    EXPECT_EQ(ftms.GetFreqLow(), 52000.5);
    EXPECT_EQ(ftms.GetFreqWidth(), 1e6);
    EXPECT_EQ(Visible(Band(4, 0.0, 1000.0, 1000).ToString()),
              Visible("\tCalibrationConstantsPhysicalFTMS[ \n\t\tfreq low = 0, freq width = 1000, size = 1000\n"
                      "\t\tcalib mode = 4, ftms raw mode = 0\n\t\ta0 = 1000, a1 = -1\n\t] \n"));

    const auto a = std::make_shared<CalibrationConstantsPhysicalFTMS>(Band(1, 10.0, 20.0, 30));
    // A clone compares equal, and so does a width one ulp away, but a different size or raw mode
    // makes the records differ.
    EXPECT_TRUE(a->IsEqual(CloneCast<ICalibrationConstantsPhysical>(a)));
    EXPECT_TRUE(a->IsEqual(std::make_shared<CalibrationConstantsPhysicalFTMS>(
        Band(1, 10.0, std::nextafter(20.0, 30.0), 30))));
    EXPECT_FALSE(a->IsEqual(std::make_shared<CalibrationConstantsPhysicalFTMS>(Band(1, 10.0, 20.0, 31))));
    EXPECT_FALSE(a->IsEqual(std::make_shared<CalibrationConstantsPhysicalFTMS>(Band(1, 10.0, 20.0, 30, 1))));
}

TEST(FtmsConstantsTest, FunctionalSectionsAndDigits)
{
    std::string text;
    CalibrationConstantsFunctionalFTMS04().SerializeConstantsToString(text);
    // The default FTMS04 record prints its second field as -0, while one built from an explicit
    // 0.0 prints 0.
    EXPECT_EQ(text, "0 -0 1 0 ");
    text.clear();
    CalibrationConstantsFunctionalFTMS1356().SerializeConstantsToString(text);
    EXPECT_EQ(text, "0 0 1 0 ");
    text.clear();
    // Built with mode 3, the FTMS1356 record writes its last field, the quadratic flag, as 1.
    CalibrationConstantsFunctionalFTMS1356(0.5, 2.0, 3.0, 3).SerializeConstantsToString(text);
    EXPECT_EQ(text, "0.5 2 3 1 ");
    text.clear();
    // FTMS1356 prints six significant digits, so 123456789.5 becomes 1.23457e+08, while FTMS04
    // keeps the full value.
    CalibrationConstantsFunctionalFTMS1356(0.0, 0.0, 123456789.5, 1).SerializeConstantsToString(text);
    EXPECT_EQ(text, "0 0 1.23457e+08 0 ");
    text.clear();
    CalibrationConstantsFunctionalFTMS04(0.0, 123456789.5).SerializeConstantsToString(text);
    EXPECT_EQ(text, "0 0 123456789.5 0 ");

    // Computation c0 is -beta and computation c1 is freq high; this record also reports strategy 3
    // and a false alternate-type flag.
    CalibrationConstantsFunctionalFTMS04 ftms04(2.5, 1e8);
    EXPECT_EQ(ftms04.GetComputationC0(), -2.5);
    EXPECT_EQ(ftms04.GetBeta(), 2.5);
    EXPECT_EQ(ftms04.GetComputationC1(), 1e8);
    EXPECT_EQ(ftms04.GetCalibrationStrategy(), 3);
    EXPECT_FALSE(ftms04.GetAlternateTypeFlag());
    EXPECT_EQ(Visible(ftms04.ToString()),
              Visible("\tCalibrationConstantsFunctionalFTMS04[ \n\t\tbeta = 2.5, freq high = 1e+08, calib mode = 0, "
                      "ftms raw mode = 0\n\t] \n"));
    EXPECT_EQ(Visible(CalibrationConstantsFunctionalFTMS1356().ToString()),
              Visible("\tCalibrationConstantsFunctionalFTMS1356[ \n\t\talpha = 0, beta = 0, freq high = 1, "
                      "calib mode = 1, ftms raw mode = 0\t] \n"));
}

TEST(FtmsConstantsTest, FunctionalReaderTakesTheModesOfTheFollowingSection)
{
    CalibrationConstantsFunctionalFTMS04 read;
    // The reader consumes only the four functional fields and returns the rest. It still takes
    // calib mode 4 and raw mode 1 from the second and third integers of the physical section that
    // follows.
    EXPECT_EQ(read.DeserializeConstantsFromString("0 -0 1 0 5 4 1 100 200\nnext"), " 5 4 1 100 200");
    EXPECT_EQ(read.GetComputationC0(), 0.0);
    EXPECT_EQ(read.GetCalibMode(), 4);
    EXPECT_EQ(read.GetFTMSRawMode(), 1);

    CalibrationConstantsFunctionalFTMS04 wrong;
    try {
        // Mode 1 in the following section is refused only after beta and freq high have been
        // stored, so the record keeps those two values and its old calib mode 0.
        wrong.DeserializeConstantsFromString("0 7.5 2e8 0 5 1 1");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "CalibrationConstantsFunctionalFTMS04::SetCalibMode: Invalid FTMS mode: 0 or 4 are "
                               "possible");
    }
    EXPECT_EQ(wrong.GetBeta(), 7.5);
    EXPECT_EQ(wrong.GetFreqHigh(), 2e8);
    EXPECT_EQ(wrong.GetCalibMode(), 0);

    // Without the three integers both modes stay.
    CalibrationConstantsFunctionalFTMS1356 alone(0.0, 0.0, 1.0, 5);
    alone.SetFTMSRawMode(2);
    EXPECT_EQ(alone.DeserializeConstantsFromString("0.25 2 3 1"), "");
    EXPECT_EQ(alone.GetAlpha(), 0.25);
    // The fourth field, 1, sets the quadratic flag.
    EXPECT_TRUE(alone.GetQuadraticFlag());
    EXPECT_EQ(alone.GetCalibMode(), 5);
    EXPECT_EQ(alone.GetFTMSRawMode(), 2);
}

TEST(FtmsConstantsTest, FunctionalModeChecksAndEquality)
{
    // FTMS1356 accepts only modes 1, 3, 5 and 6, both in the constructor and in SetCalibMode.
    EXPECT_THROW(CalibrationConstantsFunctionalFTMS1356(0.0, 0.0, 1.0, 0), std::invalid_argument);
    CalibrationConstantsFunctionalFTMS1356 ftms(0.0, 0.0, 1.0, 1);
    try {
        ftms.SetCalibMode(2);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "CalibrationConstantsFunctionalFTMS1356::SetCalibMode: Invalid FTMS Mode: 1, 3, 5 and 6 are valid");
    }
    // The constructor with mode 3 sets the quadratic flag, but SetCalibMode(3) leaves it false.
    ftms.SetCalibMode(3);
    EXPECT_FALSE(ftms.GetQuadraticFlag());
    EXPECT_EQ(ftms.GetCalibMode(), 3);
    EXPECT_NO_THROW(CalibrationConstantsFunctionalFTMS04(1.0, 2.0, 2));

    ftms.SetFTMSRawMode(2);
    // Assimilating an offset clears the raw mode and keeps freq high (computation c1) as it was.
    ftms.AssimilateIndexOffset(17.0);
    EXPECT_EQ(ftms.GetFTMSRawMode(), 0);
    EXPECT_EQ(ftms.GetComputationC1(), 1.0);

    const auto a = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(0.5, 2.0, 3.0, 1);
    const auto flagged = CloneCast<CalibrationConstantsFunctionalFTMS1356>(a);
    EXPECT_TRUE(a->IsEqual(flagged));
    // Equality compares the quadratic flag. The FTMS1356 and FTMS04 records here compare unequal
    // in both directions.
    flagged->SetQuadraticFlag(true);
    EXPECT_FALSE(a->IsEqual(flagged));
    const auto ftms04 = std::make_shared<CalibrationConstantsFunctionalFTMS04>(2.0, 3.0);
    EXPECT_FALSE(a->IsEqual(ftms04));
    EXPECT_FALSE(ftms04->IsEqual(a));
    EXPECT_TRUE(ftms04->IsEqual(CloneCast<ICalibrationConstantsFunctional>(ftms04)));
}

}  // namespace ftms_constants_test
}  // namespace kvra::calibration
