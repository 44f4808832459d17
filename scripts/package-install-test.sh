#!/usr/bin/env bash
# scripts/package-install-test.sh <quillfen_*.deb> <quillfen_installed_package_e2e_test>
#
# Installs the package as a user does (apt-get install ./quillfen_<version>_amd64.deb, its
# recommendations included) into a throw-away Debian 12 root, runs the test program against the
# installed /usr/bin/quillfen on the private desktop, removes the package with apt-get remove and
# checks that none of the files dpkg listed for it remains. Called by scripts/package.sh
# --install-test; needs root (debootstrap, mounts, chroot).
#
# The root (debootstrap --variant=minbase from the archive apt uses here) sees this machine's
# /tmp through a bind mount, where the private desktop keeps its X socket, session bus, keyring
# and folders; the fake AI server listens on the loopback both share. The machine itself is not
# touched, and the root is unmounted and deleted on every way out.
set -euo pipefail

deb=$(realpath "$1")
test_program=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "The install test needs root (debootstrap, chroot)." >&2; exit 1; }

work=$(mktemp -d /var/tmp/quillfen-package-test.XXXXXXXX)
root="$work/root"
mounted=()

cleanup() {
    local status=$?
    set +e
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[$i]}" || umount -R -l "${mounted[$i]}"
    done
    # Only once nothing is mounted inside it: this machine's /tmp is bound into the root.
    if findmnt -rn -o TARGET | grep -qF "$root/"; then
        echo "Left $work in place: something is still mounted inside it." >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_root() {
    chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"
}

# The archive this machine installs from.
mirror=$(apt-cache policy | awk '$3 == "bookworm/main" && $4 == "amd64" { print $2; exit }')
[ -n "$mirror" ] || { echo "No bookworm/main archive among apt's sources." >&2; exit 1; }
started=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
echo "Debian 12 root made in $((SECONDS - started)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev")
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" && mounted+=("$root/sys")
mount --bind /tmp "$root/tmp" && mounted+=("$root/tmp")

# As the README tells users: apt installs the package with what it depends on and recommends.
mkdir -p "$root/var/cache/quillfen-test"
cp "$deb" "$root/var/cache/quillfen-test/"
started=$SECONDS
in_root apt-get install -y -qq "/var/cache/quillfen-test/$(basename "$deb")" \
    >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
echo "Installed with its dependencies in $((SECONDS - started)) s:" \
    "$(grep -c '^Unpacking' "$work/install.log" || true) packages unpacked"
in_root dpkg -L quillfen >"$work/files"
# The menu entry starts what the package installed.
entry="$root/usr/share/applications/com.quillfen.Quillfen.desktop"
while IFS= read -r program; do
    [ -x "$root$program" ] || { echo "$entry starts $program, which is not installed" >&2; exit 1; }
done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | sort -u)

QUILLFEN_PACKAGE_ROOT="$root" "$test_program"

in_root apt-get remove -y -qq quillfen >/dev/null
# Every file of the package is gone; a folder that remains belongs to another package too.
left=()
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then
        if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg -S "$path" >/dev/null 2>&1; then
            continue
        fi
        left+=("$path")
    fi
done <"$work/files"
if [ "${#left[@]}" -gt 0 ]; then
    echo "Left after apt-get remove quillfen:" >&2
    printf '  %s\n' "${left[@]}" >&2
    exit 1
fi
echo "Removed: none of the package's $(wc -l <"$work/files") paths is left"
