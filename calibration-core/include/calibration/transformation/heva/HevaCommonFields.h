#pragma once
// The index range, ignore flag, correction time and HEVA time that both HEVA polynomials carry, with their ten
// accessors. The HEVA polynomials name this class among the bases of CloneableAs.

#include "calibration/transformation/heva/ICalibrationPolynomialHEVA.h"

namespace kvra::calibration::Transformation {

class HevaCommonFields : public virtual ICalibrationPolynomialHEVA {
public:
    int GetMinIndex() const override { return m_minIndex; }
    void SetMinIndex(const int& index) override { m_minIndex = index; }
    int GetMaxIndex() const override { return m_maxIndex; }
    void SetMaxIndex(const int& index) override { m_maxIndex = index; }
    bool GetIgnoreIndexBounds() const override { return m_ignoreIndexBounds; }
    void SetIgnoreIndexBounds(const bool& ignore) override { m_ignoreIndexBounds = ignore; }
    double GetCorrectionTime() const override { return m_correctionTime; }
    void SetCorrectionTime(const double& time) override { m_correctionTime = time; }
    double GetHevaTime() const override { return m_hevaTime; }
    void SetHevaTime(const double& time) override { m_hevaTime = time; }

protected:
    HevaCommonFields() = default;
    HevaCommonFields(const HevaCommonFields&) = default;
    HevaCommonFields& operator=(const HevaCommonFields&) = default;

    /// "\t\tidx range = [lo,hi] ignore? yes|no" and a line break.
    void DumpIndexRange(std::ostream& out) const
    {
        out << "\t\tidx range = [" << m_minIndex << "," << m_maxIndex << "] ignore? "
            << (m_ignoreIndexBounds ? "yes" : "no") << '\n';
    }

private:
    int m_minIndex = 0;
    int m_maxIndex = 0;
    bool m_ignoreIndexBounds = false;
    double m_correctionTime = 0.0;
    double m_hevaTime = 0.0;
};

}  // namespace kvra::calibration::Transformation
