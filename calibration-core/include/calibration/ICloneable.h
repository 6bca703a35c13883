#pragma once
// Every calibration object can produce an independent deep copy of itself.

#include <memory>
#include <stdexcept>
#include <string>

namespace kvra::calibration {

class ICloneable;
using ICloneablePtr = std::shared_ptr<ICloneable>;

class ICloneable {
public:
    /// A new, independent copy of the complete object (calibration objects held inside are cloned too).
    virtual ICloneablePtr Clone() const = 0;
    virtual ~ICloneable() = default;

protected:
    ICloneable() = default;
    ICloneable(const ICloneable&) = default;
    ICloneable& operator=(const ICloneable&) = default;
};

namespace detail {
[[noreturn]] void ThrowCloneCastFailure();
[[noreturn]] void ThrowCloneOfEmptyObject();
}  // namespace detail

/// Clones the object behind `source` and returns the clone under the interface T.
/// A clone that does not answer T raises std::runtime_error; an empty source raises std::invalid_argument.
template <class T, class S>
std::shared_ptr<T> CloneCast(const std::shared_ptr<S>& source)
{
    const std::shared_ptr<S> keep = source;
    if (!keep) {
        detail::ThrowCloneOfEmptyObject();
    }
    const ICloneable& cloneable = *keep;
    std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(cloneable.Clone());
    if (!result) {
        detail::ThrowCloneCastFailure();
    }
    return result;
}

/// Convenience for members that may be unset: an empty source gives an empty result.
template <class T, class S>
std::shared_ptr<T> CloneCastIfSet(const std::shared_ptr<S>& source)
{
    return source ? CloneCast<T>(source) : std::shared_ptr<T>();
}

}  // namespace kvra::calibration
