# Installs the Debian packages given as arguments when any of them is missing:
# apt-get through sudo when not root, "apt-get update" first only when something is missing.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

MERVANTA_PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libxml2-dev libicu-dev libzip-dev libfreexl-dev libgsf-1-dev zlib1g-dev libsqlite3-dev libcurl4-openssl-dev libpq-dev libqt6sql6-psql fonts-noto-cjk qt6-translations-l10n sqlite3)
# For the Debian package: dpkg-shlibdeps and the file command CPack runs.
MERVANTA_PACKAGE_PACKAGES=(dpkg-dev file)
MERVANTA_TEST_PACKAGES=(libbenchmark-dev poppler-utils python3-xlrd python3-openpyxl python3-xlwt zip unzip xvfb xauth
  postgresql-15 postgresql-client-15 openssl python3
  "${MERVANTA_PACKAGE_PACKAGES[@]}" desktop-file-utils appstream)
# For the benchmarks' anchors (run by hand, not by the suite): bench_excel's python3 xlsxwriter
# and LibreOffice headless, bench_unc_import's unzip, xmllint and sqlite3 shell.
MERVANTA_BENCH_PACKAGES=(python3-xlsxwriter python3-xlrd libreoffice-calc-nogui sqlite3 unzip libxml2-utils)
# For tools/screenshots.sh.
MERVANTA_SCREENSHOT_PACKAGES=(python3 xvfb xauth xdotool imagemagick)
MERVANTA_CLANG_PACKAGES=(clang libclang-rt-14-dev)
# For scripts/check_format.sh: the layout .clang-format describes, as clang-format 14 writes it.
MERVANTA_FORMAT_PACKAGES=(clang-format-14)
