# Sourced by the Wine test runners: start_wine_prefix makes a fresh 64-bit Wine prefix in a
# temporary folder for the run (WINEPREFIX, exported), with one server that lives until
# stop_wine_prefix, which ends it and removes the prefix. Call it on a display of its own.
start_wine_prefix() {
  # Which characters Wine finds on the keyboard follows the X server's layout and the locale
  # the prefix runs in: fix both, so the hotkey tests give the same answers on every machine
  # (a machine without LANG would otherwise put a key under characters no US keyboard has).
  setxkbmap -layout us -model pc105 -option ""
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
  QMRK_WINE_PREFIX_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qmrk-wine.XXXXXX")
  export WINEPREFIX="$QMRK_WINE_PREFIX_DIR" WINEARCH=win64 WINEDEBUG=-all
  # No prompts to install Mono or Gecko: the tests need neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # One server for the whole run, so each program starts without booting Wine again.
  local started elapsed_ms
  started=$(date +%s%N)
  wineserver -p
  # Quiet when it works; what it said when it fails (the callers stop there).
  local boot_log="$QMRK_WINE_PREFIX_DIR.boot.log" status=0
  wineboot --init >"$boot_log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wineboot --init failed (exit code $status) in $WINEPREFIX; it printed:" >&2
    tail -n 40 "$boot_log" >&2
  fi
  rm -f "$boot_log"
  [ "$status" -eq 0 ] || return 1
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  echo "Wine prefix created in $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s"
}

stop_wine_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  [ -n "${QMRK_WINE_PREFIX_DIR:-}" ] && rm -rf "$QMRK_WINE_PREFIX_DIR"
}
