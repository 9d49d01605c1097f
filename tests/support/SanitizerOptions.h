#pragma once
// Whether this build has the thread sanitizer (QUELT_THREAD_SANITIZER 1 or
// 0) or the address sanitizer (QUELT_ADDRESS_SANITIZER). The settings the test executables give the sanitizers are in
// tests/support/TestMain.cpp.

#if defined(__SANITIZE_THREAD__)
#define QUELT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUELT_THREAD_SANITIZER 1
#endif
#endif
#ifndef QUELT_THREAD_SANITIZER
#define QUELT_THREAD_SANITIZER 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUELT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELT_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QUELT_ADDRESS_SANITIZER
#define QUELT_ADDRESS_SANITIZER 0
#endif
