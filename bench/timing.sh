# Sourced by the bench scripts: the tool directory and a scratch directory.
#   bin: the tools under test (the script's first argument, default build/bin)
#   work: a scratch directory removed at exit
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds that a command takes; its standard output and error are dropped.
secs() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}
