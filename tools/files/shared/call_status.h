// The ending that rename, symlink and link share.
#pragma once

// 0 when the call succeeded (rc 0); otherwise "fail\n" on standard error
// and 1.
[[nodiscard]] int call_status(int rc);
