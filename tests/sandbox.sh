#!/bin/sh
# Runs one command inside private mount and UTS namespaces, chrooted into a
# fixture root whose /bin is the tool directory under test.
#   sandbox.sh ROOT BINDIR WORKDIR LIBS PROCDIR -- COMMAND [ARG...]
# LIBS 1 binds the host's library folders read-only (dynamic builds);
# PROCDIR names a folder of fake /proc files, or "-" for the real /proc.
set -e
# The tool gets the case's PATH; this script uses the host's own.
QOR_TOOL_PATH=${QOR_TOOL_PATH-$PATH}
export QOR_TOOL_PATH
PATH=/usr/sbin:/usr/bin:/sbin:/bin
unshare_bin=$(command -v unshare)
setpriv_bin=$(command -v setpriv)
env_bin=$(command -v env)
if [ -z "$QOR_SANDBOX_INNER" ]; then
  export QOR_SANDBOX_INNER=1
  exec unshare --mount --uts --propagation private -- "$0" "$@"
fi
root=$1 bindir=$2 workdir=$3 libs=$4 procdir=$5
shift 5
[ "$1" = "--" ] && shift
unset QOR_SANDBOX_INNER
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/tmp"
mount --bind "$bindir" "$root/bin"
mount -o remount,bind,ro "$root/bin" 2>/dev/null || true
mount --rbind /dev "$root/dev"
if [ "$procdir" = "-" ]; then
  mount --rbind /proc "$root/proc"
else
  mount -t tmpfs none "$root/proc"
  cp -a "$procdir/." "$root/proc/"
  # The tool is this very process after exec, so its /proc/self is ours.
  mkdir -p "$root/proc/self"
  mount --bind "/proc/$$" "$root/proc/self"
fi
if [ "$libs" = 1 ]; then
  for d in /lib /lib64 /usr/lib /usr/lib64; do
    if [ -d "$d" ] && [ ! -L "$d" ]; then
      mkdir -p "$root$d"
      mount --rbind "$d" "$root$d"
    elif [ -L "$d" ]; then
      ln -sfn "$(readlink "$d")" "$root$d"
    fi
  done
fi
# A case's own preparation (mounts inside the root, ...), run here with $ROOT set.
if [ -n "$QOR_SANDBOX_SETUP" ]; then
  ROOT=$root sh -ec "$QOR_SANDBOX_SETUP"
fi
unset QOR_SANDBOX_SETUP
tool_path=$QOR_TOOL_PATH
unset QOR_TOOL_PATH
# A case that unsets PATH gets its tool started without one.
no_path=$QOR_SANDBOX_NO_PATH
unset QOR_SANDBOX_NO_PATH
if [ -n "$QOR_SANDBOX_UID" ]; then
  uid=$QOR_SANDBOX_UID gid=${QOR_SANDBOX_GID:-$QOR_SANDBOX_UID}
  unset QOR_SANDBOX_UID QOR_SANDBOX_GID
  set -- --setgid "$gid" --setuid "$uid" -- "$@"
else
  set -- -- "$@"
fi
set -- "$unshare_bin" --root="$root" --wd="$workdir" "$@"
if [ -n "$QOR_SANDBOX_GROUPS" ]; then
  groups=$QOR_SANDBOX_GROUPS
  unset QOR_SANDBOX_GROUPS
  if [ "$groups" = "-" ]; then
    set -- "$setpriv_bin" --clear-groups -- "$@"
  else
    set -- "$setpriv_bin" --groups "$groups" -- "$@"
  fi
fi
if [ -n "$no_path" ]; then
  set -- "$env_bin" -u PATH "$@"
fi
if [ -z "$QOR_SANDBOX_AFTER" ]; then
  PATH=$tool_path exec "$@"
fi
# A case's look at the files afterwards (its mounts vanish with the namespaces).
after=$QOR_SANDBOX_AFTER
unset QOR_SANDBOX_AFTER
status=0
PATH=$tool_path "$@" || status=$?
ROOT=$root sh -ec "$after"
exit $status
