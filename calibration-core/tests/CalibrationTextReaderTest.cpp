// The calibration text form as read: header, QPX section, strategy dispatch and the data section of every family.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <new>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SampleCalibrationTexts.h"
#include "calibration/CalibrationFailure.h"
#include "calibration/CalibrationIdentity.h"
#include "calibration/transformation/CalibrationTextReader.h"
#include "calibration/transformation/CalibrationTransformatorCorvane.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "testsupport/ExceptionText.h"
#include "testsupport/Sanitizers.h"

namespace calibration_text_reader_test {

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;
using namespace kvra::calibration::testing::texts;
using testsupport::messageOf;

// A QPX section with no coefficients and Order 0. The reader gives no decorator for it, and the
// writer emits it for an undecorated transformator.
const std::string EmptyQPX =
    " V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  c2 0 c0 0 minMass 0 maxMass 0 bUse 0 endCQPXData ";
// Header words after the prefix: strategy, marker, index offset, bounds flag, lower bound and
// upper bound. These are the values the writer uses for a bare transformator: offset 0, no
// checker, and the full int range.
const std::string Header3 = "V3.0CCalibrator 1 1 0 0 -2147483648 2147483647 ";
// The TOF section appears twice, as the writer stores it for one transformator. The re-written
// version 1 text below checks exactly this form.
const std::string TofData = "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 "
                            "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2  ";

ICalibrationTransformatorPtr Read(const std::string& text)
{
    return CalibrationTextReader().DeserializeFromString(text);
}

// True only for a non-null pointer whose object has dynamic type T or a type derived from it.
template <class T>
bool Is(const ICalibrationTransformatorPtr& t)
{
    return static_cast<bool>(std::dynamic_pointer_cast<T>(t));
}

/// A type-and-message check for a call that must raise E.
template <class E, class F>
void ExpectRaises(F&& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "nothing thrown, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception type: " << e.what();
    }
}

// Every family reads back to the identical text: bare, inside a QPX decorator carrying an index offset, and with
// an index bounds checker around that; the chain comes back as checker -> QPX -> family.
TEST(CalibrationTextReader, EveryFamilyReadsBackToTheIdenticalText)
{
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        const auto bare = family.make();
        const std::string bareText = TextOf(bare);
        const auto bareRead = Read(bareText);
        const ICalibrationTransformator& bareObject = *bare;
        const ICalibrationTransformator& bareReadObject = *bareRead;
        EXPECT_EQ(typeid(bareReadObject), typeid(bareObject));
        EXPECT_EQ(TextOf(bareRead), bareText);

        // WithQpx wraps the family with an enabled correction whose coefficients are 0.5, 1 and
        // 0.25, as the checks below expect.
        const auto qpx = WithQpx(family.make(), true);
        qpx->SetIndexOffset(3.0);
        const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(qpx, 10.0, 100.0);
        // Text of the whole chain: bounds checker around QPX around family, with offset 3 and
        // bounds 10 to 100.
        const std::string text = TextOf(checker);
        const auto read = Read(text);
        EXPECT_EQ(TextOf(read), text);
        const auto readChecker = std::dynamic_pointer_cast<CalibrationTransformatorIndexBoundsChecker>(read);
        ASSERT_TRUE(readChecker);
        EXPECT_EQ(readChecker->GetLowerBound(), 10.0);
        EXPECT_EQ(readChecker->GetUpperBound(), 100.0);
        const auto readQpx = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(readChecker->GetTransformator());
        ASSERT_TRUE(readQpx);
        EXPECT_TRUE(readQpx->IsEnabled());
        EXPECT_EQ(readQpx->GetIndexOffset(), 3.0);
        EXPECT_EQ(readQpx->GetPolynomial()->GetCoefficients(), (std::vector<double>{0.5, 1.0, 0.25}));
        // The innermost object must have the same dynamic type as the bare family.
        const ICalibrationTransformator& readInner = *readQpx->GetTransformator();
        EXPECT_EQ(typeid(readInner), typeid(bareObject));
    }
}

TEST(CalibrationTextReader, VersionOneTextCarriesNoOffsetBoundsOrQpx)
{
    // A version 1 header has only the strategy and marker words. The offset defaults to 0, and the
    // text is re-written in the version 3 form with the empty QPX section.
    const auto t = Read("V1.0CCalibrator 1 1 " + TofData);
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(t));
    EXPECT_EQ(t->GetIndexOffset(), 0.0);
    EXPECT_EQ(TextOf(t), Header3 + EmptyQPX + TofData);

    // A version 2 text has the header words but no QPX section.
    const auto v2 = Read("V2.0CCalibrator 1 1 4 1 5 50 " + TofData);
    const auto checker = std::dynamic_pointer_cast<CalibrationTransformatorIndexBoundsChecker>(v2);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->GetLowerBound(), 5.0);
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(checker->GetTransformator()));
    // The offset is read through the checker, which must report the offset given in the header.
    EXPECT_EQ(v2->GetIndexOffset(), 4.0);
}

