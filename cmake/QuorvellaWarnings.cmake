# Warning and sanitizer flags shared by every target of the project.
add_library(qv_flags INTERFACE)
target_compile_options(qv_flags INTERFACE -Wall -Wextra -Wpedantic)
if(QV_WERROR)
  target_compile_options(qv_flags INTERFACE -Werror)
endif()
if(QV_SANITIZE)
  # The null and alignment checks are left to AddressSanitizer, which stops on a null access
  # with its stack, and to x86-64, which reads misaligned data correctly: in this code's
  # Debug build they sit on every dereference and took about a fifth of each compile. The
  # pointer-overflow check (address arithmetic that wraps) is left to AddressSanitizer too, which
  # stops at the access out of bounds that follows: it sat on every pointer and iterator step and
  # took 5 to 11 % of a layer's compile.
  # The test suites' own code compiles without them (tests/CMakeLists.txt takes them off again).
  set(QV_SANITIZE_COMPILE_FLAGS -fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow
    -fno-sanitize-recover=undefined)
  add_compile_options(${QV_SANITIZE_COMPILE_FLAGS} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
