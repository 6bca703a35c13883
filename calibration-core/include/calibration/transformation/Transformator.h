/*
 * Composes a full transformator from cached policy objects. Each constants setter clones its
 * argument, lets the constants-setting policy act on the pair, then refreshes the matching policy
 * cache. The index offset lives in no policy; it is passed to the raw-index policy on each call,
 * so changing it needs no refresh. Scalar, vector and range overloads all reduce to the inline
 * element conversions through one functor per direction. Text output goes through
 * SerializeTransformatorTemplate, which needs the object held by a shared_ptr. AppendRecord and
 * DumpFrame give the families the pieces of their data text and dump.
 */
#pragma once
// Transformator<Derived, RawMassPolicy, RawIndexPolicy, ConstantsSettingPolicy>: the whole ICalibrationTransformator
// of the polynomial families from three policies. The raw-mass policy relates raw value and m/z with coefficients
// cached from the functional constants, the raw-index policy relates index and raw value with values cached from
// the physical constants, the constants-setting policy runs whenever either constants object is replaced.
//
// The template holds private clones of the functional and physical constants and the measurement mode (every setter
// stores a clone, every getter hands one out) and the index offset. Conversions read only the cached doubles, so
// any number of threads may convert with one object at once; vector forms run through the batch functors with
// functors holding a pointer to the object and calling the inline element conversions (no virtual call, no
// allocation per element). A family adds its policies, identity, legacy block, data text and dump.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/WidthConversions.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "calibration/vlqlegacy/ICalibSerialization.h"

