/*
 * Parses the calibration records of a CBX stream: calibration statuses and their containers,
 * reference calibrators, calibrator managers and lock-mass data. Each reader takes its record head
 * with a fixed tag and checks the version against the list it accepts. It then reads fields whose
 * presence depends on that version. Transformators arrive as serialized blobs or, in older
 * records, as text, and go through the context's serialization factory.
 */
#include "calibration/cbx/CbxRecords.h"

#include <stdexcept>
#include <typeinfo>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::io {

using binaryio::IBinaryBase;
using binaryio::VersionNumber;
using calibration::ICalibrationTransformatorPtr;

namespace {

// Throws a runtime_error with a stack trace; it is called where a record version's remaining
// layout is not read.
[[noreturn]] void ThrowUntested()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Untested code path."));
}

// Each tag is a function-local static, built once on first use rather than for each record.
const binaryio::MagicNumber& StatusContainerTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CCalibrationStati");
    return tag;
}

const binaryio::MagicNumber& StatusTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CCalibrationStatus");
    return tag;
}

const binaryio::MagicNumber& CalibrationDataTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CalibrationData");
    return tag;
}

const binaryio::MagicNumber& QualityCheckTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CalibrationQualityCheck");
    return tag;
}

const binaryio::MagicNumber& DateTimeTZITag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CDateTimeTZI");
    return tag;
}

const binaryio::MagicNumber& DateTimeTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CDateTime");
    return tag;
}

const binaryio::MagicNumber& ReferenceCalibratorTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("ReferenceCalibrator");
    return tag;
}

const binaryio::MagicNumber& ReferenceCalibratorsTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CReferenceCalibrators");
    return tag;
}

const binaryio::MagicNumber& SingleManagerTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CSingleCalibratorManager");
    return tag;
}

const binaryio::MagicNumber& MultiManagerTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CMultiCalibratorManager");
    return tag;
}

const binaryio::MagicNumber& LockMassManagerTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CLockMassCalibrationMgr");
    return tag;
}

const binaryio::MagicNumber& LockMassDataTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CLockMassCalibrationMgr::CCalibrationData");
    return tag;
}

const binaryio::MagicNumber& LockMassParamsTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CVTMethodMSLockMassRecalibrationParams");
    return tag;
}

const binaryio::MagicNumber& ReferenceMassListTag()
{
    static const binaryio::MagicNumber tag = cbx::RecordTag("CReferenceMassList");
    return tag;
}

/// A date-time record whose values are dropped: "CDateTimeTZI" 1.0 around "CDateTime" 1.0.
void SkipDateTime(IBinaryBase& stream)
{
    // Both the outer and the inner record must be version 1.0.
    const VersionNumber expectedVersion(1, 0);
    stream >> binaryio::expected(DateTimeTZITag()) >> binaryio::expected(expectedVersion);
    stream >> binaryio::expected(DateTimeTag()) >> binaryio::expected(expectedVersion);
    std::uint16_t millisecond = 0;
    std::uint8_t minute = 0;
    std::uint8_t hour = 0;
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint16_t year = 0;
    bool hasOffset = false;
    std::uint16_t offset = 0;
    // The fields are read in storage order only to advance the stream: two bytes of millisecond,
    // four single bytes, two bytes of year, the offset flag, then two bytes of offset. All values
    // are discarded.
    stream >> millisecond >> minute >> hour >> day >> month >> year >> hasOffset >> offset;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Calibration-status records.

void ReadCalibrationData(IBinaryBase& stream, CCalibrationStatus::CalibrationData& data)
{
    // Accepts 0.1 through 1.0; the four double arrays come first in every version.
    const VersionNumber version = cbx::ReadRecordHead(stream, CalibrationDataTag());
    cbx::RequireVersion(version, {{0, 1}, {0, 2}, {0, 3}, {1, 0}});
    data.array1 = cbx::ReadDoubleArray(stream);
    data.array2 = cbx::ReadDoubleArray(stream);
    data.array3 = cbx::ReadDoubleArray(stream);
    data.array4 = cbx::ReadDoubleArray(stream);
    // Before 0.3 the float array was stored as doubles and is narrowed here; for example, version
    // 0.2 reads a double array and casts each value to float.
    if (version < VersionNumber(0, 3)) {
        const std::vector<double> stored = cbx::ReadDoubleArray(stream);
        data.floats.assign(stored.size(), 0.0f);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            data.floats[i] = static_cast<float>(stored[i]);
        }
    } else {
        data.floats = cbx::ReadFloatArray(stream);
    }
    data.array5 = cbx::ReadDoubleArray(stream);
    stream >> data.value1;
    // value2 and value3 exist only from 1.0 on.
    if (!(version < VersionNumber(1, 0))) {
        stream >> data.value2 >> data.value3;
    }
}

