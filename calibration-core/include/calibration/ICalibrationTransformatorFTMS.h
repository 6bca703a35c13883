#pragma once
// FTMS faces of a transformator: the FTMS raw mode of its functional constants, and the quadratic flag of the
// quadratic FTMS transformator. Reached by casting an ICalibrationTransformatorPtr.

#include <memory>

#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration {

class ICalibrationTransformatorFTMS : public virtual ICalibrationTransformator {
public:
    /// The FTMS raw mode of the held functional constants.
    virtual int GetFTMSMode() const = 0;
    /// Writes the raw mode into the held functional constants only; the grid keeps its values until constants are
    /// set again.
    virtual void SetFTMSMode(const int& mode) = 0;

protected:
    ICalibrationTransformatorFTMS() = default;
    ICalibrationTransformatorFTMS(const ICalibrationTransformatorFTMS&) = default;
    ICalibrationTransformatorFTMS& operator=(const ICalibrationTransformatorFTMS&) = default;
};

using ICalibrationTransformatorFTMSPtr = std::shared_ptr<ICalibrationTransformatorFTMS>;
using ICalibrationTransformatorFTMSConstPtr = std::shared_ptr<const ICalibrationTransformatorFTMS>;

class ICalibrationTransformatorFTMSQuadratic : public virtual ICalibrationTransformatorFTMS {
public:
    /// A flag of the transformator itself (false at first); no conversion, comparison, text or block reads it.
    virtual bool GetQuadraticFlag() const = 0;
    virtual void SetQuadraticFlag(const bool& flag) = 0;

protected:
    ICalibrationTransformatorFTMSQuadratic() = default;
    ICalibrationTransformatorFTMSQuadratic(const ICalibrationTransformatorFTMSQuadratic&) = default;
    ICalibrationTransformatorFTMSQuadratic& operator=(const ICalibrationTransformatorFTMSQuadratic&) = default;
};

using ICalibrationTransformatorFTMSQuadraticPtr = std::shared_ptr<ICalibrationTransformatorFTMSQuadratic>;

}  // namespace kvra::calibration
