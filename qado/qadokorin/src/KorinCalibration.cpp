/*
 * Builds calibration transformators from the internal registry's compatibility factory. For the
 * TOF, linear and PSD kinds, it wraps the result when a QPX correction set is passed. The wrapping
 * is done by one process-wide decorator that SetQPXDecorator installs; it lives in a
 * function-local static guarded by its own mutex, and Decorate copies it under the lock before
 * calling it. A QPX set passed while no decorator is installed raises a runtime_error. HEVA hands
 * the QPX values to the factory's polynomial transformator instead of decorating, and ICR takes no
 * QPX set.
 */
#include "qadokorin/KorinCalibration.h"

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace KVRA::QADO::KORIN {

namespace {

std::mutex& DecoratorMutex()
{
    // Constructed on its first call, so it exists whenever the setter or Decorate first needs it.
    static std::mutex mutex;
    return mutex;
}

QPXDecorator& InstalledDecorator()
{
    // Empty until SetQPXDecorator stores one; read or replaced only while DecoratorMutex is held.
    static QPXDecorator decorator;
    return decorator;
}

ICalibrationTransformatorPtr Decorate(ICalibrationTransformatorPtr inner, const QPXCorrectionSet* qpx)
{
    // A null set means no correction was asked for, so no decorator has to be installed.
    if (qpx == nullptr) {
        return inner;
    }
    QPXDecorator decorator;
    {
        const std::lock_guard<std::mutex> lock(DecoratorMutex());
        // Copied under the lock and called after it is released, so a decorator that runs long or
        // itself calls SetQPXDecorator neither holds nor re-locks the non-recursive mutex; a swap
        // during the call affects only later calls.
        decorator = InstalledDecorator();
    }
    // An empty decorator (none installed, or an empty one set) must not silently drop a requested
    // correction.
    if (!decorator) {
        throw std::runtime_error("QPX correction not available");
    }
    return decorator(inner, *qpx);
}

kvra::calibration::ICalibrationTransformatorFactoryPtr Factory()
{
    return InternalTransformatorRegistry::GetCompatibilityFactory();
}

}  // namespace

QPXDecorator SetQPXDecorator(QPXDecorator decorator)
{
    const std::lock_guard<std::mutex> lock(DecoratorMutex());
    // Returns the previously installed decorator so the caller can restore it; installing an empty
    // one makes every later call with a QPX set throw.
    return std::exchange(InstalledDecorator(), std::move(decorator));
}

ICalibrationTransformatorPtr CreateTOFTransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                    const QPXCorrectionSet* qpx)
{
    return Decorate(Factory()->createTransformatorTof(delay, dw, ml2, ml1, ml3), qpx);
}

ICalibrationTransformatorPtr CreateLinearTransformator(double first, double step, const QPXCorrectionSet* qpx)
{
    return Decorate(Factory()->createTransformatorLinear(first, step), qpx);
}

ICalibrationTransformatorPtr CreateICRTransformator(int count, int calmet, int mode, bool tilt, double frLow,
                                                    double swH, double ml3, double ml2, double ml1)
{
    return Factory()->createTransformatorIcr(count, calmet, mode, tilt, frLow, swH, ml3, ml2, ml1);
}

ICalibrationTransformatorPtr CreateHEVATransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                     double parent, double hevaTime,
                                                     const std::vector<double>& coefficients,
                                                     double calibrationParent, double lowerTime, double upperTime,
                                                     int count, const QPXCorrectionSet* qpx)
{
    const auto factory = Factory();
    if (qpx == nullptr) {
        return factory->createTransformatorHeva(delay, dw, ml2, ml1, ml3, parent, hevaTime, coefficients,
                                                calibrationParent, lowerTime, upperTime, 0, count);
    }
    // With a QPX set, its coefficients, c0, c2, bounds and use flag go straight to the factory's
    // polynomial transformator, so this path works without an installed decorator.
    return factory->createTransformatorPolynomial(delay, dw, ml2, ml1, ml3, parent, hevaTime, coefficients,
                                                  calibrationParent, lowerTime, upperTime, 0, count,
                                                  qpx->coefficients, qpx->c0, qpx->c2, qpx->lowerBound,
                                                  qpx->upperBound, qpx->use);
}

ICalibrationTransformatorPtr CreatePSDTransformator(double delay, double dw, double ml2, double ml1, double ml3,
                                                    double refFull, double urefl, double parent,
                                                    double calibrationParent, int count,
                                                    const std::vector<double>& spc, const std::vector<double>& ocp,
                                                    const QPXCorrectionSet* qpx)
{
    return Decorate(Factory()->createTransformatorPsd(delay, dw, ml2, ml1, ml3, refFull, urefl, parent,
                                                      calibrationParent, 0, count, spc, ocp),
                    qpx);
}

void CreatePsdClassicTransformator(const std::vector<double>& /*coefficients*/)
{
    // Always throws; the coefficients are ignored.
    throw std::runtime_error("PsdClassic not supported");
}

}  // namespace KVRA::QADO::KORIN
