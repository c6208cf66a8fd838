#!/bin/sh
# Installs the Debian packages the build, tests and demo need; packages that
# are already present are skipped, so a set-up machine does nothing here.
# vispy's PyQt5 backend imports PyQt5.QtOpenGL to see that it is there, hence
# python3-pyqt5.qtopengl; the build uses ccache when present (not needed).
# python3-xxhash, libxxhash-dev: XXH3, the checksum of the project store's arrays;
# libsqlite3-dev: the store's chunk reader (src/storeio) on the shared libsqlite3.
# python3-sphinx: the test that builds the modules' API documentation with autodoc.
set -e
PACKAGES="cmake make g++ pybind11-dev python3-dev libgtest-dev libbenchmark-dev \
python3-numpy python3-vispy python3-pyqt5 python3-pyqt5.qtopengl python3-qtpy python3-pyqtgraph \
python3-joblib python3-pandas python3-matplotlib python3-shapely python3-segyio python3-pytest \
python3-pytestqt xvfb xauth libgl1-mesa-dri python3-xxhash libxxhash-dev libsqlite3-dev python3-sphinx"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
