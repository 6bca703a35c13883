/*
 * Turns calibration transformators into byte blobs and back, and hands out deserialized
 * transformators through the legacy serialization and reference-key interfaces. A blob holds a
 * content header (type id and QPX flag), the main calibration block, an optional QPX block, and an
 * optional extension: an info record with the calibration and decorator modes, which may be
 * followed by a TOF temperature-correction block. Writing and reading follow that same order, and
 * the reader refuses any bytes left behind the extension. Reference blobs use their own type ids
 * and their own extension form, and carry measurement-mode info. Transformators handed to legacy
 * callers as raw pointers are kept alive in a mutex-guarded list until they are released.
 */
#include "calibration/transformation/CalibrationTransformatorFactorySerialization.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/ICalibrationTransformatorDecorator.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/legacycalibration/serialization/CalibrationExtensionBlocks.h"
#include "calibration/transformation/CalibrationTextReader.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "calibration/utilities/CalibrationUtilities.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

// Creates the serialization factory behind its interface pointer; each call yields a new instance
// with its own transformator factory.
ICalibrationTransformatorFactorySerializationPtr createCalibrationTransformatorFactorySerialization()
{
    return std::make_shared<Transformation::CalibrationTransformatorFactorySerialization>();
}

}  // namespace kvra::calibration

namespace kvra::calibration::Transformation {

namespace {

using namespace vlqlegacy::CALIBRATION;
using Blob = CalibrationTransformatorFactorySerialization::Blob;

// Prefix of every exception message built here; the method name and reason are appended to it.
const std::string kFactory = "kvra::calibration::CalibrationTransformatorFactorySerialization::";
// Suffix for the case where bytes remain that the reader cannot place.
const std::string kDataLeft = ": Invalid serialization: data invalid. Was data written with newer software?";
// All-ones marker in the decorator-mode field. Reference extensions always write it, and
// GetDecoratorCalibMode returns it for compensated constants that carry measurement-mode info.
constexpr std::uint32_t kNoDecoratorMode = 0xFFFFFFFFu;

/// The two forms of the extension part, as their messages name them.
enum class Form { Normal, Reference };

// Only the method name in the message depends on the form, so both forms report leftover data in
// the same way.
[[noreturn]] void ThrowDataLeft(Form form)
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
        kFactory + (form == Form::Normal ? "DeserializeExtension" : "DeserializeRefExtension") + kDataLeft));
}

/// An access over the whole blob, at `position`.
CalibBlobReadAccess AccessAt(const Blob& blob, std::int64_t position)
{
    // The access spans the whole blob rather than starting at `position`, so Tell() returns
    // absolute offsets that callers can pass straight to the next reader.
    CalibBlobReadAccess access(blob.begin(), blob.begin(), blob.end());
    access.Seek(position);
    return access;
}

bool AtEnd(const Blob& blob, std::int64_t position)
{
    // Exact equality: a position past the end does not count as the end, so an extension reader
    // that overran the blob still ends in ThrowDataLeft.
    return position == static_cast<std::int64_t>(blob.size());
}

bool IsReferenceTypeId(std::uint16_t typeId)
{
    // These four ids send DeserializeFromBlob into the reference extension, even when no bytes
    // follow the main block.
    return typeId == CalibrationTypeIdTOFTemperatureCompensatedReference || typeId == CalibrationTypeIdTOFReference ||
           typeId == CalibrationTypeIdTOF2Reference || typeId == CalibrationTypeIdTOF2TemperatureCompensatedReference;
}

ICalibrationConstantsFunctionalTemperatureCompensationPtr CompensatedConstantsOf(
    const ICalibrationTransformatorPtr& transformator)
{
    // Null when the functional constants are not temperature-compensation constants; every caller
    // tests for that.
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
        transformator->GetFunctionalConstants());
}

