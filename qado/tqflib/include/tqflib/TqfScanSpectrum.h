#pragma once
// The profile part of a spectrum: record 0x1001 with one intensity per raw data point, stored as Int32, UInt32,
// Int64, Real32 or Real64 values, or compressed by a compression plug-in.

#include "calibration/ICalibrationTransformator.h"
#include "qadocompression/CompressorManager.h"
#include "qadocompression/ICompressor.h"
#include "tqflib/TqfRecordReader.h"
#include "tqflib/TqfScanBuffers.h"
#include "tqflib/TqfVisitor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace KVRA::QADO::TQF {

/// Data-type codes of the scan record.
enum ScanDataType : std::uint8_t {
    kScanCompressed = 2,
    kScanInt32 = 5,
    kScanUInt32 = 6,
    kScanInt64 = 7,
    kScanReal32 = 9,
    kScanReal64 = 10,
    kScanUnset = 255,
};

/// The record's head and its typed buffers. Only the buffer of the current data type is meaningful.
class ScanSpectrumBlock {
public:
    template <class T>
    struct Buffer {
        std::vector<T> values;          ///< owned values
        const T* data = nullptr;        ///< what is written: the owned values or the caller's range
        std::size_t bytes = 0;

        void Own(std::vector<T> v)
        {
            values = std::move(v);
            data = values.data();
            bytes = values.size() * sizeof(T);
        }
        void Clear()
        {
            values.clear();
            data = nullptr;
            bytes = 0;
        }
        /// The owned values when there are any, else the described range (not copied).
        std::span<const T> Read() const;
    };

    ScanSpectrumBlock() { Reset(); }
    // A copy would point into the source's values; moves keep the vectors' storage.
    ScanSpectrumBlock(const ScanSpectrumBlock&) = delete;
    ScanSpectrumBlock& operator=(const ScanSpectrumBlock&) = delete;
    ScanSpectrumBlock(ScanSpectrumBlock&&) = default;
    ScanSpectrumBlock& operator=(ScanSpectrumBlock&&) = default;
    void Reset();

    std::uint32_t spectrumId = 0;
    std::uint32_t blockId = 0;
    std::uint8_t dataType = kScanUnset;
    std::uint8_t width = 0;
    std::uint8_t uncompressedType = kScanUnset;
    std::uint32_t count = 0;
    std::uint32_t rawDataFlag = 0;
    float smallest = -1.0f;
    float largest = -1.0f;
    float auxiliary = -1.0f;

    Buffer<std::uint8_t> compressed;
    Buffer<std::int32_t> int32s;
    Buffer<std::uint32_t> uint32s;
    Buffer<std::int64_t> int64s;
    Buffer<float> real32s;
    Buffer<double> real64s;

    /// Values of the current type (code 5: 4 bytes each...); other codes raise code 5.
    std::uint32_t GetNumberOfEntries() const;
    /// 44 + the bytes of the current type's buffer; other codes raise code 5 "ScanSpectrumBlock::size".
    std::uint32_t size() const;
    /// The payload bytes of the current type; other codes raise code 5 "writing scan: unknown data type for
    /// intensities".
    std::pair<const void*, std::size_t> Payload() const;
};

namespace WRITE {

class IScanSpectrum {
public:
    virtual void Reset() = 0;
    virtual void SetCompressedIntensityData(const std::vector<std::uint8_t>& data, std::uint8_t uncompressedType) = 0;
    virtual void SetIntensities(const double* first, const double* last) = 0;
    virtual void SetIntensities(const float* first, const float* last) = 0;
    virtual void SetIntensities(const std::uint32_t* first, const std::uint32_t* last) = 0;
    virtual void SetIntensities(const std::int32_t* first, const std::int32_t* last) = 0;
    virtual void SetIntensities(const std::vector<double>& values) = 0;
    virtual void SetIntensities(const std::vector<float>& values) = 0;
    virtual void SetIntensities(const std::vector<std::uint32_t>& values) = 0;
    virtual void SetIntensities(const std::vector<std::int32_t>& values) = 0;
    virtual void SetAuxiliaryValue(float value) = 0;
    virtual void SetRawDataFlag(std::uint32_t flag) = 0;
    virtual void SetIntensityRange(float smallest, float largest) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~IScanSpectrum() = default;
};

}  // namespace WRITE

namespace READ {

/// Interface codes of GetDataType.
enum ScanInterfaceType : std::int32_t {
    kScanTypeUInt32 = 0x1,
    kScanTypeReal32 = 0x10,
    kScanTypeReal64 = 0x100,
    kScanTypeInt64 = 0x1000,
    kScanTypeInt32 = 0x10000,
    kScanTypeUnknown = -1,
};

class IScanSpectrum {
public:
    virtual std::int32_t GetDataType() const = 0;
    virtual void GetIntensities(std::vector<double>& values) const = 0;
    virtual void GetIntensities(std::vector<float>& values) const = 0;
    virtual void GetIntensities(std::vector<std::uint32_t>& values) const = 0;
    virtual void GetIntensities(std::vector<std::int32_t>& values) const = 0;
    virtual void GetIndices(std::vector<double>& indices) const = 0;
    /// Without a transformator: output emptied, CQADOCalibrationException 66 "no valid calibrator".
    virtual void GetMasses(std::vector<double>& masses) const = 0;
    virtual void GetRawValues(std::vector<double>& values) const = 0;
    virtual void GetRawDataFlag(std::uint32_t& flag) const = 0;
    virtual void GetIntensityRange(float& smallest, float& largest) const = 0;
    virtual ~IScanSpectrum() = default;
};

}  // namespace READ

