# Sourced by the set-up commands: installs the Debian packages they need that
# are missing, with sudo when not root. Safe to run again and again.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# Everything the build itself needs. librsvg2-bin draws the icon's PNG sizes
# from its SVG; the tests' own clipboard manager is built on libxcb;
# qt6-l10n-tools has lrelease, which compiles the window's English texts, and
# lupdate.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libicu-dev libgtest-dev qt6-base-dev librsvg2-bin
  libxcb1-dev qt6-l10n-tools)
# What the window needs to be read: Qt's own Japanese texts for its dialogs,
# and a font with Japanese glyphs. Noto CJK, not the smaller IPA Gothic:
# IPA Gothic draws the backslash as a yen sign, and the window has a caption
# about the backslash.
RUN_PACKAGES=(qt6-translations-l10n fonts-noto-cjk)
# What the tests use besides the build: a real X server and clipboard reader
# for the window tests; Weston (nested in Xvfb), Qt's Wayland platform,
# wl-clipboard's reader and xdotool, which types into Weston's X window, for
# the Wayland clipboard; bfs as the reference lister for the walk, and
# clang-format for the check of the sources' format.
TEST_PACKAGES=(xvfb xauth xclip weston qt6-wayland wl-clipboard xdotool bfs util-linux
  clang-format)
# What scripts/package needs to make the Debian package and check it, and
# what scripts/check-package uses besides: the validators of the desktop entry
# and the metainfo, man, and bash's completion functions.
PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream man-db bash-completion)
# The fuzz targets build with clang's libFuzzer.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# What the benchmarks use: hyperfine to time, bfs, fd and find | sort to
# compare with, GNU time for peak memory, jq to read hyperfine's figures, and
# Google Benchmark for the per-key cost of the collation.
BENCH_PACKAGES=(hyperfine bfs fd-find time jq libbenchmark-dev)
# The Windows build: the MinGW-w64 cross compiler, icoutils for the window's
# icon, and Wine to run its tests; for the window's tests an X server, the X
# side of the clipboard, and the Japanese locale's sources (locales) that the
# UI language is chosen by.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine wine64 fonts-noto-cjk icoutils xvfb xauth xclip
  locales)
# What scripts/package-windows needs besides the Windows build: makensis for
# the installer, zip for the portable download; and what
# scripts/test-windows-installer needs besides the window's tests: unzip.
WINDOWS_PACKAGE_PACKAGES=(nsis zip)
WINDOWS_INSTALLER_TEST_PACKAGES=(unzip)