/// The transformator whose decorator face carries the decorator mode: the inner one of a QPX decorator.
ICalibrationTransformatorDecoratorPtr DecoratorOf(const ICalibrationTransformatorPtr& transformator)
{
    ICalibrationTransformatorPtr candidate = transformator;
    // For a QPX decorator, the transformator it wraps is the candidate, so the QPX layer itself
    // never supplies the decorator mode.
    if (const auto qpx = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(transformator)) {
        const ICalibrationTransformatorDecorator& decorator = *qpx;
        candidate = decorator.GetTransformator();
    }
    return std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(candidate);
}

/// The condition under which a TOF temperature-correction block is written: TOF1 on temperature-compensated
/// constants with more than one temperature.
ICalibrationConstantsFunctionalTemperatureCompensationPtr ConstantsNeedingTofBlock(
    const ICalibrationTransformatorPtr& transformator)
{
    // Any other strategy, TOF2TemperatureCompensated included, writes no block. With
    // TOF1TemperatureCompensated, one stored temperature writes no block and two temperatures
    // write one.
    if (transformator->GetCalibrationStrategy() != CalibrationStrategyTOF1TemperatureCompensated) {
        return nullptr;
    }
    auto compensation = CompensatedConstantsOf(transformator);
    return compensation && compensation->GetTemperatures().size() > 1 ? compensation : nullptr;
}

/// Reads the info record at `position` and applies both modes; returns the position behind it.
std::int64_t ApplyInfoRecord(const ICalibrationTransformatorPtr& transformator, const Blob& blob,
                             std::int64_t position, Form form)
{
    // Reads from the absolute position; the returned Tell() is where an optional TOF block would
    // start.
    CalibBlobReadAccess access = AccessAt(blob, position);
    CALIB_EXTENSION_BLOCK_INFO info;
    info.Read(access);
    // The reference form also reports the expected and the actual magic number, which the normal
    // form leaves out.
    if (info.usMagicNumber != CALIB_EXTENSION_BLOCK_INFO_MAGIC) {
        if (form == Form::Normal) {
            KVRA_THROW_WITH_STACKTRACE(
                std::runtime_error(kFactory + "DeserializeExtension: invalid serialization: id unknown"));
        }
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            kFactory + "DeserializeRefExtension: invalid serialization: id unknown: Should be "
                       "CALIB_EXTENSION_BLOCK_INFO_MAGIC (" +
            std::to_string(CALIB_EXTENSION_BLOCK_INFO_MAGIC) + ") but is " + std::to_string(info.usMagicNumber) + "."));
    }
    // The calibration mode goes onto the transformator as given, which is the outer QPX decorator
    // when one was read.
    transformator->SetCalibMode(static_cast<int>(info.calibMode));
    // Silently does nothing when no decorator is found, so the stored decorator mode is then
    // dropped.
    CalibrationTransformatorFactorySerialization::SetDecoratorCalibMode(transformator, info.decoratorCalibMode);
    return access.Tell();
}

/// The extension part of either form: info record, TOF block, and nothing behind them.
template <class ReadTofBlock>
std::int64_t DeserializeExtensionPart(const ICalibrationTransformatorPtr& transformator, const Blob& blob,
                                      std::int64_t position, Form form, ReadTofBlock readTofBlock)
{
    // A blob that ends right after the main or QPX block has no extension, and that is accepted.
    if (AtEnd(blob, position)) {
        return position;
    }
    // Bytes remain but no transformator was read to take them.
    if (!transformator) {
        ThrowDataLeft(form);
    }
    position = ApplyInfoRecord(transformator, blob, position, form);
    position = readTofBlock(transformator, blob, position);
    // The info record and the TOF block must take up every remaining byte.
    if (!AtEnd(blob, position)) {
        ThrowDataLeft(form);
    }
    return position;
}

/// The compensated constants a TOF block applies to; a block behind other constants is data the reader cannot
/// place.
ICalibrationConstantsFunctionalTemperatureCompensationPtr ConstantsForTofBlock(
    const ICalibrationTransformatorPtr& transformator, Form form)
{
    // Reached only when a TOF block is present, so a block behind constants without temperature
    // compensation is reported as leftover data.
    auto compensation = CompensatedConstantsOf(transformator);
    if (!compensation) {
        ThrowDataLeft(form);
    }
    return compensation;
}

