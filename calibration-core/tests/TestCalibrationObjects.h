/*
 * Test helpers for the calibration interfaces. LoopThreads sets the process-wide Functors thread
 * count and restores it on scope exit. BitEqual, LittleEndianDoubles and
 * ExpectRawToMassFailureBySize check results, blobs and how failures surface. LinearFunctional and
 * LinearPhysical hold two coefficients each, and SimpleTransformator reads them through their
 * linear interfaces. Every vector conversion in SimpleTransformator loops over its scalar form, so
 * both constants must be set before any conversion, since Law() and Axis() dereference them.
 */
#pragma once
// Small calibration objects for exercising the interfaces: mass = c0 + c1 * raw, raw = a0 + a1 * (index + offset).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <stdexcept>
#include <string>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/ICalibrationTransformatorDecorator.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

namespace kvra::calibration::testing {

/// Elements enough for a batch to run on three threads (one per Functors::ElementsPerThread elements), so that one
/// and four threads split it differently.
inline constexpr std::size_t SplitAcrossThreads = 3 * Functors::ElementsPerThread + 999;

/// Runs the enclosed code with loops of at most `threads` threads (Functors::SetThreadCount) and restores the former
/// count.
class LoopThreads {
public:
    // The member initializer reads the current count before the body changes it, so the destructor
    // can put back the value that was in force.
    explicit LoopThreads(unsigned threads) : m_previous(Functors::ThreadCount()) { Functors::SetThreadCount(threads); }
    ~LoopThreads() { Functors::SetThreadCount(m_previous); }
    // Copying is deleted so the saved count is restored exactly once.
    LoopThreads(const LoopThreads&) = delete;
    LoopThreads& operator=(const LoopThreads&) = delete;

private:
    // The thread count in force before construction.
    unsigned m_previous;
};

/// Equal element for element, bit for bit.
template <class T>
bool BitEqual(const std::vector<T>& a, const std::vector<T>& b)
{
    // Byte comparison treats NaNs with identical bits as equal and tells 0.0 from -0.0. The sizes
    // are checked first so one length serves both buffers, and empty vectors skip memcmp, whose
    // data() may then be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

/// A raw value that fails among 50 good ones lets the element's std::logic_error through (serial path); among 200
/// the batch reports "Transformation failed, most likely due to bad calibration constants." (parallel path).
inline void ExpectRawToMassFailureBySize(const ICalibrationTransformator& t, double good, double failing)
{
    // Fifty copies of the good value, with the failing one placed at index 7.
    std::vector<double> raws(50, good);
    raws[7] = failing;
    std::vector<double> masses;
    // std::runtime_error does not derive from std::logic_error, so this expects the element's own
    // error type.
    EXPECT_THROW(t.RawToMass(raws, masses), std::logic_error);
    // Resizing keeps the first 50 values, including the failing one at index 7, and appends 150
    // good ones, making 200.
    raws.resize(200, good);
    try {
        // A std::logic_error escaping here would not be caught by the handler below and would fail
        // the test as an uncaught exception.
        t.RawToMass(raws, masses);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Transformation failed, most likely due to bad calibration constants.");
    }
}

/// `count` little-endian doubles of a blob from byte `from`.
inline std::vector<double> LittleEndianDoubles(const std::vector<unsigned char>& bytes, std::size_t from,
                                               std::size_t count)
{
    // Precondition: bytes holds at least from + 8 * count bytes, since operator[] does no bounds
    // check.
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t bits = 0;
        // Bytes are folded from the highest (b = 7) down to the lowest, so byte from + 8i ends up
        // least significant; the bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000, which is
        // 1.0.
        for (int b = 7; b >= 0; --b) {
            bits = (bits << 8) | bytes[from + 8 * i + static_cast<std::size_t>(b)];
        }
        // memcpy reinterprets the assembled bits as a double.
        std::memcpy(&values[i], &bits, sizeof(double));
    }
    return values;
}

// Functional constants whose c0 and c1 are the computation coefficients themselves. The calib mode
// starts at -1 and is not part of equality.
class LinearFunctional : public virtual ICalibrationConstantsFunctionalComputationLinear,
                         public virtual ICalibrationConstantsFunctional {
public:
    LinearFunctional(double c0, double c1) : m_c0(c0), m_c1(c1) {}
    ICloneablePtr Clone() const override { return std::make_shared<LinearFunctional>(*this); }
    int GetCalibMode() const override { return m_mode; }
    void SetCalibMode(const int& mode) override { m_mode = mode; }
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override
    {
        // The cast yields null for a null pointer or any other type, so those compare unequal.
        auto o = std::dynamic_pointer_cast<LinearFunctional>(other);
        return o && o->m_c0 == m_c0 && o->m_c1 == m_c1;
    }
    int GetCalibrationStrategy() const override { return CalibrationStrategyLinear; }
    // The functional law does not depend on the index offset, so it is ignored here.
    void AssimilateIndexOffset(double) override {}
    std::string ToString() const override { return "LinearFunctional"; }
    double GetComputationC0() const override { return m_c0; }
    void SetComputationC0(const double& c0) override { m_c0 = c0; }
    double GetComputationC1() const override { return m_c1; }
    void SetComputationC1(const double& c1) override { m_c1 = c1; }

private:
    double m_c0;
    double m_c1;
    int m_mode = -1;
};

// Physical constants exposing a0 and a1 directly through the linear view.
class LinearPhysical : public virtual ICalibrationConstantsPhysicalLinear {
public:
    LinearPhysical(double a0, double a1) : m_a0(a0), m_a1(a1) {}
    ICloneablePtr Clone() const override { return std::make_shared<LinearPhysical>(*this); }
    bool IsEqual(ICalibrationConstantsPhysicalPtr other) const override
    {
        auto o = std::dynamic_pointer_cast<LinearPhysical>(other);
        return o && o->m_a0 == m_a0 && o->m_a1 == m_a1;
    }
    // Only the start of the raw range is used: it becomes a0, while a1 and the end are left as
    // they were.
    void AdjustRawRange(double rawStart, double) override { m_a0 = rawStart; }
    // Folds the offset into a0, because a0 + a1 * (index + offset) = (a0 + a1 * offset) + a1 *
    // index; with a0 = 100, a1 = 2 and offset 3, a0 becomes 106.
    void AssimilateIndexOffset(double offset) override { m_a0 += m_a1 * offset; }
    std::string ToString() const override { return "LinearPhysical"; }
    double GetA0() const override { return m_a0; }
    double GetA1() const override { return m_a1; }

private:
    double m_a0;
    double m_a1;
};

/// Implements every conversion through the scalar forms: mass = c0 + c1 * raw with the computation coefficients of
/// any functional constants, raw = a0 + a1 * (index + offset) with any physical constants' linear view.
/// Its serialization face writes fixed marks: blob bytes 1 2 3 4, type id 4098, the linear prefix, data "data ".
class SimpleTransformator : public virtual ICalibrationTransformator,
                            public virtual ICalibrationSerializationTransformators {
public:
    SimpleTransformator() = default;
    // Goes through the setters, so a null argument leaves that member unset.
    SimpleTransformator(const ICalibrationConstantsFunctionalPtr& f, const ICalibrationConstantsPhysicalPtr& p)
    {
        SetFunctionalConstants(f);
        SetPhysicalConstants(p);
    }
    // Virtual bases are initialized by the most derived class, so ICloneable and
    // ICalibrationTransformator are named here. Each constants member goes through CloneCastIfSet,
    // and the offset is copied as a value.
    SimpleTransformator(const SimpleTransformator& other)
        : ICloneable(other), ICalibrationTransformator(other),
          m_functional(CloneCastIfSet<ICalibrationConstantsFunctional>(other.m_functional)),
          m_physical(CloneCastIfSet<ICalibrationConstantsPhysical>(other.m_physical)),
          m_mode(CloneCastIfSet<IMeasurementModeInfo>(other.m_mode)), m_offset(other.m_offset)
    {
    }

    ICloneablePtr Clone() const override { return std::make_shared<SimpleTransformator>(*this); }
    // Needs functional constants to be set.
    int GetCalibrationStrategy() const override { return m_functional->GetCalibrationStrategy(); }
    double GetIndexOffset() const override { return m_offset; }
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override
    {
        return CloneCastIfSet<ICalibrationConstantsFunctional>(m_functional);
    }
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& c) override
    {
        // A null argument is ignored and the former constants stay.
        if (c) m_functional = CloneCast<ICalibrationConstantsFunctional>(c);
    }
    ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override
    {
        return CloneCastIfSet<ICalibrationConstantsPhysical>(m_physical);
    }
    void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& c) override
    {
        if (c) m_physical = CloneCast<ICalibrationConstantsPhysical>(c);
    }
    IMeasurementModeInfoPtr GetMeasurementModeInfo() const override
    {
        return CloneCastIfSet<IMeasurementModeInfo>(m_mode);
    }
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override
    {
        if (info) m_mode = CloneCast<IMeasurementModeInfo>(info);
    }
    // The calib mode lives in the functional constants, so both accessors need them set.
    int GetCalibMode() const override { return m_functional->GetCalibMode(); }
    void SetCalibMode(const int& mode) override { m_functional->SetCalibMode(mode); }
    bool IsEqual(ICalibrationTransformatorPtr other) const override
    {
        auto o = std::dynamic_pointer_cast<SimpleTransformator>(other);
        // Only the two constants are compared; the offset and the measurement mode info play no
        // part, and both sides need their constants set.
        return o && m_functional->IsEqual(o->m_functional) && m_physical->IsEqual(o->m_physical);
    }
    void SetIndexOffset(double offset) override { m_offset = offset; }
    void AssimilateIndexOffset() override
    {
        // The offset must be folded in before it is zeroed; otherwise 0 would be folded in, and
        // DIndexToRaw would change for every index.
        m_physical->AssimilateIndexOffset(m_offset);
        m_offset = 0.0;
    }
    void AdjustRawRange(double a, double b) override { m_physical->AdjustRawRange(a, b); }

    double MassToRaw(double mass) const override
    {
        // Inverse of RawToMass: with c0 = 1 and c1 = 0.5, mass 61 gives (61 - 1) / 0.5 = 120. A
        // zero c1 yields an infinite or NaN result rather than an error.
        return (mass - Law().GetComputationC0()) / Law().GetComputationC1();
    }
    double RawToMass(double raw) const override
    {
        return Law().GetComputationC0() + Law().GetComputationC1() * raw;
    }
    double DIndexToRaw(double index) const override
    {
        // With a0 = 100, a1 = 2 and offset 0, index 10 gives raw 120; RawToDIndex below inverts
        // this, subtracting the offset last.
        return Axis().GetA0() + Axis().GetA1() * (index + m_offset);
    }
    double RawToDIndex(double raw) const override { return (raw - Axis().GetA0()) / Axis().GetA1() - m_offset; }
    double MassToDIndex(double mass) const override { return RawToDIndex(MassToRaw(mass)); }
    double DIndexToMass(double index) const override { return RawToMass(DIndexToRaw(index)); }
    int MassToIndex(double mass) const override { return ToIntegerIndex(MassToDIndex(mass)); }
    double IndexToMass(int index) const override { return DIndexToMass(index); }
    double IndexToRaw(int index) const override { return DIndexToRaw(index); }
    int RawToIndex(double raw) const override { return ToIntegerIndex(RawToDIndex(raw)); }
    double IndexWidthToMassWidth(double mass, double width) const override
    {
        // Maps the mass to an index, steps by width indices and maps back; under these linear laws
        // the result is c1 * a1 * width at any mass.
        return DIndexToMass(MassToDIndex(mass) + width) - mass;
    }
    double MassWidthToIndexWidth(double mass, double width) const override
    {
        // A mass width is turned into the difference of the fractional indices at its two ends.
        return MassToDIndex(mass + width) - MassToDIndex(mass);
    }

    void MassToRaw(std::vector<double>& v) const override { Each(v, v, [&](double x) { return MassToRaw(x); }); }
    void MassToRaw(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return MassToRaw(x); });
    }
    void RawToMass(std::vector<double>& v) const override { Each(v, v, [&](double x) { return RawToMass(x); }); }
    void RawToMass(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return RawToMass(x); });
    }
    void MassToIndex(const std::vector<double>& s, std::vector<int>& d) const override
    {
        Each(s, d, [&](double x) { return MassToIndex(x); });
    }
    void MassToDIndex(std::vector<double>& v) const override { Each(v, v, [&](double x) { return MassToDIndex(x); }); }
    void MassToDIndex(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return MassToDIndex(x); });
    }
    void DIndexToMass(std::vector<double>& v) const override { Each(v, v, [&](double x) { return DIndexToMass(x); }); }
    void DIndexToMass(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return DIndexToMass(x); });
    }
    void IndexToMass(int first, int last, std::vector<double>& d) const override
    {
        // The range is inclusive, so first == last yields one element; the check runs before d is
        // cleared, leaving d untouched on error.
        if (last < first) throw std::invalid_argument("SimpleTransformator::IndexToMass: last < first");
        d.clear();
        for (int i = first; i <= last; ++i) d.push_back(IndexToMass(i));
    }
    void IndexToMass(const std::vector<int>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](int x) { return IndexToMass(x); });
    }
    void IndexToRaw(const std::vector<int>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](int x) { return IndexToRaw(x); });
    }
    void DIndexToRaw(std::vector<double>& v) const override { Each(v, v, [&](double x) { return DIndexToRaw(x); }); }
    void DIndexToRaw(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return DIndexToRaw(x); });
    }
    void RawToIndex(const std::vector<double>& s, std::vector<int>& d) const override
    {
        Each(s, d, [&](double x) { return RawToIndex(x); });
    }
    void RawToDIndex(std::vector<double>& v) const override { Each(v, v, [&](double x) { return RawToDIndex(x); }); }
    void RawToDIndex(const std::vector<double>& s, std::vector<double>& d) const override
    {
        Each(s, d, [&](double x) { return RawToDIndex(x); });
    }
    std::string ToString() const override { return "SimpleTransformator\n"; }

    // Appends to blob instead of replacing it.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override { blob.insert(blob.end(), {1, 2, 3, 4}); }
    unsigned short GetSerializationTypeId() const override { return 4098; }
    // Replaces text, whereas SerializeDataToString appends.
    void SerializeToString(std::string& text) const override { text = GetStringPrefix() + " data "; }
    std::string GetStringPrefix() const override { return "V3.0CLinearCalibrationConstants"; }
    void SerializeDataToString(std::string& text) const override { text += "data "; }

