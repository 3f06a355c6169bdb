#!/bin/sh
# The limit for bench_download: curl on Linux making the same requests, one
# after the other, to the server that bench_download.exe runs. Started by
# bench_download.exe; by hand (with a server answering /feed/<n>.xml):
#     bench/bench_download_curl.sh <port> <count> <etag> <repeats> <out-dir>
# Writes "<200 s> <304 s> <200 s per-process> <304 s per-process>" (medians of
# the repeats) to <out-dir>/results, then creates <out-dir>/done.
set -u
port=$1 count=$2 etag=$3 repeats=$4 out=$5
mkdir -p "$out/files"
rm -f "$out/done" "$out/results"

# One config file of url/output pairs: one curl process fetching every URL in
# turn. "Connection: close" gives each request a new connection, as the dialog's
# transfers have; the bodies go to files, as the dialog's do.
cfg200="$out/requests200.cfg" cfg304="$out/requests304.cfg"
: > "$cfg200"
i=0
while [ "$i" -lt "$count" ]; do
  printf 'url = "http://127.0.0.1:%s/feed/%s.xml"\noutput = "%s/files/%s.xml"\n' \
    "$port" "$i" "$out" "$i" >> "$cfg200"
  i=$((i + 1))
done
{ printf 'header = "If-None-Match: \\"%s\\""\n' "$etag"; cat "$cfg200"; } > "$cfg304"

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.6f", $2 - $1 }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

one_process() {  # $1: config file
  t0=$(now)
  curl -s -H "Connection: close" -K "$1"
  t1=$(now)
  elapsed "$t0" "$t1"
}

per_request() {  # $1: extra header or ""
  t0=$(now)
  i=0
  while [ "$i" -lt "$count" ]; do
    if [ -n "$1" ]; then
      curl -s -H "$1" -o "$out/files/$i.xml" "http://127.0.0.1:$port/feed/$i.xml"
    else
      curl -s -o "$out/files/$i.xml" "http://127.0.0.1:$port/feed/$i.xml"
    fi
    i=$((i + 1))
  done
  t1=$(now)
  elapsed "$t0" "$t1"
}

b200="" b304="" p200="" p304=""
r=0
while [ "$r" -lt "$repeats" ]; do
  b200="$b200 $(one_process "$cfg200")"
  b304="$b304 $(one_process "$cfg304")"
  p200="$p200 $(per_request "")"
  p304="$p304 $(per_request "If-None-Match: \"$etag\"")"
  r=$((r + 1))
done
echo "$(echo "$b200" | median) $(echo "$b304" | median) $(echo "$p200" | median) $(echo "$p304" | median)" \
  > "$out/results"
touch "$out/done"
