// The standard-output writer.
#include "common/outbuf.h"

#include <unistd.h>

static char stdout_bytes[8192];
// Descriptor 1 through write(2), with nothing held and no failure yet.
static outbuf stdout_writer = {stdout_bytes, 0, sizeof stdout_bytes, 1, write, 0};

outbuf *ob_stdout = &stdout_writer;