/// Reads the block at `position` and maps it to its transformator; returns it with the position behind the block.
template <class Block>
std::pair<ICalibrationTransformatorPtr, std::int64_t> ReadAndMap(const Blob& blob, std::int64_t position,
                                                                 const ICalibrationTransformatorFactoryPtr& factory)
{
    // Each block type reads its own length, and Tell() after the read marks where the next part
    // starts.
    CalibBlobReadAccess access = AccessAt(blob, position);
    Block block;
    ReadCalibrationBlock(access, block);
    // The legacy block becomes a transformator built through the given factory.
    return {PXVConversionUtil::MapTQF2PXV(block, factory), access.Tell()};
}

/// Reads the main block of one type id and maps it to its transformator.
using BlockReader = std::pair<ICalibrationTransformatorPtr, std::int64_t> (*)(
    const Blob&, std::int64_t, const ICalibrationTransformatorFactoryPtr&);

/// The reader of the main block of `typeId`, or none for the ids the reader does not accept.
BlockReader BlockReaderOf(std::uint16_t typeId)
{
    // IsReadableCalibrationTypeId is derived from this switch, so the ids accepted by the header
    // check and by ReadBlock always match. Each reference id maps to its own reference block type.
    switch (typeId) {
    case CalibrationTypeIdTOF: return &ReadAndMap<TOFCalibrationBlock>;
    case CalibrationTypeIdTOFTemperatureCompensatedReference: return &ReadAndMap<TOFCORRCalibrationRefBlock>;
    case CalibrationTypeIdTOFTemperatureCompensated: return &ReadAndMap<TOFCORRCalibrationBlock>;
    case CalibrationTypeIdTOFReference: return &ReadAndMap<TOFCalibrationRefBlock>;
    case CalibrationTypeIdPSD: return &ReadAndMap<PSDCalibrationBlock>;
    case CalibrationTypeIdHEVA1: return &ReadAndMap<HEVA1CalibrationBlock>;
    case CalibrationTypeIdHEVA2: return &ReadAndMap<HEVA2CalibrationBlock>;
    case CalibrationTypeIdTOF2: return &ReadAndMap<TOF2CalibrationBlock>;
    case CalibrationTypeIdTOF2TemperatureCompensated: return &ReadAndMap<Tof2TempCorrCalibrationBlock>;
    case CalibrationTypeIdTOF2Reference: return &ReadAndMap<TOF2CalibrationRefBlock>;
    case CalibrationTypeIdTOF2TemperatureCompensatedReference: return &ReadAndMap<Tof2TempCorrCalibrationRefBlock>;
    case CalibrationTypeIdFTMS: return &ReadAndMap<FTMSCalibrationBlock>;
    case CalibrationTypeIdIonTrap: return &ReadAndMap<IonTrapCalibrationBlock>;
    case CalibrationTypeIdLinear: return &ReadAndMap<LINEARCalibrationBlock>;
    default: return nullptr;
    }
}

/// Reads a TOF temperature-correction block at `position` (nothing at the end), applies it to the compensated
/// constants and gives them back to the transformator; returns the position behind the block.
template <class Block, class Apply>
std::int64_t ApplyTofBlock(const ICalibrationTransformatorPtr& transformator, const Blob& blob, std::int64_t position,
                           Form form, Apply apply)
{
    // Reaching the end is allowed here: the info record may be the last part of the extension.
    if (AtEnd(blob, position)) {
        return position;
    }
    CalibBlobReadAccess access = AccessAt(blob, position);
    Block block;
    block.Read(access);
    // Constants are fetched only after the block was read successfully. A block with no
    // compensation constants to receive it throws the leftover-data error.
    const auto constants = ConstantsForTofBlock(transformator, form);
    apply(*constants, block);
    // The changed constants are passed back through SetFunctionalConstants and not left to the
    // pointer alone.
    transformator->SetFunctionalConstants(constants);
    return access.Tell();
}

