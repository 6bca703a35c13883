#pragma once
// The serialization factory: turns a stored calibration (legacy blob or text) into a transformator and a
// transformator back into its stored form. One instance is registered with the data-access layer at start-up.
//
// A blob is a 4-byte content header (type id, QPX flag), the main block of the type id, an optional QPX block and
// the extension part (info record with the calibration modes and, for temperature-compensated TOF calibrations
// with several temperatures, a TOF temperature-correction block). An empty blob and FF FF FF FF stand for no
// calibration. Blobs come from files: reading any bytes gives a transformator, an empty pointer (no calibration or
// an unknown type id) or an exception.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calibration/ICalibrationTransformatorFactory.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/vlqlegacy/ICalibSerializationFactory.h"
#include "calibration/vlqlegacy/IRefCalibKey.h"
#include "calibration/vlqlegacy/IRefCalibKeyFactory.h"

namespace kvra::calibration::Transformation {

/// A reference-calibration key copied from another key; never changes.
class PXVRefCalibKeyImpl : public virtual vlqlegacy::IRefCalibKey {
public:
    /// Asks the key's five values in slot order.
    explicit PXVRefCalibKeyImpl(const vlqlegacy::IRefCalibKey& key);

    bool IsDefined() const override { return m_defined != 0; }
    unsigned char GetPolarity() const override { return m_polarity; }
    unsigned char GetAcquisitionMode() const override { return m_acquisitionMode; }
    unsigned char GetScanMode() const override { return m_scanMode; }
    unsigned char GetMSMSLevel() const override { return m_msmsLevel; }

private:
    unsigned char m_defined;
    unsigned char m_polarity;
    unsigned char m_acquisitionMode;
    unsigned char m_scanMode;
    unsigned char m_msmsLevel;
};

class CalibrationTransformatorFactorySerialization : public virtual ICalibrationTransformatorFactorySerialization,
                                                     public virtual vlqlegacy::ICalibSerializationFactory,
                                                     public virtual vlqlegacy::IRefCalibKeyFactory {
public:
    using Blob = std::vector<unsigned char>;

    /// Creates the transformator factory that every block reader builds with.
    CalibrationTransformatorFactorySerialization();
    /// Shares the other object's transformator factory (not the objects it handed out).
    CalibrationTransformatorFactorySerialization(const CalibrationTransformatorFactorySerialization& other);
    CalibrationTransformatorFactorySerialization& operator=(const CalibrationTransformatorFactorySerialization&) =
        delete;
    ~CalibrationTransformatorFactorySerialization() override;

    /// A new object sharing the transformator factory.
    ICloneablePtr Clone() const override;

    /// Replaces the blob by FF FF FF FF for an empty pointer, else by the header, the transformator's blocks and the
    /// extension part. A transformator with a measurement mode raises std::logic_error (the blob stays empty).
    void SerializeToBlob(ICalibrationTransformatorPtr transformator, Blob& blob) const override;
    /// The reference blob of a clone carrying the measurement mode (TOF and TOF2); the argument is not changed.
    void SerializeReferenceToBlob(ICalibrationTransformatorPtr transformator, Blob& blob, unsigned char polarity,
                                  unsigned char acquisitionMode, unsigned char scanMode,
                                  unsigned char msmsLevel) const override;
    /// Does nothing.
    void DeserializeReferenceFromBlob(const Blob& blob, ICalibrationTransformatorPtr transformator,
                                      IMeasurementModeInfoPtr measurementMode) const override;
    /// Empty blob, FF FF FF FF and unknown type ids: an empty pointer. A blob cut short, a wrong QPX flag, wrong
    /// extension records or bytes left behind them: std::runtime_error.
    ICalibrationTransformatorPtr DeserializeFromBlob(const Blob& blob) const override;
    /// The transformator's own text form; std::invalid_argument when it has none.
    void SerializeToString(ICalibrationTransformatorPtr transformator, std::string& text) const override;
    ICalibrationTransformatorPtr DeserializeFromString(const std::string& text) const override;
    int GetStringVersionNumberOfStringPrefix(const std::string& prefix) const override;

    // Legacy faces. An object handed out by CreateCalibSerialization... stays alive until it is released here (or
    // this factory is destroyed); releasing null or an object of another factory does nothing.
    vlqlegacy::ICalibSerialization* CreateCalibSerializationFromString(const std::string& text) override;
    vlqlegacy::ICalibSerialization* CreateCalibSerializationFromBlob(const Blob& blob) override;
    void ReleaseCalibSerialization(vlqlegacy::ICalibSerialization* serialization) override;
    /// A new key copied from the measurement mode of the blob's transformator (the caller's, released with
    /// ReleaseRefCalibKey); null when the blob holds no transformator or one without measurement mode.
    vlqlegacy::IRefCalibKey* CreateRefCalibKey(const Blob& blob) override;
    void ReleaseRefCalibKey(vlqlegacy::IRefCalibKey* key) override;

    // The framing and the extension part. Positions are byte offsets from the blob's first byte.

    /// Appends the content header: the id as given, the flag as 1 or 0.
    static void WriteContentHeader(Blob& blob, std::uint16_t typeId, bool qpx);
    /// Reads the normal extension part at `position` (nothing when it is the end) and applies it to the
    /// transformator; the blob must end where the part ends. Returns the end.
    static std::int64_t DeserializeExtension(const ICalibrationTransformatorPtr& transformator, const Blob& blob,
                                             std::int64_t position);
    /// The same for the reference form.
    static std::int64_t DeserializeRefExtension(const ICalibrationTransformatorPtr& transformator, const Blob& blob,
                                                std::int64_t position);
    /// Reads a normal TOF temperature-correction block (nothing at the end) and sets the temperatures read.
    static std::int64_t DeserializeTofTempCorrExtension(const ICalibrationTransformatorPtr& transformator,
                                                        const Blob& blob, std::int64_t position);
    /// Reads a reference TOF temperature-correction block (nothing at the end) and sets correction factors,
    /// temperatures and compensation mode.
    static std::int64_t DeserializeTofTempCorrRefExtension(const ICalibrationTransformatorPtr& transformator,
                                                           const Blob& blob, std::int64_t position);
    /// Appends the normal extension part: the info record, then the TOF block when SerializeTofTempCorrExtension
    /// writes one.
    static void SerializeExtension(const ICalibrationTransformatorPtr& transformator, Blob& blob);
    /// Appends the reference extension part: the info record with decorator mode 0xFFFFFFFF and the reference TOF
    /// block under the same condition.
    static void SerializeRefExtension(const ICalibrationTransformatorPtr& transformator, Blob& blob);
    /// Appends a normal TOF block for strategy 9 with temperature-compensated constants holding more than one
    /// temperature; nothing otherwise.
    static void SerializeTofTempCorrExtension(const ICalibrationTransformatorPtr& transformator, Blob& blob);
    static void SerializeTofTempCorrRefExtension(const ICalibrationTransformatorPtr& transformator, Blob& blob);
    /// HEVA1 and HEVA2: 0; a decorator (or the inner transformator of a QPX decorator, when it is one): its
    /// calibration mode; else 0xFFFFFFFF for temperature-compensated constants with a measurement mode, 0 otherwise.
    static std::uint32_t GetDecoratorCalibMode(const ICalibrationTransformatorPtr& transformator);
    /// Gives the value to the decorator GetDecoratorCalibMode would ask; drops it when there is none.
    static void SetDecoratorCalibMode(const ICalibrationTransformatorPtr& transformator, std::uint32_t value);

private:
    /// The transformator of the main block of an accepted type id at `position`, and the position behind the block.
    std::pair<ICalibrationTransformatorPtr, std::int64_t> ReadBlock(std::uint16_t typeId, const Blob& blob,
                                                                    std::int64_t position) const;
    /// Reads the QPX block at `position` and wraps the transformator in its decorator.
    std::pair<ICalibrationTransformatorPtr, std::int64_t> ReadQPXBlock(ICalibrationTransformatorPtr transformator,
                                                                       const Blob& blob, std::int64_t position) const;

    ICalibrationTransformatorFactoryPtr m_factory;
    std::mutex m_handedOutLock;
    /// Transformators whose ICalibSerialization face was handed out and not released yet.
    std::vector<ICalibrationTransformatorPtr> m_handedOut;
};

/// Whether the type id names a main block the reader accepts.
bool IsReadableCalibrationTypeId(std::uint16_t typeId);

}  // namespace kvra::calibration::Transformation
