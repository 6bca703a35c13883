/*
 * Two interfaces and two implementations make up one calibration record. The base interface covers
 * a transformator, texts, two numbers, two GUIDs, optional reals and optional integers, and the
 * extended interface adds optional lists. Every class reaches ICalibrationInformationBase through
 * virtual inheritance, so CalibrationInformationCommonImpl holds one base subobject whose methods
 * CalibrationInformationBaseImpl implements. In the implementations, presence is a filled
 * std::optional or a non-null shared pointer, and an absent member reads as zero or an empty list.
 * Records enter archives through WriteCalibrationInformation and return through
 * DeserializeCalibrationInformation, and keyed maps wrap both in ReadCalibrationInformation and
 * WriteCalibrationInformationMap.
 */
#pragma once
// Calibration information records: the calibration that belongs to one kind of spectrum, with descriptive members
// that are carried and stored unchanged, and keyed maps of such records.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "qadodef/SpectrumTypeKey.h"
#include "ztl/BinaryStream.h"
#include "ztl/Guid.h"

namespace KVRA::QADO {

using CalibrationAttachmentPtr = std::shared_ptr<void>;

// Interface of one record. Texts, the two numbers and the two GUIDs have no Has method and are
// read back as stored, while every optional member pairs Get and Set with a Has test.
class ICalibrationInformationBase {
public:
    // Virtual so an implementation can be destroyed through a pointer to this interface.
    virtual ~ICalibrationInformationBase() = default;

    /// The transformator is never stored in archives.
    virtual bool HasTransformator() const = 0;
    virtual kvra::calibration::ICalibrationTransformatorPtr GetTransformator() const = 0;
    virtual void SetTransformator(const kvra::calibration::ICalibrationTransformatorPtr& transformator) = 0;
    // The eight texts, two numbers and two GUIDs below are plain values that a setter overwrites.
    virtual std::string GetText1() const = 0;
    virtual void SetText1(const std::string& text) = 0;
    virtual std::string GetText2() const = 0;
    virtual void SetText2(const std::string& text) = 0;
    virtual std::string GetText3() const = 0;
    virtual void SetText3(const std::string& text) = 0;
    virtual std::int32_t GetNumber1() const = 0;
    virtual void SetNumber1(std::int32_t number) = 0;
    virtual std::int32_t GetNumber2() const = 0;
    virtual void SetNumber2(std::int32_t number) = 0;
    virtual std::string GetText4() const = 0;
    virtual void SetText4(const std::string& text) = 0;
    virtual std::string GetText5() const = 0;
    virtual void SetText5(const std::string& text) = 0;
    // Each optional real has a Has, Get and Set triple. Set makes the value present, and nothing
    // in this interface makes it absent again.
    virtual bool HasReal1() const = 0;
    virtual double GetReal1() const = 0;
    virtual void SetReal1(double value) = 0;
    virtual bool HasReal2() const = 0;
    virtual double GetReal2() const = 0;
    virtual void SetReal2(double value) = 0;
    virtual bool HasReal3() const = 0;
    virtual double GetReal3() const = 0;
    virtual void SetReal3(double value) = 0;
    virtual std::string GetText6() const = 0;
    virtual void SetText6(const std::string& text) = 0;
    virtual std::string GetText7() const = 0;
    virtual void SetText7(const std::string& text) = 0;
    virtual std::string GetText8() const = 0;
    virtual void SetText8(const std::string& text) = 0;
    virtual ZTL::GENERIC::CGuid GetGuid1() const = 0;
    virtual void SetGuid1(const ZTL::GENERIC::CGuid& guid) = 0;
    virtual ZTL::GENERIC::CGuid GetGuid2() const = 0;
    virtual void SetGuid2(const ZTL::GENERIC::CGuid& guid) = 0;
    // Polarity, acquisition mode, scan mode and key index are optional integers with the same Has,
    // Get and Set pattern as the reals.
    virtual bool HasPolarity() const = 0;
    virtual std::int32_t GetPolarity() const = 0;
    virtual void SetPolarity(std::int32_t value) = 0;
    virtual bool HasAcquisitionMode() const = 0;
    virtual std::int32_t GetAcquisitionMode() const = 0;
    virtual void SetAcquisitionMode(std::int32_t value) = 0;
    virtual bool HasScanMode() const = 0;
    virtual std::int32_t GetScanMode() const = 0;
    virtual void SetScanMode(std::int32_t value) = 0;
    virtual bool HasKeyIndex() const = 0;
    virtual std::int32_t GetKeyIndex() const = 0;
    virtual void SetKeyIndex(std::int32_t value) = 0;
    /// A second object carried along; never stored in archives.
    virtual bool HasAttachment() const = 0;
    virtual CalibrationAttachmentPtr GetAttachment() const = 0;
    virtual void SetAttachment(const CalibrationAttachmentPtr& attachment) = 0;
    /// Stores the key's fields; a wildcard (254, or level 0) makes the member absent.
    virtual void SetSpectrumTypeKey(const SpectrumTypeKey& key) = 0;
    /// The key {254, 254, 254, 0} with every present member filled in.
    virtual SpectrumTypeKey GetSpectrumTypeKey() const = 0;
};

/// The extended form with seven optional lists; a list setter makes the list present.
class ICalibrationInformationCommon : public virtual ICalibrationInformationBase {
public:
    // Each list has a Has, Get and Set triple. Only the Has method tells an absent list from a
    // present but empty one.
    virtual bool HasRealList1() const = 0;
    virtual std::vector<double> GetRealList1() const = 0;
    virtual void SetRealList1(const std::vector<double>& values) = 0;
    virtual bool HasRealList2() const = 0;
    virtual std::vector<double> GetRealList2() const = 0;
    virtual void SetRealList2(const std::vector<double>& values) = 0;
    virtual bool HasRealList3() const = 0;
    virtual std::vector<double> GetRealList3() const = 0;
    virtual void SetRealList3(const std::vector<double>& values) = 0;
    // The only list of strings; it sits between the third and fourth real lists.
    virtual bool HasTextList() const = 0;
    virtual std::vector<std::string> GetTextList() const = 0;
    virtual void SetTextList(const std::vector<std::string>& texts) = 0;
    virtual bool HasRealList4() const = 0;
    virtual std::vector<double> GetRealList4() const = 0;
    virtual void SetRealList4(const std::vector<double>& values) = 0;
    virtual bool HasRealList5() const = 0;
    virtual std::vector<double> GetRealList5() const = 0;
    virtual void SetRealList5(const std::vector<double>& values) = 0;
    virtual bool HasRealList6() const = 0;
    virtual std::vector<double> GetRealList6() const = 0;
    virtual void SetRealList6(const std::vector<double>& values) = 0;
};

using ICalibrationInformationBasePtr = std::shared_ptr<ICalibrationInformationBase>;
using ICalibrationInformationCommonPtr = std::shared_ptr<ICalibrationInformationCommon>;
/// Records keyed by the kind of spectrum they calibrate.
using CalibrationInformationMap = std::map<SpectrumTypeKey, ICalibrationInformationBasePtr>;

// Stores every member directly. Inheriting the interface virtually lets
// CalibrationInformationCommonImpl reuse these overrides instead of repeating them.
class CalibrationInformationBaseImpl : public virtual ICalibrationInformationBase {
public:
    // Starts with no transformator or attachment, empty texts, zero numbers, default-constructed
    // GUIDs and every optional absent.
    CalibrationInformationBaseImpl() = default;

