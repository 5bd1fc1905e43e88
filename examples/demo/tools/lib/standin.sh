# Shared body of the demo's stand-ins for the database tools.
# shellcheck shell=sh
# Usage: standin.sh NAME DESCRIPTION [ARGUMENT...]
#
# Shows the tool's name and the arguments it was started with, waits for
# Enter and exits. The exit status is, in this order of preference: a number
# typed before Enter, TOLVANE_DEMO_STATUS_<NAME> (for example
# TOLVANE_DEMO_STATUS_ZIN=3), TOLVANE_DEMO_STATUS, or 0.

name=$1
description=$2
shift 2

upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
eval "status=\${TOLVANE_DEMO_STATUS_$upper:-\${TOLVANE_DEMO_STATUS:-0}}"

valid_status() {
    case $1 in
    '' | *[!0-9]*) return 1 ;;
    esac
    [ "$1" -le 255 ]
}

# An argument that looks like a login (user/password[@host]) is shown with
# its password hidden; everything else is shown as given.
shown() {
    case $1 in
    /* | ./* | ../*) printf '%s' "$1" ;;
    */*)
        user=${1%%/*}
        rest=${1#*/}
        case $rest in
        *@*) password=${rest%%@*} host="@${rest#*@}" ;;
        *) password=$rest host= ;;
        esac
        if [ -n "$password" ]; then
            printf '%s/***%s' "$user" "$host"
        else
            printf '%s' "$1"
        fi
        ;;
    *) printf '%s' "$1" ;;
    esac
}

if ! valid_status "$status"; then
    printf '%s: ignoring exit status "%s" (not 0 to 255)\n' "$name" "$status"
    status=0
fi

printf '%s - %s (Tolvane demo stand-in)\n\n' "$name" "$description"
if [ $# -eq 0 ]; then
    printf 'Started without arguments.\n'
else
    printf 'Started with %d argument(s):\n' $#
    i=1
    for argument; do
        printf '  %d: [%s]\n' "$i" "$(shown "$argument")"
        i=$((i + 1))
    done
fi
printf '\nPress Enter to return to Tolvane with exit status %s,\n' "$status"
printf 'or type another status (0 to 255) first: '
if read -r answer; then
    if valid_status "$answer"; then
        status=$answer
    elif [ -n "$answer" ]; then
        printf 'Not a status: %s; using %s.\n' "$answer" "$status"
    fi
fi
exit "$status"
