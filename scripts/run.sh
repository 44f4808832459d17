#!/usr/bin/env bash
# Sets everything up and runs Quillfen on the current X11 desktop. Without a display (a server,
# a container, CI) it runs it on a private headless desktop instead, so it can still be tried:
# the session's environment is printed, and mousepad/xdotool/screenshots can be pointed at it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qf_install "${QF_BUILD_PACKAGES[@]}" "${QF_RUN_PACKAGES[@]}"
qf_build "$QF_ROOT/build" -DQUILLFEN_BUILD_TESTS=OFF

if [ -z "${DISPLAY:-}" ]; then
    qf_install "${QF_DESKTOP_PACKAGES[@]}"
    user_config="${XDG_CONFIG_HOME:-$HOME/.config}"
    user_data="${XDG_DATA_HOME:-$HOME/.local/share}"
    # The desktop ends by itself when this process (Quillfen, after exec) has ended.
    eval "$("$QF_ROOT/scripts/desktop-session.sh" start --owner $$)"
    # The private desktop has its own display, runtime directory and bus; Quillfen keeps the
    # user's own preferences, prompts and recordings.
    export XDG_CONFIG_HOME="$user_config" XDG_DATA_HOME="$user_data"
    echo "No display found: Quillfen runs on a private headless desktop ($DISPLAY)."
    echo "To use it from another shell:"
    echo "  eval \"\$($QF_ROOT/scripts/desktop-session.sh env $QUILLFEN_DESKTOP_DIR)\""
fi
exec "$QF_ROOT/build/src/quillfen" "$@"
