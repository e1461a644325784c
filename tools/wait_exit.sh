# Sourced by the by-hand run scripts. wait_exit PID TENTHS: waits up to TENTHS tenths of a
# second for PID (a child of the calling shell) to end and sets `code` to its exit status, or
# to "timeout" after killing it when it did not end in time.
wait_exit() {
  local pid=$1 tenths=$2
  code=timeout
  for _ in $(seq "$tenths"); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      code=$?
      return
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
