#pragma once
// Legacy face of a serialization factory: the key (measurement mode) of a stored reference calibration. The key
// belongs to the caller, who hands it back with ReleaseRefCalibKey.

#include <vector>

#include "calibration/vlqlegacy/IRefCalibKey.h"

namespace kvra::vlqlegacy {

class IRefCalibKeyFactory {
public:
    /// The key of the blob's calibration, or null when the blob holds none or it has no measurement mode.
    virtual IRefCalibKey* CreateRefCalibKey(const std::vector<unsigned char>& blob) = 0;
    /// Destroys a key made by CreateRefCalibKey; null is ignored.
    virtual void ReleaseRefCalibKey(IRefCalibKey* key) = 0;
    virtual ~IRefCalibKeyFactory() = default;

protected:
    IRefCalibKeyFactory() = default;
    IRefCalibKeyFactory(const IRefCalibKeyFactory&) = default;
    IRefCalibKeyFactory& operator=(const IRefCalibKeyFactory&) = default;
};

}  // namespace kvra::vlqlegacy