void ReadQualityCheck(IBinaryBase& stream, const CbxReadContext& context, CalibrationQualityCheck& check)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, QualityCheckTag());
    cbx::RequireVersion(version, {{0, 1}, {0, 2}});
    // Version 0.1 reads its text and then throws; only 0.2 goes on to the blob and arrays.
    if (version == VersionNumber(0, 1)) {
        cbx::ReadText(stream);
        ThrowUntested();
    }
    cbx::ReadTransformatorBlob(stream, context, check.transformator);
    check.array1 = cbx::ReadDoubleArray(stream);
    check.array2 = cbx::ReadDoubleArray(stream);
    // On disk the order is arrays 1 and 2, the value, then arrays 5, 6, 3 and 4, so the member
    // numbering does not follow the stream.
    stream >> check.value;
    check.array5 = cbx::ReadDoubleArray(stream);
    check.array6 = cbx::ReadDoubleArray(stream);
    check.array3 = cbx::ReadDoubleArray(stream);
    check.array4 = cbx::ReadDoubleArray(stream);
}

void CCalibrationStatus::ExtractFromBlob(IBinaryBase& stream, const CbxReadContext& context)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, StatusTag());
    cbx::DebugLine("calibrationStatus") << "version = " << version.toString();
    cbx::RequireVersion(version, {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}});
    // number and description exist from 0.3 on.
    if (!(version < VersionNumber(0, 3))) {
        stream >> number;
        description = cbx::ReadText(stream);
        cbx::DebugLine("calibrationStatus") << " description = " << description;
    }
    spectrumDescription = cbx::ReadText(stream);
    numbers = cbx::ReadUInt32Array(stream);
    cbx::DebugLine("calibrationStatus") << " spectrum description = " << spectrumDescription;
    // Versions up to 1.0 read the texts and the number array and then throw, so only 1.1 to 1.3
    // are read to the end.
    if (!(VersionNumber(1, 0) < version)) {
        ThrowUntested();
    }
    // Slots 0 and 1 are filled from blobs here and slots 2 and 3 from reference-calibrator records
    // below; a refused blob leaves its slot as it was.
    cbx::ReadTransformatorBlob(stream, context, transformators[0]);
    cbx::ReadTransformatorBlob(stream, context, transformators[1]);
    stream >> code;
    label = cbx::ReadText(stream);
    cbx::ReadRecordList(stream, calibrationData,
                   [](IBinaryBase& s, CalibrationData& data) { ReadCalibrationData(s, data); });
    // One date-time is always present, and a second one from 1.2 on.
    SkipDateTime(stream);
    if (!(version < VersionNumber(1, 2))) {
        SkipDateTime(stream);
    }
    stream >> polarity >> msmsType;
    cbx::DebugLine("calibrationStatus") << " polarity = " << polarity << ", msmstype = " << msmsType;
    ReadQualityCheck(stream, context, qualityCheck);
    DeserializeReferenceCalibrator(stream, context, transformators[2]);
    DeserializeReferenceCalibrator(stream, context, transformators[3]);
    // Spectrum and chromatogram ids exist only from 1.3 on.
    if (!(version < VersionNumber(1, 3))) {
        spectrumId = cbx::ReadText(stream);
        chromatogramId = cbx::ReadText(stream);
        cbx::DebugLine("calibrationStatus") << " spectrum id = " << spectrumId
                                            << ", chromatogram id = " << chromatogramId;
    }
}

void ExtractCalibrationContainer(IBinaryBase& stream, const CbxReadContext& context, CCalibrationContainer& container)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, StatusContainerTag());
    cbx::RequireVersion(version, {{0, 1}});
    // Each listed status is parsed with the same context, so all of them use one serialization
    // factory.
    cbx::ReadRecordList(stream, container,
                        [&context](IBinaryBase& s, CCalibrationStatus& status) { status.ExtractFromBlob(s, context); });
}

// ---------------------------------------------------------------------------------------------
// Reference calibrators and transformator records.

