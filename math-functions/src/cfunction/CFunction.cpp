/*
 * Wraps a polymorphic CFunctionImp picked by an integer strategy and forwards evaluation,
 * differentiation and inversion to it. Init or the status constructor sets the strategy.
 * GetStrategy builds the matching implementation, and Build runs the setup on it, installing it
 * only once setup finishes, so a failed build leaves m_imp empty. m_status holds 1 after a
 * successful build and 2100 after a failed one. With no implementation, evaluations return 0 and
 * Inverse reports failure; each copy holds its own clone of the implementation.
 */
#include "math/CFunction.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "diagnostics/ThrowWithStackTrace.h"
#include "math/CFixedElementFunction.h"
#include "math/CSpec1dElementFunction.h"

namespace kvra::math {

// Deep copy: the implementation is cloned, not shared, and an empty source gives an empty copy.
CFunction::CFunction(const CFunction& other)
    : m_status(other.m_status), m_imp(other.m_imp ? other.m_imp->Clone() : nullptr), m_strategy(other.m_strategy)
{
}

CFunction& CFunction::operator=(const CFunction& other)
{
    if (&other != this) {
        // Copy-and-swap: the clone is made in a local first, so if cloning throws this object
        // keeps its old state.
        CFunction copy(other);
        std::swap(m_status, copy.m_status);
        std::swap(m_imp, copy.m_imp);
        std::swap(m_strategy, copy.m_strategy);
    }
    return *this;
}

template <class Setup>
void CFunction::Build(int strategy, Setup&& setup)
{
    // Dropping the old implementation first means a throwing setup leaves no implementation rather
    // than a stale one; m_strategy still takes the new value.
    m_imp.reset();
    m_strategy = strategy;
    try {
        // GetStrategy reads m_strategy, so it must be assigned just above.
        std::unique_ptr<CFunctionImp> imp = GetStrategy();
        setup(*imp);
        // Installed only after setup has returned normally.
        m_imp = std::move(imp);
    } catch (const std::bad_alloc&) {
        m_status = 2100;
        throw;  // the machine out of memory, not data that make no function: passed on as it is
    } catch (const std::exception& e) {
        // Callers see the message only, not the type or the attached diagnostics.
        m_status = 2100;
        throw CFunctionException(e.what());
    }
    // Reached only when setup returned without throwing.
    m_status = 1;
}

// Sets the caller's status to 2101 before rethrowing a CFunctionException and to 1 on success; a
// bad_alloc passes through without touching it.
CFunction::CFunction(int strategy, const std::vector<double>& x, const std::vector<double>& y, int& status)
    : m_strategy(strategy)
{
    try {
        Build(strategy, [&](CFunctionImp& imp) {
            int initStatus = 0;
            imp.Init(x, y, initStatus);
        });
    } catch (const CFunctionException&) {
        status = 2101;
        throw;
    }
    status = 1;
}

CFunction::~CFunction() = default;

// Returns 1 on success; failures reach the caller only as exceptions from Build.
int CFunction::Init(int strategy, const std::vector<double>& x, const std::vector<double>& y)
{
    Build(strategy, [&](CFunctionImp& imp) {
        int status = 0;
        imp.Init(x, y, status);
    });
    return 1;
}

// The parameters go to the implementation's four-argument Init, which stores them before building
// the element.
int CFunction::Init(int strategy, const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<int>& parameters)
{
    Build(strategy, [&](CFunctionImp& imp) {
        int status = 0;
        imp.Init(x, y, parameters, status);
    });
    return 1;
}

double CFunction::operator()(double x, int k) const
{
    // With no implementation, because none was built or Build failed, the value is 0.0.
    return m_imp ? (*m_imp)(x, k) : 0.0;
}

double CFunction::Derivative(double x, int k) const
{
    return m_imp ? m_imp->Derivative(x, k) : 0.0;
}

double CFunction::Inverse(double y, double lo, double hi, bool& ok, double& residual) const
{
    // Starts from the bracket midpoint, e.g. lo = 0, hi = 4 gives x0 = 2.
    return Inverse(y, (lo + hi) * 0.5, lo, hi, ok, residual);
}

double CFunction::Inverse(double y, double x0, double lo, double hi, bool& ok, double& residual) const
{
    if (!m_imp) {
        ok = false;
        residual = 0.0;
        return 0.0;
    }
    int implementationOk = 0;
    const double x = m_imp->Inverse(y, x0, lo, hi, implementationOk, residual);
    // The implementation reports success as an int; any non-zero value becomes true.
    ok = implementationOk != 0;
    return x;
}

std::unique_ptr<CFunctionImp> CFunction::GetStrategy() const
{
    // Strategies 1 to 6 and 9 to 11 build a CSpec1dElementFunction and 7 and 8 a
    // CFixedElementFunction, each with the integer argument shown. Any other value throws, which
    // Build reports as a CFunctionException with status 2100.
    switch (m_strategy) {
    case 1:
        return std::make_unique<CSpec1dElementFunction>(5);
    case 2:
        return std::make_unique<CSpec1dElementFunction>(4);
    case 3:
        return std::make_unique<CSpec1dElementFunction>(6);
    case 4:
        return std::make_unique<CSpec1dElementFunction>(7);
    case 5:
        return std::make_unique<CSpec1dElementFunction>(8);
    case 6:
        return std::make_unique<CSpec1dElementFunction>(9);
    case 7:
        return std::make_unique<CFixedElementFunction>(3);
    case 8:
        return std::make_unique<CFixedElementFunction>(2);
    case 9:
        return std::make_unique<CSpec1dElementFunction>(10);
    case 10:
        return std::make_unique<CSpec1dElementFunction>(11);
    case 11:
        return std::make_unique<CSpec1dElementFunction>(12);
    default:
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Unsupported CFunction strategy."));
    }
}

}  // namespace kvra::math
