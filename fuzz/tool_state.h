// Put in front of every source file of the fuzz build: the writable
// globals of the tools and their libraries go to two sections of their own,
// qor_data and qor_bss, which the linker brackets with __start_ and __stop_
// symbols.  The fuzz driver copies them at start and puts the copy back
// before each run of a tool's main, so a tool written to run once per
// process can run again in the same one.
#pragma once
#ifdef __clang__
#pragma clang section bss = "qor_bss" data = "qor_data"
#endif
