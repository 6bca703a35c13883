/*
 * Defines the error category for stream failures and the BinaryFailure exception. Codes 0 to 7 map
 * to fixed messages, and any other code maps to "Unknown stream error". make_error_code ties a
 * stream_errc to the one category object, and each BinaryFailure carries such a code beside its
 * text.
 */
#include "binaryio/BinaryFailure.h"

namespace kvra::binaryio {

const char* stream_error_category::name() const noexcept
{
    return "binary io stream";
}

std::string stream_error_category::message(int code) const
{
    switch (code) {
    case 0:
        return "Success";
    case 1:
        return "Unspecified stream error";
    case 2:
        return "Binary position out of bounds";
    case 3:
        return "Unexpected magic number";
    case 4:
        return "Empty version number";
    case 5:
        return "Unexpected version number";
    case 6:
        return "End of stream";
    case 7:
        return "Invalid operation";
    default:
        return "Unknown stream error";
    }
}

// A function-local static, so every stream error code refers to the same category object; the test
// compares the addresses of two calls.
const boost::system::error_category& stream_category() noexcept
{
    static const stream_error_category category;
    return category;
}

boost::system::error_code make_error_code(stream_errc code) noexcept
{
    return {static_cast<int>(code), stream_category()};
}

BinaryFailure::BinaryFailure(const std::string& text, const boost::system::error_code& code)
    : boost::system::system_error(code, text)
{
}

// With text alone the code is 1, so what() reads e.g. "Something: Unspecified stream error".
BinaryFailure::BinaryFailure(const std::string& text)
    : BinaryFailure(text, make_error_code(stream_errc::unspecified))
{
}

BinaryFailure::BinaryFailure(const char* text, const boost::system::error_code& code)
    : boost::system::system_error(code, text != nullptr ? text : "")
{
}

}  // namespace kvra::binaryio
