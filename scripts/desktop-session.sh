#!/usr/bin/env bash
# A private, headless desktop for trying Quillfen by hand and for the end-to-end tests.
#
#   eval "$(scripts/desktop-session.sh start)"    # start one and point this shell at it
#   mousepad &                                    # ... use it ...
#   scripts/desktop-session.sh stop               # tear down the one named by $QUILLFEN_DESKTOP_DIR
#
#   scripts/desktop-session.sh start [--owner PID] prints `export NAME='value'` lines (and `unset`);
#                                                 with --owner the session stops by itself once
#                                                 process PID has gone (a test run that crashed)
#   scripts/desktop-session.sh stop [DIR]         stops the session whose state directory is DIR
#   scripts/desktop-session.sh env [DIR]          prints the session's environment again
#
# Pieces, started in this order, each waited for until it is ready:
#   Xvfb on a free display (-displayfd), a session D-Bus with an explicit address, openbox, the
#   accessibility bus (enabled), PulseAudio with a null sink and a virtual microphone fed from a
#   fifo ($QUILLFEN_DESKTOP_MIC_FIFO, s16le 44.1 kHz mono), a tray host (trayer), a notification
#   daemon (dunst) and a Secret Service (gnome-keyring, unlocked with a random password kept in
#   the state directory, or $QUILLFEN_DESKTOP_KEYRING_PASSWORD when set).
#
# Everything it starts carries QUILLFEN_DESKTOP_TAG in its environment, and so does everything
# launched from the printed environment. `stop` ends the recorded processes by PID and then every
# process carrying the tag (services that the session bus activated, daemons that forked away),
# so nothing is left behind. Several sessions can run side by side.
set -euo pipefail

QF_DESKTOP_TIMEOUT_S="${QF_DESKTOP_TIMEOUT_S:-15}"

die() {
    echo "desktop-session: $*" >&2
    exit 1
}

# wait_until <what> <command...>: polls the command until it succeeds, bounded.
wait_until() {
    local what="$1"
    shift
    local deadline=$((SECONDS + QF_DESKTOP_TIMEOUT_S))
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= deadline)); then
            echo "desktop-session: timed out waiting for $what" >&2
            return 1
        fi
        sleep 0.02
    done
}

# True while the process runs; a zombie (exited, not yet reaped by its parent) counts as gone.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

# launch <name> <command...>: starts a long-running piece in the background, in its own session,
# with its output in the state directory, and records its PID.
launch() {
    local name="$1"
    shift
    setsid "$@" </dev/null >>"$state/log/$name.log" 2>&1 &
    local pid=$!
    echo "$pid $name" >>"$state/pids"
    LAST_PID=$pid
}

bus_has_name() {
    local reply
    reply=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1") || return 1
    [[ $reply == *true* ]]
}

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

tray_running() {
    xwininfo -root -tree | grep -qi '"trayer"'
}

# wait_tray <pid>: true once trayer's window exists; false when the process is gone or after the
# session timeout.
wait_tray() {
    local deadline=$((SECONDS + QF_DESKTOP_TIMEOUT_S))
    until tray_running; do
        if ! alive "$1" || ((SECONDS >= deadline)); then
            return 1
        fi
        sleep 0.02
    done
}

a11y_enabled() {
    local reply
    reply=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled) || return 1
    [[ $reply == *true* ]]
}

a11y_bus_up() {
    dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress
}

# After a failed start: the last lines each piece printed, so the cause is visible in a CI log.
report_logs() {
    local file
    for file in "$1"/log/*.log; do
        [ -s "$file" ] || continue
        echo "desktop-session: last lines of $(basename "$file"):" >&2
        tail -n 15 "$file" | sed 's/^/    /' >&2
    done
}

shell_quote() {
    local value="$1"
    printf "'%s'" "${value//\'/\'\\\'\'}"
}

print_environment() {
    local dir="$1"
    [ -f "$dir/environment" ] || die "no session in $dir"
    local line
    while IFS= read -r line; do
        echo "export ${line%%=*}=$(shell_quote "${line#*=}")"
    done <"$dir/environment"
    echo "unset WAYLAND_DISPLAY NO_AT_BRIDGE"
}

# This script and its ancestors (e.g. the owner watch that runs `stop`): never ended by `stop`.
declare -A SPARE=()
collect_ancestors() {
    local pid=$$
    while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
        SPARE[$pid]=1
        pid=$(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    done
}

# Every live process whose environment carries the tag, except this script and its ancestors.
tagged_processes() {
    local tag="$1" file pid
    while IFS= read -r file; do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ -n "${SPARE[$pid]:-}" ] || echo "$pid"
    done < <(grep -lzxF "QUILLFEN_DESKTOP_TAG=$tag" /proc/[0-9]*/environ 2>/dev/null || true)
}

