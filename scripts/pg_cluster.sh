# A throw-away PostgreSQL cluster for the test suite and the benchmarks, sourced by test.sh.
#   pg_cluster_start [--durable]   initdb + pg_ctl in a new temporary directory; exports
#                                  MERVANTA_TEST_POSTGRES     (Unix socket, superuser "mervanta")
#                                  MERVANTA_TEST_POSTGRES_TCP (127.0.0.1 with TLS available)
#   pg_cluster_stop                stops the cluster and removes its directory
# The server never runs as root: when the caller is root it runs as the "postgres" user of
# Debian's postgresql package. --durable keeps fsync on (for measurements); the suite runs
# without it, since the cluster is thrown away at the end anyway.
pg_cluster_bin=/usr/lib/postgresql/15/bin

pg_cluster_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_cluster_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pg_cluster_start() {
  local fsync=off
  [ "${1:-}" = "--durable" ] && fsync=on
  PG_CLUSTER_DIR=$(mktemp -d /tmp/mervanta-pg.XXXXXX)
  chmod 755 "$PG_CLUSTER_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PG_CLUSTER_DIR"
  local port
  port=$(pg_cluster_free_port)
  pg_cluster_as_owner "$pg_cluster_bin/initdb" -D "$PG_CLUSTER_DIR/data" -U mervanta --auth=trust -E UTF8 \
    --no-locale >"$PG_CLUSTER_DIR/initdb.log" 2>&1 || { cat "$PG_CLUSTER_DIR/initdb.log"; return 1; }
  # A self-signed certificate, so that sslmode=require can be tried over 127.0.0.1.
  pg_cluster_as_owner openssl req -new -x509 -days 2 -nodes -subj /CN=127.0.0.1 \
    -keyout "$PG_CLUSTER_DIR/data/server.key" -out "$PG_CLUSTER_DIR/data/server.crt" >/dev/null 2>&1
  pg_cluster_as_owner chmod 600 "$PG_CLUSTER_DIR/data/server.key"
  cat >>"$PG_CLUSTER_DIR/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$PG_CLUSTER_DIR'
max_connections = 200
fsync = $fsync
synchronous_commit = $fsync
full_page_writes = $fsync
ssl = on
CONF
  pg_cluster_as_owner "$pg_cluster_bin/pg_ctl" -D "$PG_CLUSTER_DIR/data" -l "$PG_CLUSTER_DIR/server.log" -w start \
    >/dev/null || { cat "$PG_CLUSTER_DIR/server.log"; return 1; }
  export MERVANTA_TEST_POSTGRES="host=$PG_CLUSTER_DIR port=$port user=mervanta dbname=postgres"
  export MERVANTA_TEST_POSTGRES_TCP="host=127.0.0.1 port=$port user=mervanta dbname=postgres"
  echo "PostgreSQL test cluster: $MERVANTA_TEST_POSTGRES"
}

pg_cluster_stop() {
  [ -n "${PG_CLUSTER_DIR:-}" ] || return 0
  pg_cluster_as_owner "$pg_cluster_bin/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_CLUSTER_DIR"
  PG_CLUSTER_DIR=
}
