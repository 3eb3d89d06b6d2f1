#!/bin/sh
# Builds the two packages into packages/:
#   tandrel-<version>-linux-x86_64.tar.gz  from build/ (one folder, self-update on; install.sh
#                                          puts it in the user's menu)
#   tandrel_<version>_amd64.deb            from build-deb/ (for the package manager: /opt/tandrel,
#                                          self-update off, the package updates the launcher)
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && cpack -B "$PWD/../packages" > /dev/null)
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_PACKAGE_LAYOUT=deb \
    -DTANDREL_SELF_UPDATE=OFF -DTANDREL_TESTS=OFF > /dev/null
cmake --build build-deb
(cd build-deb && cpack -B "$PWD/../packages" > /dev/null)
rm -rf packages/_CPack_Packages
ls packages/*.deb packages/*.tar.gz
