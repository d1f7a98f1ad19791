#!/usr/bin/env bash
# Requests per second of a served route (build/bench/web_bench) under wrk on
# loopback, beside nginx with one worker serving a static JSON file of the same
# body. Our server closes every connection after its answer, so nginx is
# measured that way too (keepalive_timeout 0); nginx with keep-alive is shown
# for reference. Prints each rate and the ratio.
# Usage: bench/web_bench.sh [seconds per run, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}

need=()
command -v wrk >/dev/null 2>&1 || need+=(wrk)
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  echo "web_bench: installing ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

make build >/dev/null
work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

body='{"id":42,"name":"Widget","price":1250,"tags":["tools","metal"],"in_stock":true}'

rate() {  # url -> requests per second reported by wrk
  wrk -t2 -c16 -d"${seconds}s" --latency "$1" >"$work/wrk.out"
  grep -E 'Non-2xx|Socket errors' "$work/wrk.out" >&2 || true
  awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out"
}

start_nginx() {  # keepalive_timeout; sets port
  local keepalive=$1
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$work/www/api/items"
  printf '%s' "$body" >"$work/www/api/items/42"
  cat >"$work/nginx.conf" <<CONF
user root;
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout $keepalive;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    default_type application/json;
  }
}
CONF
  "$nginx_bin" -c "$work/nginx.conf" -e "$work/nginx-error.log" >/dev/null 2>&1 &
  nginx_pid=$!
  for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/api/items/42" >/dev/null && break; sleep 0.1; done
}

stop_nginx() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

VEXLA_QUIET=1 build/bench/web_bench 0 >"$work/port" 2>"$work/web_bench.err" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
vexla_port=$(head -1 "$work/port")
[ "$(curl -s "http://127.0.0.1:$vexla_port/api/items/42")" = "$body" ] || { echo "web_bench: unexpected answer"; exit 1; }

vexla_rate=$(rate "http://127.0.0.1:$vexla_port/api/items/42")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""

start_nginx 0
nginx_rate=$(rate "http://127.0.0.1:$port/api/items/42")
stop_nginx
start_nginx 65
nginx_keepalive_rate=$(rate "http://127.0.0.1:$port/api/items/42")
stop_nginx

printf 'vexla served route (one connection per request): %12.0f req/s\n' "$vexla_rate"
printf 'nginx static file, 1 worker, no keep-alive:       %12.0f req/s\n' "$nginx_rate"
printf 'nginx static file, 1 worker, keep-alive:          %12.0f req/s\n' "$nginx_keepalive_rate"
python3 -c "import sys; v, n = map(float, sys.argv[1:]); print(f'ratio vexla / nginx (no keep-alive): {v / n:.2f}')" "$vexla_rate" "$nginx_rate"
