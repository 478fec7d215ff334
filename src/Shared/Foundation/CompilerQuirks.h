#pragma once

// GCC 12 at -O3 warns about sound libstdc++ code inlined into ours: a string's copy when a literal
// is assigned or joined (reported as an overlapping, oversized or out-of-bounds copy, one kind
// in place of another) and an engaged optional's value read as uninitialized; later releases do
// not. These bracket only the statements it flags, so each warning stays on everywhere else.

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define QV_GCC12_STRING_COPY_QUIET_BEGIN                                          \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"") \
      _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"")                   \
          _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")
#define QV_GCC12_OPTIONAL_QUIET_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QV_GCC12_QUIET_END _Pragma("GCC diagnostic pop")
#else
#define QV_GCC12_STRING_COPY_QUIET_BEGIN
#define QV_GCC12_OPTIONAL_QUIET_BEGIN
#define QV_GCC12_QUIET_END
#endif
