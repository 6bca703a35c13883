/*
 * Writes a transformator's text prefix followed by its physical and then its functional constants
 * text to a stream. The transformator must offer the serialization face, and both of its constants
 * must offer the constants text face. Otherwise invalid_argument is thrown before anything reaches
 * the stream.
 */
#include "calibration/transformation/SerializePraefixAndConstants.h"

#include <stdexcept>
#include <string>

#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

void SerializePraefixAndConstants(ICalibrationTransformatorPtr transformer, std::ostringstream& os)
{
    // Indentation for the second line of both error messages.
    const std::string tabs(12, '\t');
    const auto serialization = std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(transformer);
    // A null transformer also lands here, since dynamic_pointer_cast of a null pointer yields
    // null.
    if (!serialization) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::SerializePraefixAndConstants(ICalibrationTransformatorPtr transformer, "
            "std::ostringstream &  os):\n" +
            tabs + "transformator does not offer ICalibrationSerializationTransformatorsPtr"));
    }
    const auto physical = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(transformer->GetPhysicalConstants());
    const auto functional =
        std::dynamic_pointer_cast<ICalibrationSerializationConstants>(transformer->GetFunctionalConstants());
    if (!physical || !functional) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::SerializePraefixAndConstants( kvra::calibration::ICalibrationTransformatorPtr "
            "transformer, std::ostringstream &  os ):\n" +
            tabs + "transformator does not hold valid physical and functional constants"));
    }
    std::string physicalText;
    physical->SerializeConstantsToString(physicalText);
    std::string functionalText;
    functional->SerializeConstantsToString(functionalText);
    // One space follows the prefix; the two constants texts are joined with no separator added
    // here.
    os << serialization->GetStringPrefix() << ' ' << physicalText << functionalText;
}

}  // namespace kvra::calibration::Transformation
