#pragma once
// What a test can learn about the build it runs in.

// True under AddressSanitizer: its allocator does not fail when memory runs
// out, so a test of that failure skips there (a ctest "skipped", with the
// reason) rather than being compiled out.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizer_allocator = true;
#else
inline constexpr bool sanitizer_allocator = false;
#endif

inline constexpr const char* no_out_of_memory_under_sanitizer =
    "the sanitizers' allocator does not fail when memory runs out";
