// Force-included in the musl builds: libstdc++'s headers, configured for
// glibc, test the glibc version with __GLIBC_PREREQ, which musl lacks; no
// glibc version is at hand.
#pragma once
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