TEST(CalibrationTextReader, HeaderTable)
{
    const CalibrationTextReader reader;
    const std::string headerError = "kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::"
                                    "DeserializeFromString: Error in serialization string.";
    const std::string versionError = "kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::"
                                     "GetStringVersionNumberOfStringPrefix: Version id not supported.";
    const std::string tofPrefixError =
        "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF: Calibration "
        "deserialization failed: invalid calibration constants prefix string: Expected one of "
        "'V1.0CTOFCalibrationConstants', 'V2.0CTOFCalibrationConstants', 'V3.0CTOFCalibrationConstants', but read '";

    EXPECT_EQ(reader.GetStringVersionNumberOfStringPrefix("V1.0CCalibrator"), 1);
    EXPECT_EQ(reader.GetStringVersionNumberOfStringPrefix("V2.0CCalibrator"), 2);
    EXPECT_EQ(reader.GetStringVersionNumberOfStringPrefix("V3.0CCalibrator"), 3);
    // The prefix must match exactly: a lowercase v, an unknown version, trailing characters and
    // the empty word are all refused.
    for (const char* word : {"v3.0CCalibrator", "V4.0CCalibrator", "V3.0CCalibratorX", ""}) {
        ExpectRaises<std::runtime_error>([&] { reader.GetStringVersionNumberOfStringPrefix(word); }, versionError);
    }
    // An empty text fails at the version check, before any header number is read.
    ExpectRaises<std::runtime_error>([&] { Read(""); }, versionError);

    // The marker word accepts 100 and 109 here, and refuses 2, 0 and x below with the generic
    // header error.
    for (const char* marker : {"100", "109"}) {
        EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(
            Read("V3.0CCalibrator 1 " + std::string(marker) + " 0 0 0 0 " + EmptyQPX + TofData)));
    }
    for (const char* marker : {"2", "0", "x"}) {
        ExpectRaises<std::runtime_error>(
            [&] { Read("V3.0CCalibrator 1 " + std::string(marker) + " 0 0 0 0 " + EmptyQPX + TofData); },
            headerError);
    }
    // These strategy numbers have no reader, and the message names the number read.
    for (const int strategy : {0, 5, 8, 11, 14, -1}) {
        ExpectRaises<std::runtime_error>(
            [&] { Read("V3.0CCalibrator " + std::to_string(strategy) + " 1 0 0 0 0 " + EmptyQPX + TofData); },
            "Calibration deserialization failed: unknown calibration strategy: " + std::to_string(strategy));
    }

    // Only flag 1 builds a checker; the bounds words are consumed either way.
    for (const char* flag : {"0", "2"}) {
        EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(
            Read("V3.0CCalibrator 1 1 0 " + std::string(flag) + " 10 100 " + EmptyQPX + TofData)));
    }

    // A version 2 label on a version 3 text: the TOF reader meets the QPX section.
    const std::string v3 = TextOf(Tof());
    // "V3.0CCalibrator" is 15 characters, so substr(15) keeps the whole version 3 body. Under a
    // version 2 label no QPX section is expected, and the TOF reader meets its prefix instead.
    ExpectRaises<std::runtime_error>([&] { Read("V2.0CCalibrator" + v3.substr(15)); },
                                     tofPrefixError + "V1.0CQPXData'.");
    // A version 3 text must carry its QPX section.
    ExpectRaises<std::runtime_error>(
        [&] { Read(Header3 + TofData); },
        "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringQPX: Qpx "
        "Deserialization failed: wrong version number. Should be 'V1.0CQPXData', but is V3.0CTOFCalibrationConstants");
    // A header number that does not parse fails further on, here in the QPX section.
    EXPECT_NE(messageOf([&] { Read("V3.0CCalibrator 1 1 zero 0 0 0 " + EmptyQPX + TofData); })
                  .find("wrong version number"),
              std::string::npos);
}

TEST(CalibrationTextReader, QpxSectionTable)
{
    // Builds a section with coefficients 0.5, 1 and 0.25, c2 2, c0 3, and a mass range of 100 to
    // 3000. Order, use flag and suffix vary per call.
    const auto section = [](const std::string& order, const std::string& use, const std::string& end) {
        return " V1.0CQPXData  Order " + order + " vCoeff V1.0VectorDouble 3 0.5 1 0.25  c2 2 c0 3 minMass 100 "
               "maxMass 3000 bUse " + use + " " + end + " ";
    };
    const auto disabled = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(
        Read(Header3 + section("2", "0", "endCQPXData") + TofData));
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->IsEnabled());
    const auto polynomial = disabled->GetPolynomial();
    EXPECT_EQ(polynomial->GetC2(), 2.0);
    EXPECT_EQ(polynomial->GetC0(), 3.0);
    EXPECT_EQ(polynomial->GetMinMass(), 100.0);
    EXPECT_EQ(polynomial->GetMaxMass(), 3000.0);

    // Only the section without coefficients and with the Order 0 gives no decorator, whatever its flag. The Order 0
    // with coefficients is a correction: a polynomial of one coefficient is written so (the Order is not compared
    // with the count). Labels are not compared.
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(
        Read(Header3 + " V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  c2 0 c0 0 minMass 0 maxMass 0 bUse 1 "
                       "endCQPXData " + TofData)));
    const auto constant = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(
        Read(Header3 + " V1.0CQPXData a 0 b V1.0VectorDouble 1 0.5 c 0 d 0 e -10 f 100 g 1 endCQPXData " + TofData));
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->GetPolynomial()->GetCoefficients(), std::vector<double>{0.5});
    // The constant 0.5 lowers the mass at index 1000 by exactly 0.5 compared with the undecorated
    // text.
    EXPECT_EQ(constant->IndexToMass(1000), Read(Header3 + EmptyQPX + TofData)->IndexToMass(1000) - 0.5);
    // Order 0 with three coefficients also gives a decorator.
    EXPECT_TRUE(Is<ICalibrationTransformatorQPX>(Read(Header3 + section("0", "1", "endCQPXData") + TofData)));

    // A polynomial without coefficients is written with the Order 4294967295 (unsigned count minus one); that text
    // reads back to the same text.
    const auto empty = Read(Header3 + " V1.0CQPXData  Order 1 vCoeff V1.0VectorDouble 0  c2 0 c0 0 minMass 0 "
                                      "maxMass 0 bUse 1 endCQPXData " + TofData);
    ASSERT_TRUE(Is<ICalibrationTransformatorQPX>(empty));
    const std::string emptyText = TextOf(empty);
    // The count 0 minus one in 32-bit unsigned arithmetic is 4294967295. That is the Order the
    // writer emits for an empty coefficient vector.
    EXPECT_NE(emptyText.find(" Order 4294967295 "), std::string::npos) << emptyText;
    // Reading and writing again must reproduce the same text, so that Order is accepted on input.
    EXPECT_EQ(TextOf(Read(emptyText)), emptyText);

    ExpectRaises<std::runtime_error>(
        [&] { Read(Header3 + section("2", "1", "endQPX") + TofData); },
        "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringQPX: Qpx "
        "Deserialization failed: suffix ID. Expected 'endCQPXData', but read 'endQPX'.");

    bool use = true;
    // A section whose prefix word is an unsupported QPX version.
    auto is = SectionReader(" V2.0CQPXData ");
    EXPECT_THROW(CalibrationTextReader().DeserializeFromStringQPX(is, use), std::runtime_error);
    // The use flag starts true and is false after the failed read, so a caller that keeps the flag
    // sees no enabled correction.
    EXPECT_FALSE(use);
}

