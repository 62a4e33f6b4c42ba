# Sourced by the SMB benchmarks: starts a Samba server on 127.0.0.1 with one writable share, "share",
# in "$work/server" for the current user. Sets user, password, port, server and smbd_pid;
# stop_server stops it. Needs smbd, smbpasswd and python3.
PATH="$PATH:/usr/sbin:/sbin"

stop_server() {
    [ -z "${smbd_pid:-}" ] || { kill -TERM -- "-$smbd_pid" 2>/dev/null || true; wait "$smbd_pid" 2>/dev/null || true; }
}

start_server() {
    user=$(id -un)
    password=Bench-42
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    server="$work/server"
    mkdir -p "$server"/{private,lock,state,cache,pid,ncalrpc,share}
    cat >"$server/smb.conf" <<EOF
[global]
server role = standalone server
smb ports = $port
interfaces = 127.0.0.1
bind interfaces only = yes
disable netbios = yes
private dir = $server/private
lock directory = $server/lock
state directory = $server/state
cache directory = $server/cache
pid directory = $server/pid
ncalrpc dir = $server/ncalrpc
log file = $server/log.%m
passdb backend = tdbsam:$server/private/passdb.tdb
load printers = no
printing = bsd
printcap name = /dev/null
disable spoolss = yes
server min protocol = SMB2_10
[share]
path = $server/share
read only = no
valid users = $user
EOF
    printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$server/smb.conf" -a -s "$user" >/dev/null
    setsid smbd --foreground --no-process-group -s "$server/smb.conf" </dev/null >/dev/null 2>&1 &
    smbd_pid=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
}
