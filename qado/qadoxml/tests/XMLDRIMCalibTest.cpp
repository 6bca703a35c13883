/*
 * Tests for CXMLDRIMCalib, which loads a calibration document from a file and exposes its voltage,
 * parent mass and the SPC and OCP constant groups through getters. Doc assembles the document from
 * four replaceable fragments, and Group builds one constant group. Each test writes a Doc, or a
 * broken variant, into a TempDir, loads it and checks each getter. Load succeeds only when the
 * voltage and both constant groups are read; the parent mass does not affect the result. Values
 * read by an earlier load survive a later partial one, and a non-numeric voltage throws
 * std::bad_cast instead of failing quietly.
 */
#include "qadoxml/XMLDRIMCalib.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace xmldrim_calib_test {

using testsupport::TempDir;

using KVRA::QADO::CXMLDRIMCalib;

namespace {

// Builds "<prefix>CalibrationConstants" with one child "<prefix>CalibrationConstant<i>" per index,
// in the order given. Each child holds i + 1 followed by ".5", so index 0 gives 1.5 and index 4
// gives 5.5. An index equal to missing is left out; the default -1 matches none of the indices
// used here.
std::string Group(const std::string& prefix, const std::vector<int>& order, int missing = -1)
{
    std::string text = "<" + prefix + "CalibrationConstants>";
    for (const int i : order) {
        if (i != missing) {
            const std::string name = prefix + "CalibrationConstant" + std::to_string(i);
            text += "<" + name + ">" + std::to_string(i + 1) + ".5</" + name + ">";
        }
    }
    return text + "</" + prefix + "CalibrationConstants>";
}

struct Doc {
    // The newline and blanks around the number check that the reader trims them; the expected
    // value is 2000.25.
    std::string voltage = "<URefFull>\n 2000.25 \n</URefFull>";
    // A leading tab must be trimmed too, giving 1500.
    std::string parentMass = "<DRIMCalibrationParentMass>\t1500</DRIMCalibrationParentMass>";
    // Indices 0 to 4 in order yield exactly kFive.
    std::string spc = Group("SPC", {0, 1, 2, 3, 4});
    std::string ocp = Group("OCP", {0, 1, 2, 3, 4});

    std::string Text() const
    {
        // Clearing one fragment removes that element from the document entirely, which is how the
        // incomplete cases are built.
        return "<?xml version=\"1.0\"?>\n<DRIMCalib>" + voltage + parentMass + "<DRIMCalibrationConstants>" + spc +
               ocp + "</DRIMCalibrationConstants></DRIMCalib>\n";
    }
};

// What Group writes for indices 0 to 4, and so what a successful constants getter must return.
const std::vector<double> kFive = {1.5, 2.5, 3.5, 4.5, 5.5};

}  // namespace

TEST(XMLDRIMCalib, CompleteDocument)
{
    TempDir dir;
    CXMLDRIMCalib calib;
    ASSERT_TRUE(calib.Load(dir.Write("drim.xml", Doc().Text())));
    double value = 0;
    EXPECT_TRUE(calib.GetURefFull(value));
    EXPECT_EQ(value, 2000.25);
    EXPECT_TRUE(calib.GetSecondConstant(value));
    EXPECT_EQ(value, 2000.25);
    EXPECT_TRUE(calib.GetCalibrationParentMass(value));
    EXPECT_EQ(value, 1500.0);
    EXPECT_TRUE(calib.GetFirstConstant(value));
    EXPECT_EQ(value, 1500.0);
    std::vector<double> constants;
    EXPECT_TRUE(calib.GetSPCCalibrationConstants(constants));
    EXPECT_EQ(constants, kFive);
    constants.clear();
    EXPECT_TRUE(calib.GetOCPCalibrationConstants(constants));
    EXPECT_EQ(constants, kFive);
}

