# Sourced by the scripts: start_virtual_display [WxHxD] starts Xvfb on a free display number
# with openbox on it, exports DISPLAY, and records the processes so stop_virtual_display can
# end them. QMRK_MONITORS ("WxH+X+Y WxH+X+Y ...") divides the one screen into monitors side by
# side, as a desktop of several screens has them; the first is the primary one.
start_virtual_display() {
  local screen="${1:-1920x1080x24}"
  local fifo display_number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 "$screen" -nolisten tcp -ac ${QMRK_XVFB_ARGS:-} 7>"$fifo" >/dev/null 2>&1 &
  QMRK_XVFB_PID=$!
  read -r display_number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  openbox --sm-disable >/dev/null 2>&1 &
  QMRK_WM_PID=$!
  # Wait until the window manager has taken the root window, so the first window is managed.
  local tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ]; then echo "openbox did not start on $DISPLAY" >&2; break; fi
    sleep 0.05
  done
  set_monitors
}

set_monitors() {
  [ -n "${QMRK_MONITORS:-}" ] || return 0
  local index=0 monitor width height x y output
  for monitor in $QMRK_MONITORS; do
    IFS='x+' read -r width height x y <<<"$monitor"
    # Sizes in millimetres as at 96 dots per inch; the output goes with the primary.
    output=none
    [ "$index" = 0 ] && output=screen
    xrandr --setmonitor "QMRK-$index" \
      "$width/$((width * 254 / 960))x$height/$((height * 254 / 960))+$x+$y" "$output" >/dev/null
    index=$((index + 1))
  done
  xrandr --output screen --primary
}

stop_virtual_display() {
  [ -n "${QMRK_WM_PID:-}" ] && kill "$QMRK_WM_PID" 2>/dev/null
  [ -n "${QMRK_XVFB_PID:-}" ] && kill "$QMRK_XVFB_PID" 2>/dev/null
  wait 2>/dev/null || true
}