TEST(CalibrationTextReader, FamilyPrefixTexts)
{
    const CalibrationTextReader reader;
    using Reader = ICalibrationTransformatorPtr (CalibrationTextReader::*)(std::istringstream&) const;
    struct Case {
        Reader read;
        bool invalidArgument;
        std::string message;
    };
    // The same bogus prefix, followed by nine numbers, goes to every family reader.
    const std::string w = "V9.9CBogus";
    const std::vector<Case> cases = {
        {&CalibrationTextReader::DeserializeFromStringTOF, false,
         "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF: Calibration "
         "deserialization failed: invalid calibration constants prefix string: Expected one of "
         "'V1.0CTOFCalibrationConstants', 'V2.0CTOFCalibrationConstants', 'V3.0CTOFCalibrationConstants', but read '" +
             w + "'."},
        {&CalibrationTextReader::DeserializeFromStringTOFModifiedStream, false,
         "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOFModifiedStream: Calibration "
         "deserialization failed: invalid calibration constants prefix string"},
        {&CalibrationTextReader::DeserializeFromStringTOF2, true,
         "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF2: Calibration deserialization failed: "
         "invalid calibration constants prefix string (expected 'V1.0CTOF2CalibrationConstants', but read " +
             w + ")"},
        {&CalibrationTextReader::DeserializeFromStringTOF2TempComp, true,
         "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF2TempComp: Calibration deserialization "
         "failed: invalid calibration constants prefix string (expected "
         "'V1.0CTOF2TemperatureCompensatedCalibrationConstants', but read " +
             w + ")"},
        {&CalibrationTextReader::DeserializeFromStringLinear, false,
         "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringLinear: Calibration "
         "deserialization failed: invalid calibration constants prefix string: Expected one of "
         "'V1.0CLinearCalibrationConstants', 'V2.0CLinearCalibrationConstants', 'V3.0CLinearCalibrationConstants', "
         "but read '" +
             w + "'."},
        {&CalibrationTextReader::DeserializeFromStringCorvane, false,
         "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringCorvane: Calibration "
         "deserialization failed: invalid calibration constants prefix string. Expected one of "
         "'V1.0CCorvaneCalibrationConstants','V2.0CCorvaneCalibrationConstants','V3.0CCorvaneCalibrationConstants', "
         "but read '" +
             w + "'."},
        {&CalibrationTextReader::DeserializeFromStringFTMS, true,
         "CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: Calibration deserialization failed: "
         "invalid calibration constants prefix string. Expected 'V1.0CICRCalibrationConstants', "
         "'V2.0CICRCalibrationConstants', or  'V3.0CICRCalibrationConstants', but found '" +
             w + "'."},
        {&CalibrationTextReader::DeserializeFromStringHEVA, false,
         "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA: Invalid "
         "calibration string, ignoring. Was data written with newer software? Details: Version ID was not one of "
         "'V1.0CHEVACalibrationConstants', 'V2.0CHEVACalibrationConstants', 'V2.1CHEVACalibrationConstants', "
         "'V3.0CHEVACalibrationConstants'. "},
        {&CalibrationTextReader::DeserializeFromStringPSD, true,
         "CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Calibration deserialization failed: "
         "invalid calibration constants prefix string: Expected 'V1.0CPSDCalibrationConstants', "
         "'V2.0CPSDCalibrationConstants', or 'V3.0CPSDCalibrationConstants', but found " +
             w + "' instead."},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh stream, because the previous reader has consumed the prefix word.
        auto is = SectionReader(w + " 1 2 3 4 5 6 7 8 9");
        const auto call = [&] { (reader.*c.read)(is); };
        // The readers differ in exception type: some raise std::invalid_argument and the rest
        // std::runtime_error.
        if (c.invalidArgument) {
            ExpectRaises<std::invalid_argument>(call, c.message);
        } else {
            ExpectRaises<std::runtime_error>(call, c.message);
        }
    }
}

TEST(CalibrationTextReader, TofSections)
{
    const CalibrationTextReader reader;
    auto v2 = SectionReader("V2.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 next");
    // A version 2 prefix is accepted and reads back equal to the writer's TOF.
    const auto t = reader.DeserializeFromStringTOF(v2);
    EXPECT_TRUE(Is<CalibrationTransformatorTOFLinear>(t));
    EXPECT_TRUE(t->IsEqual(Tof()));
    std::string rest;
    v2 >> rest;
    // The reader consumes exactly the prefix and six numbers, leaving the stream at the next word.
    EXPECT_EQ(rest, "next");
    auto quadratic = SectionReader("V1.0CTOFCalibrationConstants 250 0.5 1.25 350000 0.001 2");
    // The fifth number is nonzero, which gives the quadratic TOF instead of the linear one.
    EXPECT_TRUE(Is<CalibrationTransformatorTOFQuadratic>(reader.DeserializeFromStringTOF(quadratic)));

    // The modified stream reads the mode through its fraction and stays aligned; the plain reader stops at ".0".
    for (const char* mode : {"2", "2.0", "2.7"}) {
        // A trailing 9 after the mode shows where the stream stands once the section is read.
        auto is = SectionReader("V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 " + std::string(mode) + " 9");
        EXPECT_EQ(reader.DeserializeFromStringTOFModifiedStream(is)->GetCalibMode(), 2) << mode;
        int next = 0;
        is >> next;
        EXPECT_EQ(next, 9);
    }
    auto plain = SectionReader("V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2.0");
    reader.DeserializeFromStringTOF(plain);
    std::string left;
    plain >> left;
    // The plain reader takes the mode as an int, reading "2" and leaving ".0" unread.
    EXPECT_EQ(left, ".0");
}

