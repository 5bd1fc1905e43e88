#!/usr/bin/env bash
# Drives the built tvm in real terminals under a virtual X display: xterm
# (with its default resources, with metaSendsEscape true, in LANG=C and in
# an EUC-JP locale), urxvt, and GNU screen inside xterm. Keys go in through
# xdotool; what the terminal shows comes back as text (xterm's
# print-immediate, a small urxvt extension, screen's hardcopy) and as
# screenshots. Each case prints one line: terminal, case, PASS or FAIL.
#
# Run by hand; it is no part of ctest or CI (they need no X display):
#   tests/manual/real_terminals.sh            every case
#   tests/manual/real_terminals.sh xterm-     the cases whose name starts so
# Needs (Debian): xvfb xterm rxvt-unicode screen xdotool x11-utils
# imagemagick locales, and the locales de_DE.ISO-8859-1 and ja_JP.EUC-JP
# (`localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1`,
# `localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP`). TVM names the binary
# (default build/tvm); OUT the directory for screenshots, dumps and the
# table (default /tmp/real_terminals).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
tvm=${TVM:-$root/build/tvm}
out=${OUT:-/tmp/real_terminals}
only=${1:-}
mkdir -p "$out"
rm -f "$out"/results.txt

for tool in Xvfb xdpyinfo xterm urxvt screen xdotool import; do
    command -v "$tool" >/dev/null || {
        echo "real_terminals: $tool is missing" >&2
        exit 1
    }
done
[[ -x $tvm ]] || {
    echo "real_terminals: no $tvm (build it first)" >&2
    exit 1
}

