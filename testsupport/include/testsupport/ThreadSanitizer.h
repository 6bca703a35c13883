#pragma once
// Whether the suite is built with ThreadSanitizer (scripts/test-tsan.sh), for a test whose premise its runtime
// changes: the runtime maps memory of its own while the code under test runs.

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;  // g++
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;  // clang
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace testsupport
