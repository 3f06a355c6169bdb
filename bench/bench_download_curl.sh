#!/bin/sh
# The limits for bench_download: curl on Linux making the same requests to the
# same native server (bench/bench_download_server.py) as Download All, in one
# process with keep-alive, asking for compression as the program does: the
# addresses one after the other (when <serial> is 1), and <parallel> at a time
# with --parallel.
# Started by bench_download.exe; by hand:
#     bench/bench_download_curl.sh <port> <count> <hosts> <etag> <repeats> <out-dir> \
#         [<parallel> [<host prefix> [<serial>]]]
# Feed n is http://<prefix><n % hosts + 1>:<port>/feed/<n>.xml (prefix 127.0.0.). Writes
# "<one after the other 200 s> <304 s> <parallel 200 s> <304 s>" (medians of
# the repeats) to <out-dir>/results, then creates <out-dir>/done.
set -u
port=$1 count=$2 hosts=$3 etag=$4 repeats=$5 out=$6
parallel=${7:-8} prefix=${8:-127.0.0.} serial=${9:-1}
mkdir -p "$out/files"
rm -f "$out/done" "$out/results"

# One config file of url/output pairs; the bodies go to files, as the
# program's do.
cfg200="$out/requests200.cfg" cfg304="$out/requests304.cfg"
: > "$cfg200"
i=0
while [ "$i" -lt "$count" ]; do
  printf 'url = "http://%s%s:%s/feed/%s.xml"\noutput = "%s/files/%s.xml"\n' \
    "$prefix" "$((i % hosts + 1))" "$port" "$i" "$out" "$i" >> "$cfg200"
  i=$((i + 1))
done
{ printf 'header = "If-None-Match: \\"%s\\""\n' "$etag"; cat "$cfg200"; } > "$cfg304"

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.6f", $2 - $1 }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

timed() {  # $@: curl arguments
  t0=$(now)
  curl -s --compressed "$@" 2>/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}

s200="" s304="" p200="" p304=""
r=0
while [ "$r" -lt "$repeats" ]; do
  if [ "$serial" = 1 ]; then
    s200="$s200 $(timed -K "$cfg200")"
    s304="$s304 $(timed -K "$cfg304")"
  else
    s200="$s200 0" s304="$s304 0"
  fi
  p200="$p200 $(timed --parallel --parallel-max "$parallel" -K "$cfg200")"
  p304="$p304 $(timed --parallel --parallel-max "$parallel" -K "$cfg304")"
  r=$((r + 1))
done
echo "$(echo "$s200" | median) $(echo "$s304" | median) $(echo "$p200" | median) $(echo "$p304" | median)" \
  > "$out/results"
touch "$out/done"
