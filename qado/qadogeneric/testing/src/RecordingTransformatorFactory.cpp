/*
 * A calibration factory for tests that logs each call it accepts and answers with a
 * LinearTestTransformator made from two of the call's arguments. Each entry names the call, lists
 * its scalar arguments as doubles and keeps any vector arguments. When m_answerEmpty is set, the
 * call is still logged but the answer is an empty pointer. The overloads taking constant objects
 * log nothing and throw. A mutex guards the log, so calls from several threads can record while a
 * test reads copies through Calls.
 */
#include "qadotesting/RecordingTransformatorFactory.h"

#include "calibration/CalibrationIdentity.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/LinearTestTransformator.h"

#include <stdexcept>
#include <utility>

namespace KVRA::QADO::TESTING {

using kvra::calibration::ICalibrationTransformatorPtr;

namespace {

// Used by every overload that takes constant objects, so a test that reaches one fails loudly and
// leaves nothing in the log.
[[noreturn]] void NotRecorded(const char* operation)
{
    throw std::runtime_error(std::string("RecordingTransformatorFactory: ") + operation + " is not offered");
}

}  // namespace

// Returns a copy made under the lock, so the caller can inspect it while other threads keep
// recording.
std::vector<RecordedFactoryCall> RecordingTransformatorFactory::Calls() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void RecordingTransformatorFactory::ClearCalls()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// A new factory, not a copy: the calls logged so far are not carried over.
kvra::calibration::ICloneablePtr RecordingTransformatorFactory::Clone() const
{
    return std::make_shared<RecordingTransformatorFactory>();
}

// Logs first, then answers, so a call is logged even when the answer is empty. b == 0 becomes 1
// because the LinearTestTransformator constructor throws on a zero slope. For example,
// createTransformatorLinear(5, 0) logs {5, 0} but returns 5 + 1 * index.
ICalibrationTransformatorPtr RecordingTransformatorFactory::Record(RecordedFactoryCall call, double a, double b,
                                                                  int strategy) const
{
    {
        // The lock covers only the push, so building the transformator runs unlocked.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    if (m_answerEmpty) {
        return {};
    }
    return LinearTestTransformator::Create(a, b == 0.0 ? 1.0 : b, strategy);
}

ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformator(
    kvra::calibration::ICalibrationConstantsFunctionalPtr, kvra::calibration::ICalibrationConstantsPhysicalPtr,
    kvra::calibration::ICalibrationPolynomialPtr) const
{
    NotRecorded("createTransformator");
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformator(
    kvra::calibration::ICalibrationConstantsFunctionalPtr, kvra::calibration::ICalibrationConstantsPhysicalPtr) const
{
    NotRecorded("createTransformator");
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorTrap(double begin, double step) const
{
    // begin becomes the intercept and step the slope.
    return Record({"Trap", {begin, step}, {}}, begin, step, kvra::calibration::CalibrationStrategyIonTrap);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorLinear(double c0, double c1) const
{
    return Record({"Linear", {c0, c1}, {}}, c0, c1, kvra::calibration::CalibrationStrategyLinear);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorIcr(
    std::int32_t size, std::int32_t calibrationMode, std::int32_t ftmsRawMode, bool quadratic, double frequencyLow,
    double frequencyWidth, double x, double y, double z) const
{
    // Integers are logged as doubles and the bool as 1.0 or 0.0, in argument order. frequencyLow
    // and frequencyWidth serve as intercept and slope.
    return Record({"Icr",
                   {static_cast<double>(size), static_cast<double>(calibrationMode), static_cast<double>(ftmsRawMode),
                    quadratic ? 1.0 : 0.0, frequencyLow, frequencyWidth, x, y, z},
                   {}},
                  frequencyLow, frequencyWidth, kvra::calibration::CalibrationStrategyFTMS);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorTof(
    kvra::calibration::ICalibrationConstantsFunctionalPtr, kvra::calibration::ICalibrationConstantsPhysicalPtr) const
{
    NotRecorded("createTransformatorTof (constants)");
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorTof(double timeDelay, double timeBase,
                                                                                   double c0, double c1,
                                                                                   double c2) const
{
    // c0 is the intercept and timeBase the slope. timeDelay, c1 and c2 are logged only.
    return Record({"Tof", {timeDelay, timeBase, c0, c1, c2}, {}}, c0, timeBase,
                  kvra::calibration::CalibrationStrategyTOF1);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorTof2(
    kvra::calibration::ICalibrationConstantsFunctionalPtr, kvra::calibration::ICalibrationConstantsPhysicalPtr) const
{
    NotRecorded("createTransformatorTof2");
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorPsd(
    double timeDelay, double timeBase, double c0, double c1, double c2, double uRefFull, double uSegment,
    double parentMass, double calibrationMass, std::int32_t minArg, std::int32_t maxArg,
    const std::vector<double>& spcCoefficients, const std::vector<double>& ocpCoefficients) const
{
    // Scalars go into the first list in argument order. The two coefficient vectors become the
    // vector entries, spc first.
    return Record({"Psd",
                   {timeDelay, timeBase, c0, c1, c2, uRefFull, uSegment, parentMass, calibrationMass,
                    static_cast<double>(minArg), static_cast<double>(maxArg)},
                   {spcCoefficients, ocpCoefficients}},
                  c0, timeBase, kvra::calibration::CalibrationStrategyPSD);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorHeva(
    double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
    const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
    double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex) const
{
    // hevaCoefficients is the only vector entry. The answer uses c0 and timeBase, like the Tof
    // overloads.
    return Record({"Heva",
                   {timeDelay, timeBase, c0, c1, c2, parentMass, time, calibrationParentMass, lowerCalibrationTime,
                    upperCalibrationTime, static_cast<double>(lowerIndex), static_cast<double>(upperIndex)},
                   {hevaCoefficients}},
                  c0, timeBase, kvra::calibration::CalibrationStrategyHEVA1);
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorHeva2(
    double, double, double, double, double, const std::vector<kvra::vlqlegacy::CCalibPolynomial>&,
    const kvra::vlqlegacy::CCalibPolynomial&, const std::vector<double>&, std::int32_t, double, double, std::int32_t,
    std::int32_t) const
{
    // The arguments are unnamed because the call only throws.
    NotRecorded("createTransformatorHeva2");
}
ICalibrationTransformatorPtr RecordingTransformatorFactory::createTransformatorPolynomial(
    double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
    const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
    double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex,
    const std::vector<double>& qpxCoefficients, double qpxC0, double qpxC2, double qpxMinimumMass,
    double qpxMaximumMass, bool enabled) const
{
    // Logged under its own name, but it answers with the same strategy as createTransformatorHeva.
    // The heva coefficients come before the qpx ones among the vector entries.
    return Record({"HevaQpx",
                   {timeDelay, timeBase, c0, c1, c2, parentMass, time, calibrationParentMass, lowerCalibrationTime,
                    upperCalibrationTime, static_cast<double>(lowerIndex), static_cast<double>(upperIndex), qpxC0,
                    qpxC2, qpxMinimumMass, qpxMaximumMass, enabled ? 1.0 : 0.0},
                   {hevaCoefficients, qpxCoefficients}},
                  c0, timeBase, kvra::calibration::CalibrationStrategyHEVA1);
}

// Returns the installed instance so the test can read Calls and ClearCalls on the object the
// registry now uses.
std::shared_ptr<RecordingTransformatorFactory> InstallRecordingTransformatorFactory()
{
    auto factory = std::make_shared<RecordingTransformatorFactory>();
    InternalTransformatorRegistry::SetCompatibilityFactory(factory);
    return factory;
}

}  // namespace KVRA::QADO::TESTING
