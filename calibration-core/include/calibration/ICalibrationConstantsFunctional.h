#pragma once
// Fitted coefficients of a calibration law and the computation views transformators read them through.

#include <memory>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationConstantsFunctional;
using ICalibrationConstantsFunctionalPtr = std::shared_ptr<ICalibrationConstantsFunctional>;
using ICalibrationConstantsFunctionalConstPtr = std::shared_ptr<const ICalibrationConstantsFunctional>;

class ICalibrationConstantsFunctional : public virtual ICloneable {
public:
    /// Calibration mode; -1 when not set.
    virtual int GetCalibMode() const = 0;
    virtual void SetCalibMode(const int& mode) = 0;
    virtual bool IsEqual(ICalibrationConstantsFunctionalPtr other) const = 0;
    virtual int GetCalibrationStrategy() const = 0;
    virtual void AssimilateIndexOffset(double indexOffset) = 0;
    virtual std::string ToString() const = 0;
};

/// Coefficients of a law that is linear in its variable.
class ICalibrationConstantsFunctionalComputationLinear : public virtual ICloneable {
public:
    virtual double GetComputationC0() const = 0;
    virtual void SetComputationC0(const double& c0) = 0;
    virtual double GetComputationC1() const = 0;
    virtual void SetComputationC1(const double& c1) = 0;
};

class ICalibrationConstantsFunctionalComputationQuadratic
    : public virtual ICalibrationConstantsFunctionalComputationLinear {
public:
    virtual double GetComputationC2() const = 0;
    virtual void SetComputationC2(const double& c2) = 0;
    virtual bool GetQuadraticFlag() const = 0;
    virtual double GetComputationSquareTerm() const = 0;
};

/// TOF1 coefficients as stored and exchanged; the linear coefficient is stored as 1e12 / k.
class ICalibrationConstantsFunctionalTOF1 : public virtual ICalibrationConstantsFunctional,
                                            public virtual ICalibrationConstantsFunctionalComputationQuadratic {
public:
    virtual double GetC0() const = 0;
    virtual void SetC0(const double& c0) = 0;
    virtual double GetC1() const = 0;
    virtual void SetC1(const double& c1) = 0;
    virtual double GetC2() const = 0;
    virtual void SetC2(const double& c2) = 0;
};

using ICalibrationConstantsFunctionalTOF1Ptr = std::shared_ptr<ICalibrationConstantsFunctionalTOF1>;

/// Linear law: m/z = c0 + c1 * raw.
class ICalibrationConstantsFunctionalLinear : public virtual ICalibrationConstantsFunctional {
public:
    virtual double GetC0() const = 0;
    virtual void SetC0(const double& c0) = 0;
    virtual double GetC1() const = 0;
    virtual void SetC1(const double& c1) = 0;
};

using ICalibrationConstantsFunctionalLinearPtr = std::shared_ptr<ICalibrationConstantsFunctionalLinear>;

/// Ion-trap law: m/z = c0 + c1 * raw (+ c2 * raw * raw for the quadratic transformator).
class ICalibrationConstantsFunctionalCorvane : public virtual ICalibrationConstantsFunctional,
                                               public virtual ICalibrationConstantsFunctionalComputationQuadratic {
public:
    virtual double GetC0() const = 0;
    virtual void SetC0(const double& c0) = 0;
    virtual double GetC1() const = 0;
    virtual void SetC1(const double& c1) = 0;
    virtual double GetC2() const = 0;
    virtual void SetC2(const double& c2) = 0;
};

using ICalibrationConstantsFunctionalCorvanePtr = std::shared_ptr<ICalibrationConstantsFunctionalCorvane>;

class ICalibrationConstantsFunctionalComputationCubic
    : public virtual ICalibrationConstantsFunctionalComputationQuadratic {
public:
    virtual double GetComputationC3() const = 0;
    virtual void SetComputationC3(const double& c3) = 0;
};

/// Mass shift of a TOF2 law.
class ICalibrationConstantsFunctionalComputationShift : public virtual ICloneable {
public:
    virtual double GetComputationShift() const = 0;
    virtual void SetComputationShift(const double& shift) = 0;
};

/// TOF2 coefficients as stored and exchanged; the linear coefficient is stored as 1e12 / k.
class ICalibrationConstantsFunctionalTOF2 : public virtual ICalibrationConstantsFunctional,
                                            public virtual ICalibrationConstantsFunctionalComputationShift,
                                            public virtual ICalibrationConstantsFunctionalComputationCubic {
public:
    virtual double GetC0() const = 0;
    virtual void SetC0(const double& c0) = 0;
    virtual double GetC1() const = 0;
    virtual void SetC1(const double& c1) = 0;
    virtual double GetC2() const = 0;
    virtual void SetC2(const double& c2) = 0;
    virtual double GetC3() const = 0;
    virtual void SetC3(const double& c3) = 0;
};

using ICalibrationConstantsFunctionalTOF2Ptr = std::shared_ptr<ICalibrationConstantsFunctionalTOF2>;

/// FTMS laws in 1/m; the calibration mode (0..6) chooses the class, the raw mode travels with it.
class ICalibrationConstantsFunctionalFTMS : public virtual ICalibrationConstantsFunctional {
public:
    virtual int GetFTMSRawMode() const = 0;
    virtual void SetFTMSRawMode(const int& mode) = 0;
    /// False for every class of the system (the legacy type id 258 is never written).
    virtual bool GetAlternateTypeFlag() const = 0;
};

using ICalibrationConstantsFunctionalFTMSPtr = std::shared_ptr<ICalibrationConstantsFunctionalFTMS>;

/// Modes 0 and 4: f = c0 + c1 / m with c0 = -beta, c1 = freq high.
class ICalibrationConstantsFunctionalFTMS04 : public virtual ICalibrationConstantsFunctionalFTMS {
public:
    virtual double GetBeta() const = 0;
    virtual void SetBeta(const double& beta) = 0;
    virtual double GetFreqHigh() const = 0;
    virtual void SetFreqHigh(const double& freqHigh) = 0;
};

using ICalibrationConstantsFunctionalFTMS04Ptr = std::shared_ptr<ICalibrationConstantsFunctionalFTMS04>;

/// Modes 1, 3, 5 and 6: f = c0 + c1 / m + c2 / (m * m) with c0 = beta, c1 = freq high, c2 = alpha.
class ICalibrationConstantsFunctionalFTMS1356
    : public virtual ICalibrationConstantsFunctionalFTMS,
      public virtual ICalibrationConstantsFunctionalComputationQuadratic {
public:
    virtual double GetAlpha() const = 0;
    virtual void SetAlpha(const double& alpha) = 0;
    virtual double GetBeta() const = 0;
    virtual void SetBeta(const double& beta) = 0;
    virtual double GetFreqHigh() const = 0;
    virtual void SetFreqHigh(const double& freqHigh) = 0;
    virtual void SetQuadraticFlag(bool flag) = 0;
};

using ICalibrationConstantsFunctionalFTMS1356Ptr = std::shared_ptr<ICalibrationConstantsFunctionalFTMS1356>;

}  // namespace kvra::calibration
