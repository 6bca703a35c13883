// Calibrations the program writes read back the same: every family through its calibration text (as the KORIN
// writer stores it) and through its legacy blob (as the TQF writer stores it). A read-back transformator compares
// equal to the one written and converts a fixed set of indices to the same m/z bit for bit; where a format has no
// field for a value (docs/calibration-formats.md), the case names that loss and the read-back transformator equals
// the written one with the value lost. Every family also converts a vector into itself (source and destination the
// same vector) as into another one.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SampleCalibrationBlobs.h"
#include "SampleCalibrationTexts.h"
#include "TestCalibrationObjects.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/transformation/CalibrationTextReader.h"
#include "calibration/transformation/CalibrationTransformatorFactorySerialization.h"
#include "calibration/transformation/heva/ICalibrationTransformatorHEVA.h"
#include "calibration/transformation/psd/ICalibrationTransformatorPSD.h"

namespace calibration_round_trip_tests {

using namespace kvra::calibration;
using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;
namespace texts = kvra::calibration::testing::texts;
namespace samples = kvra::calibration::testing::samples;

using kvra::calibration::testing::BitEqual;
using Make = std::function<ICalibrationTransformatorPtr()>;

/// A value a format has no field for, and what the written transformator becomes without it.
struct Loss {
    const char* name;
    std::function<void(const ICalibrationTransformatorPtr&)> apply;
};

struct Case {
    const char* name;
    Make make;
    std::vector<Loss> textLosses;
    std::vector<Loss> blobLosses;
};

const std::vector<int> Indices = {20, 21, 97, 250, 1000, 1999};

// Writes `t` with the same text helper the reader tests use, then parses that text with a fresh
// CalibrationTextReader, so the result depends only on the text and not on reader state.
ICalibrationTransformatorPtr ThroughText(const ICalibrationTransformatorPtr& t)
{
    return CalibrationTextReader().DeserializeFromString(texts::TextOf(t));
}

// Writes into a local blob and reads the blob back with the same serializer object; the blob lives
// only for this call.
ICalibrationTransformatorPtr ThroughBlob(const ICalibrationTransformatorPtr& t)
{
    const CalibrationTransformatorFactorySerialization serializer;
    std::vector<unsigned char> blob;
    serializer.SerializeToBlob(t, blob);
    return serializer.DeserializeFromBlob(blob);
}

// One mass per entry of Indices, in the same order, so BitEqual compares masses index by index.
// For example, the first entry is the mass at index 20.
std::vector<double> MassesOf(const ICalibrationTransformator& t)
{
    std::vector<double> masses;
    for (const int index : Indices) {
        masses.push_back(t.IndexToMass(index));
    }
    return masses;
}

using Through = std::function<ICalibrationTransformatorPtr(const ICalibrationTransformatorPtr&)>;

// Each form gets two objects from its own calls to make. `written` goes through the format
// untouched, and `expected` receives the losses. A loss can then never alter the object that is
// serialized.
void ExpectReadBack(const Case& c, const Through& through, const std::vector<Loss>& losses)
{
    const ICalibrationTransformatorPtr written = c.make();
    const ICalibrationTransformatorPtr expected = c.make();
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        // Losses are applied one after another to the same object, so a later loss acts on the
        // result of an earlier one.
        loss.apply(expected);
        // A named loss is a real one: without it the written transformator would come back unchanged.
        EXPECT_FALSE(expected->IsEqual(written) && BitEqual(MassesOf(*expected), MassesOf(*written)));
    }
    const ICalibrationTransformatorPtr read = through(written);
    // A null read stops this form here, since the checks below dereference it.
    ASSERT_TRUE(read);
    const ICalibrationTransformator& readObject = *read;
    const ICalibrationTransformator& expectedObject = *expected;
    // typeid on the referenced objects gives their dynamic types. On the smart pointers it would
    // only compare the static pointer type.
    EXPECT_EQ(typeid(readObject), typeid(expectedObject));
    // Equality is checked from both sides, so that neither object's IsEqual alone decides the
    // result.
    EXPECT_TRUE(read->IsEqual(expected));
    EXPECT_TRUE(expected->IsEqual(read));
    EXPECT_EQ(read->GetCalibMode(), expected->GetCalibMode());
    EXPECT_EQ(read->GetIndexOffset(), expected->GetIndexOffset());
    // The masses must match bit for bit, not within a tolerance. Equal fields that convert
    // differently still fail.
    EXPECT_TRUE(BitEqual(MassesOf(*read), MassesOf(*expected)));
}

