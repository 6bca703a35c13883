/*
 * Helpers in samples build transformators from functional and physical constants, mostly through a
 * factory from createCalibrationTransformatorFactory, which picks the transformator type from the
 * constants. Linear, Psd, Heva1 and Heva2 construct their types directly, and Qpx goes through
 * createTransformatorQPX. The PSD, HEVA and QPX samples wrap an inner transformator made by the
 * same helpers. SampleCalibrations names one instance of each, and BlobOf writes an entry through
 * either the plain or the reference path of a serializer, as its flag says. Every call makes new
 * objects, so no two samples share state.
 */
#pragma once
// One transformator of every family the serialization factory writes, and the blobs it writes for them: the
// round-trip tests of the blob reader and the seeds of its fuzz target.

#include <memory>
#include <string>
#include <vector>

#include "calibration/ICalibrationTransformatorFactory.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationTransformatorFactory.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"

namespace kvra::calibration::testing {

namespace samples {

using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;

// Delay 250 and base 0.5. Each TOF-based sample gets its own object with these values.
inline ICalibrationConstantsPhysicalPtr TofPhysical()
{
    return std::make_shared<CalibrationConstantsPhysicalTOF>(250.0, 0.5);
}

// A new factory is created for each call and chooses the transformator from the pair of constants.
inline ICalibrationTransformatorPtr Build(const ICalibrationConstantsFunctionalPtr& functional,
                                          const ICalibrationConstantsPhysicalPtr& physical)
{
    return createCalibrationTransformatorFactory()->createTransformator(functional, physical);
}

// With c2 at 0 this is the "tof-linear" sample; a non-zero c2 gives the quadratic one.
inline ICalibrationTransformatorPtr Tof(double c2 = 0.0)
{
    return Build(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.25, 350000.0, c2), TofPhysical());
}

// Temperatures and factors pass through unchanged. The samples use both empty and non-empty factor
// lists, and mode 1 unless given.
inline ICalibrationTransformatorPtr CompensatedTof(const std::vector<double>& temperatures,
                                                   const std::vector<double>& factors, int mode = 1)
{
    return Build(std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
                     1.25, 350000.0, 0.0, temperatures, factors, mode),
                 TofPhysical());
}

// c3 is the term that separates the "tof2-cubic" sample from the plain one.
inline ICalibrationTransformatorPtr Tof2(double c3 = 0.0)
{
    return Build(std::make_shared<CalibrationConstantsFunctionalTOF2>(1.25, 350000.0, 1e-6, c3, 0.0), TofPhysical());
}

inline ICalibrationTransformatorPtr CompensatedTof2(const std::vector<double>& temperatures,
                                                    const std::vector<double>& factors)
{
    return Build(std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
                     1.25, 350000.0, 1e-6, 0.0, 0.0, temperatures, factors, 1),
                 TofPhysical());
}

inline ICalibrationTransformatorPtr Linear(double c0, double c1, int mode)
{
    const auto functional = std::make_shared<CalibrationConstantsFunctionalLinear>(c0, c1);
    // The mode is set on the functional constants before the transformator is built from them.
    functional->SetCalibMode(mode);
    return std::make_shared<CalibrationTransformatorLinear>(functional,
                                                            std::make_shared<CalibrationConstantsPhysicalLinear>());
}

inline ICalibrationTransformatorPtr IonTrap(double c2)
{
    // Physical constants 100 and 4 give a0 = 25 and a1 = 0.25.
    return Build(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 0.01, c2),
                 std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 4.0));
}

inline ICalibrationTransformatorPtr Ftms(int mode)
{
    // The mode is stored on the physical constants and is also passed to the functional constants.
    // Modes 0 and 4 take the FTMS04 functional constants, and every other mode takes FTMS1356.
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    physical->SetSize(1000);
    physical->SetCalibMode(mode);
    physical->SetFreqLow(1.0e4);
    physical->SetFreqWidth(9.0e5);
    ICalibrationConstantsFunctionalPtr functional;
    if (mode == 0 || mode == 4) {
        functional = std::make_shared<CalibrationConstantsFunctionalFTMS04>(0.0, 1.0e8, mode);
    } else {
        functional = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(0.5, 0.0, 1.0e8, mode);
    }
    return Build(functional, physical);
}

inline ICalibrationTransformatorPtr Psd(const ICalibrationTransformatorPtr& inner)
{
    // The DRIM polynomial holds two two-term coefficient vectors around the given inner
    // transformator.
    return std::make_shared<CalibrationTransformatorPSD>(
        inner, std::make_shared<CalibrationPolynomialPSDDRIM>(std::vector<double>{1.0, 0.5},
                                                             std::vector<double>{0.25, 0.125}, 20000.0, 1500.0,
                                                             1200.0, 1000.0, 10.0, 2000.0));
}

