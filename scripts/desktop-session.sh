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
#   scripts/desktop-session.sh start --wayland [--trust EXE]... [--input-tool EXE] [--owner PID]
#                                                 a Wayland desktop instead (below)
#   scripts/desktop-session.sh start --sway [--input-tool EXE] [--owner PID]
#                                                 a sway (wlroots) desktop (below)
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
# With --wayland: a headless KWin (a copy of kwin_wayland without the file capabilities the
# packaged one carries, software painting, 1280x800, no XWayland) in place of Xvfb and openbox,
# the same bus, accessibility bus, sound server, notification daemon and Secret Service, no tray
# host, and the desktop portal with its KDE backend. KWin grants its restricted protocols
# (org_kde_kwin_fake_input, org_kde_kwin_keystate, org_kde_plasma_window_management) to the
# executables named with --trust (absolute paths, e.g. a quillfen binary) through .desktop files
# it finds in the session's XDG_DATA_DIRS.
# The session's keyboard is the input tool (tests/support/tools/FakeInput.cpp; --input-tool, by
# default the one in build/), started as a server for the session's lifetime: KWin's seat has a
# keyboard only while a fake-input client is connected. Send it keys with
#   quillfen_fake_input type 'Hello' | keys ctrl+a | down Alt_L | up Alt_L
# ($QUILLFEN_DESKTOP_INPUT names its socket). It types with the US layout, which KWin uses here.
#
# With --sway: a headless sway 1.7 (software rendering, one 1280x800 output, no bar, no XWayland) in
# place of Xvfb and openbox, with the same bus, accessibility bus, sound server, notification daemon
# and Secret Service, and no desktop portal. sway refuses to run as root: when this script runs as
# root, sway and every piece of the session run as the unprivileged user quillfen-desktop (created
# when missing, or $QUILLFEN_DESKTOP_USER), who owns the state directory and gets a home inside it.
# $QUILLFEN_DESKTOP_RUN names a command that runs its arguments as that user with the session's
# environment (a no-op switch when the script did not run as root):
#   "$QUILLFEN_DESKTOP_RUN" mousepad &
# Programs the session runs must be readable and executable by that user. sway reads its own
# config ($QUILLFEN_DESKTOP_DIR/sway/config), which includes $QUILLFEN_DESKTOP_SWAY_BINDINGS: write
# bindsym lines there, then `swaymsg reload` ($SWAYSOCK is printed). The session's keyboard is the
# input tool again, on one virtual keyboard kept for the session (US layout; its `layout` command
# switches). sway runs binding commands through `sh -c` in its own environment, the session's.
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

