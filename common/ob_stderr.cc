// The standard-error writer.
#include "common/outbuf.h"

#include <unistd.h>

static char stderr_bytes[8192];
// Descriptor 2 through write(2), with nothing held and no failure yet.
static outbuf stderr_writer = {stderr_bytes, 0, sizeof stderr_bytes, 2, write, 0};

outbuf *ob_stderr = &stderr_writer;