TEST(CalibrationTextReader, Tof2Sections)
{
    const CalibrationTextReader reader;
    const std::string text = TextOf(Tof2(1.0, 0.25));
    // The TOF2 section as the writer makes it, from its prefix word to the end of the text.
    const std::string tof2Data = text.substr(text.find("V1.0CTOF2CalibrationConstants "));
    // "V1.0CTOF2" is 9 characters, so this replaces the version with V3.0. The TOF2 reader refuses
    // that version.
    auto v3 = SectionReader("V3.0CTOF2" + tof2Data.substr(9));
    EXPECT_THROW(reader.DeserializeFromStringTOF2(v3), std::invalid_argument);

    // Only the current line belongs to the section.
    auto split = SectionReader("V1.0CTOF2CalibrationConstants 0 1\n10 2.5e11 1 0 0.25");
    const auto defaults = reader.DeserializeFromStringTOF2(split);
    // The numbers after the newline are not read, so the section keeps its defaults and gives the
    // linear TOF2.
    EXPECT_TRUE(Is<CalibrationTransformatorTOF2Linear>(defaults));

    // Temperature-compensated texts as the writer makes them: strategy 13 with the plain TOF2 prefix word, strategy
    // 9 with the TOF prefix word; both read back to equal transformators, temperatures, factors and mode included.
    for (const auto& written : {Tof2(1.0, 0.0, true), CompensatedTof()}) {
        const std::string text = TextOf(written);
        const auto read = Read(text);
        EXPECT_EQ(read->GetCalibrationStrategy(), written->GetCalibrationStrategy()) << text;
        EXPECT_TRUE(read->IsEqual(written)) << text;
        const auto readConstants = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
            read->GetFunctionalConstants());
        const auto writtenConstants = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
            written->GetFunctionalConstants());
        ASSERT_TRUE(readConstants) << text;
        EXPECT_EQ(readConstants->GetTemperatures(), writtenConstants->GetTemperatures());
        EXPECT_EQ(readConstants->GetCorrectionFactors(), writtenConstants->GetCorrectionFactors());
        EXPECT_EQ(readConstants->GetCompensationMode(), writtenConstants->GetCompensationMode());
        EXPECT_EQ(TextOf(read), text);
    }
    // A strategy-13 text may also carry the compensated word before the TOF2 word; any other first word is refused.
    const std::string compensated = TextOf(Tof2(1.0, 0.0, true));
    // rfind with position 0 tests whether the text starts with the strategy-13 header.
    ASSERT_EQ(compensated.rfind("V3.0CCalibrator 13 ", 0), 0u);
    std::string both = compensated;
    both.insert(compensated.find("V1.0CTOF2CalibrationConstants"),
                "V1.0CTOF2TemperatureCompensatedCalibrationConstants ");
    // Reading with the extra compensated word gives a transformator equal to the one read without
    // it.
    EXPECT_TRUE(Read(both)->IsEqual(Read(compensated)));
    std::string tof = compensated;
    // 29 is the length of "V1.0CTOF2CalibrationConstants", so exactly that word is replaced.
    tof.replace(compensated.find("V1.0CTOF2CalibrationConstants"), 29, "V3.0CTOFCalibrationConstants");
    ExpectRaises<std::invalid_argument>(
        [&] { Read(tof); },
        "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF2TempComp: Calibration deserialization "
        "failed: invalid calibration constants prefix string (expected "
        "'V1.0CTOF2TemperatureCompensatedCalibrationConstants', but read V3.0CTOFCalibrationConstants)");
}

TEST(CalibrationTextReader, LinearAndIonTrapSections)
{
    const CalibrationTextReader reader;
    auto linear = SectionReader("V1.0CLinearCalibrationConstants 0.5 2.25 dropped\nnext");
    // Two numbers are read, and the rest of their line ("dropped") is skipped, so the stream
    // continues at "next".
    const auto t = reader.DeserializeFromStringLinear(linear);
    ASSERT_TRUE(Is<CalibrationTransformatorLinear>(t));
    // The test expects 0.5 + 2.25 × 2 = 5 at index 2.
    EXPECT_DOUBLE_EQ(t->IndexToMass(2), 0.5 + 2.25 * 2);
    std::string next;
    linear >> next;
    EXPECT_EQ(next, "next");

    // Functional text before the physical one.
    auto trap = SectionReader("V2.0CCorvaneCalibrationConstants 0.5 2 0.125 100 10");
    // The second of the functional numbers is nonzero here, and the section reads as the quadratic
    // ion trap.
    const auto quadratic = reader.DeserializeFromStringCorvane(trap);
    EXPECT_TRUE(Is<CalibrationTransformatorCorvaneQuadratic>(quadratic));
    // Compared with the eighth entry of Families(), so this check depends on the order of that
    // list.
    EXPECT_EQ(TextOf(quadratic), TextOf(Families()[7].make()));
}

TEST(CalibrationTextReader, FtmsModeByTheSixthNumber)
{
    const CalibrationTextReader reader;
    const std::string prefix = "CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: ";
    const auto section = [](const std::string& mode) {
        // The words after the prefix are 0.5, 1, 2, 0, 1024, then the mode as the sixth number,
        // then three more.
        return SectionReader("V3.0CICRCalibrationConstants 0.5 1 2 0 1024 " + mode + " 0 10000 900000");
    };
    auto four = section("4");
    // Mode 4 gives FTMS04, and mode 5 gives FTMS15.
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS04>(reader.DeserializeFromStringFTMS(four)));
    auto five = section("5");
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS15>(reader.DeserializeFromStringFTMS(five)));
    // The look-ahead reads an int: "1.5" chooses the mode 1 branch.
    auto fraction = section("1.5");
    EXPECT_TRUE(Is<CalibrationTransformatorFTMS15>(reader.DeserializeFromStringFTMS(fraction)));

    struct Case {
        const char* mode;
        std::string message;
    };
    // Modes 2, 3 and 6 have their own messages. Any other mode outside the accepted ones is
    // reported with its number.
    for (const Case& c : std::vector<Case>{{"2", prefix + "mode 2 not supported."},
                                           {"3", prefix + "mode 3 or 6 not supported."},
                                           {"6", prefix + "mode 3 or 6 not supported."},
                                           {"7", prefix + "unknown FTMS operation mode: 7"},
                                           {"-1", prefix + "unknown FTMS operation mode: -1"}}) {
        auto is = section(c.mode);
        ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringFTMS(is); }, c.message);
    }
}

