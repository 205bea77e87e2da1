# The device build: 64-bit Arm, static against musl; the binaries run here
# through qemu-user. Segments aligned for 16 KiB pages load on kernels with
# 16 KiB pages as well as 4 KiB. A common page size below any page's: the
# linker would otherwise pad the file by up to a page, so that the data
# takes one page less of memory while the tool runs.
set(musl_arch aarch64)
set(musl_cxx aarch64-linux-gnu-g++)
set(musl_kernel_include /usr/aarch64-linux-gnu/include)
set(musl_kernel_asm /usr/aarch64-linux-gnu/include/asm)
set(musl_link_flags "-Wl,-z,max-page-size=16384 -Wl,-z,common-page-size=64")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