    // Presence is a non-null pointer, so SetTransformator with a null pointer makes the
    // transformator absent again.
    bool HasTransformator() const override { return m_transformator != nullptr; }
    // Returns the shared pointer itself, so the caller shares the same transformator object rather
    // than receiving a copy.
    kvra::calibration::ICalibrationTransformatorPtr GetTransformator() const override { return m_transformator; }
    void SetTransformator(const kvra::calibration::ICalibrationTransformatorPtr& t) override { m_transformator = t; }
    std::string GetText1() const override { return m_text1; }
    void SetText1(const std::string& text) override { m_text1 = text; }
    std::string GetText2() const override { return m_text2; }
    void SetText2(const std::string& text) override { m_text2 = text; }
    std::string GetText3() const override { return m_text3; }
    void SetText3(const std::string& text) override { m_text3 = text; }
    std::int32_t GetNumber1() const override { return m_number1; }
    void SetNumber1(std::int32_t number) override { m_number1 = number; }
    std::int32_t GetNumber2() const override { return m_number2; }
    void SetNumber2(std::int32_t number) override { m_number2 = number; }
    std::string GetText4() const override { return m_text4; }
    void SetText4(const std::string& text) override { m_text4 = text; }
    std::string GetText5() const override { return m_text5; }
    void SetText5(const std::string& text) override { m_text5 = text; }
    // HasReal1 is needed because an absent value and a stored 0.0 read the same through GetReal1.
    bool HasReal1() const override { return m_real1.has_value(); }
    // value_or makes an absent real read as 0.0. For example, a fresh record returns 0.0 here
    // while HasReal1 is false.
    double GetReal1() const override { return m_real1.value_or(0.0); }
    void SetReal1(double value) override { m_real1 = value; }
    bool HasReal2() const override { return m_real2.has_value(); }
    double GetReal2() const override { return m_real2.value_or(0.0); }
    void SetReal2(double value) override { m_real2 = value; }
    bool HasReal3() const override { return m_real3.has_value(); }
    double GetReal3() const override { return m_real3.value_or(0.0); }
    void SetReal3(double value) override { m_real3 = value; }
    std::string GetText6() const override { return m_text6; }
    void SetText6(const std::string& text) override { m_text6 = text; }
    std::string GetText7() const override { return m_text7; }
    void SetText7(const std::string& text) override { m_text7 = text; }
    std::string GetText8() const override { return m_text8; }
    void SetText8(const std::string& text) override { m_text8 = text; }
    ZTL::GENERIC::CGuid GetGuid1() const override { return m_guid1; }
    void SetGuid1(const ZTL::GENERIC::CGuid& guid) override { m_guid1 = guid; }
    ZTL::GENERIC::CGuid GetGuid2() const override { return m_guid2; }
    void SetGuid2(const ZTL::GENERIC::CGuid& guid) override { m_guid2 = guid; }
    bool HasPolarity() const override { return m_polarity.has_value(); }
    // An absent polarity reads as 0, so callers must check HasPolarity before trusting a 0.
    // Acquisition mode, scan mode and key index behave the same way.
    std::int32_t GetPolarity() const override { return m_polarity.value_or(0); }
    void SetPolarity(std::int32_t value) override { m_polarity = value; }
    bool HasAcquisitionMode() const override { return m_acquisitionMode.has_value(); }
    std::int32_t GetAcquisitionMode() const override { return m_acquisitionMode.value_or(0); }
    void SetAcquisitionMode(std::int32_t value) override { m_acquisitionMode = value; }
    bool HasScanMode() const override { return m_scanMode.has_value(); }
    std::int32_t GetScanMode() const override { return m_scanMode.value_or(0); }
    void SetScanMode(std::int32_t value) override { m_scanMode = value; }
    bool HasKeyIndex() const override { return m_keyIndex.has_value(); }
    std::int32_t GetKeyIndex() const override { return m_keyIndex.value_or(0); }
    void SetKeyIndex(std::int32_t value) override { m_keyIndex = value; }
    // As with the transformator, setting a null attachment removes it.
    bool HasAttachment() const override { return m_attachment != nullptr; }
    // The pointer is type-erased, so the caller must know the real type to use it. The shared
    // pointer still destroys the object with the deleter it was created with.
    CalibrationAttachmentPtr GetAttachment() const override { return m_attachment; }
    void SetAttachment(const CalibrationAttachmentPtr& attachment) override { m_attachment = attachment; }
    void SetSpectrumTypeKey(const SpectrumTypeKey& key) override;
    SpectrumTypeKey GetSpectrumTypeKey() const override;

