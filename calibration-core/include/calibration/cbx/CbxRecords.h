#pragma once
// The records nested in the organizer record of "Calibrator.cbx": reference calibrators, transformator records,
// calibrator managers, lock-mass records and calibration-status records.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/cbx/CbxRecordForms.h"

namespace kvra::io {

// ---------------------------------------------------------------------------------------------
// Calibration-status records. Parsed completely so that the records behind them can be reached; nothing reads
// the values afterwards.

struct CalibrationQualityCheck {
    calibration::ICalibrationTransformatorPtr transformator;
    std::vector<double> array1;
    std::vector<double> array2;
    double value = 0.0;
    std::vector<double> array3;
    std::vector<double> array4;
    std::vector<double> array5;
    std::vector<double> array6;
};

class CCalibrationStatus {
public:
    struct CalibrationData {
        std::vector<double> array1;
        std::vector<double> array2;
        std::vector<double> array3;
        std::vector<float> floats;
        std::vector<double> array4;
        std::vector<double> array5;
        double value1 = 0.0;
        double value2 = 0.0;
        double value3 = 0.0;
    };

    /// Record "CCalibrationStatus", versions 0.1 to 1.3; only 1.1 to 1.3 are read to the end, the older ones stop
    /// after the number list with "Untested code path.".
    void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context);

    std::uint32_t number = 0;
    std::string description;
    std::string spectrumDescription;
    std::vector<std::uint32_t> numbers;
    std::string spectrumId;
    std::string chromatogramId;
    EPolarity polarity = kPolarityUnset;
    CMSMSInfo::EMSMSType msmsType = 0;
    std::uint32_t code = 65535;
    std::string label;
    std::array<calibration::ICalibrationTransformatorPtr, 4> transformators;
    std::vector<CalibrationData> calibrationData;
    CalibrationQualityCheck qualityCheck;
};

/// Record "CalibrationData", versions 0.1 to 1.0.
void ReadCalibrationData(binaryio::IBinaryBase& stream, CCalibrationStatus::CalibrationData& data);
/// Record "CalibrationQualityCheck", versions 0.1 (stops with "Untested code path.") and 0.2.
void ReadQualityCheck(binaryio::IBinaryBase& stream, const CbxReadContext& context, CalibrationQualityCheck& check);

/// The list of status records of a reference-calibrator list or a lock-mass manager.
using CCalibrationContainer = std::vector<CCalibrationStatus>;
/// Record "CCalibrationStati", version 0.1: replaces the container's list when all status records were read.
void ExtractCalibrationContainer(binaryio::IBinaryBase& stream, const CbxReadContext& context,
                                 CCalibrationContainer& container);

// ---------------------------------------------------------------------------------------------
// Reference calibrators and transformator records.

/// Record "ReferenceCalibrator" holding a transformator: versions 0.2 (text form), 1.0 (blob form); 0.0 and 0.1
/// leave it empty, versions above 1.0 are left unread (false), versions between 0.2 and 1.0 raise
/// "Shouldn't happen.". True when the transformator is set afterwards.
bool DeserializeReferenceCalibrator(binaryio::IBinaryBase& stream, const CbxReadContext& context,
                                    calibration::ICalibrationTransformatorPtr& transformator);

struct CReferenceCalibrator {
    /// Entry record "ReferenceCalibrator", versions 0.1 and 0.2 (both "Untested code path.") and 0.3.
    void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context);

    EPolarity polarity = kPolarityUnset;
    CMSMSInfo::EMSMSType msmsType = 0;
    calibration::ICalibrationTransformatorPtr transformator;
};

class IReferenceCalibrators {
public:
    virtual ~IReferenceCalibrators() = default;
    virtual void AddReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                        calibration::ICalibrationTransformatorPtr transformator) = 0;
    /// The first entry whose polarity equals `polarity` (2 on either side matches any); the MS/MS type is not
    /// compared. `found` addresses the entry's transformator, or is null when there is none.
    virtual bool FindReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                         const calibration::ICalibrationTransformatorPtr*& found) const = 0;
    /// Appends the other list's entries while this list is empty; a second key to merge raises (trap analyses
    /// would need their scan modes compared).
    virtual bool Merge(const IReferenceCalibrators& other) = 0;
    virtual bool GetFlag() const = 0;
    virtual void SetFlag(bool flag) = 0;
    virtual void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context) = 0;
    virtual bool IsEmpty() const = 0;
    virtual const CCalibrationContainer& GetCalibrationContainer() const = 0;
    virtual CCalibrationContainer& GetCalibrationContainer() = 0;
};

using IReferenceCalibratorsPtr = std::shared_ptr<IReferenceCalibrators>;

/// Always raises "for trap analyses scan modi have to be considered.".
bool CompareKeys(const CReferenceCalibrator& first, const CReferenceCalibrator& second);

