#!/usr/bin/env bash
# The door for a real chat: the sample configuration copied to a fresh
# directory, the door in the top tmux pane as the sysop's console (listening
# on a free port) and the telnet client in the bottom pane as the caller.
#   tests/demo.sh BUILD_DIR [D]     (D: chat at once, without paging)
set -euo pipefail

BUILD=$(cd "${1:?usage: tests/demo.sh BUILD_DIR [D]}" && pwd)
MODE=${2:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

for tool in tmux telnet; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is needed (./run deps installs it)"; exit 1; }
done
[ -x "$BUILD/konverso" ] || { echo "demo: $BUILD/konverso is not built"; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/konverso-demo-XXXXXX")
# A program directory as a sysop makes one: the samples with absolute names.
"$BUILD/konverso" --init "$DIR" >/dev/null

# A port nobody listens on. The probe must not connect to the door itself:
# the door takes the first caller that connects.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PORT=
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 20000))
  if ! port_in_use "$p"; then PORT=$p; break; fi
done
[ -n "$PORT" ] || { echo "demo: no free port found"; exit 1; }

SESSION=konverso-demo-$$
ARG=
[ "$MODE" = D ] && ARG=D
HINT="Ctrl-b o switches between the sysop (top) and the caller (bottom); Esc in the top pane ends the chat."

# The sysop's pane: the door with that directory as its home.
SYSOP="cd '$DIR' && '$BUILD/konverso' $ARG --home '$DIR' --dropfile '$DIR/DOOR32.SYS' --listen 127.0.0.1:$PORT; \
code=\$?; echo; echo \"konverso ended with exit code \$code; files in $DIR\"; \
echo 'Enter closes the demo.'; read _; tmux kill-session -t $SESSION"
# The caller's pane waits until the door listens (it announces it on its
# console), then dials in.
CALLER="echo '$HINT'; \
until tmux capture-pane -p -t $SESSION:0.0 | grep -q 'Waiting for a caller'; do sleep 0.1; done; \
telnet 127.0.0.1 $PORT; echo 'The line is closed.'; read _"

tmux new-session -d -s "$SESSION" -x 80 -y 54 "$SYSOP"
tmux split-window -v -t "$SESSION:0" -l 26 "$CALLER"
tmux select-pane -t "$SESSION:0.0"
tmux set-option -t "$SESSION" status-right "Ctrl-b o: other pane" >/dev/null
echo "$HINT"
if [ -n "${TMUX:-}" ]; then
  exec tmux switch-client -t "$SESSION"
fi
exec tmux attach-session -t "$SESSION"
