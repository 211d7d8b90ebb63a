# Sourced by the set-up scripts: installs, from Debian's packages, whatever
# of the build and run dependencies is missing.

# Whether package $1 is installed. A package whose triggers are still
# pending (another apt run is under way, or was cut short) is installed all
# the same: asking apt for it would only run into that apt's lock.
bx_installed() {
    case "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" in
    "install ok installed" | "install ok triggers-pending" | "install ok triggers-awaited") return 0 ;;
    *) return 1 ;;
    esac
}

bx_need() {
    local missing=()
    local p
    for p in "$@"; do
        bx_installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BX_BUILD_DEPS=(cmake g++ make qt6-base-dev qt6-serialport-dev qt6-websockets-dev libmosquitto-dev libxlsxwriter-dev pkg-config qt6-translations-l10n libgl-dev fonts-dejavu-core desktop-file-utils appstream xvfb xdotool)
# What the test suite needs beyond the build: python3 runs the example
# script to copy (examples/); Chromium and node run the Scratch
# extension's test (tests/browser/); LibreOffice Calc opens the recordings
# and openpyxl reads the workbooks back (tests/record/); man formats the
# manual pages to check that they fit a terminal.
# mosquitto, its clients and openssl: the class link's tests start a
# broker of their own with certificates made for the run.
BX_TEST_DEPS=(python3 chromium nodejs libreoffice-calc-nogui python3-openpyxl man-db mosquitto mosquitto-clients openssl)

# The browser test's driver: playwright-core from the npm registry, as
# tests/browser/package-lock.json pins it. npm comes with nodejs where
# that is not Debian's own.
bx_browser_deps() {
    command -v npm >/dev/null || bx_need npm
    (cd tests/browser && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
}
# The benchmark counts system calls with strace; pdftoppm turns the
# workbook LibreOffice printed into the picture docs/ shows.
BX_BENCH_DEPS=(strace poppler-utils)
