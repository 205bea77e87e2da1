// The end of a file's replacement (see settle.h).
#include "tools/files/shared/settle.h"

settled settle_replacement(replacement &r, const char *target, bool finished,
                           step_reporter report, bool (*before_rename)(const char *target))
{
    // A failed close makes the copy unfinished, so the passing name is dropped below rather than
    // renamed.
    if (!close_replacement(r)) {
        report("close", target);
        finished = false;
    }
    if (!finished && r.temp) {
        drop_replacement(r);
        return settled::failed;
    }
    if (before_rename && r.temp && !before_rename(target)) {
        drop_replacement(r);
        return settled::refused;
    }
    if (!commit_replacement(r)) {
        report("rename", target);
        return settled::failed;
    }
    // A target written in place (no temp) has nothing to drop, so commit runs even when
    // unfinished, and the result then still says failed.
    return finished ? settled::placed : settled::failed;
}
