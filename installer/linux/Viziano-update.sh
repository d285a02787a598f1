#!/bin/sh
# Replaces the client with the package the client handed over, then starts the new client.
#
# Started by the client in a session of its own, in its private working folder, with:
#   $1 the working folder   $2 the client's process id   $3 the install folder's parent   $4 the install folder
#   $5 the restart arguments with their secrets masked (the real ones are in LaunchParams.cfg)   $6 the package's name
# and VZ_PRODUCT_NAME in the environment. The working folder holds the package, its signature (checked by the client
# there, where nobody else can write) and LaunchParams.cfg; it is removed before this ends, whatever happens.
#
# VZ_INSTALL_PROGRAM (default pkexec) runs "/usr/bin/dpkg -i <package>" with the rights to install;
# VZ_CLIENT_PROGRAM (default corvana) is the program started from the install folder; VZ_WAIT_SECONDS (default 60)
# bounds the wait for the old client to end.
set -u

work=${1:-}
pid=${2:-}
folder=${4:-}
package=${6:-}
product=${VZ_PRODUCT_NAME:-Corvana}
installer=${VZ_INSTALL_PROGRAM:-pkexec}
client=${VZ_CLIENT_PROGRAM:-corvana}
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

arguments=
[ -f "$work/LaunchParams.cfg" ] && arguments=$(cat -- "$work/LaunchParams.cfg")

status=0
if "$installer" /usr/bin/dpkg -i "$work/$package"; then
    say "installed $package"
else
    status=$?
    say "installing $package failed ($status); the installed client starts as it was"
    # Its arguments tell of an update that did not happen.
    arguments=
fi

if [ -x "$folder/$client" ]; then
    # The arguments were joined with spaces by the client: split them again as words, never as patterns.
    set -f
    # shellcheck disable=SC2086
    "$folder/$client" $arguments </dev/null >/dev/null 2>&1 &
    set +f
else
    say "no program $folder/$client to start"
    [ "$status" -eq 0 ] && status=4
fi
exit "$status"