// The HEVA1 fields of the four versions, each with the rows its version carries.
TEST(CalibrationTextReader, Heva1VersionsGiveTheSamePolynomial)
{
    // The TOF section nested inside every HEVA1 text.
    const std::string tof = "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 ";
    const std::string front = "7 10 100 ";
    // Holds min and max calibration time, HEVA time, correction time, calibration parent mass and
    // parent mass, the HEVA coefficient vector, a one-element vector and three more numbers. The
    // first six and the first vector are checked below.
    const std::string back = "0.5 1000 7 5 480 500 V1.0VectorDouble 3 0 0.25 1 V1.0VectorDouble 1 9 1 2 3 ";
    const std::string v2Rows = "4 V1.0VectorDouble 0 1.5 2.5 ";
    const std::string v1Rows = "V1.0VectorDouble 0 V1.0VectorDouble 1 3 2.5 V1.0VectorDouble 0 8 ";
    const std::string tail = "1 42 ";
    struct Case {
        std::string text;
        bool ignore;
    };
    // V3.0 and V2.1 carry the extra 1 after `front`, which gives GetIgnoreIndexBounds true. V2.0
    // and V1.0 lack it and read as false. The version rows and the tail are consumed as each
    // version requires.
    const std::vector<Case> cases = {
        {"V3.0CHEVACalibrationConstants " + tof + front + "1 " + back, true},
        {"V2.1CHEVACalibrationConstants " + tof + front + "1 " + back + v2Rows + tail, true},
        {"V2.0CHEVACalibrationConstants " + tof + front + back + v2Rows + tail, false},
        {"V1.0CHEVACalibrationConstants " + tof + front + back + v1Rows + tail, false},
    };
    const CalibrationTextReader reader;
    for (const auto& c : cases) {
        // The first four characters name the version in failure messages.
        SCOPED_TRACE(c.text.substr(0, 4));
        auto is = SectionReader(c.text + "after");
        const auto t = std::dynamic_pointer_cast<CalibrationTransformatorHEVA1>(reader.DeserializeFromStringHEVA(is));
        ASSERT_TRUE(t);
        std::string after;
        is >> after;
        // Each version must consume exactly its own fields, so the stream ends at "after".
        EXPECT_EQ(after, "after");
        const auto p = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA1>(t->GetPolynomial());
        EXPECT_EQ(p->GetHevaCoefficients(), (std::vector<double>{0.0, 0.25, 1.0}));
        EXPECT_EQ(p->GetMinIndex(), 10);
        EXPECT_EQ(p->GetMaxIndex(), 100);
        EXPECT_EQ(p->GetIgnoreIndexBounds(), c.ignore);
        EXPECT_EQ(p->GetMinCalibTime(), 0.5);
        EXPECT_EQ(p->GetMaxCalibTime(), 1000.0);
        EXPECT_EQ(p->GetHevaTime(), 7.0);
        EXPECT_EQ(p->GetCorrectionTime(), 5.0);
        EXPECT_EQ(p->GetCalibrationParentMass(), 480.0);
        EXPECT_EQ(p->GetParentMass(), 500.0);
        // The nested TOF section supplies the functional constants.
        EXPECT_TRUE(t->GetFunctionalConstants()->IsEqual(Tof()->GetFunctionalConstants()));
    }
    // The V3.0 text is the one the writer makes.
    const std::string heva1Header = "V3.0CCalibrator 7 1 0 0 -2147483648 2147483647 ";
    // Strategy 7 header plus the empty QPX section plus the V3.0 section must give the writer's
    // own HEVA1 text.
    EXPECT_EQ(TextOf(Read(heva1Header + EmptyQPX + cases[0].text)), TextOf(Heva1()));

    const std::string failure = "Invalid calibration string, ignoring. Was data written with newer software?";
    auto shortRows =
        SectionReader("V3.0CHEVACalibrationConstants " + tof + front + "1 " + back.substr(0, back.size() - 4));
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA(shortRows); },
                                     "kvra::calibration::CalibrationTransformatorFactorySerialization::"
                                     "DeserializeFromStringHEVA: While reading calibMode: " +
                                         failure);
    // The tail lacks its second number, and the read fails at iDummy.
    auto noTail = SectionReader("V2.0CHEVACalibrationConstants " + tof + front + back + v2Rows + "1");
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA(noTail); },
                                     "kvra::calibration::CalibrationTransformatorFactorySerialization::"
                                     "DeserializeFromStringHEVA: While reading iDummy: " +
                                         failure);
}