# A display of our own, on a number no other server holds.
n=$((90 + RANDOM % 100))
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
cleanup() {
    [[ -n ${term_pid:-} ]] && kill "$term_pid" 2>/dev/null
    kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# Helpers run inside the terminal.
helpers=$out/helpers
mkdir -p "$helpers"
# The terminal's DECRQM report on private mode $1, as printf %q shows it.
cat >"$helpers/decrqm" <<'EOF'
#!/bin/bash
old=$(stty -g </dev/tty)
stty raw -echo min 0 time 20 </dev/tty
printf '\033[?%s$p' "$1" >/dev/tty
r=
while IFS= read -r -n1 -d '' c </dev/tty; do
    r+=$c
    [[ $c == y ]] && break
done
stty "$old" </dev/tty
printf '%q\n' "$r"
EOF
# The session: mode 1036 asked before and after tvm (xterm only), tvm on a
# fresh copy of the demo, then a shell with a plain prompt.
cat >"$helpers/session" <<EOF
#!/bin/bash
log=\$1; shift
[[ \$ASK_1036 == 1 ]] && echo "before \$($helpers/decrqm 1036)" >>"\$log"
run=\$(mktemp -d $out/run.XXXXXX)
cp $root/examples/demo/{tolvan.scr,toluser.scr,config.znt} "\$run"/
echo "\$run" >"\$log.run"
export CONFIG_FILE=\$run/config.znt TOLVANE_SCRIPT=\$run/tolvan.scr TOLVANE_USERFILE=\$run/toluser.scr
export PATH=$root/examples/demo/tools:\$PATH
if [[ -n \${TRACE_FILE:-} ]]; then
    (cd "\$run" && exec strace -o "\$TRACE_FILE" -e trace=write -s 100000 \
        sh -c 'echo \$\$ >"\$0"; exec "\$@"' "\$log.pid" "\$@")
else
    (cd "\$run" && echo \$BASHPID >"\$log.pid" && exec "\$@")
fi
status=\$?
echo "tvm status \$status" >>"\$log"
echo "tvm ended with status \$status"
[[ \$ASK_1036 == 1 ]] && echo "after \$($helpers/decrqm 1036)" >>"\$log"
cd /
PS1='PROMPT\$ ' exec bash --norc --noprofile -i
EOF
cat >"$helpers/tvmdump" <<'EOF'
#! perl
# Writes the text of the scrollback and the screen to $TVM_DUMP_FILE.
sub on_action {
    my ($self, $action) = @_;
    return unless $action eq "dump";
    my $file = $ENV{TVM_DUMP_FILE};
    open my $fh, '>:utf8', "$file.tmp" or return;
    for my $r ($self->top_row .. $self->nrow - 1) {
        my $t = $self->ROW_t($r);
        $t =~ s/\x{ffff}//g;
        $t =~ s/ +$//;
        print $fh "$t\n";
    }
    close $fh;
    rename "$file.tmp", $file;
    1;
}
EOF
cat >"$helpers/screenrc" <<'EOF'
# GNU screen's defaults (altscreen off, maptimeout 300), no banner.
startup_message off
EOF
cat >"$helpers/screenrc-altscreen" <<'EOF'
startup_message off
altscreen on
EOF
chmod +x "$helpers/decrqm" "$helpers/session"

term_pid=
kind=
name=
window=
log=

# start KIND CASE [VAR=VALUE...] -- [tvm arguments]: a terminal running the
# session. KIND: xterm, xterm-meta (metaSendsEscape true), urxvt, urxvt-meta8,
# screen (GNU screen inside a default xterm), screen-meta (inside an xterm
# with metaSendsEscape true).
start() {
    local try
    for try in 1 2 3; do
        start_once "$@" && return 0
        stop
    done
    return 1
}

start_once() {
    kind=$1 name=$2
    shift 2
    local envs=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        envs+=("$1")
        shift
    done
    [[ ${1:-} == -- ]] && shift
    log=$out/$name.log
    rm -f "$log" "$out/$name".*.png "$out/$name".dump* "$out"/xdump*
    local ask=0 xres=()
    xres=(-xrm "XTerm*printFileImmediate: $out/xdump"
        -xrm 'XTerm*printOptsImmediate: 1'
        -xrm "XTerm*printerCommand: cat > $out/xdump-all"
        -xrm 'XTerm*VT100.translations: #override Shift Ctrl <Key>F12: print-immediate()\n Shift Ctrl <Key>F11: print-everything()'
        -xrm 'XTerm*saveLines: 500')
    case $kind in
    xterm | xterm-meta | xterm-tite)
        ask=1
        [[ $kind == xterm-meta ]] && xres+=(-xrm 'XTerm*metaSendsEscape: true')
        [[ $kind == xterm-tite ]] && xres+=(-xrm 'XTerm*titeInhibit: true')
        env "${envs[@]}" ASK_1036=$ask xterm -geometry "${GEOMETRY:-80x25}" -T "$name" "${xres[@]}" \
            -e "$helpers/session" "$log" "$tvm" "$@" &
        ;;
    urxvt | urxvt-meta8)
        # No scrollbar, so that a click's cell is found from the window's size.
        local ures=(+sb -xrm 'URxvt.keysym.C-S-F12: tvmdump:dump' -xrm 'URxvt.saveLines: 500')
        [[ $kind == urxvt-meta8 ]] && ures+=(-xrm 'URxvt.meta8: true')
        [[ -n ${URXVT_EXTENSIONS:-} ]] && ures+=(-xrm "URxvt.perl-ext-common: $URXVT_EXTENSIONS")
        env "${envs[@]}" ASK_1036=0 TVM_DUMP_FILE="$out/$name.dump" urxvt -geometry 80x25 \
            -title "$name" -perl-lib "$helpers" -pe tvmdump "${ures[@]}" \
            -e "$helpers/session" "$log" "$tvm" "$@" &
        ;;
    screen | screen-meta | screen-altscreen)
        [[ $kind != screen ]] && xres+=(-xrm 'XTerm*metaSendsEscape: true')
        local rc=$helpers/screenrc
        [[ $kind == screen-altscreen ]] && rc=$helpers/screenrc-altscreen
        env "${envs[@]}" ASK_1036=0 xterm -geometry "${GEOMETRY:-80x25}" -T "$name" "${xres[@]}" \
            -e screen -c "$rc" -S "tvm-$name" \
            "$helpers/session" "$log" "$tvm" "$@" &
        ;;
    tmux | tmux-meta)
        [[ $kind == tmux-meta ]] && xres+=(-xrm 'XTerm*metaSendsEscape: true')
        env "${envs[@]}" ASK_1036=0 xterm -geometry 80x26 -T "$name" "${xres[@]}" \
            -e tmux -L "tvm-$name" -f /dev/null new-session \
            "$helpers/session" "$log" "$tvm" "$@" &
        ;;
    esac
    term_pid=$!
    window=
    for _ in $(seq 50); do
        window=$(xdotool search --name "^$name\$" 2>/dev/null | head -1)
        [[ -n $window ]] && break
        sleep 0.1
    done
    if [[ -z $window ]]; then
        echo "real_terminals: $kind did not start" >&2
        return 1
    fi
    for _ in $(seq 20); do
        xdotool windowfocus --sync "$window" 2>/dev/null
        [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]] && break
        sleep 0.2
    done
    sleep 1.5
}