# end_processes <pid...>: SIGTERM, a bounded wait, then SIGKILL for the ones still there.
end_processes() {
    local pids=("$@")
    [ "${#pids[@]}" -eq 0 ] && return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    local deadline=$((SECONDS + 3))
    local pid remaining
    while :; do
        remaining=()
        for pid in "${pids[@]}"; do
            alive "$pid" && remaining+=("$pid")
        done
        [ "${#remaining[@]}" -eq 0 ] && return 0
        ((SECONDS >= deadline)) && break
        sleep 0.02
    done
    kill -KILL "${remaining[@]}" 2>/dev/null || true
}

stop_session() {
    local dir="$1"
    [ -d "$dir" ] || die "no session in $dir"
    [ -f "$dir/tag" ] || die "$dir is not a desktop session directory"
    local tag
    tag=$(<"$dir/tag")
    collect_ancestors

    # The recorded pieces in reverse order of start, so clients go before their servers.
    if [ -f "$dir/pids" ]; then
        local recorded=()
        local pid name
        while read -r pid name; do
            recorded=("$pid" "${recorded[@]}")
        done <"$dir/pids"
        for pid in "${recorded[@]}"; do
            [ -n "${SPARE[$pid]:-}" ] || end_processes "$pid"
        done
    fi

    # Whatever is left: bus-activated services, forked daemons, programs run in the session.
    local round
    for round in 1 2 3; do
        mapfile -t leftovers < <(tagged_processes "$tag")
        [ "${#leftovers[@]}" -eq 0 ] && break
        end_processes "${leftovers[@]}"
    done

    # A server that had to be killed leaves its lock and socket behind.
    local display owner
    display=$(head -n1 "$dir/display" 2>/dev/null || true)
    if [ -n "$display" ] && [ -f "/tmp/.X$display-lock" ]; then
        owner=$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null || true)
        if [ -n "$owner" ] && ! alive "$owner"; then
            rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
        fi
    fi
    rm -rf "$dir"
}

# Stops the session once the owning process has gone. Runs in the background, tagged like the
# rest, so a normal stop ends it too.
watch_owner() {
    local owner="$1" dir="$2"
    while alive "$owner" && [ -d "$dir" ]; do
        sleep 0.5
    done
    [ -d "$dir" ] && "$0" stop "$dir" >/dev/null 2>&1
    exit 0
}