inline ICalibrationTransformatorPtr Heva1()
{
    // Every field is set before the polynomial goes to the transformator, with a linear TOF sample
    // inside.
    const auto polynomial = std::make_shared<CalibrationPolynomialHEVA1>();
    polynomial->SetHevaCoefficients({0.5, 1e-3});
    polynomial->SetCalibrationParentMass(1500.0);
    polynomial->SetMinCalibTime(10.0);
    polynomial->SetMaxCalibTime(90.0);
    polynomial->SetHevaTime(40.0);
    polynomial->SetCorrectionTime(40.0);
    polynomial->SetMinIndex(0);
    polynomial->SetMaxIndex(1000);
    return std::make_shared<CalibrationTransformatorHEVA1>(polynomial, Tof());
}

inline ICalibrationTransformatorPtr Qpx(const ICalibrationTransformatorPtr& inner)
{
    return createTransformatorQPX(
        inner, std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{1e-6, 2e-9}, 0.0, 0.0, 100.0, 3000.0));
}

/// Two parent polynomials, a global polynomial and VC0 coefficients.
inline ICalibrationTransformatorPtr Heva2()
{
    // Two parent polynomials, a global polynomial, the VC0 coefficients and the remaining settings
    // are set one by one. The result wraps a linear TOF sample.
    const auto polynomial = std::make_shared<CalibrationPolynomialHEVA2>();
    polynomial->SetParentPolynomials(
        {std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.0}, 1000.0, 10.0, 50.0),
         std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.5, 0.25}, 2000.0, 12.0, 60.0)});
    polynomial->SetGlobalPolynomial(
        std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.0}, 1000.0, 0.0, 5000.0));
    polynomial->SetVC0Coefficients({5.0, 0.5});
    polynomial->SetParentMass(1000.0);
    polynomial->SetMeasuredParentMass(1000.0);
    polynomial->SetCorrectionTime(5.0);
    polynomial->SetHevaTime(5.0);
    polynomial->SetInterpolationMode(3);
    polynomial->SetMinIndex(3);
    polynomial->SetMaxIndex(400);
    polynomial->SetIgnoreIndexBounds(true);
    return std::make_shared<CalibrationTransformatorHEVA2>(polynomial, Tof());
}

}  // namespace samples

/// A transformator and whether it is written as a reference (with the measurement mode 1, 2, 3, 4).
struct SampleCalibration {
    std::string name;
    ICalibrationTransformatorPtr transformator;
    // Defaults to false, so only entries that give true are written as references.
    bool reference = false;
};

/// Every family and block form the serialization factory writes.
inline std::vector<SampleCalibration> SampleCalibrations()
{
    using namespace samples;
    // Twenty entries; four carry the reference flag. "tof-compensated-reference" pairs two
    // temperatures with three factors and "tof2-compensated" three temperatures with none. Both
    // QPX entries wrap a TOF sample, one with temperature compensation.
    return {
        {"tof-linear", Tof()},
        {"tof-quadratic", Tof(1e-7)},
        {"tof-compensated", CompensatedTof({21.5, 23.0}, {}, 2)},
        {"tof-reference", Tof(), true},
        {"tof-compensated-reference", CompensatedTof({21.5, 23.0}, {0.5, 0.25, 0.125}), true},
        {"tof2", Tof2()},
        {"tof2-cubic", Tof2(1e-12)},
        {"tof2-compensated", CompensatedTof2({21.5, 23.0, 24.0}, {})},
        {"tof2-reference", Tof2(), true},
        {"tof2-compensated-reference", CompensatedTof2({21.5, 23.0}, {0.5}), true},
        {"ftms04", Ftms(4)},
        {"ftms15", Ftms(1)},
        {"ion-trap", IonTrap(0.0)},
        {"ion-trap-quadratic", IonTrap(1e-6)},
        {"linear", Linear(1.5, 0.25, 3)},
        {"psd", Psd(Tof())},
        {"heva1", Heva1()},
        {"qpx-tof", Qpx(Tof())},
        {"qpx-compensated-tof", Qpx(CompensatedTof({21.5, 23.0}, {}, 2))},
        {"heva2", Heva2()},
    };
}

/// The blob the serialization factory writes for the sample.
inline std::vector<unsigned char> BlobOf(const ICalibrationTransformatorFactorySerialization& serializer,
                                         const SampleCalibration& sample)
{
    std::vector<unsigned char> blob;
    // Reference blobs pass the measurement modes 1, 2, 3 and 4. Either path writes into a blob
    // that starts empty.
    if (sample.reference) {
        serializer.SerializeReferenceToBlob(sample.transformator, blob, 1, 2, 3, 4);
    } else {
        serializer.SerializeToBlob(sample.transformator, blob);
    }
    return blob;
}

}  // namespace kvra::calibration::testing
