// PQ_VECTOR_CLONES compiles a hot loop twice, for AVX2 and for the x86-64
// baseline, and lets the loader pick one. The lanes never mix bands and no
// FMA is formed, so both versions give the same bits.
//
// ThreadSanitizer instruments the loader's resolver, which runs before its
// runtime has started, so a thread-sanitized build keeps a single version.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PQ_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define PQ_NO_VECTOR_CLONES 1
#endif

#ifdef PQ_NO_VECTOR_CLONES
#define PQ_VECTOR_CLONES
#else
#define PQ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
