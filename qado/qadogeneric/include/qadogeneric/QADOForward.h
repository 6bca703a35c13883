#pragma once
// Forward declarations of the types that the data-access interfaces pass by reference or shared pointer.
// Code that calls into an interface includes the full header of each type it touches.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::ZTL::GENERIC {
class CGuid;
class CDateTime;
class CDateTimeTZI;
}  // namespace KVRA::ZTL::GENERIC

namespace kvra::calibration {
class ICalibrationTransformator;
using ICalibrationTransformatorPtr = std::shared_ptr<ICalibrationTransformator>;
class ICalibrationTransformatorFactory;
using ICalibrationTransformatorFactoryPtr = std::shared_ptr<ICalibrationTransformatorFactory>;
class ICalibrationTransformatorFactorySerialization;
using ICalibrationTransformatorFactorySerializationPtr = std::shared_ptr<ICalibrationTransformatorFactorySerialization>;
}  // namespace kvra::calibration

namespace KVRA::QADO {

using ZTL::GENERIC::CGuid;

class SpectrumTypeKey;
class ParameterDefinitionCollectionAllTypes;
class IParameterDefinitionEntry;
template <typename T>
class ParameterValueCollectionEx;
template <typename T>
class CAttribMap;

// Value types of the parameter collections; typed overloads always stand in the order
// VecString, VecReal64, VecInt32, String, Real64, Int32.
using ParameterValuesVecString = ParameterValueCollectionEx<std::vector<std::string>>;
using ParameterValuesVecReal64 = ParameterValueCollectionEx<std::vector<double>>;
using ParameterValuesVecInt32 = ParameterValueCollectionEx<std::vector<std::int32_t>>;
using ParameterValuesString = ParameterValueCollectionEx<std::string>;
using ParameterValuesReal64 = ParameterValueCollectionEx<double>;
using ParameterValuesInt32 = ParameterValueCollectionEx<std::int32_t>;

/// One peak of a peak list: named values.
using PeakAttributes = CAttribMap<double>;

// Write objects of the format modules, visited by WRITE::FlushDevice.
namespace KORIN {
class CKorinWritePeakList;
class CKorinWriteSpectrumData;
class CKorinWriteSpectrumParameter;
}  // namespace KORIN

namespace TQF {
class CTqfWriteSpectrumLineData;
class CTqfWriteSpectrumRawData;
class CTqfWriteSpectrumParameter;
class CTqfWriteSegment;
class CTqfWriteAcqDataMetaInfo;
}  // namespace TQF

}  // namespace KVRA::QADO
