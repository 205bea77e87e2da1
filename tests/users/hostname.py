from harness import case, named_sandbox as s, run
from root_calls import refused_without_call, root_calls

LONG = "h" * 65
run([
    s("hostname", out="qorbox\n"),
    *root_calls(s("hostname", out="renamed\n", name="hostname sets the name",
                  setup_names="chroot $ROOT /bin/hostname renamed"),
                s("hostname " + LONG, err="name too long\n", status=1)),
    s("hostname other", uid=2000, err="must be superuser\n", status=1),
    s("hostname " + LONG, uid=2000, err="must be superuser\n", status=1,
      name="another user's name too long is refused for the user first"),
    *refused_without_call("hostname other", ["sethostname"], err="must be superuser\n", status=1),
    case(["sh", "-c", "exec hostname >/dev/full"], err="hostname: write error: no space left on device/quota exceeded\n", status=1),
])
