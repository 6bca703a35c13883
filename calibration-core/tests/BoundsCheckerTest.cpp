// Raw- and index-bounds checkers around a linear test transformator:
// mass = 10 + 2 raw, raw = 100 + 10 index, so mass = 210 + 20 index.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestCalibrationObjects.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "testsupport/ExceptionText.h"
#include "testsupport/VisibleText.h"

namespace bounds_checker_test {

namespace {

using kvra::calibration::CloneCast;
using kvra::calibration::ICalibrationSerializationTransformators;
using kvra::calibration::ICalibrationTransformator;
using kvra::calibration::ICalibrationTransformatorPtr;
using kvra::calibration::testing::LinearFunctional;
using kvra::calibration::testing::LinearPhysical;
using kvra::calibration::testing::SimpleTransformator;
using kvra::calibration::Transformation::CalibrationTransformatorIndexBoundsChecker;
using kvra::calibration::Transformation::CalibrationTransformatorRawBoundsChecker;

// Quiet NaN is used to show that clamping passes NaN through unchanged instead of turning it into
// a bound.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each call builds a new transformator from LinearFunctional(10, 2) and LinearPhysical(100, 10).
// These give the relations in the header comment, so a checker never shares state with another
// checker or with an expected value.
std::shared_ptr<SimpleTransformator> Inner()
{
    return std::make_shared<SimpleTransformator>(std::make_shared<LinearFunctional>(10.0, 2.0),
                                                 std::make_shared<LinearPhysical>(100.0, 10.0));
}

// This inverts the composed relation, so a test can name a mass by its fractional index. For
// example, index 12.5 gives 210 + 250 = 460, and index 0 gives 210.
double MassOfIndex(double index) { return 210.0 + 20.0 * index; }

TEST(RawBoundsChecker, ClampsRawResultsAndInputs)
{
    const auto inner = Inner();
    // Raw values are bounded to [1000, 2000]. In mass that is [2010, 4010], and in index it is
    // [90, 190].
    const auto checker = std::make_shared<CalibrationTransformatorRawBoundsChecker>(inner, 1000.0, 2000.0);

    // Mass 5010 gives raw (5010 - 10) / 2 = 2500, which is clamped to the upper bound 2000.
    EXPECT_EQ(checker->MassToRaw(5010.0), 2000.0);  // inner raw 2500
    EXPECT_EQ(checker->MassToRaw(1510.0), 1000.0);  // inner raw 750
    // The scalar RawToMass clamps its input, so raw 500 is converted as 1000.
    EXPECT_EQ(checker->RawToMass(500.0), inner->RawToMass(1000.0));
    EXPECT_EQ(checker->RawToDIndex(500.0), inner->RawToDIndex(500.0));  // scalar: input not clamped
    EXPECT_EQ(checker->RawToIndex(500.0), inner->RawToIndex(500.0));
    // Index 0 gives raw 100 + 10 * 0 = 100, which is lifted to the lower bound 1000.
    EXPECT_EQ(checker->IndexToRaw(0), 1000.0);
    // Fractional index 500 gives raw 100 + 5000 = 5100, which is clamped to 2000.
    EXPECT_EQ(checker->DIndexToRaw(500.0), 2000.0);
    EXPECT_EQ(checker->MassToDIndex(5010.0), inner->MassToDIndex(5010.0));  // index results not clamped
    EXPECT_TRUE(std::isnan(checker->RawToMass(NaN)));

    std::vector<double> values{500.0, 1500.0, 2500.0, NaN};
    std::vector<double> out;
    checker->RawToDIndex(values, out);
    // Raw 500 is clamped to 1000 before the inner conversion, unlike the scalar call.
    EXPECT_EQ(out[0], inner->RawToDIndex(1000.0));  // vector: input clamped
    EXPECT_EQ(out[2], inner->RawToDIndex(2000.0));
    EXPECT_TRUE(std::isnan(out[3]));
    EXPECT_EQ(values[0], 500.0);  // source untouched
    checker->RawToMass(values, out);
    // The clamped raws 1000, 1500 and 2000 give masses 10 + 2 * raw = 2010, 3010 and 4010.
    EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 3), (std::vector<double>{2010.0, 3010.0, 4010.0}));
    EXPECT_TRUE(std::isnan(out[3]));
    EXPECT_EQ(values[0], 500.0);
    std::vector<int> indices;
    checker->RawToIndex(values, indices);
    // The clamped raw 1000 gives index (1000 - 100) / 10 = 90, and the clamped raw 2000 gives 190.
    EXPECT_EQ(indices[0], 90);
    EXPECT_EQ(indices[2], 190);