bool DeserializeReferenceCalibrator(IBinaryBase& stream, const CbxReadContext& context,
                                    ICalibrationTransformatorPtr& transformator)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, ReferenceCalibratorTag());
    cbx::DebugLine("deserializeReferenceCalibrator") << "version = " << version.toString();
    const VersionNumber blobVersion(1, 0);
    // For versions newer than 1.0, only the head is consumed and false is returned, leaving
    // transformator as it was.
    if (blobVersion < version) {
        return false;
    }
    if (version < blobVersion) {
        // Versions above 0.2 and below 1.0 are rejected with a runtime_error. Version 0.1 throws
        // too, and 0.2 holds the transformator as text.
        if (VersionNumber(0, 2) < version) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Shouldn't happen."));
        }
        transformator.reset();
        try {
            if (version == VersionNumber(0, 1)) {
                ThrowUntested();
            }
            if (version == VersionNumber(0, 2)) {
                const std::string text = cbx::ReadText(stream);
                cbx::DebugLine("deserializeReferenceCalibrator") << "trying to deserialize: " << text;
                transformator = context.Serialization()->DeserializeFromString(text);
            }
        } catch (const std::runtime_error& error) {
            transformator.reset();
            cbx::DebugLine("deserializeReferenceCalibrator")
                << "Failed to deserialize reference transformator." << " calibration-core exception: " << error.what()
                << " - assuming this is because we were trying to deserialize an undefined (5) transformator which "
                   "is not needed anyway.";
        }
    } else {
        // Version 1.0 stores a blob; see ReadTransformatorBlob for what a refused blob leaves
        // behind.
        cbx::ReadTransformatorBlob(stream, context, transformator);
    }
    // True when transformator is non-null afterwards, which for a refused 1.0 blob can be the
    // value it already held.
    return transformator != nullptr;
}

void CReferenceCalibrator::ExtractFromBlob(IBinaryBase& stream, const CbxReadContext& context)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, ReferenceCalibratorTag());
    cbx::DebugLine("referenceCalibrator") << "version = " << version.toString();
    cbx::RequireVersion(version, {{0, 1}, {0, 2}, {0, 3}}, "Wrong file format: unsupported version.");
    // Polarity and MS/MS type precede the payload in every accepted version.
    stream >> polarity >> msmsType;
    cbx::DebugLine("referenceCalibrator") << " polarity = " << polarity << ", msmstype = " << msmsType;
    if (version == VersionNumber(0, 1)) {
        cbx::ReadText(stream);
        ThrowUntested();
    }
    if (version == VersionNumber(0, 2)) {
        cbx::ReadByteArray(stream);
        ThrowUntested();
    }
    // For 0.3, a nested ReferenceCalibrator record with its own head carries the transformator.
    // Its result is not checked here; the cleanup in CReferenceCalibrators drops entries left
    // empty.
    DeserializeReferenceCalibrator(stream, context, transformator);
}

bool CompareKeys(const CReferenceCalibrator&, const CReferenceCalibrator&)
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("for trap analyses scan modi have to be considered."));
}

void CReferenceCalibrators::AddReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType msmsType,
                                                   ICalibrationTransformatorPtr transformator)
{
    m_entries.push_back(CReferenceCalibrator{polarity, msmsType, std::move(transformator)});
}

bool CReferenceCalibrators::FindReferenceCalibrator(EPolarity polarity, CMSMSInfo::EMSMSType /*msmsType*/,
                                                    const ICalibrationTransformatorPtr*& found) const
{
    // Returns the first entry in stored order whose polarity equals the request, or where either
    // side is kPolarityEither. found then points into m_entries, so changing the list can leave it
    // dangling.
    for (const CReferenceCalibrator& entry : m_entries) {
        if (entry.polarity == polarity || entry.polarity == kPolarityEither || polarity == kPolarityEither) {
            found = &entry.transformator;
            return true;
        }
    }
    found = nullptr;
    return false;
}

bool CReferenceCalibrators::Merge(const IReferenceCalibrators& other)
{
    // other must be a CReferenceCalibrators; anything else makes this reference dynamic_cast throw
    // std::bad_cast.
    const auto& source = dynamic_cast<const CReferenceCalibrators&>(other);
    for (const CReferenceCalibrator& entry : source.m_entries) {
        // An entry is copied in only while the list is empty; any further entry is passed to
        // CompareKeys.
        if (m_entries.empty()) {
            m_entries.push_back(entry);
        } else {
            CompareKeys(m_entries.front(), entry);
        }
    }
    return true;
}