stop() {
    [[ $kind == screen* ]] && screen -S "tvm-$name" -X quit 2>/dev/null
    [[ $kind == tmux* ]] && tmux -L "tvm-$name" kill-server 2>/dev/null
    [[ -n $term_pid ]] && kill "$term_pid" 2>/dev/null
    wait "$term_pid" 2>/dev/null
    term_pid=
    sleep 0.3
}

# keys KEY...: each key (xdotool's names) and a pause after it.
keys() {
    local k
    for k in "$@"; do
        xdotool key "$k"
        sleep "${PAUSE:-0.4}"
    done
}

typed() {
    xdotool type --delay 80 "$1"
    sleep 0.4
}

click() { # click COL ROW (1-based cells of the 80x25 terminal)
    local geo x y cw ch
    geo=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
    cw=$((${geo%x*} / 80)) ch=$((${geo#*x} / 25))
    x=$((($1 - 1) * cw + cw / 2)) y=$((($2 - 1) * ch + ch / 2))
    xdotool mousemove --window "$window" "$x" "$y" click 1
    sleep 0.5
}

shot() { # a screenshot named after the case and $1
    [[ -n $window ]] || return
    import -window "$window" "$out/$name.$1.png" 2>/dev/null
}

# The terminal's text as it shows it now (the screen only) into $screen;
# with "all", the scrollback before it too.
screen_text() {
    local f
    local how=$kind
    # Under GNU screen its hardcopy for the scrollback (it writes one byte of
    # a character outside Latin-1, enough for ASCII), the xterm around it
    # for the screen.
    [[ $kind == screen* && ${1:-} != all ]] && how=xterm
    [[ $kind == tmux* ]] && how=xterm
    case $how in
    xterm | xterm-meta | xterm-tite)
        rm -f "$out"/xdump*
        if [[ ${1:-} == all ]]; then
            xdotool key ctrl+shift+F11
            f=$out/xdump-all
        else
            xdotool key ctrl+shift+F12
        fi
        sleep 0.6
        [[ -z ${f:-} ]] && f=$(ls "$out"/xdump2* 2>/dev/null | head -1)
        ;;
    urxvt | urxvt-meta8)
        rm -f "$out/$name.dump"
        xdotool key ctrl+shift+F12
        sleep 0.6
        f=$out/$name.dump
        ;;
    screen*)
        f=$out/$name.hardcopy
        rm -f "$f"
        screen -S "tvm-$name" -X hardcopy -h "$f"
        sleep 0.6
        ;;
    esac
    screen=$(tr -d '\000' <"${f:-/dev/null}" 2>/dev/null)
    if [[ ${1:-} != all && $kind == urxvt* ]]; then screen=$(tail -n 25 <<<"$screen"); fi
}

result() { # result CASE PASS|FAIL DETAIL
    printf '%-16s %-44s %s  %s\n' "$kind" "$1" "$2" "${3:-}" | tee -a "$out/results.txt"
}

has() { grep -qF -- "$1" <<<"$screen"; }

# check CASE CONDITION-COMMAND...: PASS when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then result "$what" PASS; else
        result "$what" FAIL
        shot "fail-${what// /_}"
    fi
}

not() { ! "$@"; }

userfile() { cat "$(cat "$log.run")/toluser.scr"; }
user_has() { userfile | grep -qF -- "$1"; }

logged_in() { # past the login popup's note
    keys Return
}

wants() { [[ -z $only || $1 == "$only"* ]]; }

first_row_is() { [[ $(head -n 1 <<<"$screen") == *"$1"* ]]; }

# --- the cases --------------------------------------------------------------

