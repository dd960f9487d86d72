#!/bin/sh
# Talisman starts this with the node number as its first argument. Keep it
# in the door's directory beside wishboard-node and door.cfg.
exec "$(dirname "$0")/wishboard-node" "$1" /FD