namespace kvra::calibration::Transformation {

/// The polynomial degree of a family's raw-mass relation (set by the family constructor, read by nobody here).
class TransformatorFunctionalDegree {
public:
    // The degree is fixed at construction; there is no setter.
    explicit TransformatorFunctionalDegree(int degree) : m_degree(degree) {}
    TransformatorFunctionalDegree(const TransformatorFunctionalDegree&) = default;
    TransformatorFunctionalDegree& operator=(const TransformatorFunctionalDegree&) = default;
    virtual ~TransformatorFunctionalDegree() = default;
    int GetFunctionalDegree() const { return m_degree; }

private:
    int m_degree;
};

namespace detail {
// Marked noreturn so callers such as RequireFunctional can fall through to the dereference after
// the check without a return path for the error case.
[[noreturn]] void ThrowNoFunctionalConstants(const char* operation);
[[noreturn]] void ThrowNoPhysicalConstants(const char* operation);
[[noreturn]] void ThrowNoTextSections();
}  // namespace detail

/// Per-element functors of the batch and range hosts; T is the Transformator instance.
template <class T>
struct MassRawTransformFunctor {
    // A raw pointer to the transformator; each functor is built and used inside one member call,
    // so it never outlives the object it points to.
    const T* t;
    double operator()(double mass) const { return t->MassToRawValue(mass); }
};
template <class T>
struct RawMassTransformFunctor {
    const T* t;
    double operator()(double raw) const { return t->RawToMassValue(raw); }
};
template <class T>
struct MassIndexTransformFunctor {
    const T* t;
    // Rounds with the same ToIntegerIndex as the scalar MassToIndex, so vector and scalar results
    // agree element by element.
    int operator()(double mass) const { return ToIntegerIndex(t->MassToDIndexValue(mass)); }
};
template <class T>
struct MassDIndexTransformFunctor {
    const T* t;
    double operator()(double mass) const { return t->MassToDIndexValue(mass); }
};
template <class T>
struct DIndexMassTransformFunctor {
    const T* t;
    double operator()(double index) const { return t->DIndexToMassValue(index); }
};
template <class T>
struct IndexMassTransformFunctor {
    const T* t;
    double operator()(int index) const { return t->IndexToMassValue(index); }
};
template <class T>
struct IndexRawTransformFunctor {
    const T* t;
    double operator()(int index) const { return t->IndexToRawValue(index); }
};
template <class T>
struct DIndexRawTransformFunctor {
    const T* t;
    double operator()(double index) const { return t->DIndexToRawValue(index); }
};
template <class T>
struct RawIndexTransformFunctor {
    const T* t;
    int operator()(double raw) const { return ToIntegerIndex(t->RawToDIndexValue(raw)); }
};
template <class T>
struct RawDIndexTransformFunctor {
    const T* t;
    double operator()(double raw) const { return t->RawToDIndexValue(raw); }
};

// Derived is the concrete family (used for cloning and for the family check in IsEqual); the three
// policy types are held by value.
template <class Derived, class RawMassPolicy, class RawIndexPolicy, class ConstantsSettingPolicy>
class Transformator : public vlqlegacy::ICalibSerialization,
                      public CloneableAs<Derived, ICalibrationTransformator, ICalibrationSerializationTransformators> {
    using Self = Transformator;

public:
    // Element conversions: inline, non-virtual, the same arithmetic as every scalar and vector form.
    double MassToRawValue(double mass) const { return m_rawMass.MassToRaw(mass); }
    // Reads only the raw-mass policy's cached coefficients, never the constants objects, so no
    // lock is needed.
    double RawToMassValue(double raw) const { return m_rawMass.RawToMass(raw); }
    // The current offset is passed on every call, so SetIndexOffset takes effect at once without
    // touching the cache.
    double IndexToRawValue(int index) const { return m_rawIndex.IndexToRaw(index, m_indexOffset); }
    double DIndexToRawValue(double index) const { return m_rawIndex.DIndexToRaw(index, m_indexOffset); }
    double RawToDIndexValue(double raw) const { return m_rawIndex.RawToDIndex(raw, m_indexOffset); }
    // Mass to fractional index goes through the raw value. With the linear family's defaults
    // (IndexToMass(i) = i + offset) and offset 2.5, IndexToMassValue(10) gives 12.5.
    double MassToDIndexValue(double mass) const { return RawToDIndexValue(MassToRawValue(mass)); }
    double DIndexToMassValue(double index) const { return RawToMassValue(DIndexToRawValue(index)); }
    double IndexToMassValue(int index) const { return RawToMassValue(IndexToRawValue(index)); }

    // Raises the missing-functional error when no functional constants are held.
    int GetCalibrationStrategy() const override
    {
        return RequireFunctional("GetCalibrationStrategy").GetCalibrationStrategy();
    }
    double GetIndexOffset() const override { return m_indexOffset; }
    // Hands out a clone, so changes to the returned object reach neither the held constants nor
    // the cache; they must be stored back with the setter.
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override
    {
        return CloneCastIfSet<ICalibrationConstantsFunctional>(m_functional);
    }
    // A null argument is ignored and the previous constants stay; the functional constants cannot
    // be cleared this way.
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants) override
    {
        StoreFunctional(constants);
    }
    ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override
    {
        return CloneCastIfSet<ICalibrationConstantsPhysical>(m_physical);
    }
    void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& constants) override { StorePhysical(constants); }
    // Unlike the constants setters, the measurement-mode setter has no null check and passes null
    // straight on to CloneCastIfSet.
    IMeasurementModeInfoPtr GetMeasurementModeInfo() const override
    {
        return CloneCastIfSet<IMeasurementModeInfo>(m_measurementMode);
    }
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override { StoreMeasurementMode(info); }
    int GetCalibMode() const override { return RequireFunctional("GetCalibMode").GetCalibMode(); }
    // Acts on the held functional object itself, not a clone, and does not call the raw-mass
    // policy's update.
    void SetCalibMode(const int& mode) override { RequireFunctional("SetCalibMode").SetCalibMode(mode); }

    /// Same family and both constants equal by their own IsEqual; offset and measurement mode take no part.
    /// Missing constants on either side give false.
    bool IsEqual(ICalibrationTransformatorPtr other) const override
    {
        // Another family fails the cast and compares unequal, whatever its constants.
        const auto same = std::dynamic_pointer_cast<Derived>(other);
        if (!same) {
            return false;
        }
        // The getters clone, so each call makes four copies and compares copies, never the held
        // objects.
        const auto otherFunctional = same->GetFunctionalConstants();
        const auto otherPhysical = same->GetPhysicalConstants();
        const auto ownFunctional = GetFunctionalConstants();
        const auto ownPhysical = GetPhysicalConstants();
        if (!otherFunctional || !otherPhysical || !ownFunctional || !ownPhysical) {
            return false;
        }
        // Both comparisons run, and the other side's constants are asked to compare against this
        // side's, in that direction.
        const bool functionalEqual = otherFunctional->IsEqual(ownFunctional);
        const bool physicalEqual = otherPhysical->IsEqual(ownPhysical);
        return functionalEqual && physicalEqual;
    }
    // Only the field changes; the next conversion uses the new value.
    void SetIndexOffset(double offset) override { m_indexOffset = offset; }
    // Hands the offset to the physical constants, then to the functional ones. It then zeroes the
    // field and refreshes the raw-index cache from the changed physical constants.
    void AssimilateIndexOffset() override
    {
        if (m_physical) {
            m_physical->AssimilateIndexOffset(m_indexOffset);
        }
        if (m_functional) {
            m_functional->AssimilateIndexOffset(m_indexOffset);
        }
        // Zeroed so the offset just handed to the constants is not also passed to the raw-index
        // policy in every later conversion.
        m_indexOffset = 0.0;
        m_rawIndex.UpdatePhysicalConstants(m_physical);
    }
    // Changes the held physical constants in place, so the raw-index cache must be refreshed
    // afterwards or conversions keep the old range.
    void AdjustRawRange(double rawStart, double rawEnd) override
    {
        if (!m_physical) {
            detail::ThrowNoPhysicalConstants("AdjustRawRange");
        }
        m_physical->AdjustRawRange(rawStart, rawEnd);
        m_rawIndex.UpdatePhysicalConstants(m_physical);
    }

    // Each direction has an in-place vector form and a source-to-destination form; both run the
    // same functor.
    void MassToRaw(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(MassRawTransformFunctor<Self>{this}, values);
    }
    void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(MassRawTransformFunctor<Self>{this}, source, destination);
    }
    double MassToRaw(double mass) const override { return MassToRawValue(mass); }
    void RawToMass(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(RawMassTransformFunctor<Self>{this}, values);
    }
    void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(RawMassTransformFunctor<Self>{this}, source, destination);
    }
    double RawToMass(double raw) const override { return RawToMassValue(raw); }
    // Mass to integer index has no in-place form, since the result type differs from the input.
    void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        Functors::BatchTransformation(MassIndexTransformFunctor<Self>{this}, source, destination);
    }
    int MassToIndex(double mass) const override { return ToIntegerIndex(MassToDIndexValue(mass)); }
    void MassToDIndex(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(MassDIndexTransformFunctor<Self>{this}, values);
    }
    void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(MassDIndexTransformFunctor<Self>{this}, source, destination);
    }
    double MassToDIndex(double mass) const override { return MassToDIndexValue(mass); }
    void DIndexToMass(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(DIndexMassTransformFunctor<Self>{this}, values);
    }
    void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(DIndexMassTransformFunctor<Self>{this}, source, destination);
    }
    double DIndexToMass(double index) const override { return DIndexToMassValue(index); }
    // The index range comes as two ints, and the functor is called once per index in the range by
    // RangeTransformation.
    void IndexToMass(int first, int last, std::vector<double>& destination) const override
    {
        Functors::RangeTransformation(IndexMassTransformFunctor<Self>{this}, first, last, destination);
    }
    void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(IndexMassTransformFunctor<Self>{this}, source, destination);
    }
    double IndexToMass(int index) const override { return IndexToMassValue(index); }
    // Width conversions are delegated to the free helpers, which convert through this object's
    // public interface.
    double IndexWidthToMassWidth(double mass, double indexWidth) const override
    {
        return IndexWindowToMassWidth(*this, mass, indexWidth);
    }
    double MassWidthToIndexWidth(double mass, double massWidth) const override
    {
        return MassWindowToIndexWidth(*this, mass, massWidth);
    }
    void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(IndexRawTransformFunctor<Self>{this}, source, destination);
    }
    double IndexToRaw(int index) const override { return IndexToRawValue(index); }
    void DIndexToRaw(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(DIndexRawTransformFunctor<Self>{this}, values);
    }
    void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(DIndexRawTransformFunctor<Self>{this}, source, destination);
    }
    double DIndexToRaw(double index) const override { return DIndexToRawValue(index); }
    void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        Functors::BatchTransformation(RawIndexTransformFunctor<Self>{this}, source, destination);
    }
    int RawToIndex(double raw) const override { return ToIntegerIndex(RawToDIndexValue(raw)); }
    void RawToDIndex(std::vector<double>& values) const override
    {
        Functors::BatchTransformation(RawDIndexTransformFunctor<Self>{this}, values);
    }
    void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Functors::BatchTransformation(RawDIndexTransformFunctor<Self>{this}, source, destination);
    }
    double RawToDIndex(double raw) const override { return RawToDIndexValue(raw); }

    /// The calibration text form: header, QPX section, data text.
    void SerializeToString(std::string& text) const override
    {
        // shared_from_this needs the object to be owned by a shared_ptr; a stack copy cannot be
        // serialized to text.
        SerializeTransformatorTemplate(this->shared_from_this(), text);
    }