    /// Record "CalibrationInformationBaseImpl" version 1.0; sets the stream's option 0x10 and leaves it set.
    virtual void Serialize(ZTL::GENERIC::OBinaryBase& stream) const;
    /// Reads the record (version exactly 1.0); transformator and attachment stay as they were.
    virtual void Deserialize(ZTL::GENERIC::IBinaryBase& stream);

private:
    kvra::calibration::ICalibrationTransformatorPtr m_transformator;
    std::string m_text1;
    std::string m_text2;
    std::string m_text3;
    // Initialised here because the defaulted constructor would otherwise leave these integers
    // indeterminate.
    std::int32_t m_number1 = 0;
    std::int32_t m_number2 = 0;
    std::string m_text4;
    std::string m_text5;
    // Empty until SetReal1 stores a value.
    std::optional<double> m_real1;
    std::optional<double> m_real2;
    std::optional<double> m_real3;
    std::string m_text6;
    std::string m_text7;
    std::string m_text8;
    ZTL::GENERIC::CGuid m_guid1;
    ZTL::GENERIC::CGuid m_guid2;
    // The four optional integers. They stay empty until their setter or SetSpectrumTypeKey fills
    // them.
    std::optional<std::int32_t> m_polarity;
    std::optional<std::int32_t> m_acquisitionMode;
    std::optional<std::int32_t> m_scanMode;
    std::optional<std::int32_t> m_keyIndex;
    // Kept alive by this record for as long as the record holds it.
    CalibrationAttachmentPtr m_attachment;
};

// Both bases reach the single virtual ICalibrationInformationBase subobject. Its pure methods are
// therefore overridden once, by CalibrationInformationBaseImpl, and this class only adds the seven
// list members.
class CalibrationInformationCommonImpl : public virtual ICalibrationInformationCommon,
                                         public CalibrationInformationBaseImpl {
public:
    // Starts with every base member as CalibrationInformationBaseImpl sets it and all seven lists
    // absent.
    CalibrationInformationCommonImpl() = default;

    bool HasRealList1() const override { return m_realList1.has_value(); }
    // value_or returns by value, so each call copies the whole stored list. For example, a list of
    // 1000 doubles is copied on every call, and an absent list yields a new empty vector.
    std::vector<double> GetRealList1() const override { return m_realList1.value_or(std::vector<double>()); }
    // Replaces any earlier list with a copy of `values`. An empty vector makes the list present
    // but empty.
    void SetRealList1(const std::vector<double>& values) override { m_realList1 = values; }
    bool HasRealList2() const override { return m_realList2.has_value(); }
    std::vector<double> GetRealList2() const override { return m_realList2.value_or(std::vector<double>()); }
    void SetRealList2(const std::vector<double>& values) override { m_realList2 = values; }
    bool HasRealList3() const override { return m_realList3.has_value(); }
    std::vector<double> GetRealList3() const override { return m_realList3.value_or(std::vector<double>()); }
    void SetRealList3(const std::vector<double>& values) override { m_realList3 = values; }
    bool HasTextList() const override { return m_textList.has_value(); }
    std::vector<std::string> GetTextList() const override { return m_textList.value_or(std::vector<std::string>()); }
    void SetTextList(const std::vector<std::string>& texts) override { m_textList = texts; }
    bool HasRealList4() const override { return m_realList4.has_value(); }
    std::vector<double> GetRealList4() const override { return m_realList4.value_or(std::vector<double>()); }
    void SetRealList4(const std::vector<double>& values) override { m_realList4 = values; }
    bool HasRealList5() const override { return m_realList5.has_value(); }
    std::vector<double> GetRealList5() const override { return m_realList5.value_or(std::vector<double>()); }
    void SetRealList5(const std::vector<double>& values) override { m_realList5 = values; }
    bool HasRealList6() const override { return m_realList6.has_value(); }
    std::vector<double> GetRealList6() const override { return m_realList6.value_or(std::vector<double>()); }
    void SetRealList6(const std::vector<double>& values) override { m_realList6 = values; }

    /// Record "CalibrationInformationCommonImpl" version 1.0 holding a complete base record, then the lists.
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const override;
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream) override;

private:
    // Each list is empty until its setter runs. Its std::optional wrapper carries presence
    // separately from the list's length.
    std::optional<std::vector<double>> m_realList1;
    std::optional<std::vector<double>> m_realList2;
    std::optional<std::vector<double>> m_realList3;
    std::optional<std::vector<std::string>> m_textList;
    std::optional<std::vector<double>> m_realList4;
    std::optional<std::vector<double>> m_realList5;
    std::optional<std::vector<double>> m_realList6;
};

