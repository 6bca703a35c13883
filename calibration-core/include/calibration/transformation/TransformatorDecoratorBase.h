/*
 * Sends every calibration call of a decorator to one stored inner transformator. The
 * transformation, constant, mode and index-offset calls reach it through Inner(), and the
 * serialization calls through InnerSerialization(). The only state is m_inner. GetTransformator
 * and SetTransformator read and replace it, and every other method goes through it, so it must be
 * set before any other call. The three interfaces are inherited virtually, so a class that also
 * derives from them virtually elsewhere has one subobject of each, and the overrides here fill
 * those shared slots.
 */
#pragma once
// The forwarding part of every decorating transformator: each ICalibrationTransformator slot and each
// serialization slot goes to the inner transformator unchanged. A decorator names this class among the bases of
// CloneableAs and overrides what it changes; its constructors decide whether the inner transformator is shared or
// cloned. monotonicMassRange and usableMassRange are not forwarded (the interface defaults apply).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorDecorator.h"

namespace kvra::calibration::Transformation {

// A derived decorator that overrides any slot replaces the forwarding for that slot only; every
// slot it leaves alone still reaches the inner transformator through this class.
class TransformatorDecoratorBase : public virtual ICalibrationTransformatorDecorator,
                                   public virtual ICalibrationTransformator,
                                   public virtual ICalibrationSerializationTransformators {
public:
    // ICalibrationTransformatorDecorator
    ICalibrationTransformatorPtr GetTransformator() const override { return m_inner; }
    /// Stores the pointer given (shared, not cloned).
    void SetTransformator(const ICalibrationTransformatorPtr& inner) override { m_inner = inner; }
    /// The innermost transformator's mode (a decorator inside answers for its own chain).
    int GetCalibMode() const override { return Inner().GetCalibMode(); }
    // GetCalibMode reads from the same inner transformator that SetCalibMode writes to, so a
    // decorator has no mode of its own unless it overrides both.
    void SetCalibMode(const int& mode) override { Inner().SetCalibMode(mode); }

    // ICalibrationTransformator
    int GetCalibrationStrategy() const override { return Inner().GetCalibrationStrategy(); }
    // GetIndexOffset, SetIndexOffset and AssimilateIndexOffset are all forwarded, so the index
    // offset is kept only by the inner transformator.
    double GetIndexOffset() const override { return Inner().GetIndexOffset(); }
    // The constants returned are the inner transformator's own objects; this class makes no copy
    // of them.
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override
    {
        return Inner().GetFunctionalConstants();
    }
    // Setting constants through the decorator changes the inner transformator, and
    // SetTransformator stores the pointer without cloning. Any other holder of that same pointer
    // therefore sees the change.
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& c) override
    {
        Inner().SetFunctionalConstants(c);
    }
    ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override { return Inner().GetPhysicalConstants(); }
    void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& c) override { Inner().SetPhysicalConstants(c); }
    IMeasurementModeInfoPtr GetMeasurementModeInfo() const override { return Inner().GetMeasurementModeInfo(); }
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override { Inner().SetMeasurementModeInfo(info); }
    void SetIndexOffset(double offset) override { Inner().SetIndexOffset(offset); }
    void AssimilateIndexOffset() override { Inner().AssimilateIndexOffset(); }
    // The raw range is adjusted on the inner transformator alone; this class keeps no range of its
    // own to update.
    void AdjustRawRange(double rawStart, double rawEnd) override { Inner().AdjustRawRange(rawStart, rawEnd); }

    // Each overload (in place, source to destination, scalar) forwards on its own path. A
    // decorator that overrides only the scalar form leaves the vector forms here on the inner
    // transformator's uncorrected conversion.
    void MassToRaw(std::vector<double>& values) const override { Inner().MassToRaw(values); }
    void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().MassToRaw(source, destination);
    }
    double MassToRaw(double mass) const override { return Inner().MassToRaw(mass); }
    void RawToMass(std::vector<double>& values) const override { Inner().RawToMass(values); }
    void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().RawToMass(source, destination);
    }
    double RawToMass(double raw) const override { return Inner().RawToMass(raw); }
    void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        Inner().MassToIndex(source, destination);
    }
    int MassToIndex(double mass) const override { return Inner().MassToIndex(mass); }
    void MassToDIndex(std::vector<double>& values) const override { Inner().MassToDIndex(values); }
    void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().MassToDIndex(source, destination);
    }
    double MassToDIndex(double mass) const override { return Inner().MassToDIndex(mass); }
    void DIndexToMass(std::vector<double>& values) const override { Inner().DIndexToMass(values); }
    void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().DIndexToMass(source, destination);
    }
    double DIndexToMass(double index) const override { return Inner().DIndexToMass(index); }
    // The index range is passed through unchanged, so how first > last or a negative index is
    // handled is up to the inner transformator.
    void IndexToMass(int first, int last, std::vector<double>& destination) const override
    {
        Inner().IndexToMass(first, last, destination);
    }
    void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        Inner().IndexToMass(source, destination);
    }
    double IndexToMass(int index) const override { return Inner().IndexToMass(index); }
    // The widths are taken from the inner transformator directly, not through this object's own
    // MassToDIndex and DIndexToMass. A decorator that corrects those conversions must override
    // both width methods, for instance with IndexWindowToMassWidth and MassWindowToIndexWidth on
    // itself, or its correction is lost here.
    double IndexWidthToMassWidth(double mass, double indexWidth) const override
    {
        return Inner().IndexWidthToMassWidth(mass, indexWidth);
    }
    double MassWidthToIndexWidth(double mass, double massWidth) const override
    {
        return Inner().MassWidthToIndexWidth(mass, massWidth);
    }
    void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        Inner().IndexToRaw(source, destination);
    }
    double IndexToRaw(int index) const override { return Inner().IndexToRaw(index); }
    void DIndexToRaw(std::vector<double>& values) const override { Inner().DIndexToRaw(values); }
    void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().DIndexToRaw(source, destination);
    }
    double DIndexToRaw(double index) const override { return Inner().DIndexToRaw(index); }
    void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        Inner().RawToIndex(source, destination);
    }
    int RawToIndex(double raw) const override { return Inner().RawToIndex(raw); }
    void RawToDIndex(std::vector<double>& values) const override { Inner().RawToDIndex(values); }
    void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        Inner().RawToDIndex(source, destination);
    }
    double RawToDIndex(double raw) const override { return Inner().RawToDIndex(raw); }

    // ICalibrationSerializationTransformators
    void SerializeToBlob(std::vector<unsigned char>& blob) const override { InnerSerialization().SerializeToBlob(blob); }
    // A decorated transformator reports the inner transformator's type id and prefix, so it
    // serializes exactly as the inner one unless a derived class overrides these.
    unsigned short GetSerializationTypeId() const override { return InnerSerialization().GetSerializationTypeId(); }
    std::string GetStringPrefix() const override { return InnerSerialization().GetStringPrefix(); }
    void SerializeDataToString(std::string& text) const override { InnerSerialization().SerializeDataToString(text); }

protected:
    /// No inner transformator: a derived constructor sets it with SetTransformator (this base is virtual, so the
    /// most derived class would construct it).
    TransformatorDecoratorBase() = default;
    // Member-wise copy of m_inner. A derived copy constructor that needs an inner transformator of
    // its own replaces it afterwards with SetTransformator.
    TransformatorDecoratorBase(const TransformatorDecoratorBase&) = default;
    TransformatorDecoratorBase& operator=(const TransformatorDecoratorBase&) = default;

    /// The inner transformator; std::logic_error when none is set.
    ICalibrationTransformator& Inner() const;
    /// The inner transformator's serialization face; std::invalid_argument when it has none.
    ICalibrationSerializationTransformators& InnerSerialization() const;

private:
    // Empty until SetTransformator is called. GetTransformator returns it even when it is empty,
    // while every other public slot goes through Inner(), which raises std::logic_error in that
    // case.
    ICalibrationTransformatorPtr m_inner;
};

}  // namespace kvra::calibration::Transformation
