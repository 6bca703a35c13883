/*
 * Opens the calibration part of a data file and hands out a calibrator for each spectrum.
 * ExtractFromBlob or OpenWith fills the reference calibrators, the lock-mass list and the
 * lock-mass flag, then marks the organizer open; the query methods throw until then. GetCalibrator
 * prefers a per-spectrum lock-mass calibrator. Otherwise it reshapes the caller's calibrator to
 * match the reference for the polarity: it converts the strategy first, then either
 * temperature-compensates the calibrator with a clone of the shared compensator or rebuilds it
 * from the reference's functional constants.
 */
#include "calibration/cbx/CDataFileCalibrationOrganizer.h"

#include <stdexcept>

#include "calibration/CalibrationFailure.h"
#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::io {

using binaryio::IBinaryBase;
using binaryio::VersionNumber;
using calibration::ICalibrationTransformatorPtr;

namespace {

const binaryio::MagicNumber& OrganizerTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CDataFileCalibrationOrganizer");
    return tag;
}

[[noreturn]] void ThrowNotOpened()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("No Calibrator.cbx opened."));
}

bool IsTemperatureCompensated(int strategy)
{
    return strategy == calibration::CalibrationStrategyTOF1TemperatureCompensated ||
           strategy == calibration::CalibrationStrategyTOF2TemperatureCompensated;
}

}  // namespace

// No serialization is given, so reads fall back to the process-wide factory in CbxReadContext;
// compensators come from createCalibrationTemperatureCompensator.
CDataFileCalibrationOrganizer::CDataFileCalibrationOrganizer()
    : CDataFileCalibrationOrganizer(nullptr, &calibration::createCalibrationTemperatureCompensator)
{
}

CDataFileCalibrationOrganizer::CDataFileCalibrationOrganizer(
    calibration::ICalibrationTransformatorFactorySerializationPtr serialization, CompensatorCreator compensators)
    : m_context{std::move(serialization)}, m_compensators(std::move(compensators))
{
    Clear();
}

void CDataFileCalibrationOrganizer::Clear()
{
    m_open = false;
    // Each Clear asks the creator for a fresh compensator. With no creator the compensator stays
    // null, and a temperature-compensated reference then makes AdaptCalibratorToReference throw.
    m_compensator = m_compensators ? m_compensators() : nullptr;
}

void CDataFileCalibrationOrganizer::ExtractFromBlob(IBinaryBase& stream)
{
    // Clearing first leaves the organizer closed, so if any read below throws, later queries raise
    // the not-opened error instead of using half-read state.
    Clear();
    const VersionNumber version = cbx::ReadRecordHead(stream, OrganizerTag());
    cbx::RequireVersion(version, {{1, 0}, {1, 1}, {1, 2}});
    bool hasReferenceCalibrators = false;
    stream >> hasReferenceCalibrators;
    cbx::DebugLine("dataFileCalibrationOrganizer") << "version = " << version.toString()
                                                   << ", flag = " << hasReferenceCalibrators;
    if (hasReferenceCalibrators) {
        // An existing reference-calibrator object is reused and read into rather than replaced.
        if (!m_referenceCalibrators) {
            m_referenceCalibrators = std::make_shared<CReferenceCalibrators>();
        }
        m_referenceCalibrators->ExtractFromBlob(stream, m_context);
    }
    m_lockMass.ExtractFromBlob(stream, m_context);
    // The manager block exists only up to version 1.1 and is read just to step over it. Versions
    // 1.0 and 1.1 carry it, 1.2 does not, and a manager type other than 0 or 1 reads nothing more.
    if (!(VersionNumber(1, 1) < version)) {
        bool hasManager = false;
        stream >> hasManager;
        if (hasManager) {
            std::uint32_t managerType = 0;
            stream >> managerType;
            if (managerType == 0) {
                CSingleCalibratorManager().ExtractFromBlobClean(stream);
            } else if (managerType == 1) {
                CMultiCalibratorManager().ExtractFromBlobClean(stream);
            }
        }
    }
    // The lock-mass flag is stored from version 1.1 on; for 1.0 nothing is read and m_useLockMass
    // is left as it was.
    if (!(version < VersionNumber(1, 1))) {
        stream >> m_useLockMass;
    }
    m_open = true;
}