# Mode 1036 and the hand-over: the report after quitting equals the one
# before, with a tool run and without.
alt_setting_kept() {
    local k=$1 n=$2
    local trace=$out/$n.trace
    rm -f "$trace"
    start "$k" "$n" LANG=C.UTF-8 TRACE_FILE="$trace" -- scott/tiger@sales
    logged_in
    if [[ $3 == tool ]]; then
        keys alt+t q
        sleep 0.5
        screen_text
        check "quillet runs" has "quillet"
        keys Return
        sleep 0.5
    fi
    if [[ $3 == shell ]]; then # the setting a program finds is the user's own
        keys alt+s c
        sleep 1
        typed "$helpers/decrqm 1036 >$out/$n.child; exit"
        keys Return
        sleep 1.5
        screen_text
        keys Return
        sleep 0.5
    fi
    if [[ $3 == SIGTERM ]]; then
        kill -TERM "$(cat "$log.pid")"
    else
        keys F10 alt+y
    fi
    sleep 1
    local before after
    before=$(sed -n 's/^before //p' "$log")
    after=$(sed -n 's/^after //p' "$log")
    check "1036 kept ($3): $before -> $after" test -n "$before" -a "$before" = "$after"
    if [[ $3 == shell ]]; then
        local child
        child=$(cat "$out/$n.child" 2>/dev/null)
        check "1036 in the command shell: $child" test "$child" = "$before"
    fi
    local saves restores pastes_on pastes_off
    saves=$(grep -o '33\[?1036s' "$trace" | wc -l)
    restores=$(grep -o '33\[?1036r' "$trace" | wc -l)
    pastes_on=$(grep -o '33\[?2004h' "$trace" | wc -l)
    pastes_off=$(grep -o '33\[?2004l' "$trace" | wc -l)
    local takes=1
    [[ $3 == tool || $3 == shell ]] && takes=2
    check "1036 saved once ($saves), restored at each give ($restores of $takes)" \
        test "$saves" = 1 -a "$restores" = "$takes"
    check "each take/give sends a mode once (2004h $pastes_on, 2004l $pastes_off, want $takes)" \
        test "$pastes_on" = "$takes" -a "$pastes_off" = "$takes"
    stop
}

general_keys() { # arrows, F-keys, Home/End/PgUp/PgDn, Alt letters, Ctrl-E, clicks
    local k=$1 n=$2
    shift 2
    start "$k" "$n" "$@" -- scott/tiger@sales
    logged_in
    keys F1
    screen_text
    check "F1 help" not has "You are logged in"
    shot help
    keys Escape
    sleep 0.6
    keys alt+t
    screen_text
    check "Alt-T opens Tools" has "Quillet query tool"
    keys End
    screen_text
    keys Return
    sleep 0.6
    screen_text
    check "End, Enter runs Export (zot)" has "zot"
    keys Return
    sleep 0.8
    keys alt+t Right
    screen_text
    check "Right: System" has "Command shell"
    keys Right Down Down
    keys Return
    sleep 0.3
    screen_text
    check "Programs, Down Down, Enter asks Browse a table's value" has "Table"
    keys Escape Escape
    sleep 0.6
    keys alt+p End ctrl+e
    screen_text
    check "Ctrl-E edits the last program" has "Sales summary"
    shot ctrl-e
    keys Escape
    sleep 0.6
    keys Escape
    sleep 0.6
    keys alt+p Home Down
    xdotool key alt+F1
    sleep 0.6
    screen_text
    check "Alt-F1 edits a program" has "Browse a table"
    keys Escape
    sleep 0.6
    keys Escape
    sleep 0.6
    keys alt+t Next Return
    sleep 0.6
    screen_text
    check "PgDn in Tools, Enter runs Export (zot)" has "zot - "
    keys Return
    sleep 0.8
    keys alt+t End Prior Return
    sleep 0.6
    screen_text
    check "End, PgUp in Tools, Enter runs Quillet" has "quillet - "
    keys Return
    sleep 0.8
    keys alt+t shift+Tab
    screen_text
    check "Shift-Tab from Tools: Programs" has "Add a program"
    keys Escape
    sleep 0.6
    if [[ $kind != urxvt* ]]; then # urxvt's searchable-scrollback takes Alt-S
        keys alt+s
        screen_text
        check "Alt-S opens System" has "Network alias"
        keys Escape
        sleep 0.6
    fi
    if [[ ${MOUSE_EXPECTED:-1} == 1 ]]; then
        click 4 1
        screen_text
        check "click on Tools opens it" has "Quillet query tool"
        click 40 20
        screen_text
        check "click outside closes it" not has "Quillet query tool"
        # A pull-down opens with nothing highlighted: the first step down
        # highlights its first entry.
        click 4 1
        local step
        for step in 1 2 3; do
            xdotool click 5
            sleep 0.3
        done
        keys Return
        sleep 0.6
        screen_text
        check "wheel down three times in Tools, Enter runs Brisel" has "brisel - "
        keys Return
        sleep 0.8
    else
        click 4 1
        screen_text
        check "click on Tools does nothing (mouse off)" not has "Quillet query tool"
    fi
    keys F10
    screen_text
    check "F10 asks Quit" has "Quit Tolvane?"
    keys alt+y
    sleep 0.8
    screen_text
    check "Alt-Y quits, prompt back" has "PROMPT\$"
    stop
}

