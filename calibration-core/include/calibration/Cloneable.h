#pragma once
// CloneableAs<Derived, Bases...>: the one implementation of ICloneable::Clone for concrete calibration classes.
//
//   class CalibrationConstantsFunctionalTOF1
//       : public CloneableAs<CalibrationConstantsFunctionalTOF1, ICalibrationConstantsFunctionalTOF1,
//                            ICalibrationSerializationConstants, ICalibrationDeserializationConstants> { ... };
//
// Every base is inherited virtually, so ICloneable stays one shared base of the whole object and one object
// answers every face. Clone copies the complete object with Derived's copy constructor and returns it owned by a
// new shared pointer (created with make_shared, which also registers an enable_shared_from_this base). A class
// derived from a concrete class names that class among its Bases and overrides Clone again the same way.

#include <memory>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

template <class Derived, class... Bases>
class CloneableAs : public virtual Bases... {
public:
    ICloneablePtr Clone() const override { return std::make_shared<Derived>(static_cast<const Derived&>(*this)); }

protected:
    CloneableAs() = default;
    CloneableAs(const CloneableAs&) = default;
    CloneableAs& operator=(const CloneableAs&) = default;
};

}  // namespace kvra::calibration