void CDataFileCalibrationOrganizer::OpenWith(IReferenceCalibratorsPtr referenceCalibrators,
                                             std::vector<ICalibrationTransformatorPtr> lockMassCalibrations,
                                             bool useLockMassCalibrations)
{
    // Clear resets the compensator, and the three inputs then replace the loaded state without
    // reading a stream.
    Clear();
    m_referenceCalibrators = std::move(referenceCalibrators);
    m_lockMass.SetCalibrations(std::move(lockMassCalibrations));
    m_useLockMass = useLockMassCalibrations;
    m_open = true;
}

bool CDataFileCalibrationOrganizer::RetrieveReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                                                const ICalibrationTransformatorPtr*& found) const
{
    // found is nulled first, so a caller sees no stale pointer when this throws or returns false.
    found = nullptr;
    if (!m_open) {
        ThrowNotOpened();
    }
    if (!m_referenceCalibrators) {
        return false;
    }
    return m_referenceCalibrators->FindReferenceCalibrator(polarity, msmsType, found);
}

bool CDataFileCalibrationOrganizer::GetCalibrator(std::uint32_t spectrumNumber, EPolarity polarity,
                                                  CMSMSInfo::EMSMSType msmsType,
                                                  ICalibrationTransformatorPtr& calibrator) const
{
    if (!m_open) {
        ThrowNotOpened();
    }
    // The lock-mass list counts only when the file says it is used; a list the file does not use never fails a
    // conversion.
    if (m_useLockMass && m_lockMass.HasCalibrations()) {
        // GetCalibrationPtr throws out_of_range when spectrumNumber is past the list; an empty
        // entry falls through to the reference path.
        const ICalibrationTransformatorPtr& entry = m_lockMass.GetCalibrationPtr(spectrumNumber);
        if (entry) {
            calibrator = entry;
            return true;
        }
    }
    // A caller with no calibrator, or with one of strategy 5, gets false and its calibrator
    // untouched.
    if (!calibrator || calibrator->GetCalibrationStrategy() == 5) {
        return false;
    }
    const ICalibrationTransformatorPtr* reference = nullptr;
    if (!RetrieveReferenceCalibrator(polarity, msmsType, reference) || reference == nullptr) {
        return false;
    }
    // A reference slot that exists but holds no transformator counts as success, with the
    // calibrator left unchanged.
    if (!*reference) {
        return true;
    }
    const int referenceStrategy = (*reference)->GetCalibrationStrategy();
    // When the strategies differ and no conversion applies, the call still reports true but leaves
    // the calibrator as it was. Only a matching or converted calibrator reaches the adaptation.
    if (calibrator->GetCalibrationStrategy() != referenceStrategy &&
        !ConvertCalibratorStrategy(referenceStrategy, calibrator)) {
        return true;
    }
    AdaptCalibratorToReference(calibrator, *reference, m_compensator);
    return true;
}

// Creates a transformator from the two constant sets through the factory returned by
// createCalibrationTransformatorFactory.
ICalibrationTransformatorPtr CreateTransformatorFromConstants(const calibration::ICalibrationConstantsFunctionalPtr& functional,
                                                              const calibration::ICalibrationConstantsPhysicalPtr& physical)
{
    return calibration::createCalibrationTransformatorFactory()->createTransformator(functional, physical);
}

bool ConvertTOF2TemperatureCompensatedToTOF1(ICalibrationTransformatorPtr& calibrator)
{
    const calibration::ICalibrationConstantsFunctionalPtr functional = calibrator->GetFunctionalConstants();
    // Only TOF2 functional constants qualify. Any other kind, or missing physical constants,
    // returns false with the calibrator unchanged.
    const auto tof2 = std::dynamic_pointer_cast<calibration::ICalibrationConstantsFunctionalTOF2>(functional);
    if (!tof2) {
        return false;
    }
    const calibration::ICalibrationConstantsPhysicalPtr physical = calibrator->GetPhysicalConstants();
    if (!physical) {
        return false;
    }
    const auto compensation =
        std::dynamic_pointer_cast<calibration::ICalibrationConstantsFunctionalTemperatureCompensation>(functional);
    std::vector<double> temperatures;
    std::vector<double> factors;
    int mode = 0;
    // Temperatures, factors and mode are copied when the functional constants also carry
    // temperature compensation; otherwise the TOF1 constants get empty lists and mode 0.
    if (compensation) {
        temperatures = compensation->GetTemperatures();
        factors = compensation->GetCorrectionFactors();
        mode = static_cast<int>(compensation->GetCompensationMode());
    }
    const auto tof1 = std::make_shared<calibration::Constants::CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
        tof2->GetC0(), tof2->GetC1(), tof2->GetC2(), temperatures, factors, mode);
    // C0, C1 and C2 carry over as they are, and the new transformator gets the same
    // physical-constants pointer as the old calibrator.
    calibrator = CreateTransformatorFromConstants(tof1, physical);
    return true;
}

