# The hardening Debian builds its packages with: position-independent
# programs, the stack protector, read-only relocations bound at start-up, and
# the checked variants of the C library's string and memory functions.
option(WB_HARDENING "Build with the stack protector, PIE, full RELRO and _FORTIFY_SOURCE" ON)
if(NOT WB_HARDENING)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE wb_pie_output LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# _FORTIFY_SOURCE works only when optimising, and the sanitizers replace the
# same functions with their own checks. A level the packager's flags already
# set is kept.
string(TOUPPER "${CMAKE_BUILD_TYPE}" wb_build_type)
if(NOT WB_SANITIZE AND wb_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$"
   AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
