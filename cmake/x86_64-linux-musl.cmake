# x86-64 static build against musl: the device's C library, on this machine,
# for quick runs of the tests.
set(musl_arch x86_64)
set(musl_cxx g++)
set(musl_kernel_include /usr/include)
set(musl_kernel_asm /usr/include/x86_64-linux-gnu/asm)
set(musl_link_flags "")
set(musl_compile_flags "")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