# wait_for <what> <pid> <command...>: like wait_until, but gives up at once when process <pid>
# (the piece being waited for) has exited.
wait_for() {
    local what="$1" pid="$2"
    shift 2
    local deadline=$((SECONDS + QF_DESKTOP_TIMEOUT_S))
    until "$@" >/dev/null 2>&1; do
        if ! alive "$pid"; then
            echo "desktop-session: $what exited while starting" >&2
            return 1
        fi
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

# The command prefix that runs a piece as the session's user (empty: as whoever runs this script).
as_user=()

# in_session <command...>: runs a command as the session's user.
in_session() {
    "${as_user[@]}" "$@"
}

# launch <name> <command...>: starts a long-running piece in the background, in its own session
# and as the session's user, with its output in the state directory, and records its PID.
launch() {
    local name="$1"
    shift
    setsid "${as_user[@]}" "$@" </dev/null >>"$state/log/$name.log" 2>&1 &
    local pid=$!
    echo "$pid $name" >>"$state/pids"
    LAST_PID=$pid
}

bus_has_name() {
    local reply
    reply=$(in_session dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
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
    reply=$(in_session dbus-send --session --print-reply=literal --dest=org.a11y.Bus \
        /org/a11y/bus org.freedesktop.DBus.Properties.Get string:org.a11y.Status \
        string:IsEnabled) || return 1
    [[ $reply == *true* ]]
}

a11y_bus_up() {
    in_session dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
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
    if [ -f "$dir/unset" ]; then
        echo "unset $(<"$dir/unset")"
    else
        echo "unset WAYLAND_DISPLAY NO_AT_BRIDGE"
    fi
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
    # The document portal's file system, should its helper not have taken it down.
    local mountpoint
    while read -r _ mountpoint _; do
        if [[ $mountpoint == "$dir"/* ]]; then
            fusermount3 -uz "$mountpoint" 2>/dev/null || umount -l "$mountpoint" 2>/dev/null || true
        fi
    done </proc/mounts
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

# The sound server: null sink and a microphone fed from a fifo. It needs neither a display nor the
# bus, so it starts while they do; wait_sound_server waits for it.
start_sound_server() {
    mic="$state/microphone.fifo"
    mkdir -p "$state/runtime/pulse"
    # The server refuses a folder its user does not own: it must be the session user's before
    # the server starts (not after, when the rest is handed over).
    if [ -n "${session_user:-}" ]; then
        chown "$session_user:" "$state/runtime" "$state/runtime/pulse"
    fi
    export PULSE_SERVER="unix:$state/runtime/pulse/native"
    cat >"$state/pulse-client.conf" <<CONF
autospawn = no
CONF
    export PULSE_CLIENTCONFIG="$state/pulse-client.conf"
    cat >"$state/pulse.pa" <<CONF
load-module module-native-protocol-unix socket=$state/runtime/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=quillfen_speakers
load-module module-pipe-source source_name=quillfen_microphone file=$mic format=s16le rate=44100 channels=1
set-default-sink quillfen_speakers
set-default-source quillfen_microphone
CONF
    launch pulseaudio pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
        --disallow-exit --disallow-module-loading=no -F "$state/pulse.pa"
}

wait_sound_server() {
    wait_until "the sound server" in_session pactl info || return 1
    wait_until "the virtual microphone" test -p "$mic" || return 1
    export QUILLFEN_DESKTOP_MIC_FIFO="$mic"
}

# Session bus at an explicit address (never autolaunched); it needs no display either.
start_session_bus() {
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/dbus/session"
    launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
}

# Accessibility bus, switched on for toolkits that ask.
start_accessibility() {
    launch atspi "$bus_launcher" --launch-immediately
    wait_until "the accessibility bus" bus_has_name org.a11y.Bus || return 1
    wait_until "the accessibility bus address" a11y_bus_up || return 1
    in_session dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        variant:boolean:true >/dev/null
    wait_until "accessibility to be enabled" a11y_enabled || return 1
}

start_notifications() {
    launch dunst dunst
    wait_until "the notification daemon" bus_has_name org.freedesktop.Notifications || return 1
}

# Secret Service: a login keyring with a password nobody needs to type, then the secrets
# component. Both calls leave a forked daemon behind; the tag sweep ends it.
start_keyring() {
    local password="${QUILLFEN_DESKTOP_KEYRING_PASSWORD:-}"
    if [ -z "$password" ]; then
        password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    fi
    (umask 077 && printf '%s' "$password" >"$state/keyring-password")
    printf '%s' "$password" | in_session gnome-keyring-daemon --login \
        >"$state/log/keyring-login.log" 2>&1
    in_session gnome-keyring-daemon --start --components=secrets >"$state/keyring.env" \
        2>>"$state/log/keyring-login.log"
    local line
    while IFS= read -r line; do
        case "$line" in
        GNOME_KEYRING_CONTROL=*) export GNOME_KEYRING_CONTROL="${line#*=}" ;;
        esac
    done <"$state/keyring.env"
    wait_until "the secret service" bus_has_name org.freedesktop.secrets || return 1
}

# The X11 desktop: Xvfb, openbox and a tray host.
start_x11_desktop() {
    export XDG_SESSION_TYPE=x11
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS DISPLAY AT_SPI_BUS_ADDRESS
    unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_SERVER

    # 1. X server on the first free display; it writes the number once it accepts clients.
    : >"$state/display"
    launch xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$state/display"
    local xvfb_pid=$LAST_PID

    # 2. Sound server. 3. Session bus.
    start_sound_server
    start_session_bus

    wait_until "the X server" grep -q '^[0-9][0-9]*$' "$state/display" || false
    alive "$xvfb_pid" || die "Xvfb exited (see $state/log/xvfb.log)"
    export DISPLAY=":$(head -n1 "$state/display")"
    wait_until "the session bus" bus_has_name org.freedesktop.DBus || false

    # 4. Window manager (activation, stacking, _NET_ACTIVE_WINDOW).
    launch openbox openbox --sm-disable
    wait_until "the window manager" wm_running || false

    # 5. Accessibility bus. The sound server started above.
    start_accessibility || false
    wait_sound_server || false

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

    # 7. Notification daemon. 8. Secret Service.
    start_notifications || false
    start_keyring || false

    session_variables=(QUILLFEN_DESKTOP_TAG QUILLFEN_DESKTOP_DIR QUILLFEN_DESKTOP_MIC_FIFO DISPLAY
        DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
        XDG_STATE_HOME XDG_SESSION_TYPE GSETTINGS_BACKEND QT_QPA_PLATFORM
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY GTK_A11Y PULSE_SERVER PULSE_CLIENTCONFIG)
    session_unset="WAYLAND_DISPLAY NO_AT_BRIDGE"
}

# A path (checked by check_trusted_path) as the program of a .desktop file's Exec key: quoted when
# it has a space.
desktop_exec_argument() {
    if [[ $1 == *" "* ]]; then
        printf '"%s"' "$1"
    else
        printf '%s' "$1"
    fi
}

# An absolute path without the characters that would need escaping on two levels in an Exec key
# (quotes, backslashes, $, `) or break a line.
check_trusted_path() {
    local bad='["\\$`[:cntrl:]]'
    [[ $1 == /* ]] || die "not an absolute path: $1"
    [[ ! $1 =~ $bad ]] || die "a path with a quote, backslash, \$, \` or control character: $1"
}

# A .desktop file that makes KWin grant `exe` its restricted protocols: input, and the windows'
# places.
write_trust_entry() {
    local index="$1" exe="$2"
    cat >"$state/share/applications/quillfen-desktop-trusted-$index.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Trusted by the Quillfen test desktop ($(basename "$exe"))
Exec=$(desktop_exec_argument "$exe")
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate,org_kde_plasma_window_management
ENTRY
}

portal_has_global_shortcuts() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.portal.GlobalShortcuts string:version
}

# The Wayland desktop: a headless KWin, the input tool, the desktop portal with the KDE backend.
start_wayland_desktop() {
    local input_tool="$1"
    shift
    local trusted=("$@")
    export XDG_SESSION_TYPE=wayland
    export XDG_CURRENT_DESKTOP=KDE
    export QT_QPA_PLATFORM=wayland
    export GDK_BACKEND=wayland
    # KDE's application database (which KWin asks who may use what) reads the session's data and
    # menu folders: the trust entries come first.
    export XDG_DATA_DIRS="$state/share:/usr/local/share:/usr/share"
    export XDG_CONFIG_DIRS=/etc/xdg
    unset WAYLAND_DISPLAY NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS DISPLAY AT_SPI_BUS_ADDRESS
    unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_SERVER

    # 1. Sound server and session bus; meanwhile the compositor's copy and the trust entries.
    start_sound_server
    start_session_bus
    mkdir -p "$state/bin" "$state/share/applications"
    cp /usr/bin/kwin_wayland "$state/bin/kwin_wayland"
    local index=0 exe
    for exe in "$input_tool" "${trusted[@]}"; do
        write_trust_entry "$((index++))" "$exe"
    done
    wait_until "the session bus" bus_has_name org.freedesktop.DBus || false

    # 2. The application database with the trust entries, before KWin first asks it.
    kbuildsycoca5 >"$state/log/kbuildsycoca5.log" 2>&1 ||
        die "kbuildsycoca5 failed (see $state/log/kbuildsycoca5.log)"

    # 3. KWin on its own socket, laid out as US keyboard whatever this shell says.
    local socket
    socket="wayland-$(basename "$state")"
    launch kwin env -u QT_QPA_PLATFORM -u GDK_BACKEND -u XKB_DEFAULT_RULES -u XKB_DEFAULT_MODEL \
        -u XKB_DEFAULT_VARIANT -u XKB_DEFAULT_OPTIONS XKB_DEFAULT_LAYOUT=us KWIN_COMPOSE=Q \
        "$state/bin/kwin_wayland" --virtual --no-lockscreen --socket "$socket" \
        --width 1280 --height 800
    wait_for "the compositor (KWin)" "$LAST_PID" test -S "$XDG_RUNTIME_DIR/$socket" || false
    export WAYLAND_DISPLAY="$socket"
    # Services the bus starts on demand (a portal's helpers) show their windows there too.
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.UpdateActivationEnvironment \
        "dict:string:string:WAYLAND_DISPLAY,$socket" >/dev/null

    # 4. The keyboard. Its socket appears once KWin has granted it fake input and it has
    # authenticated; it exits at once when KWin did not.
    export QUILLFEN_DESKTOP_INPUT="$state/input.socket"
    launch input "$input_tool" --serve "$QUILLFEN_DESKTOP_INPUT"
    wait_for "the input tool" "$LAST_PID" \
        test -S "$QUILLFEN_DESKTOP_INPUT" || false

    # 5. Accessibility bus. The sound server started above. 6. Notification daemon.
    start_accessibility || false
    wait_sound_server || false
    start_notifications || false

    # 7. Secret Service, before anything asks the bus for it: the portal's helpers would have
    # the bus start a keyring daemon of its own, locked, that waits for a password prompt.
    start_keyring || false

    # 8. Desktop portal: the KDE backend first, then the front end that uses it.
    launch portal-kde "$portal_kde"
    wait_for "the KDE portal backend" "$LAST_PID" \
        bus_has_name org.freedesktop.impl.portal.desktop.kde || false
    launch portal /usr/libexec/xdg-desktop-portal -r
    wait_for "the desktop portal" "$LAST_PID" portal_has_global_shortcuts || false

    session_variables=(QUILLFEN_DESKTOP_TAG QUILLFEN_DESKTOP_DIR QUILLFEN_DESKTOP_MIC_FIFO
        QUILLFEN_DESKTOP_INPUT WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
        XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_DIRS XDG_CONFIG_DIRS
        XDG_SESSION_TYPE XDG_CURRENT_DESKTOP GSETTINGS_BACKEND QT_QPA_PLATFORM GDK_BACKEND
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY GTK_A11Y PULSE_SERVER PULSE_CLIENTCONFIG)
    session_unset="DISPLAY NO_AT_BRIDGE"
}

# The user the sway desktop runs as when this script runs as root: an existing unprivileged one,
# or a system user made for it.
prepare_session_user() {
    if [ "$(id -u)" -ne 0 ]; then
        as_user=()
        return 0
    fi
    local user="${QUILLFEN_DESKTOP_USER:-quillfen-desktop}"
    [[ $user =~ ^[a-z_][a-z0-9_-]*$ ]] || die "not a user name: $user"
    # A session starting beside this one may create it meanwhile.
    if ! getent passwd "$user" >/dev/null; then
        useradd --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$user" 2>/dev/null || getent passwd "$user" >/dev/null ||
            die "cannot create the user $user"
    fi
    local uid gid
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    [ "$uid" -ne 0 ] || die "$user is root: sway refuses to run as root"
    as_user=(setpriv "--reuid=$uid" "--regid=$gid" --init-groups --)
    session_user=$user
}

# The one socket matching the pattern (one sway made in the session's runtime directory); fails
# while there is none.
only_socket() {
    local path sockets=()
    for path in $1; do
        [ -S "$path" ] && sockets+=("$path")
    done
    [ "${#sockets[@]}" -eq 1 ] && printf '%s' "${sockets[0]}"
}

sway_sockets_up() {
    only_socket "$XDG_RUNTIME_DIR/wayland-*" >/dev/null &&
        only_socket "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null
}

# The sway desktop: a headless sway as the session user, the input tool's virtual keyboard, no
# portal.
start_sway_desktop() {
    local input_tool="$1"
    export XDG_SESSION_TYPE=wayland
    export XDG_CURRENT_DESKTOP=sway
    export QT_QPA_PLATFORM=wayland
    export GDK_BACKEND=wayland
    export HOME="$state/home"
    unset WAYLAND_DISPLAY NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS DISPLAY AT_SPI_BUS_ADDRESS
    unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_SERVER SWAYSOCK I3SOCK

    # The session's user runs what this script runs for it.
    in_session test -x "$input_tool" ||
        die "the input tool $input_tool cannot be run by ${session_user:-this user}"
    cat >"$state/bin/session-run" <<RUN
#!/bin/sh
# Runs a program in the Quillfen test desktop $(basename "$state") as its user.
exec ${as_user[*]} "\$@"
RUN
    chmod 755 "$state/bin/session-run"
    export QUILLFEN_DESKTOP_RUN="$state/bin/session-run"

    # 1. Sound server and session bus; meanwhile sway's config.
    start_sound_server
    start_session_bus
    export QUILLFEN_DESKTOP_SWAY_BINDINGS="$state/sway/bindings"
    cat >"$state/sway/config" <<CONFIG
# The Quillfen test desktop's sway: one headless output of a known size, no bar, no XWayland.
xwayland disable
output HEADLESS-1 resolution 1280x800 position 0 0
default_border none
# Bindings the tests write (then swaymsg reload).
include $QUILLFEN_DESKTOP_SWAY_BINDINGS
CONFIG
    : >"$QUILLFEN_DESKTOP_SWAY_BINDINGS"
    chown -R "${session_user:-$(id -un)}:" "$state/sway" "$state/runtime" "$state/home"
    wait_until "the session bus" bus_has_name org.freedesktop.DBus || false

    # 2. sway, laid out as US keyboard whatever this shell says, on the software renderer with
    # no input device but the virtual ones.
    launch sway env -u XKB_DEFAULT_RULES -u XKB_DEFAULT_MODEL -u XKB_DEFAULT_VARIANT \
        -u XKB_DEFAULT_OPTIONS XKB_DEFAULT_LAYOUT=us WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway --config "$state/sway/config"
    wait_for "the compositor (sway)" "$LAST_PID" sway_sockets_up || false
    WAYLAND_DISPLAY=$(basename "$(only_socket "$XDG_RUNTIME_DIR/wayland-*")")
    SWAYSOCK=$(only_socket "$XDG_RUNTIME_DIR/sway-ipc.*.sock")
    export WAYLAND_DISPLAY SWAYSOCK
    wait_for "sway's IPC" "$LAST_PID" in_session swaymsg -t get_version || false
    in_session dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.UpdateActivationEnvironment \
        "dict:string:string:WAYLAND_DISPLAY,$WAYLAND_DISPLAY,SWAYSOCK,$SWAYSOCK" >/dev/null

    # 3. The keyboard: without one on the seat GTK windows never become active.
    export QUILLFEN_DESKTOP_INPUT="$state/input.socket"
    launch input "$input_tool" --serve "$QUILLFEN_DESKTOP_INPUT"
    wait_for "the input tool" "$LAST_PID" test -S "$QUILLFEN_DESKTOP_INPUT" || false

    # 4. Accessibility bus, sound server, notification daemon, Secret Service.
    start_accessibility || false
    wait_sound_server || false
    start_notifications || false
    start_keyring || false

    session_variables=(QUILLFEN_DESKTOP_TAG QUILLFEN_DESKTOP_DIR QUILLFEN_DESKTOP_MIC_FIFO
        QUILLFEN_DESKTOP_INPUT QUILLFEN_DESKTOP_RUN QUILLFEN_DESKTOP_SWAY_BINDINGS WAYLAND_DISPLAY
        SWAYSOCK DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME
        XDG_CACHE_HOME XDG_STATE_HOME XDG_SESSION_TYPE XDG_CURRENT_DESKTOP HOME GSETTINGS_BACKEND
        QT_QPA_PLATFORM GDK_BACKEND QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY GTK_A11Y
        PULSE_SERVER PULSE_CLIENTCONFIG)
    [ -n "${session_user:-}" ] && session_variables+=(QUILLFEN_DESKTOP_USER)
    session_unset="DISPLAY NO_AT_BRIDGE"
}

start_session() {
    local owner="" wayland=0 sway=0 input_tool="" trusted=()
    session_user=""
    while [ $# -gt 0 ]; do
        case "$1" in
        --owner)
            owner="${2:-}"
            [[ $owner =~ ^[0-9]+$ ]] || die "--owner needs a process id"
            alive "$owner" || die "owner process $owner is not running"
            shift 2
            ;;
        --wayland)
            wayland=1
            shift
            ;;
        --sway)
            sway=1
            shift
            ;;
        --trust)
            check_trusted_path "${2:-}"
            trusted+=("$2")
            shift 2
            ;;
        --input-tool)
            check_trusted_path "${2:-}"
            [ -x "$2" ] || die "--input-tool: $2 is not a program"
            input_tool="$2"
            shift 2
            ;;
        *) die "unknown option $1" ;;
        esac
    done
    if ((wayland && sway)); then
        die "--wayland and --sway are two different desktops: choose one"
    fi
    if ((!wayland)) && [ "${#trusted[@]}" -gt 0 ]; then
        die "--trust goes with --wayland"
    fi
    if ((!wayland && !sway)) && [ -n "$input_tool" ]; then
        die "--input-tool goes with --wayland or --sway"
    fi

    local required=(dbus-daemon dbus-send pulseaudio pactl dunst gnome-keyring-daemon setsid)
    if ((wayland)); then
        required+=(kbuildsycoca5)
        [ -x /usr/bin/kwin_wayland ] || die "kwin_wayland is missing (scripts/test.sh installs it)"
        [ -x /usr/libexec/xdg-desktop-portal ] ||
            die "xdg-desktop-portal is missing (scripts/test.sh installs it)"
        portal_kde=""
        for tool in /usr/libexec/xdg-desktop-portal-kde \
            "/usr/lib/$(uname -m)-linux-gnu/libexec/xdg-desktop-portal-kde"; do
            [ -x "$tool" ] && portal_kde=$tool && break
        done
        [ -n "$portal_kde" ] || die "xdg-desktop-portal-kde is missing (scripts/test.sh installs it)"
        # The KDE backend is a Qt 5 program: it needs Qt 5's Wayland platform plugin.
        [ -e "/usr/lib/$(uname -m)-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so" ] ||
            die "qtwayland5 is missing (the KDE portal backend needs it)"
        if [ -z "$input_tool" ]; then
            input_tool="$(cd "$(dirname "$0")/.." && pwd)/build/tests/quillfen_fake_input"
            check_trusted_path "$input_tool"
            [ -x "$input_tool" ] ||
                die "no input tool: build quillfen_fake_input or name it with --input-tool"
        fi
    elif ((sway)); then
        required+=(sway swaymsg setpriv)
    else
        required+=(Xvfb openbox xprop xwininfo trayer)
    fi
    if ((sway)) && [ -z "$input_tool" ]; then
        input_tool="$(cd "$(dirname "$0")/.." && pwd)/build/tests/quillfen_fake_input"
        [ -x "$input_tool" ] ||
            die "no input tool: build quillfen_fake_input or name it with --input-tool"
    fi
    local tool
    for tool in "${required[@]}"; do
        command -v "$tool" >/dev/null || die "$tool is missing (scripts/test.sh installs it)"
    done
    bus_launcher=""
    for tool in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$tool" ] && bus_launcher=$tool && break
    done
    [ -n "$bus_launcher" ] || die "at-spi-bus-launcher is missing"

    state=$(mktemp -d "${TMPDIR:-/tmp}/quillfen-desktop.XXXXXXXX")
    chmod 700 "$state"
    mkdir -p "$state/log" "$state/runtime" "$state/config" "$state/data" "$state/cache" \
        "$state/state" "$state/dbus"
    chmod 700 "$state/runtime"
    if ((sway)); then
        # The session's user owns the state directory: its pieces write there, and a test run
        # as that user stops the session.
        mkdir -p "$state/sway" "$state/home" "$state/bin"
        prepare_session_user
        if [ -n "${session_user:-}" ]; then
            export QUILLFEN_DESKTOP_USER="$session_user"
            chown -R "$session_user:" "$state"
        fi
    fi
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
    export GSETTINGS_BACKEND=memory
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export QT_ACCESSIBILITY=1
    export GTK_A11Y=atspi

    if ((wayland)); then
        start_wayland_desktop "$input_tool" "${trusted[@]}"
    elif ((sway)); then
        start_sway_desktop "$input_tool"
    else
        start_x11_desktop
    fi

    local names=("${session_variables[@]}")
    [ -n "${GNOME_KEYRING_CONTROL:-}" ] && names+=(GNOME_KEYRING_CONTROL)
    local name
    for name in "${names[@]}"; do
        echo "$name=${!name}"
    done >"$state/environment"
    echo "$session_unset" >"$state/unset"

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
    echo "usage: $0 start [--wayland [--trust EXE]... [--input-tool EXE] | --sway [--input-tool EXE]] [--owner PID] | stop [DIR] | env [DIR]" >&2
    exit 2
    ;;
esac