void AppendInfoRecord(Blob& blob, std::uint32_t calibMode, std::uint32_t decoratorMode)
{
    CALIB_EXTENSION_BLOCK_INFO info;
    info.calibMode = calibMode;
    info.decoratorCalibMode = decoratorMode;
    // Written right behind whatever the blob already holds, which at this point is the main block.
    CalibBlobWriteAccess access(blob);
    info.Write(access);
}

ICalibrationSerializationTransformatorsPtr SerializationFaceOf(const ICalibrationTransformatorPtr& transformator)
{
    return std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(transformator);
}

/// The blob of a missing transformator: type id 0xFFFF, flag 0xFFFF.
void WriteMissing(Blob& blob)
{
    // Four bytes replace any content; the blob was cleared just before.
    blob.assign(4, 0xFF);
}

bool HasQPXDecorator(const ICalibrationTransformatorPtr& transformator)
{
    // Creates a new utilities object on each call.
    return CreateCalibrationUtilities()->HasQPXDecorator(transformator);
}

}  // namespace

bool IsReadableCalibrationTypeId(std::uint16_t typeId)
{
    // True for exactly the ids BlockReaderOf maps to a reader.
    return BlockReaderOf(typeId) != nullptr;
}

// Copies every value out of the key at construction, so the new object does not depend on `key`
// staying alive; definedness is stored as 1 or 0.
PXVRefCalibKeyImpl::PXVRefCalibKeyImpl(const vlqlegacy::IRefCalibKey& key)
    : m_defined(key.IsDefined() ? 1 : 0), m_polarity(key.GetPolarity()), m_acquisitionMode(key.GetAcquisitionMode()),
      m_scanMode(key.GetScanMode()), m_msmsLevel(key.GetMSMSLevel())
{
}

// Every read maps blocks through this transformator factory.
CalibrationTransformatorFactorySerialization::CalibrationTransformatorFactorySerialization()
    : m_factory(createCalibrationTransformatorFactory())
{
}

// The copy shares the same transformator factory. The handed-out list and its mutex are not
// copied, so a copy starts with nothing handed out.
CalibrationTransformatorFactorySerialization::CalibrationTransformatorFactorySerialization(
    const CalibrationTransformatorFactorySerialization& other)
    : ICloneable(other), ICalibrationTransformatorFactorySerialization(other), vlqlegacy::ICalibSerializationFactory(other),
      vlqlegacy::IRefCalibKeyFactory(other), m_factory(other.m_factory)
{
}

CalibrationTransformatorFactorySerialization::~CalibrationTransformatorFactorySerialization() = default;

ICloneablePtr CalibrationTransformatorFactorySerialization::Clone() const
{
    // Goes through the copy constructor, so the clone shares the factory but has its own empty
    // handed-out list.
    return std::make_shared<CalibrationTransformatorFactorySerialization>(*this);
}

// --- writing ---------------------------------------------------------------------------------------------------

void CalibrationTransformatorFactorySerialization::WriteContentHeader(Blob& blob, std::uint16_t typeId, bool qpx)
{
    CalibrationContentHeader header;
    header.typeId = typeId;
    // DeserializeFromBlob accepts only 0 and 1 here and rejects any other flag value.
    header.qpxFlag = qpx ? 1 : 0;
    CalibBlobWriteAccess access(blob);
    header.Write(access);
}

void CalibrationTransformatorFactorySerialization::SerializeToBlob(ICalibrationTransformatorPtr transformator,
                                                                   Blob& blob) const
{
    // Each call starts from an empty blob, so header, body and extension follow in the order the
    // reader expects.
    blob.clear();
    if (!transformator) {
        WriteMissing(blob);
        return;
    }
    const bool qpx = HasQPXDecorator(transformator);
    // A transformator with measurement-mode info is a reference one and must go through
    // SerializeReferenceToBlob; writing it here would lose the reference type id and extension.
    if (transformator->GetMeasurementModeInfo()) {
        KVRA_THROW_WITH_STACKTRACE(
            std::logic_error("invalid serialization: a reference transformator is serialized as a normal one"));
    }
    const auto serialization = SerializationFaceOf(transformator);
    if (!serialization) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            kFactory + "SerializeToBlob: transformer is not of type ICalibrationSerializationTransformators"));
    }
    // Header, then the body the transformator writes itself, then the extension, which is the
    // order DeserializeFromBlob reads.
    WriteContentHeader(blob, serialization->GetSerializationTypeId(), qpx);
    serialization->SerializeToBlob(blob);
    SerializeExtension(transformator, blob);
}

