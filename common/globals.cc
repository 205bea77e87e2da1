// The two globals that the reporters share with main.
#include "common/errout.h"

const char *msg_prefix = "";
int exit_status = 0;
