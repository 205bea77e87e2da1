from harness import case, run


def still_waiting(arg, limit="0.4"):
    return case(["timeout", limit, "minisleep", arg], status=124,
                name="minisleep %s still waits" % arg)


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
    still_waiting("1"),
    still_waiting("2h"),
    still_waiting("1m"),
    still_waiting("1d"),
    still_waiting("1x"),
]
run(cases)