# The Run Form dialog's field holds exactly $1.
field_is() { grep -qE -- "Form name: +$1( |$)" <<<"$screen"; }

# Editing keys in a field, the keypad with NumLock off, Alt with Shift (or
# Caps Lock) and letters of other alphabets on the main screen.
field_keys() {
    local k=$1 n=$2
    start "$k" "$n" -- scott/tiger@sales
    logged_in
    keys alt+t r
    typed abcd
    keys Home Delete
    screen_text
    check "Home, Del in a field: bcd" field_is bcd
    keys End BackSpace
    screen_text
    check "End, Backspace: bc" field_is bc
    keys Left Insert
    typed X
    screen_text
    check "Left, Ins, X: bXc" field_is bXc
    keys ctrl+k
    screen_text
    check "Ctrl-K cuts to the end: bX" field_is bX
    keys ctrl+u
    typed zz
    screen_text
    check "Ctrl-U empties the field" field_is zz
    keys Escape
    sleep 0.6
    keys alt+t KP_End KP_Enter
    sleep 0.6
    screen_text
    check "keypad End, keypad Enter run Export (zot)" has "zot - "
    keys Return
    sleep 0.8
    keys alt+t KP_Down KP_Down KP_Up KP_Next KP_Prior KP_Home
    keys Return
    sleep 0.6
    screen_text
    check "keypad arrows, PgDn, PgUp, Home, Enter run Quillet" has "quillet - "
    keys Return
    sleep 0.8
    keys alt+shift+t
    screen_text
    check "Alt-Shift-T opens Tools" has "Quillet query tool"
    keys Escape
    sleep 0.6
    if [[ $k != screen ]]; then
        typed 'АӀԀ' # D0 90, D3 80, D4 80: as 8-bit meta Alt-P, Alt-S, Alt-T
        screen_text
        check "Cyrillic letters on the main screen open no menu" \
            eval 'not has "Add a program" && not has "Network alias" && not has "Quillet query"'
    fi
    keys F10 alt+y
    stop
}

# The window made larger while the error box stands over a program's
# output: the box is drawn once (where the screen now stands), and after
# quitting neither a box is left in the shell's session nor does the prompt
# stand over the program's output.
resize_over_output() {
    local k=$1 n=$2 cols=${3:-100} rows=${4:-30}
    start "$k" "$n" -- scott/tiger@sales
    logged_in
    keys alt+t i
    typed 3
    keys Return
    sleep 0.8
    xdotool windowsize --usehints "$window" "$cols" "$rows"
    sleep 1.2
    screen_text
    shot resized
    local boxes
    boxes=$(grep -c "\[ OK \]" <<<"$screen")
    check "after the resize to ${cols}x$rows one box ($boxes)" test "$boxes" = 1
    keys Escape
    sleep 0.6
    keys F10 alt+y
    sleep 1
    screen_text
    shot quit
    check "after quitting no box left over the output" not has "[ OK ]"
    check "the prompt after the output" eval '[[ $(grep -n "first: 3" <<<"$screen" | cut -d: -f1) -lt $(grep -n "PROMPT" <<<"$screen" | cut -d: -f1) ]]'
    stop
}

