/*
 * Builds the text form of a transformator in three parts on one prepared stream. First comes a
 * calibrator header with strategy, index offset and index bounds. Next is a QPX section taken from
 * a QPX decorator if the chain has one. Last is the data text of the transformator left once that
 * decorator is peeled off.
 */
#include "calibration/transformation/SerializeTransformatorTemplate.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/transformation/ICalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/CalibrationUtilities.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "ztl/NumericConversion.h"

namespace kvra::calibration::Transformation {

namespace {

// Written whenever there is no QPX decorator or it holds no polynomial, so a QPX section is always
// present in the text.
constexpr const char* EmptyQPXSection =
    " V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 0  c2 0 c0 0 minMass 0 maxMass 0 bUse 0 endCQPXData ";

/// The nearest whole index, halves upwards. Rounding by truncating value + 0.5 would move every negative whole
/// number up by one (an offset or lower bound of -3 written as -2), so a text read and written again drifted.
int RoundedIndex(double value)
{
    // Halves go toward plus infinity: -2.5 gives floor(-2.0) = -2 and 2.5 gives 3.
    return KVRA::ZTL::GENERIC::TruncateToInteger<int>(std::floor(value + 0.5));
}

}  // namespace

void SerializeCalibratorHeader(ICalibrationTransformatorConstPtr transformer, std::ostream& os)
{
    const int strategy = transformer->GetCalibrationStrategy();
    const double offset = transformer->GetIndexOffset();
    // The literal 1 between strategy and offset is written for every transformator.
    os << Prefix::Calibrator << ' ' << strategy << " 1 " << RoundedIndex(offset) << ' ';
    const auto* checker = dynamic_cast<const ICalibrationTransformatorIndexBoundsChecker*>(transformer.get());
    // Transformators with index bounds write flag 1 and their rounded bounds; others write flag 0
    // with the full int range as bounds.
    if (checker != nullptr) {
        os << 1 << ' ' << RoundedIndex(checker->GetLowerBound()) << ' ' << RoundedIndex(checker->GetUpperBound())
           << ' ';
    } else {
        os << 0 << ' ' << std::numeric_limits<int>::min() << ' ' << std::numeric_limits<int>::max() << ' ';
    }
}

ICalibrationTransformatorConstPtr SerializeQPXData(ICalibrationTransformatorConstPtr transformer, std::ostream& os)
{
    const auto utilities = std::make_shared<Utilities::CalibrationUtilities>();
    const auto qpx = utilities->FindQPXDecorator(transformer);
    if (!qpx) {
        os << EmptyQPXSection;
        // Without a decorator the transformator itself is what gets serialized next.
        return transformer;
    }
    const auto polynomial = qpx->GetPolynomial();
    if (!polynomial) {
        os << EmptyQPXSection;
    } else {
        std::string section;
        AppendQPXSection(section, *polynomial, qpx->IsEnabled());
        os << section;
    }
    // Even without a polynomial the decorator is skipped and its inner transformator is returned.
    return qpx->GetTransformator();
}

void SerializeTransformatorTemplate(ICalibrationTransformatorConstPtr transformer, std::string& s)
{
    std::ostringstream os;
    ReadyCalibrationStream(os);
    SerializeCalibratorHeader(transformer, os);
    const auto rest = SerializeQPXData(transformer, os);
    // rest keeps the object alive for as long as this raw pointer is used.
    const auto* face = dynamic_cast<const ICalibrationSerializationTransformators*>(rest.get());
    if (face == nullptr) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::SerializeTransformatorTemplate( ICalibrationTransformatorPtr "
            "transformer, std::string & s )\nTransformer does not offer serialization interface."));
    }
    std::string data;
    face->SerializeDataToString(data);
    os << data;
    // s is only assigned here, so on any throw above it keeps its earlier content.
    s = os.str();
}

}  // namespace kvra::calibration::Transformation
