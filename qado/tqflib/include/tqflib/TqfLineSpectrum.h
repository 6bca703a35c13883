#pragma once
// The peak list of a spectrum: record 0x1002, a 52-byte head with summary values and one block of six parallel
// peak arrays (positions as fractional point indices, intensities, index widths and three further values).

#include "calibration/ICalibrationTransformator.h"
#include "tqflib/TqfRecordReader.h"
#include "tqflib/TqfVisitor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KVRA::QADO::TQF {

/// Line types and the block variant each selects.
enum LineType : std::int32_t {
    kLineFloatFloat = 16,
    kLineDoubleDouble = 256,
    kLineDoubleFloat = 4096,
    kLineUnset = -1,
};

/// A block of six peak arrays: array 1 (positions) of type P, arrays 2 to 6 of type V.
template <class P, class V>
struct ExtendedLineBlock {
    static constexpr std::size_t kHeadSize = sizeof(V) == 8 ? 44 : 40;

    std::uint32_t peaks = 0;
    V value36 = static_cast<V>(-1);
    std::vector<P> positions;
    std::array<std::vector<V>, 5> values;  ///< arrays 2 to 6
    /// As loaded: where arrays 1 to 6 begin, counted from the start of the block head (0: not stored).
    std::array<std::uint32_t, 6> offsets{};
    bool valid = false;

    void Reset();
    /// N when every non-empty array has N >= 1 elements, else 0.
    std::uint32_t ValidPeaks() const;
    std::uint64_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& block);
};

namespace WRITE {

class ILineSpectrum {
public:
    virtual void Reset() = 0;
    virtual void SetPositions(const std::vector<double>& values) = 0;
    virtual void SetPositions(const std::vector<float>& values) = 0;
    virtual void SetIntensityRange(float smallest, float largest) = 0;
    virtual void SetIntensities(const std::vector<double>& values) = 0;
    virtual void SetIntensities(const std::vector<float>& values) = 0;
    virtual void SetIndexWidths(const std::vector<double>& values) = 0;
    virtual void SetIndexWidths(const std::vector<float>& values) = 0;
    virtual void SetPeakArray4(const std::vector<double>& values) = 0;
    virtual void SetPeakArray4(const std::vector<float>& values) = 0;
    virtual void SetPeakArray5(const std::vector<double>& values) = 0;
    virtual void SetPeakArray5(const std::vector<float>& values) = 0;
    virtual void SetPeakArray6(const std::vector<double>& values) = 0;
    virtual void SetPeakArray6(const std::vector<float>& values) = 0;
    virtual void SetPeakType(std::uint32_t type) = 0;
    virtual void SetIntensitySum(float sum) = 0;
    virtual void SetPositionRange(float first, float last) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~ILineSpectrum() = default;
};

}  // namespace WRITE

namespace READ {

class ILineSpectrum {
public:
    virtual std::int32_t GetLineType() const = 0;
    virtual void GetIntensityRange(float& smallest, float& largest) const = 0;
    virtual void GetIntensities(std::vector<double>& values) const = 0;
    virtual void GetIndexWidths(std::vector<double>& values) const = 0;
    virtual void GetMassWidths(std::vector<double>& values) const = 0;
    virtual void GetPeakArray4(std::vector<double>& values) const = 0;
    virtual void GetPeakArray5(std::vector<double>& values) const = 0;
    virtual void GetPeakArray6(std::vector<double>& values) const = 0;
    virtual void GetIndices(std::vector<double>& values) const = 0;
    virtual void GetMasses(std::vector<double>& values) const = 0;
    virtual void GetRawValues(std::vector<double>& values) const = 0;
    virtual void GetPeakType(std::uint32_t& type) const = 0;
    virtual void GetPositionRange(float& first, float& last) const = 0;
    virtual ~ILineSpectrum() = default;
};

}  // namespace READ

class CLineSpectrumImpl : public WRITE::ILineSpectrum, public READ::ILineSpectrum {
public:
    /// With a line type (16, 256 or 4096; anything else raises code 256 "invalid line spectrum type").
    explicit CLineSpectrumImpl(std::int32_t lineType = kLineDoubleDouble);
    /// For loading: no block, line type -1, the spectrum's transformator.
    explicit CLineSpectrumImpl(kvra::calibration::ICalibrationTransformatorPtr transformator);

