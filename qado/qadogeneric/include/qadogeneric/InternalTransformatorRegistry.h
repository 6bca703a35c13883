#pragma once
// Holder of the two calibration-transformator factories that the front end installs at start-up and that the
// format modules fetch whenever they rebuild a transformator from stored calibration data.

#include <memory>
#include <mutex>

#include "qadogeneric/QADOForward.h"

namespace KVRA::QADO {

class InternalTransformatorRegistry {
public:
    static InternalTransformatorRegistry& Instance();

    /// Installs the serialization factory, releasing the previous one. An empty pointer raises
    /// CQADOFactoryException 54 and leaves the registry unchanged.
    static void SetFactory(kvra::calibration::ICalibrationTransformatorFactorySerializationPtr factory);
    /// Installs the transformator factory used for building from constants (same rules as SetFactory).
    static void SetCompatibilityFactory(kvra::calibration::ICalibrationTransformatorFactoryPtr factory);

    /// The installed factory; CQADOFactoryException 1 when none is installed.
    static kvra::calibration::ICalibrationTransformatorFactorySerializationPtr GetFactory();
    static kvra::calibration::ICalibrationTransformatorFactoryPtr GetCompatibilityFactory();

    InternalTransformatorRegistry(const InternalTransformatorRegistry&) = delete;
    InternalTransformatorRegistry& operator=(const InternalTransformatorRegistry&) = delete;

private:
    InternalTransformatorRegistry() = default;

    std::mutex m_mutex;
    kvra::calibration::ICalibrationTransformatorFactorySerializationPtr m_factory;
    kvra::calibration::ICalibrationTransformatorFactoryPtr m_compatibilityFactory;
};

}  // namespace KVRA::QADO
