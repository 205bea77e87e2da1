# Static builds against musl with the system's g++, shared by the musl
# toolchain files, which set musl_arch, musl_cxx, musl_kernel_include (the
# folder of the kernel's linux/ and asm-generic/), musl_kernel_asm (its asm/),
# musl_link_flags and musl_compile_flags.
#
# The tools need nothing from the C++ runtime, only libstdc++'s headers
# (<string_view> and the C++ forms of the C headers). So the compiler sees
# libstdc++'s headers over musl's and the kernel's, and none of glibc's; the
# link takes musl's start files and libc.a and gcc's libgcc.a, and no
# libstdc++, libm or glibc library at all, so none can slip into a tool.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${musl_arch})
set(CMAKE_CXX_COMPILER ${musl_cxx})

set(musl_include /usr/include/${musl_arch}-linux-musl)
set(musl_lib /usr/lib/${musl_arch}-linux-musl)
if(NOT EXISTS ${musl_lib}/libc.a)
  message(FATAL_ERROR "no musl for ${musl_arch} in ${musl_lib}: run .ci/install")
endif()

# libstdc++'s header folders, in the compiler's own order.
execute_process(COMMAND ${musl_cxx} -x c++ -E -v - INPUT_FILE /dev/null
                OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${musl_cxx} does not run")
endif()
string(REPLACE "\n" ";" search "${search}")
set(cxx_include "")
foreach(line IN LISTS search)
  string(STRIP "${line}" dir)
  if(dir MATCHES "/c\\+\\+/" AND IS_DIRECTORY "${dir}")
    string(APPEND cxx_include " -isystem ${dir}")
  endif()
endforeach()
execute_process(COMMAND ${musl_cxx} -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)

# Only the kernel's own folders of the system headers, which also hold
# glibc's: a folder of links to them.
set(kernel_include ${CMAKE_BINARY_DIR}/kernel-include)
file(MAKE_DIRECTORY ${kernel_include})
foreach(sub linux asm-generic)
  file(CREATE_LINK ${musl_kernel_include}/${sub} ${kernel_include}/${sub} SYMBOLIC)
endforeach()
file(CREATE_LINK ${musl_kernel_asm} ${kernel_include}/asm SYMBOLIC)

# No unwind tables: nothing throws, and nothing unwinds a tool. -fno-pie:
# the tools link as static programs at a fixed address (-static, not
# -static-pie), so code built to run anywhere would only reach its data
# through the address table for nothing. -z norelro: musl's static start-up
# never write-protects the relocated data, and ending that data on a page
# boundary would pad every tool by up to a page. No build-id note: nothing
# looks a tool up by it; -fno-ident: no compiler version in each tool.
#
# The start files are musl's alone (crt1.o, crti.o, crtn.o): gcc's
# crtbeginT.o and crtend.o would only register exception frames and
# transactional-memory clones, which no tool has, and bring an .eh_frame
# of their own. (A destructor registered with __cxa_atexit would need their
# __dso_handle: the link fails for it, it can't go unnoticed.)
#
# -flto: the tools are optimised whole at the link, each with the shared
# routines it takes, which then shed what that tool never reaches (a tool
# is some kilobytes smaller, and tar fits its budget). The archive of the
# shared routines is made with gcc's wrappers, which keep the compiler's
# own code in it readable at the link. -fomit-frame-pointer: no frame
# chain either (aarch64's compilers keep one by default), for the same
# reason as the unwind tables: nothing walks a tool's stack.
string(REGEX REPLACE "g\\+\\+$" "gcc-ar" musl_ar ${musl_cxx})
string(REGEX REPLACE "g\\+\\+$" "gcc-ranlib" musl_ranlib ${musl_cxx})
set(CMAKE_AR ${musl_ar} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${musl_ranlib} CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_FLAGS_INIT "-flto -nostdinc${cxx_include} -isystem ${musl_include} -isystem ${gcc_include} -isystem ${kernel_include} -include ${CMAKE_CURRENT_LIST_DIR}/musl_libstdcxx.h -fno-asynchronous-unwind-tables -fno-unwind-tables -fomit-frame-pointer -fno-pie -fno-ident ${musl_compile_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -static -nodefaultlibs -nostartfiles ${musl_lib}/crt1.o ${musl_lib}/crti.o -B${musl_lib}/ -L${musl_lib} -Wl,-z,norelro -Wl,--build-id=none ${musl_link_flags}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lc -lgcc -Wl,--end-group ${musl_lib}/crtn.o" CACHE STRING "" FORCE)
