#pragma once
// WEMBLE_CLONES("avx2", "default"): the function is built once per listed instruction set and the loader
// picks the copy the machine runs. Not under the thread sanitizer: the loader runs the copies' resolvers
// before the sanitizer's runtime is up, so there the baseline copy alone is built.
#if defined(__SANITIZE_THREAD__)
#define WEMBLE_CLONES(...)
#else
#define WEMBLE_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
