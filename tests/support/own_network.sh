#!/bin/sh
# Runs a command in the network namespace that `unshare -n` gave it: loopback up, and one
# link with an address, a hardware address and a default route, as a desktop has, so that
# the agent finds its outbound address and MAC as it would there. Every test so wrapped
# has 127.0.0.1 to itself: its server can take the port the agents are built for while
# another test's server holds the same port in its own namespace.
set -eu
ip link set lo up
ip link add agent0 address 02:00:00:00:51:02 type veth peer name agent1
ip address add 10.51.0.2/24 dev agent0
ip address add 10.51.0.1/24 dev agent1
ip link set agent1 up
ip link set agent0 up
ip route add default via 10.51.0.1 dev agent0
exec "$@"
