#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./dev.sh run    install what is missing, build, start Quelt on the simulated target
#   ./dev.sh test   install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config ccache qt6-base-dev libgl-dev
  librapidxml-dev libiberty-dev liblzma-dev libcapstone-dev libunicorn-dev
  libgtest-dev libgmock-dev gcc-arm-none-eabi binutils-arm-none-eabi
  gcc-riscv64-unknown-elf libnewlib-arm-none-eabi picolibc-riscv64-unknown-elf qemu-system-arm qemu-system-misc gdb-multiarch fonts-dejavu-core
  xz-utils libxml2-utils llvm clang lld nodejs)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_DIR=${QUELT_BUILD_DIR:-build}
# clang compiles the Debug build in about 0.7 of g++'s processor time; a
# compiler chosen in CC/CXX wins, and a build folder keeps the compiler it
# was configured with.
export CC=${CC:-clang} CXX=${CXX:-clang++}
JOBS=$(nproc)

configure_and_build() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

case "${1:-}" in
  run)
    install_missing
    configure_and_build
    exec "$BUILD_DIR/bin/quelt" -device QUELT_SIM_CM3 -usb -if SWD -speed 4000 \
      -programfile "$BUILD_DIR/firmware/cm3_O0.elf" "${@:2}"
    ;;
  test)
    install_missing
    configure_and_build
    cd "$BUILD_DIR"
    ctest --output-on-failure -j "$JOBS" --timeout 600
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