class CScanSpectrumImpl : public WRITE::IScanSpectrum, public READ::IScanSpectrum {
public:
    /// `manager` answers SetCompressedIntensityData's question for the selected compressor.
    explicit CScanSpectrumImpl(kvra::calibration::ICalibrationTransformatorPtr transformator = {},
                               const CompressorManager* manager = nullptr);
    /// Hands the arrays it loaded back to the buffers they were taken from, while those exist.
    ~CScanSpectrumImpl() override;

    void Reset() override;
    /// Raises CQADOCompressionException 1797 when the compressor manager has no selected compressor.
    void SetCompressedIntensityData(const std::vector<std::uint8_t>& data, std::uint8_t uncompressedType) override;
    void SetIntensities(const double* first, const double* last) override;
    void SetIntensities(const float* first, const float* last) override;
    void SetIntensities(const std::uint32_t* first, const std::uint32_t* last) override;
    void SetIntensities(const std::int32_t* first, const std::int32_t* last) override;
    void SetIntensities(const std::vector<double>& values) override;
    void SetIntensities(const std::vector<float>& values) override;
    void SetIntensities(const std::vector<std::uint32_t>& values) override;
    void SetIntensities(const std::vector<std::int32_t>& values) override;
    void SetAuxiliaryValue(float value) override { m_block.auxiliary = value; }
    void SetRawDataFlag(std::uint32_t flag) override { m_block.rawDataFlag = flag; }
    void SetIntensityRange(float smallest, float largest) override;
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    std::int32_t GetDataType() const override;
    void GetIntensities(std::vector<double>& values) const override;
    void GetIntensities(std::vector<float>& values) const override;
    void GetIntensities(std::vector<std::uint32_t>& values) const override;
    void GetIntensities(std::vector<std::int32_t>& values) const override;
    void GetIndices(std::vector<double>& indices) const override;
    void GetMasses(std::vector<double>& masses) const override;
    void GetRawValues(std::vector<double>& values) const override;
    void GetRawDataFlag(std::uint32_t& flag) const override { flag = m_block.rawDataFlag; }
    void GetIntensityRange(float& smallest, float& largest) const override;

    ScanSpectrumBlock& Block() noexcept { return m_block; }
    const ScanSpectrumBlock& Block() const noexcept { return m_block; }

    std::uint32_t Size() const { return m_block.size(); }
    /// The record, compressed by `compressor` when it supports the data type and no compressed bytes are set;
    /// the block in memory stays as it was.
    void Encode(CRecordWriter& out, ICompressor* compressor = nullptr) const;
    /// Loads the record (head checked); `compressor` may decompress it (chosen by the byte at +22). With
    /// `buffers` the values go into an array taken from them, and the arrays go back to them when the object is
    /// destroyed or loaded again.
    void Load(const CRecordView& record, ICompressor* compressor = nullptr,
              const std::shared_ptr<CScanBuffers>& buffers = {});
    std::recursive_mutex& Mutex() { return m_mutex; }
    /// Whether the loaded record is as large as its head and the values (or compressed bytes) its head counts, as
    /// the writer sizes it: a head that zeros reached counts fewer than its size.
    bool SizeAgrees() const { return m_sizeAgrees; }
    /// Whether the loaded record holds its values compressed (its last bytes are no values of their own).
    bool StoredCompressed() const { return m_storedCompressed; }

private:
    template <class Out>
    void Convert(std::vector<Out>& out) const;
    /// The owned arrays of `block` go back to the arrays they were taken from, if these still exist.
    void GiveBack(ScanSpectrumBlock& block) const;

    ScanSpectrumBlock m_block;
    /// Whether the loaded record's size is its head and the payload bytes its head counts (SizeAgrees).
    bool m_sizeAgrees = true;
    bool m_storedCompressed = false;
    kvra::calibration::ICalibrationTransformatorPtr m_transformator;
    const CompressorManager* m_manager;
    std::recursive_mutex m_mutex;
    /// Where the loaded arrays came from (the opened analysis' arrays); empty for an object filled by its setters.
    std::weak_ptr<CScanBuffers> m_buffers;
};

/// Reads the scan record at the file position into `object` under its lock, its values into an array of
/// `buffers` when given.
void LoadScanSpectrum(CFileAccessLOWSTDIO& file, CScanSpectrumImpl& object, ICompressor* compressor = nullptr,
                      const std::shared_ptr<CScanBuffers>& buffers = {});

}  // namespace KVRA::QADO::TQF