# A paste (Shift and the middle button, from another xterm's selection)
# goes into the focused field; its line breaks are dropped and start
# nothing.
paste_case() {
    local k=$1 n=$2 src
    xterm -geometry 40x5+600+0 -T "$n-source" -e sh -c 'echo PASTEME; echo "two words"; sleep 60' &
    src=$!
    sleep 1.5
    local srcwin
    srcwin=$(xdotool search --name "^$n-source\$" | head -1)
    start "$k" "$n" -- scott/tiger@sales
    logged_in
    keys alt+t r
    xdotool mousemove --window "$srcwin" 2 8 mousedown 1 mousemove --window "$srcwin" 100 22 mouseup 1
    sleep 0.3
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 200 150 keydown shift click 2 keyup shift
    sleep 0.8
    if [[ $k == urxvt ]]; then # its confirm-paste extension asks first
        shot asked
        keys y
    fi
    screen_text
    shot pasted
    check "two lines pasted into the field as one" field_is "PASTEMEtwo words"
    keys Escape
    sleep 0.6
    keys F10 alt+y
    stop
    kill "$src" 2>/dev/null
    wait "$src" 2>/dev/null
}

# An 8-bit locale's letter is a character, never Alt: ä (E4, Alt-D's byte)
# typed in the edit dialog asks no delete; with TOLVANE_META8=1 (last
# argument 1) it is Alt-D, as asked for. Either way Esc keeps the program.
latin1_letter() {
    local k=$1 n=$2 locale=$3 meta8=$4
    start "$k" "$n" LANG="$locale" LC_ALL="$locale" TOLVANE_META8="$meta8" -- scott/tiger@sales
    logged_in
    keys alt+p End ctrl+e
    typed 'ä'
    screen_text
    shot typed
    if [[ $meta8 == 1 ]]; then
        check "ä in $locale with TOLVANE_META8=1 is Alt-D" has "Delete this program?"
    else
        check "ä in $locale asks no delete" eval 'has "Sales summary" && not has "Delete this program?"'
    fi
    keys Escape
    sleep 0.6
    keys Escape Escape
    sleep 0.6
    check "the program is still in the file" user_has "Sales summary"
    keys F10 alt+y
    stop
}

# 悄 is D8 A1 and 戞 D9 A1 in EUC-JP: Alt-X's and Alt-Y's bytes as 8-bit
# meta, characters here whatever TOLVANE_META8 says.
eucjp_letters() {
    local k=$1 n=$2
    start "$k" "$n" LANG=ja_JP.eucJP LC_ALL=ja_JP.eucJP TOLVANE_META8="$3" -- scott/tiger@sales
    logged_in
    typed '悄'
    screen_text
    check "悄 (D8 A1) opens no Quit (TOLVANE_META8=$3)" not has "Quit Tolvane?"
    typed '戞'
    sleep 0.5
    check "戞 (D9 A1) ends nothing" not grep -q "tvm status" "$log"
    keys alt+t
    screen_text
    check "Alt-T still opens Tools" has "Quillet query tool"
    keys Escape F10 alt+y
    stop
    URXVT_EXTENSIONS=default,-searchable-scrollback start urxvt "$1-given-back" -- scott/tiger@sales
    logged_in
    keys alt+s
    screen_text
    check "with default,-searchable-scrollback Alt-S opens System" has "Network alias"
    keys Escape F10 alt+y
    stop
}

meta8_opt_in() { # urxvt sending 8-bit meta, TOLVANE_META8=1, LANG=C
    start urxvt-meta8 "$1" LANG=C LC_ALL=C TOLVANE_META8=1 -- scott/tiger@sales
    logged_in
    keys alt+t
    screen_text
    check "8-bit meta Alt-T opens Tools (META8=1)" has "Quillet query tool"
    keys Escape
    sleep 0.6
    keys alt+x
    screen_text
    check "8-bit meta Alt-X asks Quit" has "Quit Tolvane?"
    keys alt+y
    stop
}