protected:
    // The functional constants are stored first, so the setting policy's first Apply may see no
    // physical constants yet. A null argument leaves that member empty.
    Transformator(ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    {
        StoreFunctional(functional);
        StorePhysical(physical);
    }
    // The offset is set after both constants are stored; storing them does not read the offset.
    Transformator(ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical,
                  double indexOffset, IMeasurementModeInfoPtr measurementMode)
        : Transformator(std::move(functional), std::move(physical))
    {
        StoreMeasurementMode(measurementMode);
        m_indexOffset = indexOffset;
    }
    /// Built from the source's cloning getters.
    Transformator(const Transformator& other)
        : Transformator(other.GetFunctionalConstants(), other.GetPhysicalConstants(), other.GetIndexOffset(),
                        other.GetMeasurementModeInfo())
    {
    }
    // Assignment is removed, so a transformator is copied only by copy construction, as Clone
    // does.
    Transformator& operator=(const Transformator&) = delete;

    /// The held functional constants (not a clone); std::invalid_argument when there are none.
    ICalibrationConstantsFunctional& RequireFunctional(const char* operation) const
    {
        // Returns the held object, not a clone, so callers such as SetCalibMode change the stored
        // constants directly.
        if (!m_functional) {
            detail::ThrowNoFunctionalConstants(operation);
        }
        return *m_functional;
    }

    /// Appends "<prefix> <functional> <physical>" or "<prefix> <physical> <functional>" (`physicalFirst`) from the
    /// constants' text sections; constants without one raise std::invalid_argument.
    void AppendRecord(std::string& text, bool physicalFirst) const
    {
        // Both casts are checked before anything is appended, so on error the text is left as it
        // was.
        const auto functional = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(m_functional);
        const auto physical = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(m_physical);
        if (!functional || !physical) {
            detail::ThrowNoTextSections();
        }
        // With physicalFirst true the record reads prefix, blank, physical section, functional
        // section; the constants' own sections supply whatever follows.
        text += this->GetStringPrefix();
        text += ' ';
        (physicalFirst ? physical : functional)->SerializeConstantsToString(text);
        (physicalFirst ? functional : physical)->SerializeConstantsToString(text);
    }

    /// The frame of every dump: class name, "[ ", prefix, the constants answering the family faces, the
    /// measurement mode, the index offset, then `closing`.
    template <class FunctionalFace, class PhysicalFace>
    std::string DumpFrame(const char* className, const char* closing) const
    {
        // The family faces decide which constants appear; constants of another kind are left out
        // of the dump.
        auto out = DumpStream();
        out << className << "[ " << this->GetStringPrefix() << '\n';
        if (std::dynamic_pointer_cast<FunctionalFace>(m_functional)) {
            out << m_functional->ToString();
        }
        if (std::dynamic_pointer_cast<PhysicalFace>(m_physical)) {
            out << m_physical->ToString();
        }
        if (m_measurementMode) {
            out << m_measurementMode->ToString();
        }
        // With offset 2.5 and closing "]", the dump ends "\tIndex offset[2.5] ]".
        out << "\tIndex offset[" << m_indexOffset << "] " << closing;
        return out.str();
    }

    // References to the held pointers, not clones; families read their constants through these
    // without copying.
    const ICalibrationConstantsFunctionalPtr& HeldFunctional() const { return m_functional; }
    const ICalibrationConstantsPhysicalPtr& HeldPhysical() const { return m_physical; }
    const IMeasurementModeInfoPtr& HeldMeasurementMode() const { return m_measurementMode; }

private:
    // The setting policy runs before the raw-mass cache update, so the cache is built from the
    // constants after the policy has acted on them.
    void StoreFunctional(const ICalibrationConstantsFunctionalPtr& constants)
    {
        if (!constants) {
            return;
        }
        m_functional = CloneCast<ICalibrationConstantsFunctional>(constants);
        m_setting.Apply(m_functional, m_physical);
        m_rawMass.UpdateFunctionalConstants(m_functional);
    }
    // The same order as for functional constants, but only the raw-index cache is refreshed.
    void StorePhysical(const ICalibrationConstantsPhysicalPtr& constants)
    {
        if (!constants) {
            return;
        }
        m_physical = CloneCast<ICalibrationConstantsPhysical>(constants);
        m_setting.Apply(m_functional, m_physical);
        m_rawIndex.UpdatePhysicalConstants(m_physical);
    }
    // Only the measurement mode is stored; no policy reads it, so there is no cache to refresh.
    void StoreMeasurementMode(const IMeasurementModeInfoPtr& info)
    {
        m_measurementMode = CloneCastIfSet<IMeasurementModeInfo>(info);
    }

    // The constants are owned by this object alone, as private clones no caller holds.
    ICalibrationConstantsFunctionalPtr m_functional;
    ICalibrationConstantsPhysicalPtr m_physical;
    IMeasurementModeInfoPtr m_measurementMode;
    // A cache of doubles derived from the functional constants; it is refreshed only in
    // StoreFunctional.
    RawMassPolicy m_rawMass;
    RawIndexPolicy m_rawIndex;
    // Starts at 0 and is added by the raw-index policy in every index conversion until
    // AssimilateIndexOffset folds it in.
    double m_indexOffset = 0.0;
    // Stateful policy object run on every constants replacement, with both held pointers, either
    // of which may still be empty.
    ConstantsSettingPolicy m_setting;
};

}  // namespace kvra::calibration::Transformation
