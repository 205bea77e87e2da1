# The device build: 64-bit Arm, static against musl; the binaries run here
# through qemu-user. Segments aligned for 16 KiB pages load on kernels with
# 16 KiB pages as well as 4 KiB.
set(musl_arch aarch64)
set(musl_cxx aarch64-linux-gnu-g++)
set(musl_kernel_include /usr/aarch64-linux-gnu/include)
set(musl_kernel_asm /usr/aarch64-linux-gnu/include/asm)
set(musl_link_flags "-Wl,-z,max-page-size=16384")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