void CalibrationTransformatorFactorySerialization::SerializeReferenceToBlob(
    ICalibrationTransformatorPtr transformator, Blob& blob, unsigned char polarity, unsigned char acquisitionMode,
    unsigned char scanMode, unsigned char msmsLevel) const
{
    blob.clear();
    if (!transformator) {
        WriteMissing(blob);
        return;
    }
    // All later changes, measurement-mode info included, are made on the result of CloneCast and
    // not on the `transformator` that was passed in.
    const auto clone = CloneCast<ICalibrationTransformator>(transformator);
    // Only the four TOF strategies get measurement-mode info from the given key values; other
    // strategies are written without any.
    switch (clone->GetCalibrationStrategy()) {
    case CalibrationStrategyTOF1:
    case CalibrationStrategyTOF1TemperatureCompensated:
    case CalibrationStrategyTOF2:
    case CalibrationStrategyTOF2TemperatureCompensated: {
        const auto mode = std::make_shared<MeasurementModeInfo>();
        mode->SetPolarity(polarity);
        mode->SetAcquisitionMode(acquisitionMode);
        mode->SetScanMode(scanMode);
        mode->SetMSMSLevel(msmsLevel);
        clone->SetMeasurementModeInfo(mode);
        break;
    }
    default: break;
    }
    const bool qpx = HasQPXDecorator(clone);
    const auto serialization = SerializationFaceOf(clone);
    if (!serialization) {
        // The blob stays empty, and DeserializeFromBlob reads an empty blob back as null.
        return;
    }
    std::uint16_t typeId = serialization->GetSerializationTypeId();
    // A plain TOF id is stored as the compensated reference id, and TOF2 likewise; ids that are
    // already reference ids pass through unchanged. Example: a TOF1 transformator is written with
    // CalibrationTypeIdTOFTemperatureCompensatedReference, so reading it back uses
    // TOFCORRCalibrationRefBlock and the reference extension.
    if (typeId == CalibrationTypeIdTOF) {
        typeId = CalibrationTypeIdTOFTemperatureCompensatedReference;
    } else if (typeId == CalibrationTypeIdTOF2) {
        typeId = CalibrationTypeIdTOF2TemperatureCompensatedReference;
    }
    WriteContentHeader(blob, typeId, qpx);
    serialization->SerializeToBlob(blob);
    SerializeRefExtension(clone, blob);
}

void CalibrationTransformatorFactorySerialization::SerializeExtension(const ICalibrationTransformatorPtr& transformator,
                                                                      Blob& blob)
{
    // The mode is cast to the unsigned record field, and ApplyInfoRecord casts it back to int.
    AppendInfoRecord(blob, static_cast<std::uint32_t>(transformator->GetCalibMode()),
                     GetDecoratorCalibMode(transformator));
    SerializeTofTempCorrExtension(transformator, blob);
}

void CalibrationTransformatorFactorySerialization::SerializeRefExtension(
    const ICalibrationTransformatorPtr& transformator, Blob& blob)
{
    // Reference extensions ignore any decorator and always store the all-ones marker.
    AppendInfoRecord(blob, static_cast<std::uint32_t>(transformator->GetCalibMode()), kNoDecoratorMode);
    SerializeTofTempCorrRefExtension(transformator, blob);
}

void CalibrationTransformatorFactorySerialization::SerializeTofTempCorrExtension(
    const ICalibrationTransformatorPtr& transformator, Blob& blob)
{
    if (!ConstantsNeedingTofBlock(transformator)) {
        return;
    }
    TofTempCorrCalibrationExtensionBlock block;
    // MapPXV2TQF fills temperatures and mode from the transformator; the reference variant below
    // uses its own block type, which also carries correction factors.
    PXVConversionUtil::MapPXV2TQF(block, transformator);
    CalibBlobWriteAccess access(blob);
    block.Write(access);
}

