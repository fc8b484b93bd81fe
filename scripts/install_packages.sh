# shellcheck shell=bash
# Sourced by the scripts that install what a fresh Debian machine lacks.

as_root() {  # as_root COMMAND...: as it is when root, through sudo when not
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# install_packages PACKAGE...: apt-get as root, or through sudo; heard from only when it fails.
install_packages() {
    local log rc=0
    log=$(mktemp "${TMPDIR:-/tmp}/trelk-install-XXXXXX")
    if ! { as_root apt-get update -qq &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; } \
        > "$log" 2>&1; then
        cat "$log" >&2
        rc=1
    fi
    rm -f "$log"
    return "$rc"
}

# refresh_package_lists: apt-get update alone, silent; for asking apt-cache what exists.
refresh_package_lists() {
    as_root apt-get update -qq > /dev/null 2>&1
}
