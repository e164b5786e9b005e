# One INTERFACE target carries the language level, warnings and sanitizer flags,
# so every target of the project is built the same way.
add_library(qlm_options INTERFACE)
target_compile_features(qlm_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(qlm_options INTERFACE -Wall -Wextra -Wpedantic)

# ThreadSanitizer cannot share a program with AddressSanitizer.
if(QLM_SANITIZE_THREAD AND (QLM_SANITIZE OR QLM_FUZZ))
  message(FATAL_ERROR "QLM_SANITIZE_THREAD goes with neither QLM_SANITIZE nor QLM_FUZZ")
endif()

if(QLM_SANITIZE)
  target_compile_options(qlm_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qlm_options INTERFACE -fsanitize=address,undefined)
endif()
if(QLM_SANITIZE_THREAD)
  target_compile_options(qlm_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qlm_options INTERFACE -fsanitize=thread)
endif()
if(QLM_FUZZ)
  target_compile_options(qlm_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(qlm_options INTERFACE -fsanitize=address,undefined)
endif()
