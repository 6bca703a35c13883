/*
 * Converts LinearTestTransformator objects to and from a fixed-size binary blob and a text form,
 * and installs this factory in InternalTransformatorRegistry. The blob holds a kind byte (1 plain,
 * 2 reference), then A and B as little-endian doubles at offsets 1 and 9, then four mode bytes
 * from offset 17: polarity, acquisition mode, scan mode and MSMS level. All four mode bytes at 255
 * mean no measurement mode info. Serializers throw on any other transformator type. Blob decoding
 * returns an empty pointer on bad input, while string decoding throws.
 */
#include "qadotesting/TestSerializationFactory.h"

#include "calibration/MeasurementModeInfo.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/LinearTestTransformator.h"
#include "ztl/LittleEndian.h"

#include <locale>
#include <sstream>
#include <stdexcept>

namespace KVRA::QADO::TESTING {

namespace {

using kvra::calibration::ICalibrationTransformatorPtr;
using ZTL::GENERIC::AppendLittleEndian;
using ZTL::GENERIC::DecodeLittleEndian;

// A null pointer also fails the cast and throws.
const LinearTestTransformator& AsLinear(const ICalibrationTransformatorPtr& transformator)
{
    const auto* linear = dynamic_cast<const LinearTestTransformator*>(transformator.get());
    if (linear == nullptr) {
        throw std::runtime_error("TestSerializationFactory: not a LinearTestTransformator");
    }
    return *linear;
}

void Write(const LinearTestTransformator& linear, std::uint8_t kind, const std::uint8_t (&mode)[4],
           std::vector<unsigned char>& blob)
{
    // Clearing first makes the blob hold exactly these bytes, whatever it held before.
    blob.clear();
    blob.push_back(kind);
    AppendLittleEndian(blob, linear.GetA());
    AppendLittleEndian(blob, linear.GetB());
    blob.insert(blob.end(), mode, mode + 4);
}

}  // namespace

kvra::calibration::ICloneablePtr TestSerializationFactory::Clone() const
{
    return std::make_shared<TestSerializationFactory>(*this);
}

void TestSerializationFactory::SerializeToBlob(ICalibrationTransformatorPtr transformator,
                                               std::vector<unsigned char>& blob) const
{
    const auto& linear = AsLinear(transformator);
    // 255 in all four bytes marks a transformator without mode info.
    std::uint8_t mode[4] = {255, 255, 255, 255};
    if (const auto info = linear.GetMeasurementModeInfo()) {
        mode[0] = info->GetPolarity();
        mode[1] = info->GetAcquisitionMode();
        mode[2] = info->GetScanMode();
        mode[3] = info->GetMSMSLevel();
    }
    Write(linear, 1, mode, blob);
}

void TestSerializationFactory::SerializeReferenceToBlob(ICalibrationTransformatorPtr transformator,
                                                        std::vector<unsigned char>& blob, unsigned char polarity,
                                                        unsigned char acquisitionMode, unsigned char scanMode,
                                                        unsigned char msmsLevel) const
{
    const std::uint8_t mode[4] = {polarity, acquisitionMode, scanMode, msmsLevel};
    // Kind 2 takes its mode bytes from the arguments, not from the transformator's own info.
    Write(AsLinear(transformator), 2, mode, blob);
}

ICalibrationTransformatorPtr TestSerializationFactory::DeserializeFromBlob(const std::vector<unsigned char>& blob) const
{
    // Both kinds decode the same way; the kind only has to be valid.
    if (blob.size() != kBlobSize || (blob[0] != 1 && blob[0] != 2)) {
        return {};
    }
    const double a = DecodeLittleEndian<double>(blob.data() + 1);
    const double b = DecodeLittleEndian<double>(blob.data() + 9);
    // A zero B is rejected, matching the text path.
    if (b == 0.0) {
        return {};
    }
    auto transformator = LinearTestTransformator::Create(a, b);
    const unsigned char* mode = blob.data() + 17;
    // Info is created if any single byte differs from 255, so {0,255,255,255} yields info with
    // three 255 fields.
    if (mode[0] != 255 || mode[1] != 255 || mode[2] != 255 || mode[3] != 255) {
        // The constructor takes acquisition mode before polarity, so the first two stored bytes
        // are passed swapped.
        transformator->SetMeasurementModeInfo(
            std::make_shared<kvra::calibration::Transformation::MeasurementModeInfo>(mode[1], mode[0], mode[2], mode[3]));
    }
    return transformator;
}

void TestSerializationFactory::SerializeToString(ICalibrationTransformatorPtr transformator, std::string& text) const
{
    text = AsLinear(transformator).ToString();
}

ICalibrationTransformatorPtr TestSerializationFactory::DeserializeFromString(const std::string& text) const
{
    // The text form of LinearTestTransformator::ToString.
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    std::string word;
    double a = 0.0;
    double b = 0.0;
    const std::string prefix = "linear test transformator: mass = ";
    // For "linear test transformator: mass = 1.5 + 2" the parse gives a = 1.5, word "+", b = 2.
    // Anything after b is ignored.
    if (text.compare(0, prefix.size(), prefix) != 0 || !(in.seekg(static_cast<std::streamoff>(prefix.size())) >> a) ||
        !(in >> word) || word != "+" || !(in >> b) || b == 0.0) {
        throw std::runtime_error("TestSerializationFactory::DeserializeFromString: not supported: " + text);
    }
    return LinearTestTransformator::Create(a, b);
}

void InstallTestSerializationFactory()
{
    // Each call installs a new instance, replacing whatever factory was set before.
    InternalTransformatorRegistry::SetFactory(std::make_shared<TestSerializationFactory>());
}

}  // namespace KVRA::QADO::TESTING
