#pragma once
// The implementation behind a CFunction: points, geometric elements, function elements and values, with the
// default evaluation, derivative and inversion shared by both implementations.

#include <cstddef>
#include <memory>
#include <vector>

#include "math/FunctionElements.h"
#include "math/Geometry.h"
#include "math/ThreadPositions.h"

namespace kvra::math {

class CFunctionImp {
public:
    virtual ~CFunctionImp();
    CFunctionImp& operator=(const CFunctionImp&) = delete;

    virtual std::unique_ptr<CFunctionImp> Clone() const = 0;
    /// Stores the parameters, then initialises from x and y.
    virtual void Init(const std::vector<double>& x, const std::vector<double>& y, const std::vector<int>& parameters,
                      int& status);
    virtual void Init(const std::vector<double>& x, const std::vector<double>& y, int& status) = 0;
    /// The value of the element containing x, searched from where this thread's last search ended (the sum over
    /// all containing elements when the level count is 0); 0.0 where no element contains x.
    virtual double operator()(double x, int k) const;
    /// y[i] = f(x[i], 1) for i below the sizes of both; y keeps its size.
    virtual void operator()(const std::vector<double>& x, std::vector<double>& y) const;
    /// Central difference with step 1e-6.
    virtual double Derivative(double x, int k) const;
    /// x in [lo, hi] with f(x) = y: Newton from x0, bisection when Newton leaves the bracket or stalls; tolerance
    /// |y| * 1e-10. Never throws; failure gives ok = 0.
    virtual double Inverse(double y, double x0, double lo, double hi, int& ok, double& residual) const;
    /// The scalar inversion for n = min(sizes of y and x) values, each starting from the previous result; ok and
    /// residual take the size n, x keeps its size.
    virtual void Inverse(const std::vector<double>& y, std::vector<double>& x, double x0, double lo, double hi,
                         std::vector<int>& ok, std::vector<double>& residual) const;
    /// The x of every point, in order.
    virtual void GetXValues(std::vector<double>& out) const;
    /// 1 for CSpec1dElementFunction, 2 for CFixedElementFunction.
    virtual int GetType() const = 0;

    // What the elements read from their function; an index outside the data raises std::out_of_range.
    const CGeomBasePoint& GetPoint(std::size_t i) const { return *m_points.at(i); }
    std::size_t GetPointCount() const { return m_points.size(); }
    const CGeomBaseElem& GetGeomElem(std::size_t i) const { return *m_geomElems.at(i); }
    std::size_t GetGeomElemCount() const { return m_geomElems.size(); }
    const CFuncBaseElem& GetFuncElem(std::size_t i) const { return *m_vFuncElems.at(i); }
    std::size_t GetFuncElemCount() const { return m_vFuncElems.size(); }
    double GetValue(std::size_t i) const { return m_values.at(i); }
    const std::vector<double>& GetValues() const { return m_values; }
    unsigned int GetLevelCount() const { return m_levelCount; }
    const std::vector<int>& GetParameters() const { return m_parameters; }

protected:
    CFunctionImp() = default;
    /// Deep copy of the data; the copy has its own per-thread positions.
    CFunctionImp(const CFunctionImp& other);

    /// Drops points, elements and values (before a new initialisation).
    void Clear();
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
    /// Index of the first function element in [first, first + count) that contains x, probing from `position`
    /// (first when outside that range) upwards and wrapping to first, at most twice round; kNotFound when none
    /// does. `position` ends on the element after the last one probed.
    std::size_t FindElement(double x, std::size_t first, std::size_t count, std::size_t& position) const;

    unsigned int m_levelCount = 0;
    std::vector<int> m_parameters;
    std::vector<std::unique_ptr<CGeomBasePoint>> m_points;
    std::vector<std::unique_ptr<CGeomBaseElem>> m_geomElems;
    std::vector<std::unique_ptr<CFuncBaseElem>> m_vFuncElems;
    std::vector<double> m_values;
    detail::ObjectId m_id;
};

}  // namespace kvra::math
