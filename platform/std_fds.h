// Standard descriptors that are always taken, in place of the guard that the
// system library gives only to set-user-id programs.  A tool started with
// descriptor 0, 1 or 2 closed would hand that number to the first file it
// opens, and what it writes to standard output would land in that file.
#pragma once

// Every one of 0, 1 and 2 that is closed gets "/dev/null", opened for
// reading only: reads see the end, and a write fails, so output to a closed
// descriptor is reported as a write error.  Runs before main in every tool.
// Unmangled, so that the build can name it to the linker.
extern "C" void take_standard_fds();