TEST(CalibrationTextReader, Heva2Sections)
{
    const CalibrationTextReader reader;
    const std::string full = TextOf(Heva2());
    // One copy of the data section, as words: prefix, TOF section (seven words), n, the polynomials, ...
    std::vector<std::string> words;
    {
        std::istringstream split(full.substr(full.find("V1.0CHeva2CalibrationConstants")));
        // Collects words up to the second occurrence of the prefix, so only the first copy of the
        // data section is kept.
        for (std::string word; split >> word && (words.empty() || word != "V1.0CHeva2CalibrationConstants");) {
            words.push_back(word);
        }
    }
    // Word 0 is the prefix, words 1 to 7 are the TOF section, and word 8 is the parent count n,
    // which is 2 in the writer's text.
    ASSERT_EQ(words[8], "2");
    const auto join = [](const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to && i < parts.size(); ++i) {
            text += parts[i] + " ";
        }
        return text;
    };
    const std::string front = join(words, 0, 8);
    const std::string polynomials = join(words, 9, words.size());

    // The TOF section's mode may carry a fraction; the calibration mode is the section's last int, set last.
    std::vector<std::string> changed = words;
    // Word 7 is the TOF mode, given here with a fraction. The last word, the calibration mode, is
    // set to 3.
    changed[7] = "2.0";
    changed.back() = "3";
    auto is = SectionReader(join(changed, 0, changed.size()) + "after");
    const auto t = std::dynamic_pointer_cast<CalibrationTransformatorHEVA2>(reader.DeserializeFromStringHEVA2(is));
    ASSERT_TRUE(t);
    std::string after;
    is >> after;
    EXPECT_EQ(after, "after");
    EXPECT_EQ(t->GetCalibMode(), 3);
    // The transformator takes mode 3 from the section's last int, while its functional constants
    // keep the TOF mode 2.
    EXPECT_EQ(t->GetFunctionalConstants()->GetCalibMode(), 2);
    const auto p = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(t->GetPolynomial());
    ASSERT_EQ(p->GetParentPolynomials().size(), 2u);
    EXPECT_EQ(p->GetParentPolynomials()[1]->GetCoefficients(), (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(p->GetParentPolynomials()[1]->GetParentMass(), 1100.0);
    EXPECT_EQ(p->GetVC0Coefficients(), (std::vector<double>{0.5, 0.001}));
    EXPECT_EQ(p->GetHevaTime(), 6.0);
    EXPECT_EQ(p->GetCorrectionTime(), 5.0);
    EXPECT_EQ(p->GetMeasuredParentMass(), 1000.0);
    EXPECT_EQ(p->GetMaxIndex(), 4000);
    EXPECT_TRUE(p->GetIgnoreIndexBounds());

    // n = 0: no parent polynomial is read and the section stays aligned; the transformator then refuses a
    // polynomial without parents (its HEVA2 polynomial is empty), which is its own error, not a reading error.
    const std::size_t second = polynomials.find("V1.0CCalibPolynomial", 1);
    // Finds the second and then the third polynomial prefix, so this text starts after the two
    // parent polynomials and the count 0 matches it.
    auto none = SectionReader(front + "0 " + polynomials.substr(polynomials.find("V1.0CCalibPolynomial", second + 1)));
    EXPECT_EQ(messageOf([&] { reader.DeserializeFromStringHEVA2(none); }),
              "Polynomial not strictly monotonously increasing at x0.");

    // The count comes from the text: one that the rest of it cannot hold (a huge one, a negative one) is refused
    // as the text's before anything is sized; one it can hold fails in the polynomial reader where the text runs out.
    const std::string polynomialFailure =
        "DeserializePolynomialSimple: Invalid polynomial string:  was data written with a newer software?";
    const std::string failure = "CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA2: Invalid "
                                "calibration string, ignoring. Was data written with newer software?";
    // 2147483647 is the largest int. With only 200 characters of polynomials, the count is refused
    // with the reader's own failure message.
    auto huge = SectionReader(front + "2147483647 " + polynomials.substr(0, 200));
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA2(huge); }, failure);
    auto negative = SectionReader(front + "-1 " + polynomials);
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA2(negative); }, failure);
    // A count of 3 with the text cut before the vC0 vector: the failure comes from the polynomial
    // reader.
    auto third = SectionReader(front + "3 " + polynomials.substr(0, polynomials.find("V1.0VectorDouble 2 0.5")));
    ExpectRaises<std::invalid_argument>([&] { reader.DeserializeFromStringHEVA2(third); }, polynomialFailure);

    // Cut before the last int, or inside a simple polynomial; a wrong prefix.
    auto withoutMode = SectionReader(join(words, 0, words.size() - 1));
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA2(withoutMode); }, failure);
    // 60 characters end inside the first parent polynomial.
    auto insidePolynomial = SectionReader(front + "2 " + polynomials.substr(0, 60));
    ExpectRaises<std::invalid_argument>([&] { reader.DeserializeFromStringHEVA2(insidePolynomial); },
                                        polynomialFailure);
    // The same section under a V2.0 prefix is refused.
    auto wrongPrefix = SectionReader("V2.0CHeva2CalibrationConstants " + join(words, 1, words.size()));
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringHEVA2(wrongPrefix); }, failure);

    // Interpolation mode 10 for a measured parent mass of 0 gives an HEVA2 polynomial with undefined numbers, which
    // the written text could not hold (and which give no masses); the same section for parent mass 1000 reads.
    const std::string interpolated =
        "V1.0CHeva2CalibrationConstants V3.0CTOFCalibrationConstants 0 1 1 200000000 20 0 2 "
        "V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 900 10 50 V1.0CCalibPolynomial V1.0VectorDouble 2 0.25 1 1100 "
        "10 50 V1.0CCalibPolynomial V1.0VectorDouble 2 0 1 1000 0 5000 V1.0VectorDouble 2 0.5 0.001 10 2 0.25 1 "
        "PARENT V1.0CCalibPolynomial V1.0VectorDouble 2 0 0 0 0 0 V1.0CCalibPolynomial V1.0VectorDouble 0 0 0 0 0 "
        "14000 1 1 1 2";
    // Returns a stream of `interpolated` with the PARENT placeholder replaced by the given
    // measured parent mass.
    const auto withParent = [&](const std::string& mass) {
        std::string text = interpolated;
        text.replace(text.find("PARENT"), 6, mass);
        return SectionReader(text);
    };
    auto readable = withParent("1000");
    EXPECT_TRUE(reader.DeserializeFromStringHEVA2(readable));
    auto undefined = withParent("0");
    ExpectRaises<std::invalid_argument>(
        [&] { reader.DeserializeFromStringHEVA2(undefined); },
        "CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA2: Invalid calibration "
        "serialization: the HEVA2 values give an interpolated polynomial that is not finite.");
}

