#pragma once
// A function made of one element per bar of a fixed partition of the knots: piecewise constant or linear bars,
// or a Haar wavelet decomposition on a dyadic hierarchy of bars.

#include <memory>
#include <vector>

#include "math/CFunctionImp.h"
#include "math/FunctionElements.h"

namespace kvra::math {

/// values[i0] / sqrt(IndexSpan) over its bar (type 1); the scaling element of a Haar decomposition.
class CConst1dElem : public CFuncBaseElem {
public:
    CConst1dElem(unsigned int geomIndex, unsigned int valueIndex);
    CConst1dElem(const CConst1dElem&) = default;
    using CFuncBaseElem::Value;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    int GetType() const override { return 1; }
    /// The basis function the coefficient multiplies: 1 / sqrt(IndexSpan).
    double Basis(const CFunctionImp& function, double x, int k) const;
};

/// A Haar wavelet over its bar (type 2): +c / sqrt(IndexSpan) up to the bar's middle, -c / sqrt(IndexSpan) after
/// it; k = 2 gives the raw coefficient c.
class CHaar1dElem : public CFuncBaseElem {
public:
    CHaar1dElem(unsigned int geomIndex, unsigned int valueIndex);
    CHaar1dElem(const CHaar1dElem&) = default;
    using CFuncBaseElem::Value;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    int GetType() const override { return 2; }
    /// The wavelet with unit coefficient (1.0 for k = 2).
    double Basis(const CFunctionImp& function, double x, int k) const;
};

/// Linear between values[i0] at the bar's start and values[i1] at its end (type 3).
class CLinear1dElem : public CFuncBaseElem {
public:
    CLinear1dElem(unsigned int geomIndex, unsigned int valueIndex0, unsigned int valueIndex1);
    CLinear1dElem(const CLinear1dElem&) = default;
    using CFuncBaseElem::Value;
    std::unique_ptr<CFuncBaseElem> Clone() const override;
    double Value(const CFunctionImp& function, double x, int k) const override;
    int GetType() const override { return 3; }
};

/// Kind 1: constant bars, kind 2: Haar decomposition, kind 3: linear bars.
class CFixedElementFunction : public CFunctionImp {
public:
    /// A thread's search state: the element under examination and, per level, the element of the last hit.
    struct ThreadLocalData {
        unsigned int current = 0;
        int initialised = 0;
        std::vector<unsigned int> levelIndex;
    };

    explicit CFixedElementFunction(int kind) : m_kind(kind) {}

    using CFunctionImp::Init;
    using CFunctionImp::operator();
    std::unique_ptr<CFunctionImp> Clone() const override;
    /// Raises std::invalid_argument for fewer than two knots or fewer values than knots.
    void Init(const std::vector<double>& x, const std::vector<double>& y, int& status) override;
    /// The bar containing x (0.0 where none does); for the Haar decomposition the sum over its levels.
    double operator()(double x, int k) const override;
    int GetType() const override { return 2; }

    int GetKind() const { return m_kind; }
    const std::vector<unsigned int>& GetLevelStarts() const { return m_levelStarts; }

private:
    CFixedElementFunction(const CFixedElementFunction&) = default;
    void InitBars(const std::vector<double>& x, const std::vector<double>& y);
    void InitHaar(const std::vector<double>& x, const std::vector<double>& y);

    int m_kind;
    std::vector<unsigned int> m_levelStarts;
};

}  // namespace kvra::math
