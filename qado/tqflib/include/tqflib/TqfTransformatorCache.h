#pragma once
// The transformators of the calibration blobs met last, keyed by the blob's bytes. Consecutive spectra of an
// analysis usually carry the same calibration: its blob is then parsed once and the spectra's line and scan parts
// share the transformator (they only convert with it; nothing changes it).

#include "calibration/ICalibrationTransformator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace KVRA::QADO::TQF {

class CTransformatorCache {
public:
    /// Blobs remembered; the oldest gives way to a new one.
    static constexpr std::size_t kEntries = 4;

    /// The transformator kept for these bytes, or the one `make()` builds for them (then kept; an exception of
    /// `make` keeps nothing).
    template <class Make>
    kvra::calibration::ICalibrationTransformatorPtr Get(std::span<const std::uint8_t> bytes, Make make)
    {
        for (const Entry& entry : m_entries) {
            if (entry.used && entry.bytes.size() == bytes.size() &&
                std::equal(bytes.begin(), bytes.end(), entry.bytes.begin())) {
                return entry.transformator;
            }
        }
        kvra::calibration::ICalibrationTransformatorPtr made = make();
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % kEntries;
        entry.bytes.assign(bytes.begin(), bytes.end());
        entry.transformator = made;
        entry.used = true;
        return made;
    }

private:
    struct Entry {
        std::vector<std::uint8_t> bytes;
        kvra::calibration::ICalibrationTransformatorPtr transformator;
        bool used = false;
    };
    std::array<Entry, kEntries> m_entries;
    std::size_t m_next = 0;
};

}  // namespace KVRA::QADO::TQF