start_session() {
    local owner=""
    if [ "${1:-}" = "--owner" ]; then
        owner="${2:-}"
        [[ $owner =~ ^[0-9]+$ ]] || die "--owner needs a process id"
        alive "$owner" || die "owner process $owner is not running"
    fi
    local required=(Xvfb dbus-daemon dbus-send openbox xprop xwininfo pulseaudio pactl trayer dunst
        gnome-keyring-daemon setsid)
    local tool
    for tool in "${required[@]}"; do
        command -v "$tool" >/dev/null || die "$tool is missing (scripts/test.sh installs it)"
    done
    local bus_launcher=""
    for tool in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$tool" ] && bus_launcher=$tool && break
    done
    [ -n "$bus_launcher" ] || die "at-spi-bus-launcher is missing"

    state=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-desktop.XXXXXXXX")
    chmod 700 "$state"
    mkdir -p "$state/log" "$state/runtime" "$state/config" "$state/data" "$state/cache" \
        "$state/state" "$state/dbus"
    chmod 700 "$state/runtime"
    : >"$state/pids"
    local tag
    tag="$(basename "$state")-$$-$RANDOM"
    echo "$tag" >"$state/tag"

    # On any failure (or an interrupt), take down what is already up.
    started=0
    trap 'if [ "$started" != 1 ]; then report_logs "$state"; stop_session "$state" >/dev/null 2>&1 || true; fi' EXIT
    trap 'exit 1' INT TERM

    export QUILLFEN_DESKTOP_TAG="$tag"
    export QUILLFEN_DESKTOP_DIR="$state"
    export XDG_RUNTIME_DIR="$state/runtime"
    export XDG_CONFIG_HOME="$state/config"
    export XDG_DATA_HOME="$state/data"
    export XDG_CACHE_HOME="$state/cache"
    export XDG_STATE_HOME="$state/state"
    export XDG_SESSION_TYPE=x11
    export GSETTINGS_BACKEND=memory
    export QT_QPA_PLATFORM=xcb
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export QT_ACCESSIBILITY=1
    export GTK_A11Y=atspi
    unset WAYLAND_DISPLAY NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS DISPLAY AT_SPI_BUS_ADDRESS
    unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_SERVER

    # 1. X server on the first free display; it writes the number once it accepts clients.
    : >"$state/display"
    launch xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$state/display"
    local xvfb_pid=$LAST_PID

    # 2. Sound server: null sink and a microphone fed from a fifo. It needs neither X nor the bus,
    # so it starts while they do; it is waited for further down.
    local mic="$state/microphone.fifo"
    mkdir -p "$state/runtime/pulse"
    export PULSE_SERVER="unix:$state/runtime/pulse/native"
    cat >"$state/pulse-client.conf" <<EOF
autospawn = no
EOF
    export PULSE_CLIENTCONFIG="$state/pulse-client.conf"
    cat >"$state/pulse.pa" <<EOF
load-module module-native-protocol-unix socket=$state/runtime/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=quillfen_speakers
load-module module-pipe-source source_name=quillfen_microphone file=$mic format=s16le rate=44100 channels=1
set-default-sink quillfen_speakers
set-default-source quillfen_microphone
EOF
    launch pulseaudio pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
        --disallow-exit --disallow-module-loading=no -F "$state/pulse.pa"
    # 3. Session bus at an explicit address (never autolaunched); it needs no X server either.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/dbus/session"
    launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"

    wait_until "the X server" grep -q '^[0-9][0-9]*$' "$state/display" || false
    alive "$xvfb_pid" || die "Xvfb exited (see $state/log/xvfb.log)"
    export DISPLAY=":$(head -n1 "$state/display")"
    wait_until "the session bus" bus_has_name org.freedesktop.DBus || false

    # 4. Window manager (activation, stacking, _NET_ACTIVE_WINDOW).
    launch openbox openbox --sm-disable
    wait_until "the window manager" wm_running || false

    # 5. Accessibility bus, switched on for toolkits that ask.
    launch atspi "$bus_launcher" --launch-immediately
    wait_until "the accessibility bus" bus_has_name org.a11y.Bus || false
    wait_until "the accessibility bus address" a11y_bus_up || false
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        variant:boolean:true >/dev/null
    wait_until "accessibility to be enabled" a11y_enabled || false

    # The sound server started above.
    wait_until "the sound server" pactl info || false
    wait_until "the virtual microphone" test -p "$mic" || false
    export QUILLFEN_DESKTOP_MIC_FIFO="$mic"

    # 6. Tray host. It has been seen to die at start-up on a loaded machine: start it again
    # (a few times) rather than fail the whole session.
    local attempt
    for attempt in 1 2 3; do
        launch trayer trayer --edge bottom --align right --SetDockType true \
            --SetPartialStrut true --expand true --widthtype request --height 24 \
            --transparent false
        if wait_tray "$LAST_PID"; then
            break
        fi
        ((attempt < 3)) || die "the tray host did not start (see the log above)"
        echo "desktop-session: the tray host did not come up, starting it again" >&2
        kill "$LAST_PID" 2>/dev/null || true
    done

    # 7. Notification daemon.
    launch dunst dunst
    wait_until "the notification daemon" bus_has_name org.freedesktop.Notifications || false

    # 8. Secret Service: a login keyring with a password nobody needs to type, then the secrets
    # component. Both calls leave a forked daemon behind; the tag sweep ends it.
    local password="${QUILLFEN_DESKTOP_KEYRING_PASSWORD:-}"
    if [ -z "$password" ]; then
        password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    fi
    (umask 077 && printf '%s' "$password" >"$state/keyring-password")
    printf '%s' "$password" | gnome-keyring-daemon --login >"$state/log/keyring-login.log" 2>&1
    gnome-keyring-daemon --start --components=secrets >"$state/keyring.env" 2>>"$state/log/keyring-login.log"
    local line
    while IFS= read -r line; do
        case "$line" in
        GNOME_KEYRING_CONTROL=*) export GNOME_KEYRING_CONTROL="${line#*=}" ;;
        esac
    done <"$state/keyring.env"
    wait_until "the secret service" bus_has_name org.freedesktop.secrets || false

    local names=(QUILLFEN_DESKTOP_TAG QUILLFEN_DESKTOP_DIR QUILLFEN_DESKTOP_MIC_FIFO DISPLAY
        DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
        XDG_STATE_HOME XDG_SESSION_TYPE GSETTINGS_BACKEND QT_QPA_PLATFORM
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY GTK_A11Y PULSE_SERVER PULSE_CLIENTCONFIG)
    [ -n "${GNOME_KEYRING_CONTROL:-}" ] && names+=(GNOME_KEYRING_CONTROL)
    local name
    for name in "${names[@]}"; do
        echo "$name=${!name}"
    done >"$state/environment"

    if [ -n "$owner" ]; then
        (watch_owner "$owner" "$state") </dev/null >/dev/null 2>&1 &
        echo "$! owner-watch" >>"$state/pids"
    fi

    started=1
    trap - INT TERM
    print_environment "$state"
}

command="${1:-}"
case "$command" in
start)
    shift
    start_session "$@"
    ;;
stop)
    dir="${2:-${QUILLFEN_DESKTOP_DIR:-}}"
    [ -n "$dir" ] || die "usage: $0 stop DIR (or with QUILLFEN_DESKTOP_DIR set)"
    stop_session "$dir"
    ;;
env)
    dir="${2:-${QUILLFEN_DESKTOP_DIR:-}}"
    [ -n "$dir" ] || die "usage: $0 env DIR (or with QUILLFEN_DESKTOP_DIR set)"
    print_environment "$dir"
    ;;
*)
    echo "usage: $0 start [--owner PID] | stop [DIR] | env [DIR]" >&2
    exit 2
    ;;
esac
