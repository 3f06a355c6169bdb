#!/bin/sh
# The limit for bench_inline_pictures: curl on Linux fetching the same pictures
# from the same native server (bench/bench_download_server.py --body-file), in
# one process with keep-alive, four at a time (--parallel --parallel-max 4).
# Started by bench_inline_pictures.exe; by hand:
#     bench/bench_inline_pictures_curl.sh <port> <count> <hosts> <repeats> <out-dir>
# Picture n is http://127.0.0.<n % hosts + 1>:<port>/feed/<n>.xml. Writes the
# median seconds to <out-dir>/results, then creates <out-dir>/done.
set -u
port=$1 count=$2 hosts=$3 repeats=$4 out=$5
mkdir -p "$out/files"
rm -f "$out/done" "$out/results"
cfg="$out/pictures.cfg"
: > "$cfg"
i=0
while [ "$i" -lt "$count" ]; do
  printf 'url = "http://127.0.0.%s:%s/feed/%s.xml"\noutput = "%s/files/%s.pic"\n' \
    "$((i % hosts + 1))" "$port" "$i" "$out" "$i" >> "$cfg"
  i=$((i + 1))
done
times=""
r=0
while [ "$r" -lt "$repeats" ]; do
  t0=$(date +%s.%N)
  curl -s --parallel --parallel-max 4 --config "$cfg" 2>/dev/null
  t1=$(date +%s.%N)
  times="$times $(echo "$t0 $t1" | awk '{ printf "%.6f", $2 - $1 }')"
  r=$((r + 1))
done
echo "$times" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' > "$out/results"
touch "$out/done"
