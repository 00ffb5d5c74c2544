#!/usr/bin/env bash
# Two "machines" on one host for the benchmark: a one-brick GlusterFS volume served from a network namespace of its
# own and mounted twice, each FUSE client in its own namespace with its own address, with the volume and mount
# options that keep what one client wrote current for the other (client caches off, no attribute or entry caching).
#
#   bench/glusterfs_two_mounts.sh run COMMAND [ARGS...]   brings it up, runs COMMAND with SEM_A and SEM_B (the same
#                                                         directory of the volume through either mount) in its
#                                                         environment, and takes it all down, also on failure
#   bench/glusterfs_two_mounts.sh up | down               the two halves, for a session by hand (WORK must be kept)
#
# Settings from the environment: PREFIX (of the namespaces and links, at most 6 characters, default nbm), NET (the
# first three parts of a free /24, default 10.213.82), VOLUME (default ${PREFIX}vol), WORK (the brick, mount points,
# glusterd's state and logs; default a new directory from mktemp). Needs root, /dev/fuse and Debian's
# glusterfs-server and glusterfs-client. glusterd runs with a working directory, run directory and command socket
# of its own under WORK, so it never touches /var/lib/glusterd or another glusterd on the host.
set -euo pipefail
PREFIX=${PREFIX:-nbm}
NET=${NET:-10.213.82}
VOLUME=${VOLUME:-${PREFIX}vol}
S=${PREFIX}S A=${PREFIX}A B=${PREFIX}B

gluster_cli() { ip netns exec "$S" gluster --mode=script --glusterd-sock="$WORK/glusterd/cli.socket" "$@"; }

up() {
  mkdir -p "$WORK/brick" "$WORK/mntA" "$WORK/mntB" "$WORK/log" "$WORK/glusterd/state" "$WORK/glusterd/run"
  for ns in "$S" "$A" "$B"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip -n "$S" link add "${PREFIX}br0" type bridge
  ip -n "$S" addr add "$NET.1/24" dev "${PREFIX}br0"
  ip -n "$S" link set "${PREFIX}br0" up
  local c n=10
  for c in A B; do
    n=$((n + 1))
    ip link add "${PREFIX}${c}0" netns "${PREFIX}${c}" type veth peer name "${PREFIX}${c}s" netns "$S"
    ip -n "$S" link set "${PREFIX}${c}s" master "${PREFIX}br0"
    ip -n "$S" link set "${PREFIX}${c}s" up
    ip -n "${PREFIX}${c}" link set "${PREFIX}${c}0" up
    ip -n "${PREFIX}${c}" addr add "$NET.$n/24" dev "${PREFIX}${c}0"
  done
  sed -e "s|option working-directory .*|option working-directory $WORK/glusterd/state|" \
      -e "s|^end-volume|    option run-directory $WORK/glusterd/run\n    option glusterd-sockfile $WORK/glusterd/cli.socket\nend-volume|" \
      /etc/glusterfs/glusterd.vol >"$WORK/glusterd/glusterd.vol"
  ip netns exec "$S" glusterd -f "$WORK/glusterd/glusterd.vol" -p "$WORK/glusterd/glusterd.pid" \
    --log-file="$WORK/log/glusterd.log"
  local i
  for i in $(seq 100); do gluster_cli volume list >/dev/null 2>&1 && break; sleep 0.1; done
  gluster_cli volume create "$VOLUME" "$NET.1:$WORK/brick" force >/dev/null
  # What one client wrote must be what the other reads under a lock: no client-side caches of data or attributes.
  for o in write-behind stat-prefetch quick-read open-behind io-cache read-ahead; do
    gluster_cli volume set "$VOLUME" "performance.$o" off >/dev/null
  done
  gluster_cli volume start "$VOLUME" >/dev/null
  # Each client daemon lives in its machine's network namespace; its mount appears in the host's mount namespace.
  for c in A B; do
    nsenter --net="/run/netns/${PREFIX}${c}" glusterfs --volfile-server="$NET.1" --volfile-id="$VOLUME" \
      --attribute-timeout=0 --entry-timeout=0 --direct-io-mode=enable \
      --log-file="$WORK/log/client$c.log" "$WORK/mnt$c"
  done
  for i in $(seq 100); do mountpoint -q "$WORK/mntA" && mountpoint -q "$WORK/mntB" && break; sleep 0.1; done
  mountpoint -q "$WORK/mntA" && mountpoint -q "$WORK/mntB"
  mkdir -p "$WORK/mntA/sem"
  for i in $(seq 100); do [ -d "$WORK/mntB/sem" ] && break; sleep 0.1; done
  [ -d "$WORK/mntB/sem" ]
}

# Whatever of it is up goes; every step may find its part missing.
down() {
  local m pid
  for m in "$WORK/mntA" "$WORK/mntB"; do
    mountpoint -q "$m" 2>/dev/null && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  if ip netns pids "$S" >/dev/null 2>&1; then
    gluster_cli volume stop "$VOLUME" force >/dev/null 2>&1 || true
    gluster_cli volume delete "$VOLUME" >/dev/null 2>&1 || true
    for pid in $(ip netns pids "$S"); do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 30); do [ -z "$(ip netns pids "$S")" ] && break; sleep 0.1; done
    for pid in $(ip netns pids "$S"); do kill -9 "$pid" 2>/dev/null || true; done
  fi
  for ns in "$A" "$B"; do # the client daemons, should an unmount have left one
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  for ns in "$S" "$A" "$B"; do ip netns del "$ns" 2>/dev/null || true; done
}

case "${1:-}" in
  up)
    : "${WORK:?set WORK to a work directory (it must be given again to take the set-up down)}"
    up
    echo "SEM_A=$WORK/mntA/sem SEM_B=$WORK/mntB/sem"
    ;;
  down)
    : "${WORK:?set WORK to the work directory given to up}"
    down
    ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run COMMAND [ARGS...]" >&2; exit 2; }
    made=""
    [ -n "${WORK:-}" ] || { WORK=$(mktemp -d /tmp/natter-glusterfs-XXXXXX); made=1; }
    trap 'down; [ -z "$made" ] || rm -rf "$WORK"' EXIT
    trap 'exit 130' INT TERM
    up
    SEM_A="$WORK/mntA/sem" SEM_B="$WORK/mntB/sem" "$@"
    ;;
  *)
    sed -n '2,16p' "$0" >&2
    exit 2
    ;;
esac
