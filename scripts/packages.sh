# shellcheck shell=bash
# The Debian packages each command needs, and the step that installs the
# missing ones. Sourced by scripts/test, scripts/demo, scripts/package and
# .ci/run; not run by itself.
#
# An entry "a|b" is met by either package; the first is installed.

# The lists are read by the scripts that source this file.
# shellcheck disable=SC2034
# What building the programs needs (scripts/demo, scripts/package).
program_packages=(cmake make g++ "pkg-config|pkgconf" libncurses-dev)
# What building and running the tests needs in addition (scripts/test; python3
# runs the checks of scripts/).
test_packages=("${program_packages[@]}" libgtest-dev libgmock-dev libvterm-dev python3)
# What the benchmarks need in addition (-DTOLVANE_BENCH=ON).
bench_packages=(libbenchmark-dev)
# What scripts/fuzz needs in addition: clang and its libFuzzer runtime.
fuzz_packages=("${program_packages[@]}" libvterm-dev clang "libclang-rt-dev|libclang-rt-14-dev")

# True when dpkg knows the package as installed.
package_installed() {
    local status
    status=$(dpkg -s "$1" 2>/dev/null) || return 1
    [[ $status == *'Status: install ok installed'* ]]
}

# Prints the entries of the list that no installed package meets, one
# package name each (an alternative's first name).
missing_packages() {
    local entry choice met choices
    for entry in "$@"; do
        met=
        IFS='|' read -ra choices <<<"$entry"
        for choice in "${choices[@]}"; do
            if package_installed "$choice"; then
                met=1
                break
            fi
        done
        [[ $met ]] || printf '%s\n' "${choices[0]}"
    done
}

# Installs what the list lacks, or stops. `who` names the command in
# messages. A machine without dpkg is left to CMake to judge. Nothing is
# fetched when nothing is missing; the package index is updated once, and
# only when something must be installed. Where installing is not possible
# (not root, no apt-get) or fails, one message names the packages and the
# command that installs them, and the status is 1.
install_missing_packages() {
    local who=$1
    shift
    command -v dpkg >/dev/null || return 0
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]})) || return 0

    local uid
    uid=$(id -u)
    if [[ $uid == 0 ]] && command -v apt-get >/dev/null; then
        echo "$who: installing ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || echo "$who: apt-get update failed; trying the install anyway" >&2
        if apt-get install -y -qq "${missing[@]}" >/dev/null; then
            return 0
        fi
        echo "$who: apt-get install failed; still missing: ${missing[*]}" >&2
        return 1
    fi

    if command -v apt-get >/dev/null; then
        echo "$who: missing packages: ${missing[*]}. Install them as root:" \
            "sudo apt-get install ${missing[*]}" >&2
    else
        echo "$who: missing packages: ${missing[*]}. Install them with the system's" \
            "package manager (these are Debian's names)." >&2
    fi
    return 1
}
