#pragma once
// The DRIM fragment calibration: stored SPC and OCP coefficient lists with voltages, calibration mass, parent mass
// and argument range; the polynomial coefficients for the current parent mass are derived from them.

#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/transformation/PolynomialCommonFields.h"
#include "calibration/transformation/psd/ICalibrationPolynomialPSD.h"

namespace kvra::calibration::Transformation {

class CalibrationPolynomialPSDDRIM
    : public CloneableAs<CalibrationPolynomialPSDDRIM, ICalibrationPolynomialPSDDRIM,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants,
                         PolynomialCommonFields> {
public:
    /// The PSD mode of the DRIM technique.
    static constexpr int DRIMMode = 2;

    /// Computes the polynomial coefficients; SPC and OCP lists of different lengths raise std::invalid_argument.
    CalibrationPolynomialPSDDRIM(const std::vector<double>& spc, const std::vector<double>& ocp, double uRefFull,
                                 double uSegment, double parentMass, double calibrationMass, double minArg,
                                 double maxArg);
    CalibrationPolynomialPSDDRIM(const CalibrationPolynomialPSDDRIM&) = default;
    CalibrationPolynomialPSDDRIM& operator=(const CalibrationPolynomialPSDDRIM&) = default;

    // ICalibrationPolynomial
    /// Exact comparison of parent mass, argument range, voltages and mode, then of the coefficient lists (this
    /// polynomial's as last computed against the other's computed anew), SPC and OCP; lists of different lengths
    /// are unequal.
    bool IsEqual(ICalibrationPolynomialPtr other) const override;
    /// Computes the coefficients anew from the current fields, stores and returns them. Not for concurrent use on
    /// one object.
    std::vector<double> GetCoefficients() const override;
    std::string ToString() const override;

    // ICalibrationPolynomialPSD
    double GetURefFull() const override { return m_uRefFull; }
    void SetURefFull(const double& value) override { m_uRefFull = value; }
    double GetUSegment() const override { return m_uSegment; }
    void SetUSegment(const double& value) override { m_uSegment = value; }
    int GetPSDMode() const override { return DRIMMode; }

    // ICalibrationPolynomialPSDDRIM (no setter recomputes the coefficients; the next GetCoefficients does)
    std::vector<double> GetSPCCoefficients() const override { return m_spc; }
    void SetSPCCoefficients(const std::vector<double>& coefficients) override { m_spc = coefficients; }
    std::vector<double> GetOCPCoefficients() const override { return m_ocp; }
    void SetOCPCoefficients(const std::vector<double>& coefficients) override { m_ocp = coefficients; }
    double GetCalibrationMass() const override { return m_calibrationMass; }
    void SetCalibrationMass(const double& mass) override { m_calibrationMass = mass; }

    /// c_i = (parent mass / calibration mass)^(1 - i/2) * SPC_i * U with U = USegment + 0.001 * sum of
    /// (1000 USegment)^(i/2) * OCP_i. Lists of different lengths raise std::invalid_argument and leave
    /// `destination` unchanged.
    void ComputePolynomialCoefficients(std::vector<double>& destination) const;

    /// Six doubles at 18 digits, then four vectors at 16 digits: the coefficients as last computed, an empty list,
    /// SPC and OCP.
    void SerializeConstantsToString(std::string& text) const override;
    /// The PSD text reader builds a new polynomial; this returns `text` unchanged.
    std::string DeserializeConstantsFromString(std::string text) override { return text; }

private:
    std::vector<double> m_spc;
    std::vector<double> m_ocp;
    /// As last computed (construction or GetCoefficients).
    mutable std::vector<double> m_coefficients;
    double m_calibrationMass;
    double m_uRefFull;
    double m_uSegment;
};

}  // namespace kvra::calibration::Transformation