// --- the families -------------------------------------------------------------------------------------------

/// Flight times of 10,000 ns + index, m/z = t^2 * 1.25e-6: 125 at index 0.
ICalibrationTransformatorPtr RealTof()
{
    // The TOF every QPX case wraps, and the reference for the one-coefficient QPX test at the end
    // of this file.
    return createCalibrationTransformatorFactory()->createTransformatorTof(10000.0, 1.0, 0.0, 1.25e6, 0.0);
}

/// A QPX correction in [100, 3000] over RealTof.
ICalibrationTransformatorPtr QpxOverTof(std::vector<double> coefficients)
{
    // The first argument is the coefficient vector, moved in. The last two numbers are the [100,
    // 3000] range named above.
    return createTransformatorQPX(RealTof(), std::make_shared<CalibrationPolynomialQPX>(std::move(coefficients), 0.0,
                                                                                      0.0, 100.0, 3000.0));
}

/// An HEVA2 transformator whose parent mass was set the way a spectrum sets it.
ICalibrationTransformatorPtr Heva2AtParentMass()
{
    const auto t = texts::Heva2();
    // The cast assumes that texts::Heva2 yields an HEVA transformator. The parent mass is set on
    // the object before it is written, so the round trip must carry it.
    std::dynamic_pointer_cast<ICalibrationTransformatorHEVA>(t)->setCurrentParentMass(1050.0, 5.0);
    return t;
}

// Sets the offset on the object passed in and returns that same pointer.
ICalibrationTransformatorPtr WithOffset(ICalibrationTransformatorPtr t, double offset)
{
    t->SetIndexOffset(offset);
    return t;
}

// Clears the correction factors and writes the constants back through SetFunctionalConstants. The
// change then reaches the transformator whether GetFunctionalConstants hands out its own object or
// a copy.
const Loss NoCorrectionFactors{"temperature-compensated TOF2 block: no correction factors",
                               [](const ICalibrationTransformatorPtr& t) {
                                   const auto constants = t->GetFunctionalConstants();
                                   std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
                                       constants)
                                       ->SetCorrectionFactors({});
                                   t->SetFunctionalConstants(constants);
                               }};

// Paired with the 2.25 offset case: the text keeps only the whole part, so 2.25 comes back as 2.
const Loss WholeIndexOffset{"text header: the index offset as a whole number",
                            [](const ICalibrationTransformatorPtr& t) { t->SetIndexOffset(2.0); }};

// The blob has no offset field, so the same 2.25 case reads back with offset 0.
const Loss NoIndexOffset{"legacy blocks: no index offset",
                         [](const ICalibrationTransformatorPtr& t) { t->SetIndexOffset(0.0); }};

// std::trunc rounds toward zero, so the range 10.7 to 2000.2 of texts::Psd() comes back from the
// blob as 10 to 2000.
const Loss WholeArgumentRange{"PSD block: the argument range as whole numbers",
                              [](const ICalibrationTransformatorPtr& t) {
                                  const auto psd = std::dynamic_pointer_cast<ICalibrationTransformatorPSD>(t);
                                  const auto polynomial = psd->GetPolynomial();
                                  polynomial->SetMinArg(std::trunc(polynomial->GetMinArg()));
                                  polynomial->SetMaxArg(std::trunc(polynomial->GetMaxArg()));
                                  psd->SetPolynomial(polynomial);
                              }};

