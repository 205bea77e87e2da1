from harness import case, run

run([
    # never against the machine's own consoles; a private /dev instead
    case("chvt", status=1),
    case("chvt 2", sandbox=True, status=1, name="chvt without a console device",
         root_setup="mount -t tmpfs none $ROOT/dev"),
    case("chvt 2", sandbox=True, status=1, name="chvt on a device that refuses the requests",
         root_setup="mount -t tmpfs none $ROOT/dev && : > $ROOT/dev/console"),
])
