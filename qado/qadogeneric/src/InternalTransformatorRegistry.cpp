/*
 * Keeps two process-wide calibration factories, one for serialization and one for compatibility,
 * in a single mutex-guarded instance. Setters reject empty pointers and replace any earlier
 * factory; getters throw code 1 until the matching setter has run, so a setter must come first.
 */
#include "qadogeneric/InternalTransformatorRegistry.h"

#include <utility>

#include "qadodef/QADOException.h"

namespace KVRA::QADO {

namespace {
constexpr const char* kSource = "internaltransformatorregistry";
constexpr std::int32_t kCodeNotRegistered = 1;
constexpr std::int32_t kCodeInvalidFactory = 54;
// Shared by both getters, so the text alone does not tell which factory is missing.
constexpr const char* kNotRegistered = "Factory for calibration serialization is not registered";
}  // namespace

InternalTransformatorRegistry& InternalTransformatorRegistry::Instance()
{
    // A function-local static is initialized once, even when first calls arrive concurrently.
    static InternalTransformatorRegistry registry;
    return registry;
}

void InternalTransformatorRegistry::SetFactory(kvra::calibration::ICalibrationTransformatorFactorySerializationPtr factory)
{
    // Checked before locking, so a rejected call leaves the stored factory untouched.
    if (!factory) {
        throw CQADOFactoryException(kCodeInvalidFactory, kSource, 31, "invalid factory for transformator serialization");
    }
    auto& registry = Instance();
    const std::lock_guard lock(registry.m_mutex);
    registry.m_factory = std::move(factory);
}

void InternalTransformatorRegistry::SetCompatibilityFactory(kvra::calibration::ICalibrationTransformatorFactoryPtr factory)
{
    if (!factory) {
        throw CQADOFactoryException(kCodeInvalidFactory, kSource, 46,
                                    "invalid compatibility factory for transformator serialization");
    }
    auto& registry = Instance();
    const std::lock_guard lock(registry.m_mutex);
    registry.m_compatibilityFactory = std::move(factory);
}

kvra::calibration::ICalibrationTransformatorFactorySerializationPtr InternalTransformatorRegistry::GetFactory()
{
    auto& registry = Instance();
    // The lock also covers the check, so a concurrent setter cannot slip in between the test and
    // the return.
    const std::lock_guard lock(registry.m_mutex);
    if (!registry.m_factory) {
        throw CQADOFactoryException(kCodeNotRegistered, kSource, 57, kNotRegistered);
    }
    return registry.m_factory;
}

kvra::calibration::ICalibrationTransformatorFactoryPtr InternalTransformatorRegistry::GetCompatibilityFactory()
{
    auto& registry = Instance();
    const std::lock_guard lock(registry.m_mutex);
    if (!registry.m_compatibilityFactory) {
        throw CQADOFactoryException(kCodeNotRegistered, kSource, 70, kNotRegistered);
    }
    return registry.m_compatibilityFactory;
}

}  // namespace KVRA::QADO
