#pragma once
// Whether the suite is built with a sanitizer, for a test whose premise its runtime changes: ThreadSanitizer's runtime
// maps memory of its own while the code under test runs; the address and undefined-behaviour sanitizers' checks of a
// virtual call open a pipe of their own (to see whether a table is readable).

// g++ says so by a macro of its own, clang by __has_feature.
#if defined(__has_feature)
#define TESTSUPPORT_HAS_FEATURE(feature) __has_feature(feature)
#else
#define TESTSUPPORT_HAS_FEATURE(feature) 0
#endif

namespace testsupport {

#if defined(__SANITIZE_THREAD__) || TESTSUPPORT_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || TESTSUPPORT_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace testsupport
