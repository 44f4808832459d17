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
    # The desktop ends by itself when this process (Quillfen, after exec) has ended.
    eval "$("$QF_ROOT/scripts/desktop-session.sh" start --owner $$)"
    echo "No display found: Quillfen runs on a private headless desktop ($DISPLAY)."
    echo "To use it from another shell:"
    echo "  eval \"\$($QF_ROOT/scripts/desktop-session.sh env $QUILLFEN_DESKTOP_DIR)\""
fi
exec "$QF_ROOT/build/src/quillfen" "$@"
