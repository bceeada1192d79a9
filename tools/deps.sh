# Sourced by the build scripts: installs the Debian packages named in $@ that are missing.
install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ make pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev libgdk-pixbuf-2.0-dev zlib1g-dev libgsf-1-dev libavcodec-dev libavutil-dev libexif-dev)
PEER_PACKAGES=(ffmpeg libxml2-utils mpg123 twolame mediainfo vcdimager dvdauthor atomicparsley tstools libgsf-bin libimage-exiftool-perl)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Peers that benchmarks link to time beside the toolkit's kernels (swscale and libyuv).
BENCH_PACKAGES=(libswscale-dev libyuv-dev)
