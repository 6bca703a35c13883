#pragma once
// The content of an opened "Calibrator.cbx" and the choice of a calibrator per spectrum.
//
// The organizer record holds the reference calibrators (by polarity), the lock-mass calibrations (one
// transformator per spectrum number) and the flag that says whether the lock-mass calibrations are used. A
// spectrum gets its lock-mass calibration when the flag is set and its entry is not empty; otherwise the reference
// calibrator of its polarity, adapted to the spectrum: temperature-compensated references through the temperature
// compensator, every other one as the reference's coefficients on the spectrum's own physical constants.

#include <cstdint>
#include <functional>
#include <memory>

#include "calibration/ICalibrationTemperatureCompensator.h"
#include "calibration/cbx/CbxRecords.h"

namespace kvra::io {

class CDataFileCalibrationOrganizer {
public:
    using CompensatorCreator = std::function<calibration::ICalibrationTemperatureCompensatorPtr()>;

    /// The program's organizer: the serialization factory and compensators of the calibration framework.
    CDataFileCalibrationOrganizer();
    /// An organizer reading transformators with `serialization` and making its compensator with `compensators`.
    CDataFileCalibrationOrganizer(calibration::ICalibrationTransformatorFactorySerializationPtr serialization,
                                  CompensatorCreator compensators);

    /// Closed, with a fresh temperature compensator; the reference calibrators, lock-mass data and the use-lock-mass
    /// flag stay until a later record replaces them.
    void Clear();

    /// Reads the organizer record "CDataFileCalibrationOrganizer" (versions 1.0 to 1.2) and opens the organizer.
    void ExtractFromBlob(binaryio::IBinaryBase& stream);

    /// Replaces `calibrator` (the spectrum's own on entry) by the one to use. True when the file had a calibrator
    /// for the spectrum (also when it could not be adapted and `calibrator` stays as it was); false when nothing
    /// applies. A closed organizer raises "No Calibrator.cbx opened.".
    bool GetCalibrator(std::uint32_t spectrumNumber, EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                       calibration::ICalibrationTransformatorPtr& calibrator) const;

    bool RetrieveReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                     const calibration::ICalibrationTransformatorPtr*& found) const;

    bool IsOpen() const { return m_open; }
    bool UsesLockMassCalibrations() const { return m_useLockMass; }
    const IReferenceCalibratorsPtr& ReferenceCalibrators() const { return m_referenceCalibrators; }
    const CLockMassCalibrationMgr& LockMassCalibrations() const { return m_lockMass; }

    /// Opens the organizer on recalibrations already in memory instead of a record.
    void OpenWith(IReferenceCalibratorsPtr referenceCalibrators,
                  std::vector<calibration::ICalibrationTransformatorPtr> lockMassCalibrations,
                  bool useLockMassCalibrations);

private:
    CbxReadContext m_context;
    CompensatorCreator m_compensators;
    IReferenceCalibratorsPtr m_referenceCalibrators;
    CLockMassCalibrationMgr m_lockMass;
    bool m_useLockMass = false;
    calibration::ICalibrationTemperatureCompensatorPtr m_compensator;
    bool m_open = false;
};

/// Rebuilds `calibrator` for the `target` strategy where the families allow it (TOF1 and temperature-compensated
/// TOF1 to TOF2, temperature-compensated TOF2 to temperature-compensated TOF1); false otherwise.
bool ConvertCalibratorStrategy(int target, calibration::ICalibrationTransformatorPtr& calibrator);
bool ConvertTOF2TemperatureCompensatedToTOF1(calibration::ICalibrationTransformatorPtr& calibrator);
/// The transformator that a new transformator factory builds of the two constants objects.
calibration::ICalibrationTransformatorPtr CreateTransformatorFromConstants(
    const calibration::ICalibrationConstantsFunctionalPtr& functional,
    const calibration::ICalibrationConstantsPhysicalPtr& physical);
/// Replaces `calibrator` by `reference` adapted to it (see the organizer).
void AdaptCalibratorToReference(calibration::ICalibrationTransformatorPtr& calibrator,
                                const calibration::ICalibrationTransformatorPtr& reference,
                                const calibration::ICalibrationTemperatureCompensatorPtr& compensator);

}  // namespace kvra::io
