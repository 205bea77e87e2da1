from harness import case, named_sandbox as s, run
from root_calls import refused_without_call, root_calls

LONG = "h" * 65
run([
    s("domainname", out="qordomain\n"),
    s("domainname", out="(none)\n", setup_names="true", name="domainname unset"),
    *root_calls(s("domainname", out="newdom\n", name="domainname sets the name",
                  setup_names="chroot $ROOT /bin/domainname newdom"),
                s("domainname " + LONG, err="name too long\n", status=1)),
    s("domainname other", uid=2000, err="must be superuser\n", status=1),
    *refused_without_call("domainname other", ["setdomainname"], err="must be superuser\n", status=1),
    case(["sh", "-c", "exec domainname >/dev/full"], err="domainname: write error: no space left on device/quota exceeded\n", status=1),
])
