# Shared by run-broadcast and run-captions: the comparison packages and the machine's state.

# uWebSockets for the comparison relays, into bench/node_modules (never part of make test).
ensure_uws() {
  if [[ ! -e "$here/node_modules/uwebsockets/uws.js" ]]; then
    npm install --prefix "$here" --no-save --ignore-scripts --no-audit --no-fund uwebsockets@3.0.6 >&2
  fi
}

# "cpu" line of /proc/stat: all ticks and the iowait ticks.
cpu_ticks() { awk '/^cpu /{t=0; for (i=2;i<=NF;i++) t+=$i; print t, $6}' /proc/stat; }

# Load average now, and the share of CPU time spent waiting for I/O since the ticks given.
machine_note() {
  local t0="$1" w0="$2" t1 w1
  read -r t1 w1 < <(cpu_ticks)
  printf 'load=%s wait=%s%%' "$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')" \
    "$(awk -v a="$((w1 - w0))" -v b="$((t1 - t0))" 'BEGIN{printf "%.1f", b ? 100*a/b : 0}')"
}

# Reads the server's lines up to "PORT <n>"; sets port (and key, from "KEY <k>").
read_port() {
  local line
  port="" key=""
  while [[ -z "$port" ]] && read -r line <&"${SERVER[0]}"; do
    case "$line" in KEY\ *) key="${line#KEY }" ;; PORT\ *) port="${line#PORT }" ;; esac
  done
}
