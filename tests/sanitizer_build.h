// PQ_TEST_UNDER_SANITIZER is defined when the test is built with a sanitizer
// that reserves terabytes of shadow memory, so that a test which caps its
// own address space cannot run.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PQ_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define PQ_TEST_UNDER_SANITIZER 1
#endif
#endif