# A program's output stays on the normal screen: after it ends, under
# Ctrl-O, and in the scrollback after quitting.
output_kept() {
    local k=$1 n=$2
    start "$k" "$n" -- scott/tiger@sales
    logged_in
    keys alt+t i
    sleep 0.5
    screen_text
    check "zin runs" has "zin"
    typed 3 # zin's exit status: an error, told in a box over its output
    keys Return
    sleep 0.8
    screen_text
    shot after-zin
    check "the box over zin's output" has "Zin's own messages are above this box"
    check "zin's output above the box" has "the import tool"
    keys Escape
    sleep 0.6
    keys ctrl+o
    screen_text
    shot ctrl-o
    if [[ $k == screen-meta ]]; then # one screen for both: the launcher's own shows
        check "Ctrl-O without altscreen shows Tolvane's screen" has "F1 Help"
    else
        check "Ctrl-O shows zin's output" has "the import tool"
    fi
    keys space F10 alt+y
    sleep 0.8
    screen_text all
    check "after quitting zin's output in the scrollback" has "the import tool"
    stop
}

# GNU screen: a lone Esc in an open menu is seen at once (screen's
# maptimeout of 300 ms), and a q after it is no Alt-Q. With mouse reports
# on (TOLVANE_MOUSE=1, last argument "held") screen holds the Esc back until
# the next key: what keeps the mouse off there by default.
screen_esc() {
    local held=${3:-}
    start screen-meta "$1" ${2:+"$2"} -- scott/tiger@sales
    logged_in
    keys alt+t
    PAUSE=0.6 keys Escape
    screen_text
    if [[ $held == held ]]; then
        check "mouse on: screen holds the Esc (menu still open)" has "Quillet query tool"
    else
        check "Esc closes the menu within 0.6 s" not has "Quillet query tool"
    fi
    keys Escape Escape
    sleep 0.6
    keys alt+s
    PAUSE=0.6 keys Escape q
    screen_text
    if [[ $held == held ]]; then
        check "mouse on: q after Esc arrives as Alt-Q (Quit)" has "Quit Tolvane?"
    else
        check "q after Esc is no Alt-Q (no Quit popup)" not has "Quit Tolvane?"
    fi
    shot esc-q
    stop
}

# After quitting, after Ctrl-C and after a program ran, on a terminal that
# keeps one screen for both (GNU screen without altscreen, xterm with
# titeInhibit).
quit_clean() {
    local k=$2
    start "$k" "$1" -- scott/tiger@sales
    logged_in
    keys F10 alt+y
    sleep 0.8
    screen_text
    shot quit
    check "the shell's output on the first row after quitting" first_row_is "tvm ended with status 0"
    check "nothing of the launcher left" not has "Tolvane"
    stop
    start "$k" "$1-ctrl-c" -- scott/tiger@sales
    logged_in
    keys alt+t
    keys ctrl+c
    sleep 0.8
    screen_text
    shot ctrl-c
    check "after Ctrl-C the output starts on the first row" first_row_is "tvm ended with status 2"
    check "after Ctrl-C no menu bar left" not has "Quillet"
    stop
}

# A terminal smaller than 80x25 (xterm's default 80x24): the last row says
# so; made 80x25 the screen is drawn.
too_small() {
    GEOMETRY=80x24 start xterm "$1" -- scott/tiger@sales
    screen_text
    shot small
    check "80x24: the last row tells the size needed" has "Tolvane needs 80×25; this terminal is 80×24"
    xdotool windowsize --usehints "$window" 80 25
    sleep 1
    screen_text
    shot resized
    check "resized to 80x25: the screen is drawn" eval 'has "F1 Help" && not has "Tolvane needs"'
    keys Return F10 alt+y
    stop
}

quit_after_tool() {
    start "$2" "$1" -- scott/tiger@sales
    logged_in
    keys alt+t q
    sleep 0.5
    keys Return
    sleep 0.8
    keys F10 alt+y
    sleep 0.8
    screen_text
    shot quit
    check "after a program and quitting: output on the first row" first_row_is "tvm ended with status 0"
    check "nothing of the launcher left" not has "Tolvane"
    stop
}

# GNU screen or tmux inside a default xterm: Alt-X arrives as ø, a character.
alt_as_character() {
    start "$2" "$1" LANG=C.UTF-8 -- scott/tiger@sales
    logged_in
    keys alt+x
    screen_text
    check "Alt-X under $2 in a default xterm does nothing" not has "Quit Tolvane?"
    keys F10 alt+y
    stop
}

