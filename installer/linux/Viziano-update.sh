#!/bin/sh
# Hands the package the client handed over to cvn-installer once the client has ended.
#
# Started by the client in a session of its own, in its private working folder, with:
#   $1 the working folder   $2 the client's process id   $3 the install folder's parent   $4 the install folder
#   $5 arguments for cvn-installer, words split at blanks (the client passes none: its arguments, secrets included,
#      are in LaunchParams.cfg)   $6 the package's name
# and VZ_PRODUCT_NAME in the environment. The working folder holds the package, its signature (checked by the
# client there, where nobody else can write) and LaunchParams.cfg; it is removed before this ends, whatever happens.
#
# cvn-installer, from the install folder, runs in the working folder: it checks the package again, installs it
# with the package tool and starts the new client. When it fails it has said why; the installed client, as it
# was, is then started without arguments. VZ_WAIT_SECONDS (default 60) bounds the wait for the old client to end.
set -u

work=${1:-}
pid=${2:-}
folder=${4:-}
package=${6:-}
product=${VZ_PRODUCT_NAME:-Corvana}
arguments=${5:-}
bound=${VZ_WAIT_SECONDS:-60}

say() { echo "[$product update] $*" >&2; }

# shellcheck disable=SC2317  # called by the trap
cleanup() {
    # The launch parameters may hold secrets: nothing of the folder outlives the update.
    [ -n "$work" ] && [ -d "$work" ] && rm -rf -- "$work"
}
trap cleanup EXIT

if [ "$#" -ne 6 ] || [ -z "$work" ] || [ ! -d "$work" ] || [ -L "$work" ]; then
    say "usage: $0 <working folder> <pid> <parent> <install folder> <arguments> <package>"
    work=
    exit 2
fi
# Only a working folder the client made ("VZ-" and six characters) is ever removed.
case "${work##*/}" in
    VZ-??????) ;;
    *) say "not a working folder: $work"; work=; exit 2 ;;
esac
case "$pid" in '' | *[!0-9]*) say "not a process id: $pid"; exit 2 ;; esac
case "$package" in '' | */* | . | ..) say "not a package name: $package"; exit 2 ;; esac
case "$bound" in '' | *[!0-9]*) bound=60 ;; esac
if [ ! -f "$work/$package" ] || [ -L "$work/$package" ]; then
    say "no package in $work"
    exit 2
fi

# The old client closes right after starting this; it must be gone before its files are replaced.
waited=0
while kill -0 "$pid" 2>/dev/null; do
    if [ "$waited" -ge $((bound * 10)) ]; then
        say "the client ($pid) did not end; nothing installed"
        exit 3
    fi
    sleep 0.1
    waited=$((waited + 1))
done

installer=$folder/cvn-installer
client=$folder/corvana
if [ ! -x "$installer" ]; then
    say "no program $installer; nothing installed"
    exit 4
fi

status=0
# Words, never patterns.
set -f
# shellcheck disable=SC2086
(cd -- "$work" && exec "$installer" $arguments </dev/null) || status=$?
set +f
if [ "$status" -eq 0 ]; then
    say "installed $package"
    exit 0
fi
say "cvn-installer failed ($status); the installed client starts as it was"
if [ -x "$client" ]; then
    "$client" </dev/null >/dev/null 2>&1 &
else
    say "no program $client to start"
fi
exit "$status"
