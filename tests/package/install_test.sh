#!/usr/bin/env bash
# The Debian package as a user meets it: apt accepts it on this Debian 12 with nothing but its
# declared dependencies, dpkg installs it into a root of its own, the command of its desktop
# entry starts the program from PATH, the program keeps its settings in the user's data
# folder (nothing beside the executable, nothing in the working directory), and removing the
# package leaves those settings in place.
# Usage: install_test.sh PACKAGE.deb CLOSE_WINDOW
#   CLOSE_WINDOW: the tests' qmrk_close_window, which sends a window the window manager's close
#   request. On a display with a window manager: scripts/with-display.
set -euo pipefail

deb=$(realpath -m "${1:?the package to test}")
close_window=${2:?the program that sends a window the close request (qmrk_close_window)}
fail() {
  echo "FAIL: $*" >&2
  [ -f "${out:-}" ] && sed 's/^/  program: /' "$out" >&2
  exit 1
}
[ -f "$deb" ] || fail "no package at $deb: build it with scripts/package"

work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
root="$work/root"
home="$work/home"
out="$work/program.out"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$home" "$work/cwd"
touch "$root/var/lib/dpkg/status"

# Polls until the command succeeds; false after the deadline.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

echo "== apt accepts the package, its dependencies met by Debian 12's packages"
# A simulation takes no lock and needs no network: it resolves against what is installed.
apt-get install --simulate --no-install-recommends -q "$deb" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out" >&2; fail "apt-get refuses the package"; }
grep -q '^Inst qmrk ' "$work/apt.out" || { cat "$work/apt.out" >&2; fail "apt-get would not install qmrk"; }

echo "== it recommends what the screen needs on a Wayland desktop"
recommends=$(dpkg-deb --field "$deb" Recommends)
for package in qt6-wayland xdg-desktop-portal pipewire; do
  [[ ", $recommends," == *", $package,"* ]] || fail "the package does not recommend $package: $recommends"
done

echo "== dpkg installs it"
dpkg_root() {
  dpkg --root="$root" --force-not-root --log=/dev/null "$@"
}
# The libraries come from this machine, not from the package's root.
dpkg_root --force-depends --install "$deb" >"$work/dpkg.out" 2>&1 ||
  { cat "$work/dpkg.out" >&2; fail "dpkg could not install the package"; }
for file in usr/bin/qmrk usr/share/man/man1/qmrk.1.gz usr/share/doc/qmrk/copyright; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done
entries=("$root"/usr/share/applications/*.desktop)
{ [ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ]; } || fail "the package has no desktop entry"
icon=$(sed -n 's/^Icon=//p' "${entries[0]}")
for size in 16x16 48x48 256x256 scalable; do
  ls "$root/usr/share/icons/hicolor/$size/apps/$icon".* >/dev/null 2>&1 ||
    fail "the desktop entry's icon $icon is missing at $size"
done

echo "== the desktop entry's command starts the program from PATH"
command=$(sed -n 's/^Exec=//p' "${entries[0]}")
export PATH="$root/usr/bin:$PATH" HOME="$home"
[ "$(command -v "$command")" = "$root/usr/bin/qmrk" ] || fail "'$command' is not the installed program"
(cd "$work/cwd" && exec "$command") >"$out" 2>&1 &
program_pid=$!
started() {
  grep -qx 'Calling mainloop()...' "$out" && return 0
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended while starting"
  return 1
}
wait_for 60 started || fail "the program did not come up"
data="$home/.config/brindlewick/qmrk"
grep -qx "Settings file: $data/settings.json" "$out" || fail "the settings file is not in $data"

# The user closes the window: the window manager's close request (WM_DELETE_WINDOW, what
# Alt+F4 makes openbox send, sent here straight to the window: it needs no keyboard focus). The
# program saves and ends with 0.
# No window is an empty answer, not a failure (xdotool search ends with 1 when it finds none,
# and with an X error when a window goes away during the search: then it is looked for again).
# The searches are functions: wait_for calls them afresh each time it looks.
main_window() { xdotool search --onlyvisible --name '^QMRK$' 2>/dev/null | head -n 1 || true; }
window_shown() { window=$(main_window); [ -n "$window" ]; }
window_gone() { [[ "$(xwininfo -id "$window" 2>/dev/null)" != *IsViewable* ]]; }
wait_for 60 window_shown || fail "no main window"
"$close_window" "$window" || fail "the close request did not reach the main window"
wait_for 60 window_gone || fail "the main window did not close"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
# A first start writes an empty settings file, which profiles later fill.
[ -s "$data/settings.json" ] || fail "no settings file in $data"
[ ! -e "$root/usr/bin/data" ] || fail "the program wrote beside its executable"
[ ! -e "$work/cwd/data" ] || fail "the program wrote into its working directory"

echo "== removing the package leaves the user's settings"
kept=$(sha256sum <"$data/settings.json")
dpkg_root --purge qmrk >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "dpkg could not remove it"; }
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after removal: $left"
[ "$(sha256sum <"$data/settings.json")" = "$kept" ] || fail "removal changed the user's settings"
echo "PASS"