void CalibrationTransformatorFactorySerialization::SerializeTofTempCorrRefExtension(
    const ICalibrationTransformatorPtr& transformator, Blob& blob)
{
    if (!ConstantsNeedingTofBlock(transformator)) {
        return;
    }
    TofTempCorrCalibrationRefExtensionBlock block;
    PXVConversionUtil::MapPXV2TQF(block, transformator);
    CalibBlobWriteAccess access(blob);
    block.Write(access);
}

std::uint32_t CalibrationTransformatorFactorySerialization::GetDecoratorCalibMode(
    const ICalibrationTransformatorPtr& transformator)
{
    // HEVA strategies always store 0, even when a decorator is present. Example: an HEVA1
    // transformator wrapped in QPX writes 0.
    const int strategy = transformator->GetCalibrationStrategy();
    if (strategy == CalibrationStrategyHEVA1 || strategy == CalibrationStrategyHEVA2) {
        return 0;
    }
    // A decorator found here (the transformator itself, or the one a QPX decorator wraps) supplies
    // its own calibration mode.
    if (const auto decorator = DecoratorOf(transformator)) {
        return static_cast<std::uint32_t>(decorator->GetCalibMode());
    }
    // Without a decorator, compensated constants together with measurement-mode info give the
    // all-ones marker; every other case gives 0.
    return CompensatedConstantsOf(transformator) && transformator->GetMeasurementModeInfo() ? kNoDecoratorMode : 0;
}

void CalibrationTransformatorFactorySerialization::SetDecoratorCalibMode(
    const ICalibrationTransformatorPtr& transformator, std::uint32_t value)
{
    // Uses the same lookup as GetDecoratorCalibMode, so a mode written from a decorator is
    // restored onto the matching decorator.
    if (const auto decorator = DecoratorOf(transformator)) {
        decorator->SetCalibMode(static_cast<int>(value));
    }
}

// --- reading ---------------------------------------------------------------------------------------------------

ICalibrationTransformatorPtr CalibrationTransformatorFactorySerialization::DeserializeFromBlob(const Blob& blob) const
{
    // An empty blob, as SerializeReferenceToBlob leaves when there is no serialization face, reads
    // as no transformator and raises no error.
    if (blob.empty()) {
        return nullptr;
    }
    CalibBlobReadAccess access(blob.begin(), blob.begin(), blob.end());
    CalibrationContentHeader header;
    header.Read(access);
    // Unknown type ids give null instead of an error, so ReadBlock's own unknown-id error is never
    // reached from here.
    if (!IsReadableCalibrationTypeId(header.typeId)) {
        return nullptr;
    }
    try {
        // `position` is absolute and marks the first byte after the main block.
        auto [result, position] = ReadBlock(header.typeId, blob, access.Tell());
        // With flag 1, the main transformator becomes the inner one of a QPX decorator, and the
        // decorator is the result.
        if (header.qpxFlag == 1) {
            std::tie(result, position) = ReadQPXBlock(result, blob, position);
        } else if (header.qpxFlag != 0) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
                kFactory + "DeserializeFromBlob: Invalid serialization: transformator type unknown."));
        }
        // Reference ids always enter the reference extension; there a null result with bytes left
        // throws, and a blob that ends here simply returns.
        if (IsReferenceTypeId(header.typeId)) {
            DeserializeRefExtension(result, blob, position);
        } else if (!AtEnd(blob, position) && result) {
            DeserializeExtension(result, blob, position);
        }
        return result;
    } catch (const std::logic_error& refused) {
        // A stored value that constants or transformators refuse is a fault of the blob, not of the caller.
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(refused.what()));
    }
}

std::pair<ICalibrationTransformatorPtr, std::int64_t> CalibrationTransformatorFactorySerialization::ReadBlock(
    std::uint16_t typeId, const Blob& blob, std::int64_t position) const
{
    // Any id that has no block reader is an error here, unlike in DeserializeFromBlob.
    const BlockReader reader = BlockReaderOf(typeId);
    if (reader == nullptr) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(kFactory + "ReadBlock: calibrations of type id " +
                                                      std::to_string(typeId) + " are not read by this build"));
    }
    return reader(blob, position, m_factory);
}

