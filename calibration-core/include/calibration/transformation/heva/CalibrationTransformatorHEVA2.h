#pragma once
// The second-generation HEVA fragment transformator. The flight time of a fragment of mass m is
//   t = G(sqrt(|F(m)|)) + c,
// F the measured global polynomial (a correction of the mass scale, the identity when the global polynomial is
// disabled), G the HEVA2 polynomial prepared for the spectrum's parent mass as a function of sqrt(mass), c the
// correction time; both functions are CFunction strategy 6 (linear beyond their argument ranges). RawToMass solves
// G(w) = t - c numerically for w, squares it and, in calibration modes other than 0, inverts F near that value.
// Index and flight-time conversions, constants and the index offset belong to a private clone of a TOF base.
//
// G is cut into pieces on which it is monotonic (one piece, [0, largest double], unless the polynomial turns inside
// its argument range, which InitData reports with a WARN line). A time is inverted on the piece around the middle
// of the argument range when G takes it there, else on the first piece that takes it; the inversion starts from the
// straight line through a table of G over that piece. So a mass depends on its time alone: not on the thread, nor
// on what was converted before.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/CalibrationIdentity.h"
#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/transformation/heva/HevaTransformatorCommon.h"
#include "logger/Logger.h"
#include "math/CFunction.h"

namespace kvra::calibration::Transformation {

class CalibrationTransformatorHEVA2
    : public CloneableAs<CalibrationTransformatorHEVA2, HevaTransformatorCommon,
                         ICalibrationSerializationTransformators> {
public:
    /// Clones `base`, then stores a prepared clone of `polynomial` and builds F, G, c and the tolerance. A null
    /// polynomial or base raises std::invalid_argument; the errors of the preparation and of InitData propagate.
    CalibrationTransformatorHEVA2(ICalibrationPolynomialHEVA2Ptr polynomial, ICalibrationTransformatorPtr base);
    /// Clones the base and the polynomial (carrying its prepared state, not prepared again), copies the calibration
    /// mode and rebuilds the functions.
    CalibrationTransformatorHEVA2(const CalibrationTransformatorHEVA2& other);
    CalibrationTransformatorHEVA2& operator=(const CalibrationTransformatorHEVA2&) = delete;
    ~CalibrationTransformatorHEVA2() override;

    // ICalibrationTransformatorHEVA
    /// The held polynomial itself; changes made through it act after the next InitData (a setter below).
    ICalibrationPolynomialHEVAPtr GetPolynomial() const override { return m_polynomial; }
    /// Stores a prepared clone and rebuilds the functions. A null or non-HEVA2 polynomial raises
    /// std::invalid_argument and changes nothing.
    void SetPolynomial(const ICalibrationPolynomialHEVAPtr& polynomial) override;
    /// HEVA time and correction time = `time`, parent and measured parent mass = `parentMass`; prepares again.
    void setCurrentParentMass(double parentMass, double time) override;
    double getCurrentParentMass() const override;
    double getCurrentReferenceTime() const override;
    void setInterpolationMode(int mode) override;
    int getInterpolationMode() const override;

    // ICalibrationTransformator
    int GetCalibrationStrategy() const override { return CalibrationStrategyHEVA2; }
    /// The base's constants, after a WARN line: this family has no functional constants of its own.
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override;
    /// Always raises std::runtime_error.
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants) override;
    /// Always raises std::runtime_error.
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override;
    int GetCalibMode() const override { return m_calibMode; }
    /// Stores the mode (WARN for anything but 0); the functions are not rebuilt.
    void SetCalibMode(const int& mode) override;
    using HevaTransformatorCommon::MassToRaw;
    using HevaTransformatorCommon::RawToMass;
    /// G(sqrt(|F(mass)|)) + c; never raises.
    double MassToRaw(double mass) const override;
    /// Raises std::runtime_error "Heva2 RawToMass: unable to invert polynomial." when no piece of G takes the time
    /// raw - c.
    double RawToMass(double raw) const override;
    /// (0, +infinity) for m0 >= 0; only for a disabled global polynomial.
    std::pair<double, double> monotonicMassRange(double m0) const override;
    std::pair<double, double> usableMassRange(double massInside, double acceptableError) const override;
    std::string ToString() const override;

    // ICalibrationSerializationTransformators
    /// Appends the HEVA2 block: the 100-byte main block, the global polynomial, the parent polynomials, the VC0
    /// coefficients.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override { return CalibrationTypeIdHEVA2; }
    void SerializeToString(std::string& text) const override;
    std::string GetStringPrefix() const override { return Prefix::Heva2; }
    /// Appends two copies of the data section (DumpData).
    void SerializeDataToString(std::string& text) const override;
    /// One copy of the data section: own prefix, the base's prefix and constants, the parent polynomials, the global
    /// polynomial, VC0, modes and times, the prepared polynomials, index range and flag.
    void DumpData(std::ostringstream& out) const;

    /// The half-width of the search interval of F's inverse (four times the largest |F(x) - x| sampled).
    double GetGlobalPolynomialTolerance() const { return m_globalTolerance; }

private:
    void InitData();
    bool globalPolynomialEnabled() const;
    void Prepare();
    /// An interval of arguments on which G is monotonic, G at its ends, and G at evenly spaced arguments of its
    /// part inside the argument range (none when that part is empty).
    struct MonotonicPiece {
        double low = 0.0;
        double high = 0.0;
        double lowTime = 0.0;
        double highTime = 0.0;
        std::vector<double> arguments;
        std::vector<double> times;
    };
    /// Cuts [0, largest double] at the turning points of the polynomial inside `range`; the main piece holds
    /// `middle`.
    void FindMonotonicPieces(std::pair<double, double> range, const std::vector<double>& coefficients, double middle);
    /// The main piece when G takes y on it, else the first piece that does (the main one when none does).
    const MonotonicPiece& PieceFor(double y) const;
    /// Where the inversion of y on `piece` starts: the straight line through the table interval holding y (or the
    /// nearest one), kept inside the piece.
    static double StartFor(const MonotonicPiece& piece, double y);

    logging::Logger m_logger;
    ICalibrationPolynomialHEVA2Ptr m_polynomial;
    int m_calibMode = 0;
    double m_globalTolerance = 0.0;
    math::CFunction m_global;
    math::CFunction m_heva2;
    double m_correctionTime = 0.0;
    std::vector<MonotonicPiece> m_pieces;
    std::size_t m_mainPiece = 0;
};

}  // namespace kvra::calibration::Transformation
