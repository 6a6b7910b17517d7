#!/bin/sh
# Starts or stops a private PostgreSQL server for the database tests.
#   pg_fixture.sh start <dir> <port>   initialises <dir>/data, listens on 127.0.0.1:<port> and on a
#                                      socket in <dir>, creates the login role the tests use
#   pg_fixture.sh stop <dir> <port>    stops the server and removes <dir>
# The server refuses to run as root, so as root every server command runs as the postgres user.
# Tests log in over TCP as role "kestrov" with password "kestrov" (the role may create databases);
# the superuser "postgres" logs in over the socket without a password.
set -eu

action=${1:?usage: pg_fixture.sh start|stop <dir> <port>}
dir=${2:?missing directory}
port=${3:?missing port}

bindir=${KESTROV_PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && bindir=$candidate
  done
fi
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || { echo "pg_fixture: initdb not found" >&2; exit 1; }

as_server_user() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
}

case "$action" in
  start)
    # A server left over from an interrupted run would hold the port: stop it first.
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then
      chown postgres:postgres "$dir"
    fi
    as_server_user "$bindir/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=100" \
        start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    as_server_user "$bindir/psql" -X -q -h "$dir" -p "$port" -U postgres -d postgres \
        -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE kestrov LOGIN CREATEDB PASSWORD 'kestrov'" ||
      { stop_server; exit 1; }
    echo "PostgreSQL test server on 127.0.0.1:$port ($dir)"
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg_fixture.sh start|stop <dir> <port>" >&2
    exit 2
    ;;
esac
