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
  # openbox runs its start-up command once it has read its configuration, taken the screen
  # and managed what was there, just before it starts handling events: a window mapped before
  # then can miss the focus it asks for. Wait for that command.
  local ready
  ready=$(mktemp -u /tmp/qmrk-openbox-ready.XXXXXX)
  mkfifo "$ready"
  # The system's configuration, less the animation of a window going down and coming back
  # unless QMRK_OPENBOX_ANIMATE_ICONIFY=yes asks for it: openbox draws it by moving and
  # shrinking the frame outside where the window stood, for a time that grows with the
  # machine's load, and only the tests made for it watch the screen through it.
  local config=()
  if [ -r /etc/xdg/openbox/rc.xml ]; then
    local animate=no
    [ "${QMRK_OPENBOX_ANIMATE_ICONIFY:-}" = yes ] && animate=yes
    QMRK_OPENBOX_RC=$(mktemp /tmp/qmrk-openbox-rc.XXXXXX)
    sed "s|<animateIconify>[a-z]*</animateIconify>|<animateIconify>$animate</animateIconify>|" \
      /etc/xdg/openbox/rc.xml >"$QMRK_OPENBOX_RC"
    config=(--config-file "$QMRK_OPENBOX_RC")
  fi
  openbox --sm-disable "${config[@]}" --startup "sh -c 'echo ready > $ready'" >/dev/null 2>&1 &
  QMRK_WM_PID=$!
  local answer=""
  read -r -t 120 answer <>"$ready" || true
  rm -f "$ready"
  if [ "$answer" != ready ]; then echo "openbox did not start on $DISPLAY" >&2; fi
  # The first synthetic key on a new display tells every client that the keyboard changed (the
  # X server's XKB NewKeyboardNotify), and openbox answers by dropping all its key bindings and
  # taking them again one by one, with a round trip to the server for each. On a busy machine
  # a key that comes meanwhile, such as a test's Alt+F4, goes to the focused window instead of
  # to openbox, and nothing closes. One key now, before any window: openbox has its bindings
  # back before it manages the first window, as it handles events in order.
  xdotool key shift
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
  if [ -n "${QMRK_OPENBOX_RC:-}" ]; then rm -f "$QMRK_OPENBOX_RC"; fi
}
