# shellcheck shell=bash
# Sourced by the scripts that install what a fresh Debian machine lacks.
# install_packages PACKAGE...: apt-get as root, or through sudo; heard from only when it fails.
install_packages() {
    local log rc=0 as=()
    [ "$(id -u)" -eq 0 ] || as=(sudo)
    log=$(mktemp "${TMPDIR:-/tmp}/trelk-install-XXXXXX")
    if ! { "${as[@]}" apt-get update -qq &&
        "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; } \
        > "$log" 2>&1; then
        cat "$log" >&2
        rc=1
    fi
    rm -f "$log"
    return "$rc"
}