// Replaces the physical constants with a default-built linear object. This is what both formats
// give back for the case whose raw range was adjusted.
const Loss NoLinearPhysicalConstants{"linear: no physical constants (a0, a1)",
                                     [](const ICalibrationTransformatorPtr& t) {
                                         t->SetPhysicalConstants(
                                             std::make_shared<CalibrationConstantsPhysicalLinear>());
                                     }};

// Copies the measured parent mass into the polynomial. The 777 set by the last case is therefore
// lost in both formats.
const Loss OwnParentMassIsTheMeasuredOne{
    "HEVA2: the polynomial's own parent mass is the measured parent mass", [](const ICalibrationTransformatorPtr& t) {
        const auto heva = std::dynamic_pointer_cast<ICalibrationTransformatorHEVA>(t);
        heva->GetPolynomial()->SetParentMass(heva->getCurrentParentMass());
    }};

// Builds a new list on each call, and each make lambda builds a new object on each call. The two
// tests below, and the two forms within one test, never share a transformator.
std::vector<Case> Cases()
{
    return {
        {"TOF linear", [] { return texts::Tof(); }, {}, {}},
        {"TOF quadratic", [] { return texts::Tof(1e-3); }, {}, {}},
        {"TOF linear, index offset 2.25", [] { return WithOffset(texts::Tof(), 2.25); }, {WholeIndexOffset},
         {NoIndexOffset}},
        {"TOF2 linear", [] { return texts::Tof2(0.0, 0.0); }, {}, {}},
        {"TOF2 quadratic", [] { return texts::Tof2(1.0, 0.0); }, {}, {}},
        {"TOF2 cubic", [] { return texts::Tof2(1.0, 0.25); }, {}, {}},
        {"temperature-compensated TOF1", [] { return texts::CompensatedTof(); }, {}, {}},
        {"temperature-compensated TOF2", [] { return texts::Tof2(1.0, 0.0, true); }, {}, {NoCorrectionFactors}},
        {"ion trap linear", [] { return samples::IonTrap(0.0); }, {}, {}},
        {"ion trap quadratic", [] { return samples::IonTrap(1e-6); }, {}, {}},
        {"linear, calibration mode 3", [] { return samples::Linear(1.5, 0.25, 3); }, {}, {}},
        {"linear with a0 5",
         [] {
             // Mode -1 here, unlike the mode-3 case above. AdjustRawRange then changes the object
             // before it is written.
             const auto t = samples::Linear(1.5, 0.25, -1);
             t->AdjustRawRange(5.0, 100.0);
             return t;
         },
         {NoLinearPhysicalConstants},
         {NoLinearPhysicalConstants}},
        {"FTMS04", [] { return samples::Ftms(4); }, {}, {}},
        {"FTMS quadratic", [] { return samples::Ftms(1); }, {}, {}},
        {"PSD", [] { return samples::Psd(texts::Tof()); }, {}, {}},
        {"PSD, argument range 10.7 to 2000.2", [] { return texts::Psd(); }, {}, {WholeArgumentRange}},
        {"QPX over TOF, one coefficient", [] { return QpxOverTof({0.5}); }, {}, {}},
        {"QPX over TOF, three coefficients", [] { return QpxOverTof({0.3, 2e-4, -3e-8}); }, {}, {}},
        {"HEVA1", [] { return texts::Heva1(); }, {}, {}},
        {"HEVA2", [] { return texts::Heva2(); }, {}, {}},
        {"HEVA2 at a spectrum's parent mass", Heva2AtParentMass, {}, {}},
        {"HEVA2 whose polynomial has a parent mass of its own",
         [] {
             const auto t = texts::Heva2();
             // Gives the polynomial a parent mass different from the measured one. This is the
             // value neither format keeps.
             std::dynamic_pointer_cast<ICalibrationTransformatorHEVA>(t)->GetPolynomial()->SetParentMass(777.0);
             return t;
         },
         {OwnParentMassIsTheMeasuredOne},
         {OwnParentMassIsTheMeasuredOne}},
    };
}

