# Sourced by ./run and build/*/wine-run: brings up the Wine session of $WINEPREFIX before a
# program whose output someone reads.
#
# The first program of a session has Wine start the session's own processes: services.exe
# with the services it starts, and the desktop process (explorer.exe /desktop). They live as
# long as the session and keep whatever handles they were given; a reader waiting for the end
# of a pipe they hold would wait for the end of the session. So a session that starts here
# starts with a program whose output goes nowhere (cmd.exe loads user32, which starts the
# desktop process and waits until its desktop is up), and the server is kept for
# HALVERN_WINE_LINGER seconds (default 10; set and empty: until wineserver -k) after its last
# program, so that the parallel test cases of one run share one session instead of racing a
# session that is ending. The lock keeps two callers from starting a session at the same time;
# both the wait for it and the start are bounded, so that one start that hangs (a display
# that does not answer) does not hold every later program.
wine_session_up() {
  [ -f "$WINEPREFIX/system.reg" ] || return 0
  # The server and the session's processes outlive this: they must not inherit the lock.
  (
    flock -w 180 9 || echo "wine-session: the session of $WINEPREFIX did not come up within 180 s" >&2
    if TMPDIR=/tmp command wineserver -p"${HALVERN_WINE_LINGER-10}" </dev/null >/dev/null 2>&1 9>&-; then
      local rc=0
      TMPDIR=/tmp timeout -k 5 120 wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || rc=$?
      [ $rc -eq 0 ] || echo "wine-session: cmd.exe starting the session of $WINEPREFIX exited $rc (124: not within 120 s)" >&2
    fi
    flock -u 9
  ) 9>"$WINEPREFIX/.session-lock"
}
