#!/bin/sh
# Builds the Debian package, installs it on this machine with apt-get, runs the
# installed command: --version, and a no-window run of a profile file given on
# the command line (its host is this machine on a port where nothing listens,
# so the chain fails at once, the session ends and so does the program, with 0).
# Then removes the package again. Needs root or sudo. Not part of the test run.
set -e
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

scripts/install-deps.sh --tests
scripts/build.sh
(cd build && rm -f remote-display-client_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/remote-display-client_*.deb)
echo "== package: $deb"
dpkg-deb --field "$deb" Package Version Depends

if dpkg-query -W -f='${Status}' remote-display-client 2>/dev/null | grep -q "ok installed"; then
    echo "remote-display-client is installed already; remove it first" >&2
    exit 1
fi
echo "== apt-get install ./$(basename "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$deb" | tail -n 3

status=0
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
command=$(command -v remote_display_client)
echo "== $command --version"
remote_display_client --version || status=1

printf '[profiles]\ntry\\remote_host=localhost\ntry\\remote_auth_type=2\ntry\\remote_auth_value=-p 1\ntry\\hxd_path=/opt/halvex\n' \
    > "$home/try.prf"
echo "== remote_display_client -no_gui try $home/try.prf (no window)"
set +e
(cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    QT_QPA_PLATFORM=offscreen DISPLAY= timeout 120 remote_display_client -no_gui try "$home/try.prf")
code=$?
set -e
echo "exit code: $code"
[ "$code" -eq 0 ] || status=1
echo "== its log, $home/state/remote-display-client/remote_display_client.log:"
head -n 3 "$home/state/remote-display-client/remote_display_client.log"
echo "..."
grep -F "plinkw.exe:" "$home/state/remote-display-client/remote_display_client.log" || status=1

echo "== apt-get remove remote-display-client"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q remote-display-client | tail -n 1
if [ -e "$command" ] || dpkg-query -W -f='${Status}' remote-display-client 2>/dev/null | grep -q "ok installed"; then
    echo "remote_display_client is still there" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "== package check passed" || echo "== package check FAILED"
exit $status
