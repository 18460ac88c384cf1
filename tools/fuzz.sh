#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (tree build-fuzz) and runs each for a while.
# The committed corpus fuzz/corpus/<target>/ is read, never written: new
# inputs go to build-fuzz/corpus/<target>/, findings to build-fuzz/findings/.
#
#   tools/fuzz.sh [seconds per target] [target...]   (default 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(wire_split text_rules gbk_conversion console_read buzzer_read picture web_session)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_all

mkdir -p build-fuzz/findings
status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  mkdir -p "$work"
  maxlen=16384
  [ "$t" = picture ] && maxlen=65536
  log=build-fuzz/fuzz_$t.log
  if QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=fuzz/lsan.supp build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" \
       -max_len="$maxlen" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
       -artifact_prefix=build-fuzz/findings/"$t"- "$work" fuzz/corpus/"$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    echo "$t: ${runs:-?} executions in ${seconds} s, nothing found"
  else
    echo "$t: FOUND something, see $log and build-fuzz/findings/"
    status=1
  fi
done
exit $status