    std::vector<double> inPlace{500.0, 2500.0};
    checker->RawToMass(inPlace);  // the caller's values are clamped, then converted
    // Raw 500 becomes 1000 and then mass 2010. Raw 2500 becomes 2000 and then mass 4010.
    EXPECT_EQ(inPlace, (std::vector<double>{2010.0, 4010.0}));
    inPlace = {500.0, 2500.0};
    checker->RawToDIndex(inPlace);
    EXPECT_EQ(inPlace, (std::vector<double>{90.0, 190.0}));

    std::vector<double> masses{5010.0, 110.0};
    checker->MassToRaw(masses, out);
    // Mass 5010 gives raw 2500, which becomes 2000. Mass 110 gives raw 50, which becomes 1000.
    EXPECT_EQ(out, (std::vector<double>{2000.0, 1000.0}));
    checker->MassToRaw(masses);
    EXPECT_EQ(masses, (std::vector<double>{2000.0, 1000.0}));
    checker->IndexToRaw(std::vector<int>{0, 50, 500}, out);
    // Indices 0, 50 and 500 give raws 100, 600 and 5100. These are clamped to 1000, 1000 and 2000.
    EXPECT_EQ(out, (std::vector<double>{1000.0, 1000.0, 2000.0}));
    std::vector<double> dindex{0.0, 95.5};
    checker->DIndexToRaw(dindex);
    // Fractional index 95.5 gives raw 100 + 955 = 1055, which lies inside the bounds and stays as
    // it is.
    EXPECT_EQ(dindex, (std::vector<double>{1000.0, 1055.0}));
}

TEST(IndexBoundsChecker, ClampsIndexResults)
{
    const auto inner = Inner();
    // Only index results are bounded, to [10, 20]. Raw and mass results pass straight through from
    // the inner transformator.
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(inner, 10.0, 20.0);
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(25.7)), 20);
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(3.2)), 10);
    // Index 12.5 lies inside the bounds, and the scalar integer result rounds it to 13.
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(12.5)), 13);
    EXPECT_EQ(checker->MassToDIndex(MassOfIndex(25.7)), 20.0);
    // Raw 100 gives index 0, which is lifted to the lower bound 10.
    EXPECT_EQ(checker->RawToDIndex(100.0), 10.0);
    EXPECT_EQ(checker->RawToIndex(100.0), 10);
    // Index 7 lies below the lower bound, yet the raw equals the inner result for 7.
    EXPECT_EQ(checker->IndexToRaw(7), inner->DIndexToRaw(7.0));  // never clamped
    EXPECT_EQ(checker->MassToRaw(0.0), inner->MassToRaw(0.0));
    EXPECT_EQ(checker->RawToMass(-5.0), inner->RawToMass(-5.0));
    EXPECT_EQ(checker->IndexToMass(3), inner->IndexToMass(3));
    EXPECT_TRUE(std::isnan(checker->MassToDIndex(NaN)));

    std::vector<double> masses{MassOfIndex(2.0), MassOfIndex(15.0), MassOfIndex(30.0), NaN};
    std::vector<double> out;
    // Masses at indices 2, 15 and 30 give 10, 15 and 20 after clamping. The NaN stays NaN.
    checker->MassToDIndex(masses, out);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], 15.0);
    EXPECT_EQ(out[2], 20.0);
    EXPECT_TRUE(std::isnan(out[3]));
    std::vector<double> raws{100.0, 1000.0};
    checker->RawToDIndex(raws);
    // Raw 100 gives index 0, which becomes 10. Raw 1000 gives index 90, which becomes 20. The
    // results overwrite the caller's vector.
    EXPECT_EQ(raws, (std::vector<double>{10.0, 20.0}));
    std::vector<int> indices;
    checker->RawToIndex(std::vector<double>{100.0, 250.0, 1000.0}, indices);
    // Raw 250 gives index 15, which lies inside the bounds.
    EXPECT_EQ(indices, (std::vector<int>{10, 15, 20}));
}

