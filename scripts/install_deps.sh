#!/bin/sh
# Installs the Debian packages (Debian 12 and 13) the build, tests and demo
# need; packages that are already present are skipped, so a set-up machine
# does nothing here.
# vispy's PyQt5 backend imports PyQt5.QtOpenGL to see that it is there, hence
# python3-pyqt5.qtopengl; the build uses ccache when present (not needed).
# python3-xxhash, libxxhash-dev: XXH3, the checksum of the project store's arrays;
# libsqlite3-dev: the store's chunk reader (src/storeio) on the shared libsqlite3.
# python3-sphinx: the test that builds the modules' API documentation with autodoc.
# x11-utils: xdpyinfo, where vispy reads the screen's DPI (text sizes; without it, it warns).
# OPTIONAL packages are installed where the distribution has them: segyio is
# the tests' independent SEG-Y reader (Debian 12 has it, Debian 13 not); the
# tests that read files back with it skip without it.
set -e
PACKAGES="cmake make g++ pybind11-dev python3-dev libgtest-dev libbenchmark-dev \
python3-numpy python3-vispy python3-pyqt5 python3-pyqt5.qtopengl python3-qtpy python3-pyqtgraph \
python3-joblib python3-pandas python3-matplotlib python3-shapely python3-pytest \
python3-pytestqt xvfb xauth x11-utils libgl1-mesa-dri python3-xxhash libxxhash-dev libsqlite3-dev python3-sphinx"
OPTIONAL="python3-segyio"

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
# true when the package lists name a version of the package to install
available() {
    apt-cache policy "$1" 2>/dev/null | grep -q "Candidate: [^(]"
}

missing=""
for p in $PACKAGES; do installed "$p" || missing="$missing $p"; done
optional=""
for p in $OPTIONAL; do installed "$p" || optional="$optional $p"; done
[ -z "$missing$optional" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# package lists are fetched when something needed is missing, or when there are none yet
if [ -n "$missing" ] || [ -z "$(ls /var/lib/apt/lists/*_Packages 2>/dev/null)" ]; then
    $SUDO apt-get update -qq
fi
for p in $optional; do available "$p" && missing="$missing $p"; done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
