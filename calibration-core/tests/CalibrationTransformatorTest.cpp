/*
 * Checks that CloneCast makes deep copies that compare equal, and that it rejects both a Clone()
 * of the wrong interface and an empty source. It also checks that the constants getters return
 * fresh clones, and that ToIntegerIndex adds a half and truncates toward zero. Transformators
 * without their own range operations are shown to raise a not-implemented runtime_error that
 * carries a stack trace. A small pass-through decorator shows that SetCalibMode and GetCalibMode
 * walk a decorator chain down to the innermost transformator, and that an empty link raises a
 * logic_error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestCalibrationObjects.h"
#include "calibration/MeasurementModeInfo.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {
namespace calibration_transformator_test {

using testing::LinearFunctional;
using testing::LinearPhysical;
using testing::SimpleTransformator;

// The exact text CloneCast raises whenever the clone does not implement the requested interface.
const char* const kCloneError =
    "Error while cloning an object. It is not of type ICloneable. This means there's an error in an object's "
    "Clone() implementation.";

// Gives mass = 10 + 2 raw and raw = 100 + 0.5 index. For example, index 4 gives raw 102 and mass
// 214.
ICalibrationTransformatorPtr MakeTransformator()
{
    return std::make_shared<SimpleTransformator>(std::make_shared<LinearFunctional>(10.0, 2.0),
                                                 std::make_shared<LinearPhysical>(100.0, 0.5));
}

TEST(CloneCastTest, CloneIsEqualButSharesNoConstants)
{
    const ICalibrationTransformatorPtr source = MakeTransformator();
    const ICalibrationTransformatorPtr clone = CloneCast<ICalibrationTransformator>(source);

    ASSERT_NE(clone, source);
    EXPECT_TRUE(clone->IsEqual(source));
    const double before = source->IndexToMass(4);

    // The clone gets new constants, so the source must keep its old mass. The check shows the two
    // objects share no constants.
    clone->SetFunctionalConstants(std::make_shared<LinearFunctional>(0.0, 1.0));
    clone->SetPhysicalConstants(std::make_shared<LinearPhysical>(0.0, 1.0));
    EXPECT_FALSE(clone->IsEqual(source));
    EXPECT_DOUBLE_EQ(source->IndexToMass(4), before);
    EXPECT_DOUBLE_EQ(before, 10.0 + 2.0 * (100.0 + 0.5 * 4));
    // The clone is registered with its own enable_shared_from_this base.
    EXPECT_EQ(clone->shared_from_this(), clone);
}

// Implements ICloneable and nothing else, so no calibration interface can be cast from it.
class NotATransformator : public virtual ICloneable {
public:
    ICloneablePtr Clone() const override { return std::make_shared<NotATransformator>(*this); }
};

/// Clone() wrongly returns an object of another class.
class BrokenClone : public SimpleTransformator {
public:
    ICloneablePtr Clone() const override { return std::make_shared<NotATransformator>(); }
};

TEST(CloneCastTest, CloneOfWrongInterfaceRaisesRuntimeErrorWithText)
{
    const auto expectCloneError = [](auto&& call) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), kCloneError);
        }
    };
    // Three mismatches: a transformator asked for as physical constants, a Clone() that returns
    // the wrong class, and physical constants asked for as mode info. All three raise the same
    // text.
    expectCloneError([] { CloneCast<ICalibrationConstantsPhysical>(MakeTransformator()); });
    expectCloneError([] { CloneCast<ICalibrationTransformator>(ICalibrationTransformatorPtr(std::make_shared<BrokenClone>())); });
    expectCloneError([] { CloneCast<IMeasurementModeInfo>(std::make_shared<LinearPhysical>(0.0, 1.0)); });
}

TEST(CloneCastTest, EmptySourceIsRejectedAndOptionalFormKeepsItEmpty)
{
    // CloneCast refuses an empty pointer, while CloneCastIfSet passes it through as empty.
    EXPECT_THROW(CloneCast<ICalibrationTransformator>(ICalibrationTransformatorPtr()), std::invalid_argument);
    EXPECT_EQ(CloneCastIfSet<ICalibrationTransformator>(ICalibrationTransformatorPtr()), nullptr);
}

TEST(CalibrationTransformatorTest, ConstantsGettersAreEmptyWhenUnsetAndFreshClonesOtherwise)
{
    const auto empty = std::make_shared<SimpleTransformator>();
    EXPECT_EQ(empty->GetFunctionalConstants(), nullptr);
    EXPECT_EQ(empty->GetPhysicalConstants(), nullptr);
    EXPECT_EQ(empty->GetMeasurementModeInfo(), nullptr);

    const ICalibrationTransformatorPtr t = MakeTransformator();
    // The second constructor argument, 1, is the polarity the getter reports. SetPolarity(0) on
    // the caller's object does not reach the transformator.
    const IMeasurementModeInfoPtr mode = std::make_shared<Transformation::MeasurementModeInfo>(2, 1, 3, 4);
    t->SetMeasurementModeInfo(mode);
    mode->SetPolarity(0);  // the transformator keeps its own copy
    const auto first = t->GetMeasurementModeInfo();
    const auto second = t->GetMeasurementModeInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetPolarity(), 1);
    first->SetPolarity(7);
    EXPECT_EQ(t->GetMeasurementModeInfo()->GetPolarity(), 1);
    EXPECT_NE(t->GetFunctionalConstants(), t->GetFunctionalConstants());
    EXPECT_TRUE(t->GetPhysicalConstants()->IsEqual(t->GetPhysicalConstants()));
}

TEST(CalibrationTransformatorTest, IntegerIndexAddsHalfAndTruncatesTowardZero)
{
    const struct {
        double fractional;
        int expected;
    } cases[] = {{-0.7, 0}, {-1.6, -1}, {2.5, 3}, {2.4999, 2}, {0.0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ToIntegerIndex(c.fractional), c.expected) << c.fractional;
    }
    // Half-way between two samples gives the higher index.
    const ICalibrationTransformatorPtr t = MakeTransformator();
    // Converting 6.5 to raw and back gives 6.5 again, and 6.5 + 0.5 = 7 truncates to 7.
    EXPECT_EQ(t->RawToIndex(t->DIndexToRaw(6.5)), 7);
}

TEST(CalibrationTransformatorTest, DefaultRangeOperationsAreNotImplemented)
{
    const ICalibrationTransformatorPtr t = MakeTransformator();
    try {
        t->monotonicMassRange(500.0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "monotonicMassRange() not yet implemented for this particular transformator.");
        // The exception must also carry an attached stack trace, not just the message.
        EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
    }
    try {
        t->usableMassRange(500.0, 1.0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "usableMassRange() not yet implemented for this particular transformator.");
        EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
    }
}

/// Forwards everything to the transformator it was given (only the calibration mode is exercised here).
class PassThroughDecorator : public SimpleTransformator, public virtual ICalibrationTransformatorDecorator {
public:
    // Sets up nothing but the inner link. Clone copies the pointer, so a clone shares the same
    // inner transformator.
    explicit PassThroughDecorator(ICalibrationTransformatorPtr inner) : m_inner(std::move(inner)) {}
    ICloneablePtr Clone() const override { return std::make_shared<PassThroughDecorator>(*this); }
    ICalibrationTransformatorPtr GetTransformator() const override { return m_inner; }
    void SetTransformator(const ICalibrationTransformatorPtr& inner) override { m_inner = inner; }
    // Both calibration-mode methods use the interface's default, which follows GetTransformator
    // down the chain instead of SimpleTransformator's own value.
    int GetCalibMode() const override { return ICalibrationTransformatorDecorator::GetCalibMode(); }
    void SetCalibMode(const int& mode) override { ICalibrationTransformatorDecorator::SetCalibMode(mode); }

private:
    ICalibrationTransformatorPtr m_inner;
};

TEST(CalibrationTransformatorDecoratorTest, CalibModeReachesInnermostThroughChain)
{
    const ICalibrationTransformatorPtr inner = MakeTransformator();
    const auto middle = std::make_shared<PassThroughDecorator>(inner);
    const ICalibrationTransformatorPtr outer = std::make_shared<PassThroughDecorator>(middle);

    // The mode set on the outer decorator goes through the middle one and is stored on the
    // innermost transformator only.
    outer->SetCalibMode(3);
    EXPECT_EQ(inner->GetCalibMode(), 3);
    EXPECT_EQ(outer->GetCalibMode(), 3);
    EXPECT_EQ(std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(outer)->GetTransformator(), middle);

    // A decorator whose inner link is empty cannot reach a transformator, so reading the mode
    // raises a logic_error.
    PassThroughDecorator orphan{nullptr};
    EXPECT_THROW(orphan.GetCalibMode(), std::logic_error);
}

}  // namespace calibration_transformator_test
}  // namespace kvra::calibration