TEST(XMLDRIMCalib, IncompleteDocuments)
{
    TempDir dir;
    struct Case {
        const char* what;
        Doc doc;
        // The expected result of each getter for this document; Load is expected to match voltage
        // && spc && ocp.
        bool voltage, parentMass, spc, ocp;
    };
    Doc missingSpc2;
    // Constant 2 is missing, so the SPC group is rejected and Load fails, while OCP is still read.
    missingSpc2.spc = Group("SPC", {0, 1, 2, 3, 4}, 2);
    Doc reordered;
    // Indices 1 and 2 are swapped, so the group must appear in index order to be accepted.
    reordered.ocp = Group("OCP", {0, 2, 1, 3, 4});
    Doc negativeMass;
    negativeMass.parentMass = "<DRIMCalibrationParentMass>-5</DRIMCalibrationParentMass>";
    Doc noVoltage;
    noVoltage.voltage.clear();
    const Case cases[] = {
        {"constant 2 missing", missingSpc2, true, true, false, true},
        {"constants out of order", reordered, true, true, true, false},
        {"negative parent mass", negativeMass, true, false, true, true},
        {"no voltage", noVoltage, false, true, true, true},
    };
    for (const Case& c : cases) {
        CXMLDRIMCalib calib;
        const bool loaded = calib.Load(dir.Write("drim.xml", c.doc.Text()));
        // A stored negative value is read successfully but reported as unknown.
        EXPECT_EQ(loaded, c.voltage && c.spc && c.ocp) << c.what;
        double value = 0;
        // 42 is a marker: a failing getter must leave the vector untouched, while a successful one
        // replaces its content with the five constants.
        std::vector<double> constants = {42};
        EXPECT_EQ(calib.GetURefFull(value), c.voltage) << c.what;
        EXPECT_EQ(calib.GetCalibrationParentMass(value), c.parentMass) << c.what;
        EXPECT_EQ(calib.GetSPCCalibrationConstants(constants), c.spc) << c.what;
        EXPECT_EQ(constants, c.spc ? kFive : std::vector<double>{42}) << c.what;
        constants = {42};
        EXPECT_EQ(calib.GetOCPCalibrationConstants(constants), c.ocp) << c.what;
        EXPECT_EQ(constants, c.ocp ? kFive : std::vector<double>{42}) << c.what;
    }
}

TEST(XMLDRIMCalib, UnreadableAndNeverLoaded)
{
    TempDir dir;
    CXMLDRIMCalib calib;
    double value = 0;
    std::vector<double> constants;
    // Before any load, every getter reports false.
    EXPECT_FALSE(calib.GetURefFull(value));
    EXPECT_FALSE(calib.GetCalibrationParentMass(value));
    EXPECT_FALSE(calib.GetSPCCalibrationConstants(constants));
    EXPECT_FALSE(calib.GetOCPCalibrationConstants(constants));

    // A missing file, mismatched tags and a root other than DRIMCalib each make Load return false
    // without filling in a voltage.
    EXPECT_FALSE(calib.Load(dir.File("missing.xml")));
    EXPECT_FALSE(calib.Load(dir.Write("bad.xml", "<DRIMCalib><URefFull>1</DRIMCalib>")));
    EXPECT_FALSE(calib.Load(dir.Write("other.xml", "<Calib><URefFull>1</URefFull></Calib>")));
    EXPECT_FALSE(calib.GetURefFull(value));

    // A later load keeps what an earlier one read when the new document lacks it.
    ASSERT_TRUE(calib.Load(dir.Write("good.xml", Doc().Text())));
    Doc noVoltage;
    noVoltage.voltage.clear();
    // The reload lacks the voltage and fails, but the voltage from good.xml is still returned.
    EXPECT_FALSE(calib.Load(dir.Write("partial.xml", noVoltage.Text())));
    EXPECT_TRUE(calib.GetURefFull(value));
    EXPECT_EQ(value, 2000.25);

    Doc notANumber;
    notANumber.voltage = "<URefFull>high</URefFull>";
    // Text that is not a number throws std::bad_cast out of Load rather than making it return
    // false.
    EXPECT_THROW(calib.Load(dir.Write("nan.xml", notANumber.Text())), std::bad_cast);
}

}  // namespace xmldrim_calib_test