TEST(CalibrationTextReader, PsdSections)
{
    const CalibrationTextReader reader;
    const std::string tof = "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 ";
    const auto section = [&](const std::string& prefix, const std::string& type, const std::string& rest) {
        return SectionReader(prefix + " " + tof + type +
                             " 0 0.5 1000 1200 10.7 2000.2 V1.0VectorDouble 1 77 V1.0VectorDouble 0 "
                             "V1.0VectorDouble 3 1 2 3 V1.0VectorDouble 3 0.1 0.2 0.3 " +
                             rest);
    };
    const std::string expected = TextOf(Psd());
    // The V2 and V1 versions carry extra trailing fields that V3 lacks. All three must produce the
    // writer's PSD text.
    for (const auto& [prefix, rest] : std::vector<std::pair<std::string, std::string>>{
             {"V3.0CPSDCalibrationConstants", ""},
             {"V2.0CPSDCalibrationConstants", "4 V1.0VectorDouble 1 2 1.5 2.5 1 0"},
             {"V1.0CPSDCalibrationConstants", "4 1 0"}}) {
        SCOPED_TRACE(prefix);
        // The word after the TOF section, here 2, selects the PSD type. Type 1 (classic) and type
        // 3 are refused below.
        auto is = section(prefix, "2", rest);
        const auto t = reader.DeserializeFromStringPSD(is);
        ASSERT_TRUE(Is<CalibrationTransformatorPSD>(t));
        // The first two vectors are dropped: the written coefficients come from SPC and OCP.
        EXPECT_EQ(TextOf(t), expected);
    }
    const std::string psd = "CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: ";
    auto classic = section("V3.0CPSDCalibrationConstants", "1", "");
    ExpectRaises<std::invalid_argument>([&] { reader.DeserializeFromStringPSD(classic); },
                                        psd + "psd classic mode is no longer supported.");
    auto unknown = section("V3.0CPSDCalibrationConstants", "3", "");
    ExpectRaises<std::invalid_argument>([&] { reader.DeserializeFromStringPSD(unknown); },
                                        psd + "Invalid calibration serialization: Unknown psd type.");
    // Values whose derived coefficients are infinite or undefined are refused: they would be written as words
    // ("inf", "nan") that no reader takes back.
    for (const std::string values : {"0 0.5 1000 0 10.7 2000.2", "0 -0.5 1000 1200 10.7 2000.2"}) {
        auto degenerate = SectionReader("V3.0CPSDCalibrationConstants " + tof + "2 " + values +
                                        " V1.0VectorDouble 0 V1.0VectorDouble 0 V1.0VectorDouble 3 1 2 3 "
                                        "V1.0VectorDouble 3 0.1 0.2 0.3 ");
        ExpectRaises<std::invalid_argument>(
            [&] { reader.DeserializeFromStringPSD(degenerate); },
            psd + "Invalid calibration serialization: the PSD values give coefficients that are not finite.");
    }
    // The largest double is written with 16 digits as 1.797693134862316e+308, beyond it: refused.
    auto huge = SectionReader("V3.0CPSDCalibrationConstants " + tof +
                              "2 0 0.5 1000 1200 10.7 2000.2 V1.0VectorDouble 0 V1.0VectorDouble 0 "
                              "V1.0VectorDouble 3 1 2 1.7976931348623157e308 V1.0VectorDouble 3 0.1 0.2 0.3 ");
    ExpectRaises<std::invalid_argument>(
        [&] { reader.DeserializeFromStringPSD(huge); },
        psd + "Invalid calibration serialization: the PSD coefficients are too large for the text form.");
    // A V1 section must be followed by its extension fields. Without them the read fails.
    auto noExtension = section("V1.0CPSDCalibrationConstants", "2", "");
    ExpectRaises<std::invalid_argument>(
        [&] { reader.DeserializeFromStringPSD(noExtension); },
        psd + "Unexpected calibration extension block, ignoring. Was data written with newer software?");
    // The V2 extension lacks its final int.
    auto noInt = section("V2.0CPSDCalibrationConstants", "2", "4 V1.0VectorDouble 0 1.5 2.5 1");
    ExpectRaises<std::invalid_argument>([&] { reader.DeserializeFromStringPSD(noInt); },
                                        psd + "Invalid calibration string, ignoring. Was data written with newer "
                                              "software? Expected an int value here...");
    // A section cut off inside a vector fails in the vector reader.
    auto cut =
        SectionReader("V3.0CPSDCalibrationConstants " + tof + "2 0 0.5 1000 1200 10.7 2000.2 V1.0VectorDouble 0");
    // Only the vector reader's fixed message text is expected here.
    ExpectRaises<std::runtime_error>([&] { reader.DeserializeFromStringPSD(cut); }, "vector deserialization");
}