// Each case is run through the text and then through the blob. The nested traces name the case and
// the form in any failure.
TEST(CalibrationRoundTrip, EveryFamilyReadsBackThroughItsTextAndItsBlob)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("text");
            // With empty loss lists, the read-back must equal a freshly made transformator
            // exactly.
            ExpectReadBack(c, ThroughText, c.textLosses);
        }
        {
            SCOPED_TRACE("blob");
            ExpectReadBack(c, ThroughBlob, c.blobLosses);
        }
    }
}

TEST(CalibrationRoundTrip, EveryFamilyConvertsAVectorIntoItself)
{
    using Form = void (ICalibrationTransformator::*)(const std::vector<double>&, std::vector<double>&) const;
    // The index of each form in this list matches its input in `inputs` below.
    const std::vector<std::pair<const char*, Form>> forms = {
        {"MassToRaw", &ICalibrationTransformator::MassToRaw},
        {"RawToMass", &ICalibrationTransformator::RawToMass},
        {"MassToDIndex", &ICalibrationTransformator::MassToDIndex},
        {"DIndexToMass", &ICalibrationTransformator::DIndexToMass},
        {"DIndexToRaw", &ICalibrationTransformator::DIndexToRaw},
        {"RawToDIndex", &ICalibrationTransformator::RawToDIndex},
    };
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // 40 values take the serial path, 140 the parallel one.
        for (const std::size_t count : {40u, 140u}) {
            // Fractional indices 20, 33.5, 47, and so on: 40 values reach 546.5 and 140 values
            // reach 1896.5.
            std::vector<double> indices;
            for (std::size_t k = 0; k < count; ++k) {
                indices.push_back(20.0 + 13.5 * static_cast<double>(k));
            }
            std::vector<double> masses;
            std::vector<double> raws;
            // Masses and raws come from transformators of their own. Later conversions then start
            // from new objects, as the comment in the loop requires.
            c.make()->DIndexToMass(indices, masses);
            c.make()->DIndexToRaw(indices, raws);
            // Same order as `forms`. MassToRaw takes masses, RawToMass takes raws, MassToDIndex
            // takes masses, the two DIndex forms take indices, and RawToDIndex takes raws.
            const std::vector<std::vector<double>> inputs = {masses, raws, masses, indices, indices, raws};
            for (std::size_t f = 0; f < forms.size(); ++f) {
                SCOPED_TRACE(forms[f].first);
                // Each conversion on a new transformator: the HEVA1 search bounds grow with the masses converted.
                std::vector<double> separate;
                ((*c.make()).*forms[f].second)(inputs[f], separate);
                std::vector<double> same = inputs[f];
                ((*c.make()).*forms[f].second)(same, same);
                // The count is streamed into the message to tell which size failed.
                EXPECT_TRUE(BitEqual(same, separate)) << count;
            }
        }
    }
}

TEST(CalibrationRoundTrip, AOneCoefficientQpxCorrectionSurvivesTheText)
{
    const auto written = QpxOverTof({0.5});
    // Reference mass at index 1000 before any serialization.
    const double mass = written->IndexToMass(1000);
    // A one-coefficient correction must survive both the text and the blob, giving the same mass.
    EXPECT_EQ(ThroughText(written)->IndexToMass(1000), mass);
    EXPECT_EQ(ThroughBlob(written)->IndexToMass(1000), mass);
    // The single coefficient 0.5 moves the mass at index 1000 down by exactly 0.5 from the plain
    // TOF.
    EXPECT_EQ(mass, RealTof()->IndexToMass(1000) - 0.5);
}

}  // namespace calibration_round_trip_tests
