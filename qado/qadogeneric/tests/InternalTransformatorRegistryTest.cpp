/*
 * Checks the process-wide registry that holds one serialization factory and one compatibility
 * (transformator-building) factory. Two stub factories implement every interface method with empty
 * results, so only their identity matters, and the test compares the pointers the getters hand
 * back with the ones installed. ExpectFactoryError runs an action and insists that it throws
 * CQADOFactoryException with a given code, text and source name. The steps must run in the order
 * written because the registry is shared: the first checks expect nothing registered yet, then
 * both factories are installed, nulls are refused, and finally the serialization factory is
 * replaced.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "calibration/TransformatorFactories.h"
#include "qadodef/QADOException.h"
#include "qadogeneric/InternalTransformatorRegistry.h"

namespace internal_transformator_registry_test {

namespace {

using namespace KVRA::QADO;
using namespace kvra::calibration;

// A serialization factory that does nothing: each serialize method leaves its output vector or
// string untouched, each deserialize method returns an empty pointer, and the version lookup gives
// 0.
class StubSerializationFactory : public ICalibrationTransformatorFactorySerialization {
public:
    // Clone hands out a fresh stub rather than this one, so a clone never compares equal to the
    // object that was installed.
    ICloneablePtr Clone() const override { return std::make_shared<StubSerializationFactory>(); }
    void SerializeToBlob(ICalibrationTransformatorPtr, std::vector<unsigned char>&) const override {}
    void SerializeReferenceToBlob(ICalibrationTransformatorPtr, std::vector<unsigned char>&, unsigned char,
                                  unsigned char, unsigned char, unsigned char) const override
    {
    }
    void DeserializeReferenceFromBlob(const std::vector<unsigned char>&, ICalibrationTransformatorPtr,
                                      IMeasurementModeInfoPtr) const override
    {
    }
    ICalibrationTransformatorPtr DeserializeFromBlob(const std::vector<unsigned char>&) const override { return {}; }
    void SerializeToString(ICalibrationTransformatorPtr, std::string&) const override {}
    ICalibrationTransformatorPtr DeserializeFromString(const std::string&) const override { return {}; }
    int GetStringVersionNumberOfStringPrefix(const std::string&) const override { return 0; }
};

// A transformator factory whose every create overload returns an empty pointer; it is installed as
// the compatibility factory only so its identity can be compared.
class StubTransformatorFactory : public ICalibrationTransformatorFactory {
public:
    ICloneablePtr Clone() const override { return std::make_shared<StubTransformatorFactory>(); }
    ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr, ICalibrationConstantsPhysicalPtr,
                                                     ICalibrationPolynomialPtr) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr,
                                                     ICalibrationConstantsPhysicalPtr) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorTrap(double, double) const override { return {}; }
    ICalibrationTransformatorPtr createTransformatorLinear(double, double) const override { return {}; }
    ICalibrationTransformatorPtr createTransformatorIcr(std::int32_t, std::int32_t, std::int32_t, bool, double, double,
                                                        double, double, double) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorTof(ICalibrationConstantsFunctionalPtr,
                                                        ICalibrationConstantsPhysicalPtr) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorTof(double, double, double, double, double) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorTof2(ICalibrationConstantsFunctionalPtr,
                                                         ICalibrationConstantsPhysicalPtr) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorPsd(double, double, double, double, double, double, double, double,
                                                        double, std::int32_t, std::int32_t, const std::vector<double>&,
                                                        const std::vector<double>&) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorHeva(double, double, double, double, double, double, double,
                                                         const std::vector<double>&, double, double, double,
                                                         std::int32_t, std::int32_t) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorHeva2(double, double, double, double, double,
                                                          const std::vector<kvra::vlqlegacy::CCalibPolynomial>&,
                                                          const kvra::vlqlegacy::CCalibPolynomial&,
                                                          const std::vector<double>&, std::int32_t, double, double,
                                                          std::int32_t, std::int32_t) const override
    {
        return {};
    }
    ICalibrationTransformatorPtr createTransformatorPolynomial(double, double, double, double, double, double, double,
                                                               const std::vector<double>&, double, double, double,
                                                               std::int32_t, std::int32_t, const std::vector<double>&,
                                                               double, double, double, double, bool) const override
    {
        return {};
    }
};

// Only CQADOFactoryException is caught here; any other exception leaves this function, and gtest
// reports it as unexpected.
void ExpectFactoryError(const std::function<void()>& action, std::int32_t code, const std::string& message)
{
    try {
        action();
        // FAIL() returns from this function, so the checks in the catch block run only when the
        // action threw.
        FAIL() << "no exception";
    } catch (const CQADOFactoryException& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(e.GetSourceFile(), "internaltransformatorregistry");
    }
}

// The registry is process-wide; one test walks its whole life so the order of the steps is fixed.
TEST(InternalTransformatorRegistryTest, InstallsAndHandsOutBothFactories)
{
    // Before any SetFactory call, both getters raise code 1 with the same text, which names
    // serialization even for the compatibility getter.
    const std::string notRegistered = "Factory for calibration serialization is not registered";
    ExpectFactoryError([] { InternalTransformatorRegistry::GetFactory(); }, 1, notRegistered);
    ExpectFactoryError([] { InternalTransformatorRegistry::GetCompatibilityFactory(); }, 1, notRegistered);

    // Both handles are kept locally so the test can compare the getters' results with them and
    // later watch the old factory being released.
    const auto serialization = std::make_shared<StubSerializationFactory>();
    const auto builder = std::make_shared<StubTransformatorFactory>();
    InternalTransformatorRegistry::SetFactory(serialization);
    InternalTransformatorRegistry::SetCompatibilityFactory(builder);
    // shared_ptr equality compares the stored pointers, so this holds only when the registry hands
    // back the very object that was installed.
    EXPECT_EQ(InternalTransformatorRegistry::GetFactory(), serialization);
    EXPECT_EQ(InternalTransformatorRegistry::GetCompatibilityFactory(), builder);

    // A null is refused with code 54, and each setter has its own text.
    ExpectFactoryError([] { InternalTransformatorRegistry::SetFactory(nullptr); }, 54,
                       "invalid factory for transformator serialization");
    ExpectFactoryError([] { InternalTransformatorRegistry::SetCompatibilityFactory(nullptr); }, 54,
                       "invalid compatibility factory for transformator serialization");
    // A refused null leaves the factories installed before it in place.
    EXPECT_EQ(InternalTransformatorRegistry::GetFactory(), serialization);
    EXPECT_EQ(InternalTransformatorRegistry::GetCompatibilityFactory(), builder);

    // A replacement releases the previous factory.
    const std::weak_ptr<ICalibrationTransformatorFactorySerialization> previous = serialization;
    // Before this call, `serialization` and the registry both own the old stub; after it, the
    // registry owns only the new temporary stub.
    InternalTransformatorRegistry::SetFactory(std::make_shared<StubSerializationFactory>());
    EXPECT_NE(InternalTransformatorRegistry::GetFactory(), serialization);
    EXPECT_EQ(previous.use_count(), 1);  // only the local handle is left
}

}  // namespace

}  // namespace internal_transformator_registry_test
