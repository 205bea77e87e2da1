from harness import case, run, still_waiting


def out_of_range(arg):
    return case(["minisleep", arg], status=1, err="minisleep: time out of range '%s'\n" % arg)


cases = [
    case("minisleep", status=1),
    case("minisleep 0"),
    case("minisleep x", name="text that is not a number sleeps 0 s"),
    case("minisleep ''"),
    case("minisleep 0d"),
    case("minisleep 0h 5"),
    case("minisleep 0m"),
    case("minisleep 0.9", name="the fraction is dropped"),
    case("minisleep d", name="a unit without a number is 0"),
    still_waiting("minisleep", "1"),
    still_waiting("minisleep", "2h"),
    still_waiting("minisleep", "1m"),
    still_waiting("minisleep", "1d"),
    still_waiting("minisleep", "1x"),
    # The platform's sleep counts 32 bits: longer waits (which would wrap
    # to 0 s) and waits before now are refused.
    out_of_range("4294967296"),
    out_of_range("49711d"),
    out_of_range("99999999999999999999"),
    out_of_range("-1"),
    still_waiting("minisleep", "4294967295"),
    still_waiting("minisleep", "49710d"),
]
run(cases)
