from harness import named_sandbox as s, run

LONG = "h" * 65
run([
    s("hostname", out="qorbox\n"),
    s("hostname", out="renamed\n", name="hostname sets the name",
      setup_names="chroot $ROOT /bin/hostname renamed"),
    s("hostname " + LONG, err="name too long\n", status=1),
    s("hostname other", uid=2000, err="must be superuser\n", status=1),
])