std::pair<ICalibrationTransformatorPtr, std::int64_t> CalibrationTransformatorFactorySerialization::ReadQPXBlock(
    ICalibrationTransformatorPtr transformator, const Blob& blob, std::int64_t position) const
{
    // The QPX block follows the main block directly; `end` is where the extension starts.
    auto [read, end] = ReadAndMap<QPXCalibrationBlock>(blob, position, m_factory);
    const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(read);
    if (!decorator) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(kFactory + "ReadQPXBlock: the QPX block gave no decorator"));
    }
    // The decorator takes the main transformator as its inner one, and the decorator is what gets
    // returned.
    decorator->SetTransformator(transformator);
    return {read, end};
}

std::int64_t CalibrationTransformatorFactorySerialization::DeserializeExtension(
    const ICalibrationTransformatorPtr& transformator, const Blob& blob, std::int64_t position)
{
    // Normal form: temperatures and mode only.
    return DeserializeExtensionPart(transformator, blob, position, Form::Normal, &DeserializeTofTempCorrExtension);
}

std::int64_t CalibrationTransformatorFactorySerialization::DeserializeRefExtension(
    const ICalibrationTransformatorPtr& transformator, const Blob& blob, std::int64_t position)
{
    // Reference form: its TOF block also carries correction factors.
    return DeserializeExtensionPart(transformator, blob, position, Form::Reference,
                                    &DeserializeTofTempCorrRefExtension);
}

std::int64_t CalibrationTransformatorFactorySerialization::DeserializeTofTempCorrExtension(
    const ICalibrationTransformatorPtr& transformator, const Blob& blob, std::int64_t position)
{
    // The compensation mode follows the temperatures (setting them alone would leave the mode "temperatures set").
    return ApplyTofBlock<TofTempCorrCalibrationExtensionBlock>(
        transformator, blob, position, Form::Normal, [](auto& constants, const auto& block) {
            constants.SetTemperatures(block.temperatures);
            constants.SetCompensationMode(
                static_cast<ICalibrationConstantsFunctionalTemperatureCompensation::ENUM_TEMPERATURE_COMPENSATION_MODE>(
                    static_cast<std::int32_t>(block.compensationMode)));
        });
}

std::int64_t CalibrationTransformatorFactorySerialization::DeserializeTofTempCorrRefExtension(
    const ICalibrationTransformatorPtr& transformator, const Blob& blob, std::int64_t position)
{
    return ApplyTofBlock<TofTempCorrCalibrationRefExtensionBlock>(
        transformator, blob, position, Form::Reference, [](auto& constants, const auto& block) {
            // Correction factors come first, then temperatures, then the mode, which as above must
            // follow the temperatures.
            constants.SetCorrectionFactors(block.correctionFactors);
            constants.SetTemperatures(block.temperatures);
            constants.SetCompensationMode(
                static_cast<ICalibrationConstantsFunctionalTemperatureCompensation::ENUM_TEMPERATURE_COMPENSATION_MODE>(
                    static_cast<std::int32_t>(block.compensationMode)));
        });
}

// --- other operations ------------------------------------------------------------------------------------------

void CalibrationTransformatorFactorySerialization::DeserializeReferenceFromBlob(const Blob&, ICalibrationTransformatorPtr,
                                                                                IMeasurementModeInfoPtr) const
{
}

void CalibrationTransformatorFactorySerialization::SerializeToString(ICalibrationTransformatorPtr transformator,
                                                                     std::string& text) const
{
    // A null transformator also fails this cast, so it throws as well.
    const auto serialization = SerializationFaceOf(transformator);
    if (!serialization) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::SerializeToString("
            "ICalibrationTransformatorPtr transformer, std::string& str): transformer is not of type "
            "ICalibrationSerializationTransformators"));
    }
    serialization->SerializeToString(text);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactorySerialization::DeserializeFromString(
    const std::string& text) const
{
    // Each call builds a new text reader over the shared factory; no reader state persists between
    // calls.
    return CalibrationTextReader(m_factory).DeserializeFromString(text);
}

