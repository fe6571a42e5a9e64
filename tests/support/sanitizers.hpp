// Which sanitizer a test program is built with, for the tests that cannot run
// under one (they reserve address space, or run signal handlers their own way).
#pragma once

namespace tjmap::testing {

#if defined(__SANITIZE_THREAD__)
#define TJMAP_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TJMAP_TEST_THREAD_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(TJMAP_TEST_THREAD_SANITIZED)
#define TJMAP_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TJMAP_TEST_SANITIZED 1
#endif
#endif

#ifdef TJMAP_TEST_THREAD_SANITIZED
inline constexpr bool thread_sanitized = true;
#else
inline constexpr bool thread_sanitized = false;
#endif

#ifdef TJMAP_TEST_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

}  // namespace tjmap::testing