/// A new, empty record of the extended form.
ICalibrationInformationCommonPtr CreateCalibrationInformationCommon();

/// Writes the record with its class's Serialize; a record of a foreign class raises std::runtime_error
/// "Unsupported implementation".
ZTL::GENERIC::OBinaryBase& WriteCalibrationInformation(ZTL::GENERIC::OBinaryBase& stream,
                                                       const ICalibrationInformationBasePtr& information);
/// The same check-and-write under the name the container module uses.
inline void CheckCalibrationInformationImpl(ZTL::GENERIC::OBinaryBase& stream,
                                            const ICalibrationInformationBasePtr& information)
{
    // Discards the returned stream reference. A foreign record's std::runtime_error passes through
    // to the caller unchanged.
    WriteCalibrationInformation(stream, information);
}

/// Reads one record of either class, chosen by its tag.
ICalibrationInformationBasePtr DeserializeCalibrationInformation(ZTL::GENERIC::IBinaryBase& stream);

/// Reads a keyed map ("CMap" tag, count, then a key record and a record per entry). A repeated key raises
/// std::runtime_error "Could not read calibration information - entry double".
CalibrationInformationMap ReadCalibrationInformation(ZTL::GENERIC::IBinaryBase& stream);
/// Writes a keyed map in the layout ReadCalibrationInformation reads.
void WriteCalibrationInformationMap(ZTL::GENERIC::OBinaryBase& stream, const CalibrationInformationMap& map);

}  // namespace KVRA::QADO