void CReferenceCalibrators::ExtractFromBlob(IBinaryBase& stream, const CbxReadContext& context)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, ReferenceCalibratorsTag());
    cbx::DebugLine("referenceCalibrators") << "version = " << version.toString();
    cbx::RequireVersion(version, {{0, 1}, {0, 2}, {0, 3}});
    cbx::ReadRecordList(stream, m_entries, [&context](IBinaryBase& s, CReferenceCalibrator& entry) {
        entry.ExtractFromBlob(s, context);
    });
    cbx::DebugLine("referenceCalibrators") << "read " << m_entries.size() << " reference calibrators.";

    // The walk runs backwards so that erasing entry i shifts only entries already visited. For
    // example, with three entries, removing index 1 moves the already-checked index 2 down.
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const CReferenceCalibrator& entry = m_entries[i];
        // Entries for either polarity, and entries without a transformator, are dropped.
        if (entry.polarity == kPolarityEither || !entry.transformator) {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Files older than 0.3 are refused with a runtime_error when a TOF2
        // temperature-compensated calibrator holds exactly one temperature.
        if (version < VersionNumber(0, 3) &&
            entry.transformator->GetCalibrationStrategy() == calibration::CalibrationStrategyTOF2TemperatureCompensated) {
            const auto constants =
                std::dynamic_pointer_cast<calibration::ICalibrationConstantsFunctionalTemperatureCompensation>(
                    entry.transformator->GetFunctionalConstants());
            if (constants && constants->GetTemperatures().size() == 1) {
                KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
                    "CReferenceCalibrators::ExtractFromBlob: this CBX contains problematic information."));
            }
        }
    }
    cbx::DebugLine("referenceCalibrators") << "after cleanup: " << m_entries.size() << " reference calibrators.";

    // The calibration container follows from 0.2 on.
    if (!(version < VersionNumber(0, 2))) {
        ExtractCalibrationContainer(stream, context, m_container);
    }
}

// ---------------------------------------------------------------------------------------------
// Calibrator managers.

void CSingleCalibratorManager::ExtractFromBlobClean(IBinaryBase& stream)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, SingleManagerTag());
    // Any version above 1.1 is refused; the payload is one byte array that is read and discarded.
    if (VersionNumber(1, 1) < version) {
        ThrowCACException("Wrong file format", __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    cbx::ReadByteArray(stream);
}

void CMultiCalibratorManager::ExtractFromBlobClean(IBinaryBase& stream)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, MultiManagerTag());
    if (VersionNumber(1, 1) < version) {
        ThrowCACException("Wrong file format", __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    std::uint32_t count = 0;
    stream >> count;
    constexpr std::uint64_t kArrayHeaderBytes = 8;
    // Before the loop, each of the count arrays must have at least its 8-byte header left; for
    // example, a count of 100 needs 800 readable bytes.
    cbx::RequireElements(stream, count, kArrayHeaderBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        cbx::ReadByteArray(stream);
    }
}

// ---------------------------------------------------------------------------------------------
// Lock-mass records.

void CReferenceMassList::ExtractFromBlob(IBinaryBase& stream)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, ReferenceMassListTag());
    cbx::RequireVersion(version, {{0, 1}, {1, 0}});
    text1 = cbx::ReadText(stream);
    text2 = cbx::ReadText(stream);
    std::uint32_t count = 0;
    stream >> count;
    // The smallest entry: an empty text (tag and count), the mass and the integer.
    constexpr std::uint64_t kMinEntryBytes = 8 + 8 + 4;
    // For example, a count of 1000 needs 20000 readable bytes before the entries are allocated.
    cbx::RequireElements(stream, count, kMinEntryBytes);
    // Entries are built in a local vector and swapped in at the end, so a throw partway through
    // leaves masses as it was.
    std::vector<CReferenceMass> entries(count);
    for (CReferenceMass& entry : entries) {
        entry.name = cbx::ReadText(stream);
        stream >> entry.mass >> entry.value;
        // Only version 1.0 adds a trailing text to each entry.
        if (version == VersionNumber(1, 0)) {
            entry.text = cbx::ReadText(stream);
        }
    }
    masses.swap(entries);
}

