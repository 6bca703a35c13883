/*
 * Tests the text that each data-access exception class builds from its message and its own extra
 * fields, and the joining of a path with a problem in DescribeFileProblem. It also checks that
 * Raise, called through a CQADOBaseException reference, throws a copy of the most-derived type
 * with the same text, code, source file and line.
 */
#include "qadodef/QADOException.h"

#include <gtest/gtest.h>

namespace qado_exception_test {

using namespace KVRA::QADO;

TEST(QADOException, FullTexts)
{
    // A file exception appends " (file: <name>)" to its message and keeps the name and code
    // separately.
    const CQADOFileException file(115, __FILE__, __LINE__, "peaks.xml", "error flushing xml peak list");
    EXPECT_STREQ(file.what(), "error flushing xml peak list (file: peaks.xml)");
    EXPECT_EQ(file.GetFileName(), "peaks.xml");
    EXPECT_EQ(file.GetCode(), 115);

    // Version exceptions append major/minor as "3/0" and compression exceptions the compressor
    // name; an empty message gives an empty what(), and a calibration exception exposes its
    // numeric detail.
    EXPECT_STREQ(CQADOVersionException(304, "f", 1, "M", 3, 0).what(), "M (version 3/0)");
    EXPECT_STREQ(CQADOCompressionException(7, "f", 1, "M", "zip").what(), "M (compressor: zip)");
    EXPECT_STREQ(CQADOContentException(1, "f", 1, "").what(), "");
    EXPECT_EQ(CQADOCalibrationException(1, "f", 9, "c", 42).GetDetail(), 42);
}

TEST(QADOException, AnInputFileIsNamedOnceWithWhatIsWrong)
{
    // Path and problem are joined by one space; an empty path gives the problem text alone.
    EXPECT_EQ(DescribeFileProblem("/data/x.d/mpars", "holds the point count TD= -1"),
              "/data/x.d/mpars holds the point count TD= -1");
    EXPECT_EQ(DescribeFileProblem("", "no file"), "no file");

    const CQADOInputFileException plain(120, "f", 1, "/data/x.d/analysis.tqf", "does not exist");
    EXPECT_STREQ(plain.what(), "/data/x.d/analysis.tqf does not exist");
    EXPECT_EQ(plain.GetFileName(), "/data/x.d/analysis.tqf");
    EXPECT_EQ(plain.GetProblem(), "does not exist");
    // The optional lead words are placed before the path in what().
    const CQADOInputFileException led(98, "f", 1, "/data/x.d/calib.bin", "is a FIFO, not a regular file",
                                      "the calibration information file");
    EXPECT_STREQ(led.what(), "the calibration information file /data/x.d/calib.bin is a FIFO, not a regular file");
    const CQADOBaseException& asBase = led;
    try {
        // Raise, reached through a base reference, throws CQADOInputFileException with the same
        // text and code.
        asBase.Raise();
        FAIL() << "Raise threw nothing";
    } catch (const CQADOInputFileException& e) {
        EXPECT_STREQ(e.what(), led.what());
        EXPECT_EQ(e.GetCode(), 98);
    }
}

TEST(QADOException, RaiseKeepsMostDerivedType)
{
    const CQADOContentException content(12, "src.cpp", 34, "bad content");
    try {
        try {
            throw content;
        } catch (const CQADOBaseException& base) {
            base.Raise();
        }
        FAIL() << "Raise threw nothing";
    } catch (const CQADOContentException& again) {
        EXPECT_STREQ(again.what(), "bad content");
        EXPECT_EQ(again.GetCode(), 12);
        EXPECT_EQ(again.GetLine(), 34);
        EXPECT_EQ(again.GetSourceFile(), "src.cpp");
    }

    // Binding the temporary to a const reference keeps it alive for the calls that follow.
    const CQADOBaseException& asBase = CQADOVersionException(304, "f", 1, "v", 2, 1);
    EXPECT_THROW(asBase.Raise(), CQADOVersionException);
    const CQADOBaseException& file = CQADOFileException(98, "f", 1, "a.tqf", "m");
    try {
        file.Raise();
        FAIL() << "Raise threw nothing";
    } catch (const CQADOFileException& e) {
        EXPECT_STREQ(e.what(), "m (file: a.tqf)");
    }
}

}  // namespace qado_exception_test
