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

# Parallel jobs: the processors this process may use, or CVN_JOBS.
cvn_jobs() { echo "${CVN_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder reuses the compiler cache;
# the trees carry line tables, and with them ccache would also hash the build folder.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$cvn_root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