urxvt_alt_s() {
    start urxvt "$1" -- scott/tiger@sales
    logged_in
    keys alt+s
    shot alt-s # the extension's search prompt on the last row
    keys Escape # ends the search: had Alt-S reached tvm, System would be open
    screen_text
    check "Alt-S taken by urxvt's searchable-scrollback" eval 'has "Tools" && not has "Network alias"'
    keys Escape F10 alt+y
    stop
    URXVT_EXTENSIONS=default,-searchable-scrollback start urxvt "$1-given-back" -- scott/tiger@sales
    logged_in
    keys alt+s
    screen_text
    check "with default,-searchable-scrollback Alt-S opens System" has "Network alias"
    keys Escape F10 alt+y
    stop
}

export LANG=C.UTF-8
unset TOLVANE_MOUSE TOLVANE_META8 STY TMUX
wants xterm-1036 && alt_setting_kept xterm xterm-1036-none none
wants xterm-1036 && alt_setting_kept xterm xterm-1036-tool tool
wants xterm-1036 && alt_setting_kept xterm xterm-1036-shell shell
wants xterm-meta-1036 && alt_setting_kept xterm-meta xterm-meta-1036-shell shell
wants xterm-meta-1036 && alt_setting_kept xterm-meta xterm-meta-1036-tool tool
wants xterm-meta-1036 && alt_setting_kept xterm-meta xterm-meta-1036-sigterm SIGTERM
wants xterm-keys && general_keys xterm xterm-keys
wants xterm-meta-keys && general_keys xterm-meta xterm-meta-keys
wants xterm-C-keys && general_keys xterm xterm-C-keys LANG=C LC_ALL=C
wants xterm-fields && field_keys xterm xterm-fields
wants xterm-fields && field_keys xterm-meta xterm-meta-fields
wants urxvt-fields && field_keys urxvt urxvt-fields
wants screen-fields && field_keys screen-meta screen-fields
wants tmux-fields && field_keys tmux-meta tmux-fields
wants xterm-resize && resize_over_output xterm xterm-resize-wider 100 25
wants xterm-resize && resize_over_output xterm xterm-resize
wants urxvt-resize && resize_over_output urxvt urxvt-resize
wants screen-resize && resize_over_output screen-altscreen screen-resize
wants tmux-resize && resize_over_output tmux-meta tmux-resize
wants xterm-paste && paste_case xterm xterm-paste
wants urxvt-paste && paste_case urxvt urxvt-paste
wants screen-paste && paste_case screen-meta screen-paste
wants tmux-paste && paste_case tmux-meta tmux-paste
wants xterm-latin1 && latin1_letter xterm xterm-latin1-C C ""
wants xterm-latin1 && latin1_letter xterm xterm-latin1-de de_DE.ISO-8859-1 ""
wants xterm-latin1 && latin1_letter xterm xterm-latin1-meta8 C 1
wants xterm-eucjp && eucjp_letters xterm xterm-eucjp ""
wants xterm-eucjp && eucjp_letters xterm xterm-eucjp-meta8 1
wants xterm-output && output_kept xterm xterm-output
wants urxvt-keys && general_keys urxvt urxvt-keys
wants urxvt-output && output_kept urxvt urxvt-output
wants urxvt-alt-s && urxvt_alt_s urxvt-alt-s
wants urxvt-meta8 && meta8_opt_in urxvt-meta8
wants screen-keys && MOUSE_EXPECTED=0 general_keys screen-meta screen-keys
wants screen-mouse && general_keys screen-meta screen-mouse TOLVANE_MOUSE=1
wants screen-esc && screen_esc screen-esc ""
wants screen-quit && quit_clean screen-quit screen-meta
wants xterm-small && too_small xterm-small
wants screen-quit-tool && quit_after_tool screen-quit-tool screen-meta
wants xterm-tite && quit_clean xterm-tite xterm-tite
wants xterm-tite && quit_after_tool xterm-tite-tool xterm-tite
wants screen-alt && alt_as_character screen-alt screen
wants screen-esc-mouse && screen_esc screen-esc-mouse TOLVANE_MOUSE=1 held
wants screen-ctrl-o && output_kept screen-meta screen-ctrl-o
wants screen-altscreen && output_kept screen-altscreen screen-altscreen
wants tmux-alt && alt_as_character tmux-alt tmux
wants tmux-keys && general_keys tmux-meta tmux-keys
wants tmux-output && output_kept tmux-meta tmux-output
echo "real_terminals: results in $out/results.txt, screenshots in $out"
