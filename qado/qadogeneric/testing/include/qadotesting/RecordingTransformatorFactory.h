#pragma once
// A transformator factory for tests: every operation notes its name and arguments and answers a
// LinearTestTransformator that reports the calibration strategy of the family asked for.
//
// Masses of the answers: TOF, PSD and HEVA forms: mass = c0 + timeBase * index (the third and the second
// number); linear: c0 + c1 * index; FTMS: frequencyLow + frequencyWidth * index; ion trap: begin + step * index.
// A slope of 0 becomes 1.

#include "calibration/TransformatorFactories.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KVRA::QADO::TESTING {

struct RecordedFactoryCall {
    std::string operation;                      ///< "Tof", "Linear", "Icr", "Psd", "Heva", "HevaQpx", "Trap"
    std::vector<double> numbers;                ///< the scalar arguments in order (integers and flags as doubles)
    std::vector<std::vector<double>> vectors;   ///< the vector arguments in order
};

class RecordingTransformatorFactory : public kvra::calibration::ICalibrationTransformatorFactory {
public:
    std::vector<RecordedFactoryCall> Calls() const;
    void ClearCalls();
    /// While set, every operation still records its call but answers an empty pointer.
    void AnswerEmpty(bool empty) { m_answerEmpty = empty; }

    kvra::calibration::ICloneablePtr Clone() const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformator(
        kvra::calibration::ICalibrationConstantsFunctionalPtr, kvra::calibration::ICalibrationConstantsPhysicalPtr,
        kvra::calibration::ICalibrationPolynomialPtr) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformator(
        kvra::calibration::ICalibrationConstantsFunctionalPtr,
        kvra::calibration::ICalibrationConstantsPhysicalPtr) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorTrap(double beginRawMass,
                                                                            double measurementsPerRawMass) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorLinear(double c0, double c1) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorIcr(std::int32_t size,
                                                                           std::int32_t calibrationMode,
                                                                           std::int32_t ftmsRawMode, bool quadratic,
                                                                           double frequencyLow, double frequencyWidth,
                                                                           double x, double y, double z) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorTof(
        kvra::calibration::ICalibrationConstantsFunctionalPtr,
        kvra::calibration::ICalibrationConstantsPhysicalPtr) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorTof(double timeDelay, double timeBase, double c0,
                                                                           double c1, double c2) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorTof2(
        kvra::calibration::ICalibrationConstantsFunctionalPtr,
        kvra::calibration::ICalibrationConstantsPhysicalPtr) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorPsd(
        double timeDelay, double timeBase, double c0, double c1, double c2, double uRefFull, double uSegment,
        double parentMass, double calibrationMass, std::int32_t minArg, std::int32_t maxArg,
        const std::vector<double>& spcCoefficients, const std::vector<double>& ocpCoefficients) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorHeva(
        double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
        const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
        double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorHeva2(
        double, double, double, double, double, const std::vector<kvra::vlqlegacy::CCalibPolynomial>&,
        const kvra::vlqlegacy::CCalibPolynomial&, const std::vector<double>&, std::int32_t, double, double,
        std::int32_t, std::int32_t) const override;
    kvra::calibration::ICalibrationTransformatorPtr createTransformatorPolynomial(
        double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
        const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
        double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex,
        const std::vector<double>& qpxCoefficients, double qpxC0, double qpxC2, double qpxMinimumMass,
        double qpxMaximumMass, bool enabled) const override;

private:
    kvra::calibration::ICalibrationTransformatorPtr Record(RecordedFactoryCall call, double a, double b,
                                                          int strategy) const;

    mutable std::mutex m_mutex;
    mutable std::vector<RecordedFactoryCall> m_calls;
    std::atomic<bool> m_answerEmpty{false};
};

/// Installs a new RecordingTransformatorFactory as the process-wide transformator factory and returns it.
std::shared_ptr<RecordingTransformatorFactory> InstallRecordingTransformatorFactory();

}  // namespace KVRA::QADO::TESTING
