# Shared by tools/test, tools/run and tools/bench: installs the Debian packages of tools/deps.txt that are missing.
cvn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

cvn_ensure_deps() {
    local missing=() pkg
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=${pkg//[[:space:]]/}
        [ -n "$pkg" ] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done <"$cvn_root/tools/deps.txt"
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The page tools and libraries (package-lock.json) into <build tree>/npm: installed once per lockfile, from npm's
# cache when it has them. npm comes with Node.js on some systems and as its own package on Debian.
cvn_npm_install() {
    if ! command -v npm >/dev/null 2>&1; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
    fi
    "$cvn_root/tools/pages/npm-install" "$1/npm"
}

# cvn_check_disk <GiB> <tree>...: stops at once, with one line, when the checkout's file system has less free space
# than a cold run of the trees needs (<GiB> at its peak). The trees' existing files count towards it: a warm tree
# needs only what it has not written yet.
cvn_check_disk() {
    local need_kib=$(( $1 * 1048576 )) held_kib=0 free_kib tree
    shift
    for tree in "$@"; do
        [ -d "$cvn_root/$tree" ] || continue
        held_kib=$(( held_kib + $(du -sk "$cvn_root/$tree" 2>/dev/null | cut -f1) ))
    done
    free_kib=$(df -Pk "$cvn_root" | awk 'NR == 2 { print $4 }')
    local want_kib=$(( need_kib > held_kib ? need_kib - held_kib : 0 ))
    # Some room for the logs and scratch files whatever the trees hold.
    [ "$want_kib" -ge 1048576 ] || want_kib=1048576
    [ "$free_kib" -lt "$want_kib" ] || return 0
    awk -v want="$want_kib" -v free="$free_kib" -v need="$need_kib" -v held="$held_kib" -v dir="$cvn_root" 'BEGIN {
        g = 1048576
        if (held > 0)
            printf "tools/test: needs %.1f GB free in %s (a cold run %.0f GB, less the %.1f GB its trees already hold); there are %.1f GB\n", want / g, dir, need / g, held / g, free / g
        else
            printf "tools/test: needs %.0f GB free in %s for a cold run (a warm tree needs less); there are %.1f GB\n", want / g, dir, free / g
    }' >&2
    return 1
}

# Parallel jobs: the processors this process may use, or CVN_JOBS.
cvn_jobs() { echo "${CVN_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder reuses the compiler cache;
# the trees carry line tables, and with them ccache would also hash the build folder.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$cvn_root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# Stage figures for tools/test: `cvn_stage NAME` ends the stage before it (printing its wall time and the CPU seconds,
# user+sys, of the processes it waited for) and starts NAME; `cvn_stage` alone ends the last one.
cvn_stage_name=
cvn_stage_start=0
cvn_stage_cpu=0
cvn_stage() {
    # The second line of `times` holds the user and system time of the shell's finished children (as 1m2.345s). It
    # is read from a file: in a command substitution `times` would speak for the subshell.
    local now cpu file
    now=$(date +%s)
    file=$(mktemp)
    times >"$file"
    cpu=$(tail -n 1 "$file" | awk '{
        total = 0
        for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
        printf "%.1f", total
    }')
    rm -f "$file"
    if [ -n "$cvn_stage_name" ]; then
        echo "tools/test: stage '$cvn_stage_name' took $((now - cvn_stage_start)) s," \
            "$(awk -v a="$cpu" -v b="$cvn_stage_cpu" 'BEGIN { printf "%.0f", a - b }') CPU s"
    fi
    cvn_stage_name=${1:-}
    cvn_stage_start=$now
    cvn_stage_cpu=$cpu
}

# Whether the local service on 127.0.0.1:<port> is the one of the data folder <data>, so its own user's: asked with a
# fresh nonce, it answers the SHA-256 of the secret it wrote at its start into that owner-only folder, a colon, the port
# it answers on, a colon and the nonce. Another user's program on the port cannot read the secret, so it never passes;
# nor does one that relays the check to the service on another port.
cvn_local_service_owned() {
    local port=$1 data=$2 secret nonce expected answer
    [ -d "$data" ] && [ -O "$data" ] && [ "$(stat -c %a "$data")" = 700 ] && [ -f "$data/owner.secret" ] || return 1
    secret=$(cat "$data/owner.secret") || return 1
    nonce=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    expected=$(printf '%s:%s:%s' "$secret" "$port" "$nonce" | sha256sum | cut -d' ' -f1)
    answer=$(timeout 3 bash -c "exec 5<>/dev/tcp/127.0.0.1/$port && printf 'GET /local-service/owner?nonce=$nonce HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&5 && head -c 4096 <&5" 2>/dev/null | tail -n 1)
    [ -n "$answer" ] && [ "$answer" = "$expected" ]
}

# cvn_configure_local_tree <tree> <port> [cmake arguments]: the local tree, its service addresses on 127.0.0.1:<port>.
# The port goes before the initial cache (cmake/LocalTree.cmake), which derives the addresses from it: cmake reads
# its arguments in order, and a port given after it would reach a fresh tree too late.
cvn_configure_local_tree() {
    local tree=$1 port=$2
    shift 2
    cmake -S "$cvn_root" -B "$tree" -G Ninja -DCVN_LOCAL_SERVICE_PORT="$port" -C "$cvn_root/cmake/LocalTree.cmake" "$@"
}

# cvn_session_bus_command: the words that start a local client on a session bus, one a line. With the user's bus
# (named, or the runtime folder's) none: the client reaches it, so its tray icon and its notifications show on the
# desktop. Without one, dbus-run-session gives the client a bus of its own, on which nothing shows a tray: closing
# the main window then ends the client rather than hiding it.
cvn_session_bus_command() {
    if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        local path=${DBUS_SESSION_BUS_ADDRESS#unix:path=}
        path=${path%%,*}
        if [ "$path" = "$DBUS_SESSION_BUS_ADDRESS" ] || [ -S "$path" ]; then return 0; fi
    elif [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
        return 0
    fi
    printf '%s\n' dbus-run-session --
}

# cvn_exec_local_client <folder> [NAME=value ...] <program> [arguments]: replaces the shell with the program, its
# environment given as env takes it, on the user's session bus or a bus of its own (cvn_session_bus_command). The
# arguments may hold a password ("-s <login> <password>"), and a bus of its own stays the program's parent for as
# long as it runs, where every local user can read its command line: the words go through an owner-only file in the
# folder, which a shell under the bus reads and removes before it becomes the program. Only the program's own
# arguments then hold them, and it masks those itself.
cvn_exec_local_client() {
    local folder=$1
    shift
    local words
    words=$(umask 077 && mktemp "$folder/.arguments.XXXXXX")
    printf '%s\0' "$@" >"$words"
    local bus
    mapfile -t bus < <(cvn_session_bus_command)
    # shellcheck disable=SC2016 # expanded by the shell under the bus
    exec "${bus[@]}" bash -c 'mapfile -d "" -t w <"$1" && rm -f "$1" || exit 1
        while [[ ${w[0]:-} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do export "${w[0]}"; w=("${w[@]:1}"); done
        exec "${w[@]}"' corvana-client "$words"
}

# Whether anything takes TCP connections on 127.0.0.1:<port>.
cvn_port_listens() {
    timeout 3 bash -c "exec 5<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}
