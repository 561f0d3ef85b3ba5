# Warnings on for our code; third-party headers come in as system includes.
add_library(lanto_warnings INTERFACE)
target_compile_options(lanto_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

set(LANTO_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address,undefined' or 'thread'")
if(LANTO_SANITIZE)
  add_compile_options(-fsanitize=${LANTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${LANTO_SANITIZE})
  if(LANTO_SANITIZE MATCHES "thread")
    # g++ warns that the standard library's fences are invisible to tsan; the
    # code we write uses atomics and locks, which it sees.
    add_compile_options(-Wno-tsan)
  endif()
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang with g++ 12's library: std::stable_sort's own use of the deprecated
  # get_temporary_buffer warns at every instantiation.
  target_compile_options(lanto_warnings INTERFACE -Wno-deprecated-declarations)
endif()
