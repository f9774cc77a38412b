#!/usr/bin/env bash
# The seed corpus played against a machine service over its socket, as another application's
# requests would reach it: the service must answer every input, stay up, and once stopped have
# closed every handle the player left and hold nothing in its pool.
# Usage: replay_over_service.sh MACHINE_PROGRAM REPLAY_PROGRAM CORPUS_FOLDER
set -uo pipefail
machine=$1 replay=$2 corpus=$3
work=$(mktemp -d)
service=""
cleanup() {
  [ -n "$service" ] && kill -KILL "$service" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Sections of this run only, seen by both processes.
export CAPDRV_SHM_PREFIX="capdrv-fuzz-service-$$"
socket="$work/machine.sock"

"$machine" --cards 4 --rate 1 --socket "$socket" --state "$work/state" --virtual-camera >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 600); do
  grep -q "serving on" "$work/service.log" && break
  kill -0 "$service" 2>/dev/null || { echo "the service did not start:"; cat "$work/service.log"; exit 1; }
  sleep 0.1  # waiting for another process to come up, not for a result of ours
done
grep -q "serving on" "$work/service.log" || { echo "the service did not start in a minute"; exit 1; }

"$replay" --machine "$socket" "$corpus" >"$work/replay.log" 2>&1
replayed=$?
tail -n 1 "$work/replay.log"
kill -0 "$service" 2>/dev/null || { echo "the service died under the replayed requests:"; cat "$work/service.log"; exit 1; }
kill -TERM "$service"
wait "$service"
stopped=$?
service=""
if [ "$replayed" -ne 0 ]; then
  echo "the replay failed ($replayed):"; tail -n 20 "$work/replay.log"; exit 1
fi
grep "machine: handles still open\|pool ledger" "$work/service.log"
if [ "$stopped" -ne 0 ] || ! grep -q "pool ledger: empty" "$work/service.log"; then
  echo "the service did not stop clean ($stopped):"; tail -n 30 "$work/service.log"; exit 1
fi