bool ConvertCalibratorStrategy(int target, ICalibrationTransformatorPtr& calibrator)
{
    const int strategy = calibrator->GetCalibrationStrategy();
    // To reach TOF2 or its temperature-compensated form, a TOF1 or TOF1 temperature-compensated
    // calibrator is rebuilt from two parts. Its own functional constants are cast to the matching
    // interface, and its physical constants are cast to the TOF kind. Any other source strategy
    // returns false.
    if (target == calibration::CalibrationStrategyTOF2 ||
        target == calibration::CalibrationStrategyTOF2TemperatureCompensated) {
        calibration::ICalibrationConstantsFunctionalPtr functional;
        if (strategy == calibration::CalibrationStrategyTOF1TemperatureCompensated) {
            functional = std::dynamic_pointer_cast<calibration::ICalibrationConstantsFunctionalTemperatureCompensation>(
                calibrator->GetFunctionalConstants());
        } else if (strategy == calibration::CalibrationStrategyTOF1) {
            functional = std::dynamic_pointer_cast<calibration::ICalibrationConstantsFunctionalTOF1>(
                calibrator->GetFunctionalConstants());
        } else {
            return false;
        }
        const calibration::ICalibrationConstantsPhysicalPtr physical =
            std::dynamic_pointer_cast<calibration::ICalibrationConstantsPhysicalTOF>(calibrator->GetPhysicalConstants());
        calibrator = CreateTransformatorFromConstants(functional, physical);
        return true;
    }
    // The only route to TOF1 temperature-compensated starts from TOF2 temperature-compensated.
    // Every other pair, including plain TOF1 as the target, returns false and leaves the
    // calibrator untouched.
    if (target == calibration::CalibrationStrategyTOF1TemperatureCompensated &&
        strategy == calibration::CalibrationStrategyTOF2TemperatureCompensated) {
        return ConvertTOF2TemperatureCompensatedToTOF1(calibrator);
    }
    return false;
}

void AdaptCalibratorToReference(ICalibrationTransformatorPtr& calibrator, const ICalibrationTransformatorPtr& reference,
                                const calibration::ICalibrationTemperatureCompensatorPtr& compensator)
{
    if (IsTemperatureCompensated(reference->GetCalibrationStrategy())) {
        if (!compensator) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error("No temperature compensator."));
        }
        // The shared compensator is cloned so that setting the reference on it does not change
        // m_compensator for later calls.
        const auto clone = calibration::CloneCast<calibration::ICalibrationTemperatureCompensator>(compensator);
        clone->SetReferenceCalibrator(reference);
        ICalibrationTransformatorPtr compensated;
        try {
            compensated = clone->CompensateCalibrator(calibrator);
        } catch (const std::exception& error) {
            // Only calibration failures become a CACException, with the original message kept as a
            // hint.
            if (!calibration::IsCalibrationFailure(std::current_exception())) {
                throw;  // the machine's (out of memory), not the file's data
            }
            ThrowCACException(std::string("The analysis contains invalid internal data. The internal calibration "
                                          "information is invalid. Please reload the raw data. (Hint: '") +
                                  error.what() + "')",
                              __PRETTY_FUNCTION__, __FILE__, __LINE__);
        }
        calibrator = compensated;
        return;
    }
    // Without temperature compensation, the reference's functional constants are paired with the
    // calibrator's own physical constants.
    calibrator = CreateTransformatorFromConstants(reference->GetFunctionalConstants(), calibrator->GetPhysicalConstants());
}

}  // namespace kvra::io
