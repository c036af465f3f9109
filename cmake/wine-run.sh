#!/bin/sh
# The emulator of the Windows build's tests: Wine, with one server and its
# background services kept up for the whole run.
#
# Without this each Wine process starts a server of its own, which ends a
# moment after its last process, so the tests' processes meet servers that
# are starting or just shutting down. And the first process of a server
# starts Wine's services, which inherit its streams: a test runner reading
# those would wait for as long as the services live. So the first call of
# a run, alone (the others wait on the lock), starts a server that lasts a
# minute after its last process and brings the prefix and its services up
# with no stream of the runner's; every later call finds them running.
#   wine-run.sh WINE64 PROGRAM.exe [ARG...]   (the toolchain file finds WINE64)
wine=$1
shift
# The server of that Wine: the one beside it, else the one on the PATH.
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
prefix=${WINEPREFIX:-$HOME/.wine}
mkdir -p "$prefix"
flock --close "$prefix" sh -c '
  if "$1" -p60 </dev/null >/dev/null 2>&1; then
    "$2" cmd /c exit </dev/null >/dev/null 2>&1
  fi' sh "$server" "$wine"
# With the address space laid out at random, a Wine process now and then
# finds its fixed shared page taken ("failed to map the shared user data")
# and never starts; laid out the same each time, it has started in every
# run since.
exec setarch "$(uname -m)" -R "$wine" "$@"
