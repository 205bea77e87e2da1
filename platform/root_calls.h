// The calls that only root may make (mount, umount2, sethostname,
// setdomainname, init_module, delete_module, chroot).  Without root the
// kernel can only refuse them, and the device's app sandbox does not even
// let them be asked: a tool that makes one there is killed.  So each tool
// asks this first and, without root, takes the kernel's refusal as given.
#pragma once

// True when the effective user is root; otherwise false, with errno EPERM
// as the kernel would set it.
[[nodiscard]] bool running_as_root();
