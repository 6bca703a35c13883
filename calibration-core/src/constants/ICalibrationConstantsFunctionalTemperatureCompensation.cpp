/*
 * Converts a stored integer into the temperature-compensation mode enumeration, and raises a
 * runtime_error with a stack trace when the value lies outside that enumeration's range.
 */
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"

#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

ICalibrationConstantsFunctionalTemperatureCompensation::ENUM_TEMPERATURE_COMPENSATION_MODE
ICalibrationConstantsFunctionalTemperatureCompensation::compensationModeFromInt(int value)
{
    // Only the two end enumerators are checked, so every int between them is accepted and cast as
    // it is.
    if (value < TemperatureCompensationNone || value > TemperatureCompensationMultiple) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "ICalibrationConstantsFunctionalTemperatureCompensation::compensationModeFromInt: No such compensation "
            "mode: " +
            std::to_string(value)));
    }
    return static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(value);
}

}  // namespace kvra::calibration
