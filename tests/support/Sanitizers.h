#pragma once
// Whether this test program was built with a sanitizer (gcc names them by macro, clang by feature). Tests
// that cap the address space or count milliseconds ask it: the sanitizers reserve address space of their
// own and slow the engine down several times.
namespace qn {
namespace test {

#if defined(__SANITIZE_ADDRESS__)
#define QN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QN_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QN_TEST_TSAN 1
#endif
#endif

#if defined(QN_TEST_ASAN)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#if defined(QN_TEST_TSAN)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
inline constexpr bool kUnderSanitizer = kAddressSanitizer || kThreadSanitizer;

}  // namespace test
}  // namespace qn