    void Reset() override;
    void SetPositions(const std::vector<double>& values) override { SetArray(0, values); }
    void SetPositions(const std::vector<float>& values) override { SetArray(0, values); }
    void SetIntensityRange(float smallest, float largest) override;
    void SetIntensities(const std::vector<double>& values) override { SetArray(1, values); }
    void SetIntensities(const std::vector<float>& values) override { SetArray(1, values); }
    void SetIndexWidths(const std::vector<double>& values) override { SetArray(2, values); }
    void SetIndexWidths(const std::vector<float>& values) override { SetArray(2, values); }
    void SetPeakArray4(const std::vector<double>& values) override { SetArray(3, values); }
    void SetPeakArray4(const std::vector<float>& values) override { SetArray(3, values); }
    void SetPeakArray5(const std::vector<double>& values) override { SetArray(4, values); }
    void SetPeakArray5(const std::vector<float>& values) override { SetArray(4, values); }
    void SetPeakArray6(const std::vector<double>& values) override { SetArray(5, values); }
    void SetPeakArray6(const std::vector<float>& values) override { SetArray(5, values); }
    void SetPeakType(std::uint32_t type) override { peakType = type; }
    void SetIntensitySum(float sum) override;
    void SetPositionRange(float first, float last) override;
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    std::int32_t GetLineType() const override { return m_lineType; }
    void GetIntensityRange(float& smallest, float& largest) const override;
    void GetIntensities(std::vector<double>& values) const override { GetArray(1, values); }
    void GetIndexWidths(std::vector<double>& values) const override { GetArray(2, values); }
    void GetMassWidths(std::vector<double>& values) const override;
    void GetPeakArray4(std::vector<double>& values) const override { GetArray(3, values); }
    void GetPeakArray5(std::vector<double>& values) const override { GetArray(4, values); }
    void GetPeakArray6(std::vector<double>& values) const override { GetArray(5, values); }
    void GetIndices(std::vector<double>& values) const override { GetArray(0, values); }
    void GetMasses(std::vector<double>& values) const override { ConvertPositions(values, true); }
    void GetRawValues(std::vector<double>& values) const override { ConvertPositions(values, false); }
    void GetPeakType(std::uint32_t& type) const override { type = peakType; }
    void GetPositionRange(float& first, float& last) const override;

    /// Summary values, each computed only when it was not given.
    void UpdateIntensitySum();
    void UpdateIntensityRange();
    void UpdatePositionRange();
    float GetIntensitySum() const { return m_intensitySum; }
    /// The first intensity as float; `value` unchanged when there is none.
    void GetFirstIntensity(float& value) const;

    /// Head fields as stored (offsets 12, 16, 28).
    std::uint32_t spectrumId = 0;
    std::uint32_t blockId = 0;
    std::uint32_t peakType = 255;
    /// The number of peaks of the loaded record's head (offset 24).
    std::uint32_t storedPeaks = 0;
    /// Whether the loaded record's head and block agree on the number of peaks, and a block of peaks holds an
    /// array of them.
    bool PeakCountsAgree() const;
    /// Whether a peak position after the first is zero where the one before it is not: peak positions rise, and
    /// a block of zeros in the record makes them fall back.
    bool PositionsFallBackToZero() const;
    /// Where a peak array of the loaded record lies.
    struct ArrayPlace {
        std::uint64_t at = 0;   ///< its first byte, counted from the start of the record (0: not stored)
        std::size_t width = 0;  ///< the bytes of one of its values
        std::size_t count = 0;  ///< the values it holds
    };
    /// Where array `index` (0 the positions, 1 the intensities, 2 the widths, 3 to 5 the further arrays) lies in
    /// the loaded record.
    ArrayPlace PlaceOfArray(std::size_t index) const;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    /// Positions through the transformator to masses or raw values; without one: empty, warning "no calibrator".
    void ConvertPositions(std::vector<double>& values, bool toMass) const;
    template <class T>
    void SetArray(std::size_t index, const std::vector<T>& values);
    template <class T>
    void GetArray(std::size_t index, std::vector<T>& values) const;
    /// Calls `visit` with the block of the line type (nothing when that slot is empty); another line type raises
    /// code 256 "invalid line spectrum type".
    template <class Self, class Visit>
    static void WithBlockOf(Self& self, Visit visit);

    float m_firstPosition = -1.0f;
    float m_lastPosition = -1.0f;
    float m_smallestIntensity = -1.0f;
    float m_largestIntensity = -1.0f;
    float m_intensitySum = -1.0f;
    std::shared_ptr<ExtendedLineBlock<float, float>> m_floatFloat;
    std::shared_ptr<ExtendedLineBlock<double, double>> m_doubleDouble;
    std::shared_ptr<ExtendedLineBlock<double, float>> m_doubleFloat;
    std::int32_t m_lineType = kLineUnset;
    kvra::calibration::ICalibrationTransformatorPtr m_transformator;
    bool m_sumGiven = false;
    bool m_rangeGiven = false;
    bool m_positionsGiven = false;
    std::recursive_mutex m_mutex;
};

/// Reads the line record at the file position into `object` under its lock.
void LoadLineSpectrum(CFileAccessLOWSTDIO& file, CLineSpectrumImpl& object);

}  // namespace KVRA::QADO::TQF