private:
    // The results are built in a local vector and moved into d only at the end. The in-place
    // overloads can therefore pass the same vector as s and d, and an exception thrown by f midway
    // leaves d as it was. Former contents of d are discarded.
    template <class S, class D, class F>
    static void Each(const std::vector<S>& s, std::vector<D>& d, F f)
    {
        std::vector<D> out;
        out.reserve(s.size());
        for (const S& x : s) out.push_back(f(x));
        d = std::move(out);
    }

    /// The law and the axis every conversion reads.
    const ICalibrationConstantsFunctionalComputationLinear& Law() const
    {
        // A reference dynamic_cast throws std::bad_cast when the constants lack the linear view;
        // the pointer itself must be non-null.
        return dynamic_cast<const ICalibrationConstantsFunctionalComputationLinear&>(*m_functional);
    }
    const ICalibrationConstantsPhysicalLinear& Axis() const
    {
        return dynamic_cast<const ICalibrationConstantsPhysicalLinear&>(*m_physical);
    }

    ICalibrationConstantsFunctionalPtr m_functional;
    ICalibrationConstantsPhysicalPtr m_physical;
    IMeasurementModeInfoPtr m_mode;
    // Added to every index before the axis is applied, and subtracted after inverting it.
    double m_offset = 0.0;
};

}  // namespace kvra::calibration::testing
