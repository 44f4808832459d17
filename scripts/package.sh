#!/usr/bin/env bash
# Builds the Release .deb users install (build-package/package/quillfen_<version>_amd64.deb) with
# CPack and prints its path.
#
#   scripts/package.sh                  build the package
#   scripts/package.sh --validate       ... and check it: desktop-file-validate, appstreamcli
#                                       validate, lintian (errors fail; warnings are printed)
#   scripts/package.sh --install-test   ... and install it as a user does, run the installed
#                                       Quillfen on the private desktop (Alt+S, a second
#                                       `quillfen --settings`), remove it, and check nothing of
#                                       it is left.
#
# The install test runs in a throw-away Debian 12 root (scripts/package-install-test.sh:
# debootstrap, then apt-get installs the package and its dependencies there; 1.5 to 5 minutes
# here) that sees the private desktop's sockets through a bind mount of /tmp. This machine's
# own packages are not touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

validate=0
install_test=0
for argument in "$@"; do
    case "$argument" in
    --validate) validate=1 ;;
    --install-test) install_test=1 ;;
    *)
        echo "usage: scripts/package.sh [--validate] [--install-test]" >&2
        exit 2
        ;;
    esac
done

qf_install "${QF_BUILD_PACKAGES[@]}" "${QF_PACKAGE_PACKAGES[@]}"

# Release, with Debian's hardening flags (fortified functions, read-only relocations, stack
# protector) as every Debian package is built; no tests. From the source root, so that the flags'
# file prefix map makes the paths in the binary relative to it.
cd "$QF_ROOT"
dir="$QF_ROOT/build-package"
cmake -S "$QF_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed 's/-g //')" \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS | sed 's/-g //')" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
rm -f "$dir"/package/quillfen_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/package/quillfen_*.deb)
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"

if [ "$validate" = 1 ]; then
    echo "== desktop-file-validate"
    desktop-file-validate "$dir/data/com.quillfen.Quillfen.desktop"
    echo "== appstreamcli validate"
    # --no-net: the addresses come from the build's settings; whether they answer is not the
    # package's business at build time.
    appstreamcli validate --no-net "$dir/data/com.quillfen.Quillfen.metainfo.xml"
    echo "== lintian"
    lintian --fail-on error --info "$deb"
fi

if [ "$install_test" = 1 ]; then
    qf_install "${QF_TEST_PACKAGES[@]}"
    # The test program drives the private desktop with the test support code of the test build.
    cmake -S "$QF_ROOT" -B "$QF_ROOT/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLFEN_WERROR=ON >/dev/null
    cmake --build "$QF_ROOT/build-test" --target quillfen_installed_package_e2e_test
    "$QF_ROOT/scripts/package-install-test.sh" "$deb" \
        "$QF_ROOT/build-test/tests/e2e/package/quillfen_installed_package_e2e_test"
fi