TEST(IndexBoundsChecker, FractionalBoundsTruncateForIntegerResults)
{
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(Inner(), 10.9, 20.9);
    std::vector<int> vectorForm;
    checker->MassToIndex(std::vector<double>{MassOfIndex(0.0), MassOfIndex(30.0)}, vectorForm);
    // The vector form clamps to the bounds 10.9 and 20.9 and then truncates them to 10 and 20.
    EXPECT_EQ(vectorForm, (std::vector<int>{10, 20}));
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(0.0)), 11);  // 10.9 rounded
    // The scalar form rounds the upper bound 20.9 to 21, where the vector form gives 20.
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(30.0)), 21);
    // Bounds beyond the int range or NaN never make the truncation undefined.
    checker->SetLowerBound(-1e300);
    checker->SetUpperBound(NaN);
    checker->MassToIndex(std::vector<double>{MassOfIndex(-5.0), MassOfIndex(1e6)}, vectorForm);
    EXPECT_EQ(vectorForm, (std::vector<int>{-4, 1000000}));  // -4.5 truncated toward zero
}

TEST(BoundsCheckers, Widths)
{
    // The raw bounds are so wide that nothing is clamped, so the raw checker shows the inner
    // transformator's own widths.
    const auto raw = std::make_shared<CalibrationTransformatorRawBoundsChecker>(Inner(), -1e9, 1e9);
    const auto index = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(Inner(), 10.0, 20.0);
    EXPECT_EQ(raw->MassWidthToIndexWidth(MassOfIndex(15.0), 0.0), 0.0);
    // A zero mass width gives zero from the raw checker but 1.0 from the index checker.
    EXPECT_EQ(index->MassWidthToIndexWidth(MassOfIndex(15.0), 0.0), 1.0);
    // At 20 mass units per index, a mass width of 40 is an index width of 2. The window around
    // index 15 stays within [10, 20].
    EXPECT_DOUBLE_EQ(index->MassWidthToIndexWidth(MassOfIndex(15.0), 40.0), 2.0);  // inside the bounded range
    // The window centred on index 10 would reach below the lower bound. It is shifted inside the
    // bounds, and its width stays 2.
    EXPECT_DOUBLE_EQ(index->MassWidthToIndexWidth(MassOfIndex(10.0), 40.0), 2.0);  // moved to the low end
    EXPECT_DOUBLE_EQ(index->MassWidthToIndexWidth(MassOfIndex(20.0), 40.0), 2.0);  // moved to the high end
    // Unbounded, 400 / 20 would give 20 indices. The bounded checker expects 9 * 400 / 200 = 18.
    EXPECT_DOUBLE_EQ(index->MassWidthToIndexWidth(MassOfIndex(15.0), 400.0), 9.0 * 400.0 / 200.0);  // wider
    // Mass 210 is index 0, so the window of width 2 starts there rather than around it.
    EXPECT_DOUBLE_EQ(raw->MassWidthToIndexWidth(MassOfIndex(0.0), 40.0), 2.0);  // window starts at index 0
    EXPECT_DOUBLE_EQ(index->IndexWidthToMassWidth(MassOfIndex(15.0), 2.0), 40.0);

    // mass = index^2 tells the window [0, 4] from [-1, 3] at fractional index 1 and width 4.
    class SquareIndex : public SimpleTransformator {
    public:
        using SimpleTransformator::SimpleTransformator;
        using SimpleTransformator::DIndexToMass;
        using SimpleTransformator::MassToDIndex;
        // The checkers clone the transformator they are given, so the local class must clone
        // itself as its own type.
        kvra::calibration::ICloneablePtr Clone() const override { return std::make_shared<SquareIndex>(*this); }
        double DIndexToMass(double index) const override { return index * index; }
        // This inverts index * index only for non-negative indices, which is enough for the window
        // [0, 4].
        double MassToDIndex(double mass) const override { return std::sqrt(mass); }
    };
    const auto square = std::make_shared<SquareIndex>(std::make_shared<LinearFunctional>(0.0, 1.0),
                                                      std::make_shared<LinearPhysical>(0.0, 1.0));
    const auto wide = std::make_shared<CalibrationTransformatorRawBoundsChecker>(square, -1e9, 1e9);
    // The window [0, 4] spans masses 0 to 16, a width of 16. The window [-1, 3] would span masses
    // 1 to 9, a width of 8. The value 16 therefore shows which window is used.
    EXPECT_DOUBLE_EQ(wide->IndexWidthToMassWidth(1.0, 4.0), 16.0);
}

