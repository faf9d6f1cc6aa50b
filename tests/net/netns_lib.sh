# The test network of the multi-machine scripts, sourced by them inside the
# private network and mount namespace they run in: a bridge, machines in
# namespaces of their own on it, and the faults a network may have.

# netnsMake <count>: namespaces m1..m<count> with addresses 10.29.0.<i>/24 on
# the bridge lobby0, each by a veth pair (v<i> on the bridge, e<i> inside).
netnsMake() {
    mkdir -p /run/netns
    mount -t tmpfs none /run/netns
    ip link set lo up
    ip link add lobby0 type bridge
    ip link set lobby0 up
    local i
    for i in $(seq "$1"); do
        ip netns add m$i
        ip link add v$i type veth peer name e$i
        ip link set v$i master lobby0 up
        ip link set e$i netns m$i
        ip -n m$i link set lo up
        ip -n m$i addr add 10.29.0.$i/24 broadcast 10.29.0.255 dev e$i
        ip -n m$i link set e$i up
        # A datagram to 255.255.255.255 leaves by the subnet's own link.
        ip -n m$i route add 255.255.255.255 dev e$i
    done
}

# netnsNeedTools <tool>...: exit 77 (skipped) when one is missing.
netnsNeedTools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
    done
}

# netnsLoss <i> <percent>: machine i's namespace drops that share of the
# game's datagrams (port 929) at random, those that arrive and those it
# sends, so a datagram between two such machines passes two draws.
netnsLoss() {
    ip netns exec m$1 nft -f - <<NFT
table inet loss {
    chain in { type filter hook input priority 0; udp dport 929 numgen random mod 100 < $2 drop; }
    chain out { type filter hook output priority 0; udp dport 929 numgen random mod 100 < $2 drop; }
}
NFT
}

# netnsDelay <i> <MS+JITTER> <work folder>: machine i's link runs through a
# vde hub and a wirefilter that hold every frame MS milliseconds, give or
# take JITTER, both ways: v<i> leaves the lobby's bridge for one of its own
# with tap a<i>; the hub on a<i> and the filter carry frames to tap b<i> on
# the lobby's. The filters run in sessions of their own (netnsStopFilters).
netnsDelay() {
    local i=$1 delay=$2 work=$3
    ip tuntap add dev a$i mode tap
    ip tuntap add dev b$i mode tap
    ip link add own$i type bridge
    ip link set own$i up
    ip link set v$i nomaster
    ip link set v$i master own$i up
    ip link set a$i master own$i up
    ip link set b$i master lobby0 up
    vde_switch --daemon --hub --tap a$i --sock "$work/hub$i" --pidfile "$work/hub$i.pid" </dev/null >"$work/hub$i.log" 2>&1
    for _ in $(seq 50); do [ -S "$work/hub$i/ctl" ] && break; sleep 0.1; done
    setsid -f sh -c "echo \$\$ >'$work/filter$i.pid'; sleep infinity | exec wirefilter -v '$work/hub$i':tap://b$i -d $delay" \
        </dev/null >"$work/filter$i.log" 2>&1
}

# netnsStopFilters <work folder>: ends the hubs and the filters' groups.
netnsStopFilters() {
    local f
    for f in "$1"/filter*.pid; do [ -f "$f" ] && kill -- -"$(cat "$f")" 2>/dev/null; done
    for f in "$1"/hub*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
    return 0
}

# netnsCheckDelay <MS+JITTER>: fails unless a round trip between machines 2
# and 1 takes at least twice MS (a frame passes two delayed links each way).
netnsCheckDelay() {
    command -v ping >/dev/null || return 0
    local rtt
    rtt=$(ip netns exec m2 ping -q -c 5 -i 0.2 10.29.0.1 | awk -F/ '/^rtt/ { printf "%d", $5 }')
    echo "round trip between two players: ${rtt:-none} ms"
    [ "${rtt:-0}" -ge $((2 * ${1%%+*})) ] || { echo "FAIL: the links are not delayed (round trip ${rtt:-none} ms)"; exit 1; }
}
