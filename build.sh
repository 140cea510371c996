#!/usr/bin/env bash
# Sets up, builds and runs Quenlix on Debian 12.
#   ./build.sh run    installs what is missing, builds, starts the window
#   ./build.sh test   installs what is missing, builds, runs every test
#   ./build.sh cli    installs what is missing, builds, runs quenlix-cli ARGS...
set -euo pipefail
# Everything is found from the script's folder; the programs start in the
# caller's folder, so `./build.sh cli encode my.file` finds my.file.
ROOT=$(cd "$(dirname "$0")" && pwd)

# One package a line, each with what needs it.
PACKAGES=(
    g++ cmake ninja-build pkg-config   # the build
    qt6-base-dev libgl-dev             # the window
    libgtest-dev                       # the tests
    clang libclang-rt-14-dev           # the fuzz targets (fuzz/run, .ci/run): clang and libFuzzer
    zlib1g-dev                         # gzip streams
    libisal-dev                        # oligo pools: Reed-Solomon erasure codes
    nettle-dev                         # oligo pools: the SHA-256 digest
    libxxhash-dev                      # oligo pools: the content hash behind a pool's identifier
    libedlib-dev                       # oligo pools: recover's alignment of noisy reads to their cluster's consensus
    libspng-dev                        # quenlix-cli spectrum --png: the PNG chart
    libjs-chart.js                     # the report pages of recover and check: Chart.js, built into the program
    chromium                           # report page tests: the pages are opened in a headless browser
    bash-completion                    # quenlix-cli's completion test runs it in bash
    seqkit                             # sequence tests: the peer translate and revcomp are checked against
    python3-biopython                  # sequence tests: the second peer (Seq.translate, reverse_complement)
    emboss emboss-test                 # sequence tests: real records; bench: transeq beside translate
    fonts-dejavu-core                  # the window's captions
    xvfb xauth                         # tests that need a real display
    dpkg-dev file                      # the Debian package
    lintian appstream desktop-file-utils  # the package checks in the test suite
)
BUILD_DIR=${QUENLIX_BUILD_DIR:-$ROOT/build}

install_missing_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if ((${#missing[@]})); then
        local sudo=()
        [[ $(id -u) -eq 0 ]] || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLIX_WERROR=ON >/dev/null
    cmake --build "$BUILD_DIR" --parallel
}

command=${1:-}
shift || true
case "$command" in
run)
    install_missing_packages
    configure_and_build
    exec "$BUILD_DIR/quenlix"
    ;;
test)
    install_missing_packages
    configure_and_build
    cd "$BUILD_DIR"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
    ;;
cli)
    # Set-up talk goes to standard error: standard output is the tool's own.
    install_missing_packages >&2
    configure_and_build >&2
    exec "$BUILD_DIR/src/cli/quenlix-cli" "$@"
    ;;
*)
    echo "usage: ./build.sh run | test | cli ARGS..." >&2
    exit 2
    ;;
esac