TEST(CalibrationTextReader, SimplePolynomialSubForm)
{
    auto is = SectionReader("V1.0CCalibPolynomial V1.0VectorDouble 2 1 0.5 1000 10 20 tail");
    // Reads the coefficients first, then parent mass, minimum argument and maximum argument,
    // leaving "tail" unread.
    const auto p = DeserializePolynomialSimple(is);
    EXPECT_EQ(p->GetCoefficients(), (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(p->GetParentMass(), 1000.0);
    EXPECT_EQ(p->GetMinArg(), 10.0);
    EXPECT_EQ(p->GetMaxArg(), 20.0);
    std::ostringstream os;
    SerializeCalibPolynomial(*p, os);
    // The writer puts a space after every word, including the last.
    EXPECT_EQ(os.str(), "V1.0CCalibPolynomial V1.0VectorDouble 2 1 0.5 1000 10 20 ");

    const std::string failure =
        "DeserializePolynomialSimple: Invalid polynomial string:  was data written with a newer software?";
    // The failing texts stop after the coefficients, carry an unsupported version, or have a count
    // of 0 followed by only two of the three numbers.
    for (const char* text : {"V1.0CCalibPolynomial V1.0VectorDouble 2 1 0.5", "V2.0CCalibPolynomial 1 2 3 4",
                             "V1.0CCalibPolynomial V1.0VectorDouble 0 1 2"}) {
        auto bad = SectionReader(text);
        ExpectRaises<std::invalid_argument>([&] { DeserializePolynomialSimple(bad); }, failure);
    }
}

// Texts come from outside files: every cut and every replaced word of a valid text gives a transformator or a
// standard exception (the sanitizer build checks that nothing reads out of bounds or overflows on the way).
TEST(CalibrationTextReader, DamagedTextsFailCleanly)
{
    // The empty replacement removes the word, leaving two spaces. The others are a non-number, int
    // and double edge values, and zero.
    const std::vector<std::string> replacements = {"", "x", "-1", "nan", "inf", "1e308", "2147483647", "-2147483648",
                                                   "0"};
    for (const auto& family : Families()) {
        SCOPED_TRACE(family.name);
        // The decorated text is used, so the header, QPX and checker words are damaged as well as
        // the family section.
        const std::string text = TextOf(Decorated(family.make()));
        std::vector<std::string> words;
        std::istringstream split(text);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
        // Every position is tried with every replacement, and the text is also cut just before
        // that word. Position 0 gives the empty text.
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string cut;
            for (std::size_t j = 0; j < i; ++j) {
                cut += words[j] + " ";
            }
            for (const auto& replacement : replacements) {
                std::string damaged = cut + replacement + " ";
                for (std::size_t j = i + 1; j < words.size(); ++j) {
                    damaged += words[j] + " ";
                }
                try {
                    // A read that returns must give a non-null transformator. A std::exception
                    // counts as a clean failure, while any other throw ends the test.
                    EXPECT_TRUE(Read(damaged)) << damaged;
                } catch (const std::exception&) {
                }
            }
            try {
                EXPECT_TRUE(Read(cut)) << cut;
            } catch (const std::exception&) {
            }
        }
    }
}

/// While the object lives, the process may map no more than `headroom` bytes beyond what it has mapped now: a
/// reservation larger than that fails at once with std::bad_alloc instead of being granted untouched.
class AddressSpaceHeadroom {
public:
    // The limit is the current mapped size plus `headroom`. For example, 50,000 pages of 4096
    // bytes with 64 MiB headroom gives 204,800,000 + 67,108,864 = 271,908,864 bytes.
    explicit AddressSpaceHeadroom(rlim_t headroom)
    {
        ::getrlimit(RLIMIT_AS, &m_limit);
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        // The first number in /proc/self/statm is the total mapped size in pages. If it cannot be
        // read, pages stays 0 and no limit is set.
        statm >> pages;
        const rlim_t wanted = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        // Only the soft limit changes. It is not set above a finite hard limit.
        if (pages > 0 && (m_limit.rlim_max == RLIM_INFINITY || wanted <= m_limit.rlim_max)) {
            struct rlimit limited = m_limit;
            limited.rlim_cur = wanted;
            m_set = ::setrlimit(RLIMIT_AS, &limited) == 0;
        }
    }
    ~AddressSpaceHeadroom()
    {
        // The saved limit is restored only if this object changed it.
        if (m_set) {
            ::setrlimit(RLIMIT_AS, &m_limit);
        }
    }
    // Not copyable, so that exactly one destructor restores the limit.
    AddressSpaceHeadroom(const AddressSpaceHeadroom&) = delete;
    AddressSpaceHeadroom& operator=(const AddressSpaceHeadroom&) = delete;
    bool Set() const { return m_set; }

private:
    struct rlimit m_limit {};
    bool m_set = false;
};

/// `text` with the word that starts at `at` replaced by `word`.
std::string WithWordAt(std::string text, std::size_t at, const std::string& word)
{
    // If no space follows `at`, find returns npos and the replacement runs to the end of the text.
    // For example, replacing at the 2 in "n 2 x" with "9" gives "n 9 x".
    return text.replace(at, text.find(' ', at) - at, word);
}

// A count a text gives that the rest of it cannot hold (every vector count of every family's text, the HEVA2 parent
// count) is the text's fault: the read ends with the calibration library's deserialization error, as for any other
// damaged text, before anything is sized by it (the process may map no more than 64 MiB more meanwhile), never with
// the length or allocation error of a machine short of memory. A count in a copy of the constants that the family's
// reader does not read changes nothing.
TEST(CalibrationTextReader, ACountTheTextCannotHoldIsTheTextsFault)
{
    struct Damaged {
        std::string what;
        std::string text;
        std::string healthy;
        std::string error;  ///< what the error says
    };
    const std::string vector = Prefix::VectorDouble;
    std::vector<Damaged> rows;
    for (const auto& family : Families()) {
        const std::string text = TextOf(Decorated(family.make()));
        // The count word starts right after the prefix and its space. For example,
        // "V1.0VectorDouble 3 ..." gives the offset of "3".
        for (std::size_t at = text.find(vector + " "); at != std::string::npos; at = text.find(vector + " ", at + 1)) {
            const std::size_t count = at + vector.size() + 1;
            const std::string was = text.substr(count, text.find(' ', count) - count);
            // Counts no text can hold: large ones, one above the int range, and a negative one.
            for (const char* made : {"99999", "999999999", "4000000000", "-1"}) {
                rows.push_back({std::string(family.name) + ": the count " + was + " at " + std::to_string(count) +
                                    " made " + made,
                                WithWordAt(text, count, made), text, "vector deserialization: a count of "});
            }
        }
    }
    const std::string heva2 = TextOf(Heva2());
    // Finds the start of the word just before the first polynomial prefix: the parent count,
    // asserted to be "2".
    const std::size_t parents = heva2.rfind(' ', heva2.find(" V1.0CCalibPolynomial") - 1) + 1;
    ASSERT_EQ(heva2.substr(parents, 2), "2 ");
    for (const char* made : {"99999", "2147483647", "4000000000", "-1"}) {
        rows.push_back({std::string("HEVA2: the parent count made ") + made, WithWordAt(heva2, parents, made), heva2,
                        "DeserializeFromStringHEVA2: Invalid calibration string, ignoring."});
    }

    if (testsupport::kThreadSanitizer) {
        // Its runtime maps its own tables as the code runs: within 64 MiB more it ends the process itself.
        GTEST_SKIP() << "a limit of the address space ends a run under ThreadSanitizer in the sanitizer's own runtime";
    }
    std::size_t refused = 0;
    // The rows are built before the limit is set, so their strings do not draw on the 64 MiB. 64u
    // << 20 is 67,108,864 bytes.
    const AddressSpaceHeadroom headroom(64u << 20);
    EXPECT_TRUE(headroom.Set());
    for (const Damaged& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            // A read that succeeds must give the healthy text, as it does when the changed count
            // lies in a copy the reader skips.
            EXPECT_EQ(TextOf(Read(row.text)), row.healthy) << "read, but not as the text without the count";
        } catch (const std::length_error& e) {
            ADD_FAILURE() << "the length error of a machine short of memory: " << e.what();
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "out of memory: something was sized by the count";
        } catch (const std::exception& e) {
            // Any other exception must be one the library classes as a calibration failure, and
            // its text must contain the row's expected error.
            EXPECT_TRUE(IsCalibrationFailure(std::current_exception())) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
            ++refused;
        }
    }
    // At the least the QPX section's vector of every family and the HEVA2 parent count, four counts each.
    EXPECT_GE(refused, 4 * (Families().size() + 1));
}

}  // namespace

}  // namespace calibration_text_reader_test