TEST(BoundsCheckers, IdentityCloningEqualityAndDump)
{
    const auto inner = Inner();
    const auto raw = std::make_shared<CalibrationTransformatorRawBoundsChecker>(inner, 1000.0, 2000.0);
    // Both checkers have the same inner transformator and the same bounds, so only their type can
    // make them differ.
    const auto index = std::make_shared<CalibrationTransformatorIndexBoundsChecker>(inner, 1000.0, 2000.0);
    EXPECT_NE(raw->GetTransformator(), inner);  // a clone of the caller's object
    EXPECT_TRUE(raw->GetTransformator()->IsEqual(inner));
    // Equality takes the checker type into account in both directions.
    EXPECT_FALSE(raw->IsEqual(index));
    EXPECT_FALSE(index->IsEqual(raw));
    EXPECT_TRUE(raw->IsEqual(CloneCast<ICalibrationTransformator>(raw)));
    // The upper bound differs by one unit in the last place, and equality already fails. The
    // bounds are compared exactly.
    const auto nearly = std::make_shared<CalibrationTransformatorRawBoundsChecker>(inner, 1000.0,
                                                                                   std::nextafter(2000.0, 3000.0));
    EXPECT_FALSE(raw->IsEqual(nearly));
    EXPECT_FALSE(raw->IsEqual(inner));

    const auto clone = CloneCast<CalibrationTransformatorRawBoundsChecker>(raw);
    // The clone keeps its own calibration mode, and the original stays at its default of -1.
    clone->SetCalibMode(5);
    EXPECT_EQ(clone->GetCalibMode(), 5);
    EXPECT_EQ(raw->GetCalibMode(), -1);
    EXPECT_EQ(testsupport::messageOf([&] { raw->usableMassRange(1500.0, 1.0); }),
              "usableMassRange() not yet implemented for this particular transformator.");

    // Both sides go through Visible, so the newlines and trailing spaces of the nested dump can be
    // compared. The checker wraps the inner text and adds its bounds line.
    EXPECT_EQ(testsupport::Visible(raw->ToString()),
              testsupport::Visible("CalibrationTransformatorRawBoundsChecker[ V3.0CLinearCalibrationConstants\n"
                                   "SimpleTransformator\nraw bounds: [1000,2000]\n] \n"));
    index->SetLowerBound(10.5);
    // Setting a bound later changes the dump, which prints 10.5 as it is.
    EXPECT_NE(index->ToString().find("index bounds: [10.5,2000]\n] \n"), std::string::npos);

    const auto& serialization = dynamic_cast<const ICalibrationSerializationTransformators&>(*raw);
    // The existing byte 9 stays in front, which shows that serialization appends to the blob.
    std::vector<unsigned char> blob{9};
    serialization.SerializeToBlob(blob);
    EXPECT_EQ(blob, (std::vector<unsigned char>{9, 1, 2, 3, 4}));
    EXPECT_EQ(serialization.GetSerializationTypeId(), 4098);
    EXPECT_EQ(serialization.GetStringPrefix(), "V3.0CLinearCalibrationConstants");
    std::string data;
    serialization.SerializeDataToString(data);
    EXPECT_EQ(data, "data ");
}

TEST(BoundsCheckers, DefaultIndexCheckerNeedsAnInnerTransformator)
{
    // A default-built checker has a lower bound of 0 and no inner transformator.
    const auto checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>();
    EXPECT_EQ(checker->GetLowerBound(), 0.0);
    EXPECT_EQ(checker->GetTransformator(), nullptr);
    // Converting or dumping without an inner transformator throws std::logic_error, but cloning
    // still works.
    EXPECT_THROW(checker->MassToIndex(5.0), std::logic_error);
    EXPECT_THROW(checker->ToString(), std::logic_error);
    EXPECT_NE(CloneCast<CalibrationTransformatorIndexBoundsChecker>(checker), nullptr);
    checker->SetTransformator(Inner());
    checker->SetUpperBound(5.0);
    // Index 7 is clamped to the new upper bound 5 once an inner transformator is set.
    EXPECT_EQ(checker->MassToIndex(MassOfIndex(7.0)), 5);
}

}  // namespace

}  // namespace bounds_checker_test
