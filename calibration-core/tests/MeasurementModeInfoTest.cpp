/*
 * Tests MeasurementModeInfo through its text form, its two interfaces and cloning. Constructor
 * arguments run acquisition mode, polarity, scan mode, MSMS level, but ToString prints polarity
 * first, and 255 in any field makes the value undefined.
 */
#include <gtest/gtest.h>

#include "calibration/MeasurementModeInfo.h"

namespace kvra::calibration::Transformation {
namespace measurement_mode_info_test {

// Builds one expected ToString line: tab-prefixed, newline-terminated, with a space before the
// closing bracket.
std::string Line(const std::string& p, const std::string& a, const std::string& s, const std::string& l)
{
    return "\tMeasurementModeInfo[ Polarity = " + p + ", AcquisitionMode = " + a + ", ScanMode = " + s +
           ", MSMSLevel = " + l + "] \n";
}

TEST(MeasurementModeInfoTest, TextForm)
{
    // Per these cases, 255 prints "?" in every field except MSMS level, which prints its number,
    // and other unknown codes print "? (n)"; e.g. (1, 7, 4, 2) gives polarity "? (7)" and scan
    // mode "? (4)".
    const struct {
        MeasurementModeInfo info;
        std::string expected;
    } cases[] = {
        {MeasurementModeInfo(), Line("+", "? (0)", "MS", "0")},
        {MeasurementModeInfo(255, 255, 255, 255), Line("?", "?", "?", "255")},
        {MeasurementModeInfo(2, 1, 3, 4), Line("-", "TOF reflector", "MSMS-HiRes", "4")},
        {MeasurementModeInfo(1, 7, 4, 2), Line("? (7)", "TOF linear", "? (4)", "2")},
        {MeasurementModeInfo(1, 0, 1, 1), Line("+", "TOF linear", "MS-HiRes", "1")},
        {MeasurementModeInfo(2, 0, 2, 1), Line("+", "TOF reflector", "MSMS", "1")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.info.ToString(), c.expected);
    }
}

TEST(MeasurementModeInfoTest, ConstructorOrderAndBothFacesAgree)
{
    MeasurementModeInfo info(2, 1, 3, 4);
    // Both interface references view the same object, so their getters must report identical
    // values.
    const IMeasurementModeInfo& mode = info;
    const vlqlegacy::IRefCalibKey& key = info;
    EXPECT_EQ(mode.GetAcquisitionMode(), 2);
    EXPECT_EQ(mode.GetPolarity(), 1);
    EXPECT_EQ(mode.GetScanMode(), 3);
    EXPECT_EQ(mode.GetMSMSLevel(), 4);
    EXPECT_EQ(key.GetAcquisitionMode(), 2);
    EXPECT_EQ(key.GetPolarity(), 1);
    EXPECT_EQ(key.GetScanMode(), 3);
    EXPECT_EQ(key.GetMSMSLevel(), 4);
    EXPECT_TRUE(key.IsDefined());
    // A default-constructed value counts as defined even though its acquisition mode prints "?
    // (0)".
    EXPECT_TRUE(MeasurementModeInfo().IsDefined());
}

TEST(MeasurementModeInfoTest, AnyUnsetFieldMakesItUndefined)
{
    // Member-function pointers let one loop run the same check against each of the four setters.
    void (MeasurementModeInfo::*setters[])(const unsigned char&) = {
        &MeasurementModeInfo::SetPolarity, &MeasurementModeInfo::SetAcquisitionMode,
        &MeasurementModeInfo::SetScanMode, &MeasurementModeInfo::SetMSMSLevel};
    for (auto setter : setters) {
        // A fresh object per setter leaves only one field at 255 at a time, and setting it back to
        // 1 must restore IsDefined.
        MeasurementModeInfo info(1, 0, 0, 1);
        (info.*setter)(255);
        EXPECT_FALSE(info.IsDefined());
        EXPECT_FALSE(static_cast<const vlqlegacy::IRefCalibKey&>(info).IsDefined());
        (info.*setter)(1);
        EXPECT_TRUE(info.IsDefined());
    }
}

TEST(MeasurementModeInfoTest, CloneIsIndependentCopy)
{
    const IMeasurementModeInfoPtr source = std::make_shared<MeasurementModeInfo>(2, 1, 3, 4);
    const IMeasurementModeInfoPtr clone = CloneCast<IMeasurementModeInfo>(source);
    EXPECT_EQ(clone->ToString(), source->ToString());
    // Changing the clone must leave the source's scan mode at 3, showing the clone is an
    // independent object.
    clone->SetScanMode(0);
    EXPECT_EQ(source->GetScanMode(), 3);
}

}  // namespace measurement_mode_info_test
}  // namespace kvra::calibration::Transformation
