#!/bin/sh
# Stands in for the tunnel client in tests. FAKE_CLIENT_MODE picks the behaviour;
# FAKE_CLIENT_LOG names a file that receives the arguments, TUNNEL_TOKEN and "term" on SIGTERM,
# written FAKE_CLIENT_TERM_DELAY seconds after the signal (a client closing its connections).
log="${FAKE_CLIENT_LOG:-/dev/null}"
printf 'args:%s\n' "$*" >> "$log"
printf 'token:%s\n' "${TUNNEL_TOKEN:-}" >> "$log"

trap '[ -n "${FAKE_CLIENT_TERM_DELAY:-}" ] && sleep "$FAKE_CLIENT_TERM_DELAY"; echo term >> "$log"; exit 0' TERM

case "${FAKE_CLIENT_MODE:-address}" in
  address)
    echo "INF Requesting new quick Tunnel on trycloudflare.com..." >&2
    echo "INF |  https://Not-this.trycloudflare.com  |" >&2
    echo "INF |  https://calm-river-42.trycloudflare.com  |" >&2
    ;;
  stubborn)
    # Prints its address, then ignores SIGTERM.
    trap '' TERM
    echo "INF |  https://calm-river-42.trycloudflare.com  |" >&2
    ;;
  split)
    # One character written in two halves, a moment apart, then an early exit.
    printf 'caf\303'
    sleep 0.2
    printf '\251\n'
    exit 1
    ;;
  exit)
    # Long output, ending in a marker, then an early exit.
    i=0
    while [ $i -lt 40 ]; do echo "ERR line $i of the failure report"; i=$((i + 1)); done
    echo "ERR failed to connect: the end" >&2
    exit 3
    ;;
esac

# Short sleeps, so the trap runs soon after a signal and nothing outlives the script for long.
while :; do sleep 0.05; done
