from harness import case, run, still_waiting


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
]
run(cases)
