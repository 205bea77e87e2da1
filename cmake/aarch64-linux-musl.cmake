# The device build: 64-bit Arm, static against musl; the binaries run here
# through qemu-user. Segments aligned for 16 KiB pages load on kernels with
# 16 KiB pages as well as 4 KiB. A common page size below any page's: the
# linker would otherwise pad the file by up to a page, so that the data
# takes one page less of memory while the tool runs.
set(musl_arch aarch64)
set(musl_cxx aarch64-linux-gnu-g++)
set(musl_kernel_include /usr/aarch64-linux-gnu/include)
set(musl_kernel_asm /usr/aarch64-linux-gnu/include/asm)
# The linker mends the A53's erratum 843419 by changing the instruction
# in place: its other way, a veneer, takes a page-aligned room of 4 KiB
# wherever an instruction falls on a page's last words, so that a tool's
# size would depend on where its code happens to fall.
set(musl_link_flags "-Wl,-z,max-page-size=16384 -Wl,-z,common-page-size=64 -Wl,--fix-cortex-a53-843419=adr")
# The tiny code model: a tool, code and data, spans well under 1 MiB, so
# one instruction reaches any of its addresses where the small model takes
# two. A tool that outgrew it would fail to link ("relocation truncated"),
# not run wrong.
set(musl_compile_flags "-mcmodel=tiny")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
