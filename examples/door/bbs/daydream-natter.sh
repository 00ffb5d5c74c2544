#!/bin/sh
# Natter under DayDream BBS (DOOR_TYPE 8): DayDream writes door.sys beside this script, the same file for every
# node, and passes the node number as the last argument. The drop file moves at once to a directory of the node's
# own, and Natter starts there from the door directory. Set DOOR to where the door directory is.
DOOR=/opt/bbs/doors/natter
for node; do :; done
[ -n "$node" ] || exit 1
cd "$DOOR" || exit 1
mkdir -p "daydream/node$node" || exit 1
mv -f door.sys "daydream/node$node/DOOR.SYS" || exit 1
exec /usr/local/bin/natter "$node" "/P$DOOR/daydream/node$node/"