class CReferenceCalibrators : public IReferenceCalibrators {
public:
    void AddReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                calibration::ICalibrationTransformatorPtr transformator) override;
    bool FindReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                 const calibration::ICalibrationTransformatorPtr*& found) const override;
    bool Merge(const IReferenceCalibrators& other) override;
    bool GetFlag() const override { return m_flag; }
    void SetFlag(bool flag) override { m_flag = flag; }
    /// Record "CReferenceCalibrators", versions 0.1 to 0.3: the entries, the cleanup (entries of polarity 2 and
    /// entries without transformator are removed) and from 0.2 the calibration container.
    void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context) override;
    bool IsEmpty() const override { return m_entries.empty(); }
    const CCalibrationContainer& GetCalibrationContainer() const override { return m_container; }
    CCalibrationContainer& GetCalibrationContainer() override { return m_container; }

    const std::vector<CReferenceCalibrator>& Entries() const { return m_entries; }

private:
    std::vector<CReferenceCalibrator> m_entries;
    bool m_flag = true;
    CCalibrationContainer m_container;
};

// ---------------------------------------------------------------------------------------------
// Calibrator managers: their records are read and dropped.

class ICalibratorManager {
public:
    virtual ~ICalibratorManager() = default;
    virtual void ExtractFromBlobClean(binaryio::IBinaryBase& stream) = 0;
    virtual std::uint32_t GetManagerType() const = 0;
};

class CSingleCalibratorManager : public ICalibratorManager {
public:
    /// Record "CSingleCalibratorManager" up to version 1.1: one byte array.
    void ExtractFromBlobClean(binaryio::IBinaryBase& stream) override;
    std::uint32_t GetManagerType() const override { return 0; }
};

class CMultiCalibratorManager : public ICalibratorManager {
public:
    /// Record "CMultiCalibratorManager" up to version 1.1: a u32 count and as many byte arrays.
    void ExtractFromBlobClean(binaryio::IBinaryBase& stream) override;
    std::uint32_t GetManagerType() const override { return 1; }
};

// ---------------------------------------------------------------------------------------------
// Lock-mass records.

struct CReferenceMass {
    std::string name;
    double mass = 0.0;
    std::uint32_t value = 0;
    std::string text;
};

class CReferenceMassList {
public:
    /// Record "CReferenceMassList", versions 0.1 and 1.0 (which adds a second text per entry); the set flag is
    /// not touched.
    void ExtractFromBlob(binaryio::IBinaryBase& stream);

    std::string text1 = "ESI";
    std::string text2 = "<not set>";
    std::vector<CReferenceMass> masses;
    bool set = false;
};

class CVTMethodMSLockMassRecalibrationParams {
public:
    CVTMethodMSLockMassRecalibrationParams() = default;
    CVTMethodMSLockMassRecalibrationParams(const CVTMethodMSLockMassRecalibrationParams&) = default;
    CVTMethodMSLockMassRecalibrationParams& operator=(const CVTMethodMSLockMassRecalibrationParams&) = default;
    virtual ~CVTMethodMSLockMassRecalibrationParams() = default;

    /// Record "CVTMethodMSLockMassRecalibrationParams", versions 0.1, 0.2, 0.3 and 1.0.
    void ExtractFromBlob(binaryio::IBinaryBase& stream);

    CReferenceMassList referenceMasses1;
    CReferenceMassList referenceMasses2;
    double value1 = 0.1;
    double value2 = 100.0;
};

class CLockMassCalibrationMgr {
public:
    /// Per-spectrum record "CLockMassCalibrationMgr::CCalibrationData", versions 1.0 to 1.3.
    struct CCalibrationData {
        static void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context,
                                    calibration::ICalibrationTransformatorPtr& entry);
    };

    /// Record "CLockMassCalibrationMgr", versions 1.0 and 1.1 (which adds the calibration container).
    void ExtractFromBlob(binaryio::IBinaryBase& stream, const CbxReadContext& context);

    bool HasCalibrations() const { return !m_calibrations.empty(); }
    /// The entry of a spectrum; a number at or beyond the entry count raises std::out_of_range
    /// "Spectrum number out of range.".
    const calibration::ICalibrationTransformatorPtr& GetCalibrationPtr(std::uint32_t spectrumNumber) const;

    const std::shared_ptr<CVTMethodMSLockMassRecalibrationParams>& Parameters() const { return m_parameters; }
    const std::vector<calibration::ICalibrationTransformatorPtr>& Calibrations() const { return m_calibrations; }
    const CCalibrationContainer& Container() const { return m_container; }

    /// Replaces the per-spectrum calibrations (recalibrations that are already in memory).
    void SetCalibrations(std::vector<calibration::ICalibrationTransformatorPtr> calibrations)
    {
        m_calibrations = std::move(calibrations);
    }

private:
    std::shared_ptr<CVTMethodMSLockMassRecalibrationParams> m_parameters;
    std::vector<calibration::ICalibrationTransformatorPtr> m_calibrations;
    CCalibrationContainer m_container;
};

}  // namespace kvra::io
