#!/usr/bin/env bash
# MD5 throughput of the system's digest beside md5sum on the same file.
# usage: bench/md5_vs_md5sum.sh BUILD_DIR [MiB]   (BUILD_DIR configured with -DQV_BUILD_BENCH=ON)
set -euo pipefail
build=$1 mib=${2:-512}
file=$(mktemp /tmp/qvmd5.XXXXXX)
trap 'rm -f "$file"' EXIT
head -c "$((mib * 1048576))" /dev/urandom >"$file"
cat "$file" >/dev/null  # both runs read from the page cache

seconds() { local s e; s=$(date +%s.%N); "$@" >/tmp/qvmd5.out.$$; e=$(date +%s.%N); awk "BEGIN{print $e - $s}"; }
t_ref=$(seconds md5sum "$file"); ref=$(cut -d' ' -f1 /tmp/qvmd5.out.$$)
t_ours=$(seconds "$build/bin/qv_md5sum" "$file"); ours=$(cut -d' ' -f1 /tmp/qvmd5.out.$$)
rm -f /tmp/qvmd5.out.$$
[ "$ref" = "$ours" ] || { echo "digests differ: md5sum $ref, ours $ours"; exit 1; }
awk -v mib="$mib" -v r="$t_ref" -v o="$t_ours" 'BEGIN {
  printf "md5sum     %8.1f MiB/s\n", mib / r
  printf "qv_md5sum  %8.1f MiB/s\n", mib / o
  printf "ratio (ours / md5sum): %.2f\n", r / o }'
