#pragma once
// Points on the x axis and the geometric elements (intervals over points) of a function object.

#include <memory>
#include <vector>

namespace kvra::math {

class CFunctionImp;

/// A point of a function's geometry.
class CGeomBasePoint {
public:
    virtual ~CGeomBasePoint() = default;
    virtual CGeomBasePoint& operator=(const CGeomBasePoint& other);
    virtual std::unique_ptr<CGeomBasePoint> Clone() const = 0;
    /// The coordinate.
    virtual double X() const = 0;

    int GetDimension() const { return m_dimension; }

protected:
    explicit CGeomBasePoint(int dimension) : m_dimension(dimension) {}
    CGeomBasePoint(const CGeomBasePoint&) = default;

    int m_dimension;
};

/// A point on the x axis.
class CGeomPoint1d : public CGeomBasePoint {
public:
    explicit CGeomPoint1d(double x) : CGeomBasePoint(1), m_x(x) {}
    CGeomPoint1d(const CGeomPoint1d&) = default;
    CGeomBasePoint& operator=(const CGeomBasePoint& other) override;
    std::unique_ptr<CGeomBasePoint> Clone() const override;
    double X() const override { return m_x; }

private:
    double m_x;
};

/// An interval over points of a function, addressed by point index.
class CGeomBaseElem {
public:
    virtual ~CGeomBaseElem() = default;
    virtual std::unique_ptr<CGeomBaseElem> Clone() const = 0;
    virtual bool Contains(const CFunctionImp& function, double x) const = 0;
    /// Distance between the end points on the x axis.
    virtual double Length(const CFunctionImp& function) const = 0;
    /// Number of point intervals spanned.
    virtual double IndexSpan(const CFunctionImp& function) const = 0;
    virtual unsigned int GetPointIndex(unsigned int i) const = 0;
    virtual unsigned int GetPointCount() const = 0;
    virtual int GetType() const = 0;
    virtual CGeomBaseElem& operator=(const CGeomBaseElem& other) = 0;

protected:
    CGeomBaseElem() = default;
    CGeomBaseElem(const CGeomBaseElem&) = default;
};

/// The span of a whole data set: the function's points 0 and 1, in either order (type 2).
class CSpec1dElem : public CGeomBaseElem {
public:
    CSpec1dElem() = default;
    CSpec1dElem(const CSpec1dElem&) = default;
    std::unique_ptr<CGeomBaseElem> Clone() const override;
    bool Contains(const CFunctionImp& function, double x) const override;
    double Length(const CFunctionImp& function) const override;
    double IndexSpan(const CFunctionImp& function) const override { return 1.0; }
    unsigned int GetPointIndex(unsigned int i) const override { return i < 2 ? i : 0; }
    unsigned int GetPointCount() const override { return 2; }
    int GetType() const override { return 2; }
    CGeomBaseElem& operator=(const CGeomBaseElem& other) override { return *this; }
};

/// A bar between a start and an end point, optionally with a middle point (type 1).
class CBar1dElem : public CGeomBaseElem {
public:
    CBar1dElem(unsigned int start, unsigned int end) : m_indices{start, end} {}
    CBar1dElem(unsigned int start, unsigned int end, unsigned int middle) : m_indices{start, end, middle} {}
    CBar1dElem(const CBar1dElem&) = default;
    std::unique_ptr<CGeomBaseElem> Clone() const override;
    /// Within 1e-8 of the bar [start, end], or exactly inside a reversed bar.
    bool Contains(const CFunctionImp& function, double x) const override;
    double Length(const CFunctionImp& function) const override;
    double IndexSpan(const CFunctionImp& function) const override;
    unsigned int GetPointIndex(unsigned int i) const override { return i < m_indices.size() ? m_indices[i] : 0; }
    unsigned int GetPointCount() const override { return 2; }
    int GetType() const override { return 1; }
    CGeomBaseElem& operator=(const CGeomBaseElem& other) override;

    /// Whether a middle point index is stored.
    bool HasMiddle() const { return m_indices.size() > 2; }

private:
    std::vector<unsigned int> m_indices;
};

}  // namespace kvra::math
