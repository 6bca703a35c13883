#pragma once
// The exception of the typed binary reading library and its error category "binary io stream".

#include <string>
#include <type_traits>

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace kvra::binaryio {

/// Error codes of the category "binary io stream".
enum class stream_errc : int {
    success = 0,
    unspecified = 1,
    position_out_of_bounds = 2,
    unexpected_magic_number = 3,
    empty_version_number = 4,
    unexpected_version_number = 5,
    end_of_stream = 6,
    invalid_operation = 7,
};

class stream_error_category : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int code) const override;
};

/// The one process-wide instance of the category.
const boost::system::error_category& stream_category() noexcept;

boost::system::error_code make_error_code(stream_errc code) noexcept;

/// A failure of a binary stream: `what` gives the text, ": " and the message of the code (only
/// the message when the text is empty).
class BinaryFailure : public boost::system::system_error {
public:
    BinaryFailure(const std::string& text, const boost::system::error_code& code);
    /// Code 1 (unspecified) of the category.
    explicit BinaryFailure(const std::string& text);
    BinaryFailure(const char* text, const boost::system::error_code& code);
};

}  // namespace kvra::binaryio

namespace boost::system {
template <>
struct is_error_code_enum<kvra::binaryio::stream_errc> : std::true_type {};
}  // namespace boost::system