void CVTMethodMSLockMassRecalibrationParams::ExtractFromBlob(IBinaryBase& stream)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, LockMassParamsTag());
    cbx::RequireVersion(version, {{0, 1}, {0, 2}, {0, 3}, {1, 0}}, "Wrong file format.");
    stream >> value1;
    referenceMasses2.ExtractFromBlob(stream);
    // Both mass lists end up with the same parsed content, marked as set.
    referenceMasses2.set = true;
    referenceMasses1 = referenceMasses2;
    // Versions 0.2 and 0.3 carry a flag, and 0.3 and 1.0 carry value2 plus an integer. The flag
    // and the integer are read only to advance the stream.
    if (version == VersionNumber(0, 2) || version == VersionNumber(0, 3)) {
        bool dropped = false;
        stream >> dropped;
    }
    if (!(version < VersionNumber(0, 3))) {
        std::uint32_t dropped = 0;
        stream >> value2 >> dropped;
    }
}

void CLockMassCalibrationMgr::CCalibrationData::ExtractFromBlob(IBinaryBase& stream, const CbxReadContext& context,
                                                                ICalibrationTransformatorPtr& entry)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, LockMassDataTag());
    cbx::RequireVersion(version, {{1, 0}, {1, 1}, {1, 2}, {1, 3}});
    std::uint32_t hasCalibration = 0;
    stream >> hasCalibration;
    // entry is cleared before any payload is read; version 1.0 then throws.
    if (hasCalibration != 0) {
        entry.reset();
        if (version == VersionNumber(1, 0)) {
            cbx::ReadText(stream);
            ThrowUntested();
        }
        // For 1.1 a deserialization failure propagates; from 1.2 on, ReadTransformatorBlob
        // swallows calibration failures and the entry stays empty.
        if (version == VersionNumber(1, 1)) {
            const std::vector<unsigned char> blob = cbx::ReadByteArray(stream);
            entry = context.Serialization()->DeserializeFromBlob(blob);
        } else {
            cbx::ReadTransformatorBlob(stream, context, entry);
        }
    }
    // Before 1.3 a status record may follow; it is parsed into a temporary only to advance the
    // stream.
    if (version < VersionNumber(1, 3)) {
        std::uint32_t hasStatus = 0;
        stream >> hasStatus;
        if (hasStatus != 0) {
            CCalibrationStatus dropped;
            dropped.ExtractFromBlob(stream, context);
        }
    }
}

void CLockMassCalibrationMgr::ExtractFromBlob(IBinaryBase& stream, const CbxReadContext& context)
{
    const VersionNumber version = cbx::ReadRecordHead(stream, LockMassManagerTag());
    cbx::DebugLine("lockMassCalibrationMgr") << " version = " << version.toString();
    cbx::RequireVersion(version, {{1, 0}, {1, 1}});
    bool hasParameters = false;
    stream >> hasParameters;
    if (hasParameters) {
        // Parameters are parsed into a temporary and copied into m_parameters only after a full
        // read, so a throw leaves m_parameters as it was.
        auto parameters = std::make_shared<CVTMethodMSLockMassRecalibrationParams>();
        parameters->ExtractFromBlob(stream);
        m_parameters = std::make_shared<CVTMethodMSLockMassRecalibrationParams>(*parameters);
    }
    // There is one CCalibrationData record per list entry; the list index is the spectrum number
    // later passed to GetCalibrationPtr.
    cbx::ReadRecordList(stream, m_calibrations, [&context](IBinaryBase& s, ICalibrationTransformatorPtr& entry) {
        CCalibrationData::ExtractFromBlob(s, context, entry);
    });
    cbx::DebugLine("lockMassCalibrationMgr") << " read " << m_calibrations.size() << " lock-mass calibrators.";
    // Only version 1.1 carries a calibration container.
    if (version == VersionNumber(1, 1)) {
        ExtractCalibrationContainer(stream, context, m_container);
    }
}

const ICalibrationTransformatorPtr& CLockMassCalibrationMgr::GetCalibrationPtr(std::uint32_t spectrumNumber) const
{
    // Valid numbers run from 0 to size minus one; with three calibrations, spectrum 3 throws
    // out_of_range.
    if (spectrumNumber >= m_calibrations.size()) {
        KVRA_THROW_WITH_STACKTRACE(std::out_of_range("Spectrum number out of range."));
    }
    return m_calibrations[spectrumNumber];
}

}  // namespace kvra::io