int CalibrationTransformatorFactorySerialization::GetStringVersionNumberOfStringPrefix(const std::string& prefix) const
{
    return CalibrationTextReader(m_factory).GetStringVersionNumberOfStringPrefix(prefix);
}

// --- legacy faces ----------------------------------------------------------------------------------------------

namespace {

/// Keeps the transformator alive in `kept` while its legacy face is out; null when it has none.
vlqlegacy::ICalibSerialization* HandOut(const ICalibrationTransformatorPtr& transformator, std::mutex& lock,
                                        std::vector<ICalibrationTransformatorPtr>& kept)
{
    // A transformator without the legacy face, or a null one from a failed read, is dropped and
    // nothing is kept.
    auto* face = dynamic_cast<vlqlegacy::ICalibSerialization*>(transformator.get());
    if (face == nullptr) {
        return nullptr;
    }
    // The lock guards only the list, so deserialization runs outside it.
    const std::lock_guard<std::mutex> guard(lock);
    // The same transformator may be kept more than once; each release removes one entry.
    kept.push_back(transformator);
    return face;
}

}  // namespace

vlqlegacy::ICalibSerialization* CalibrationTransformatorFactorySerialization::CreateCalibSerializationFromString(
    const std::string& text)
{
    // Exceptions from text parsing pass through, and nothing is kept when one is thrown.
    return HandOut(DeserializeFromString(text), m_handedOutLock, m_handedOut);
}

vlqlegacy::ICalibSerialization* CalibrationTransformatorFactorySerialization::CreateCalibSerializationFromBlob(
    const Blob& blob)
{
    // Exceptions from DeserializeFromBlob pass through; a null result gives a null pointer with
    // nothing kept.
    return HandOut(DeserializeFromBlob(blob), m_handedOutLock, m_handedOut);
}

void CalibrationTransformatorFactorySerialization::ReleaseCalibSerialization(
    vlqlegacy::ICalibSerialization* serialization)
{
    // Releasing null, or a pointer that was never handed out, changes nothing.
    if (serialization == nullptr) {
        return;
    }
    // Declared before the guard, so it is destroyed after the guard unlocks; the transformator is
    // then destroyed outside the lock.
    ICalibrationTransformatorPtr released;
    const std::lock_guard<std::mutex> guard(m_handedOutLock);
    // Matches by legacy-face address and removes only the first match.
    const auto found = std::find_if(m_handedOut.begin(), m_handedOut.end(), [&](const ICalibrationTransformatorPtr& t) {
        return dynamic_cast<vlqlegacy::ICalibSerialization*>(t.get()) == serialization;
    });
    if (found != m_handedOut.end()) {
        released = std::move(*found);
        m_handedOut.erase(found);
    }
}

vlqlegacy::IRefCalibKey* CalibrationTransformatorFactorySerialization::CreateRefCalibKey(const Blob& blob)
{
    // Errors from DeserializeFromBlob propagate; an empty or unreadable blob gives null.
    const ICalibrationTransformatorPtr transformator = DeserializeFromBlob(blob);
    if (!transformator) {
        return nullptr;
    }
    // Only measurement-mode info that also implements IRefCalibKey yields a key, so a
    // non-reference blob gives null.
    const auto key = std::dynamic_pointer_cast<vlqlegacy::IRefCalibKey>(transformator->GetMeasurementModeInfo());
    if (!key) {
        return nullptr;
    }
    // The caller owns the returned key and must hand it back to ReleaseRefCalibKey.
    return std::make_unique<PXVRefCalibKeyImpl>(*key).release();
}

void CalibrationTransformatorFactorySerialization::ReleaseRefCalibKey(vlqlegacy::IRefCalibKey* key)
{
    // Deleting null does nothing, so releasing a null key is harmless.
    delete key;
}

}  // namespace kvra::calibration::Transformation
