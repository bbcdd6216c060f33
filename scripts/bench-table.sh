#!/usr/bin/env bash
# One table per metric from one run of the benchmark binary: the real-time
# factor on one core, the transforms done the scalar way and the lane way,
# the whole call over its lane floor, the share of pocketfft's scratch
# allocation, and the scaling over 0 to 16 worker threads on 60 s.
#
# usage: scripts/bench-table.sh [BUILD_DIR]   (default: build; configured
#        with -DPSYQUANT_BUILD_BENCHMARKS=ON, psyquant_benchmarks built)
# environment:
#   BENCH_THREADS=0    leave out the thread scaling (the longest part)
#   BENCH_CALLGRIND=0  leave out the instruction counts
#   BENCH_JOBS=N       callgrind runs side by side (default 4)
#   BENCH_OUT=DIR      keep the raw results there (default: a temporary folder)
#   BENCH_REPORT_ONLY=1  print the tables of the results in BENCH_OUT again
#
# Times on a loaded machine are noisy: the one-core comparisons take the
# fastest of several runs, and callgrind (on 1 s of sound, where
# PSYQUANT_BENCH_SECONDS=1 shortens the one-core sound) gives the same
# comparisons in instructions, which do not depend on the load. Thread
# scaling can only be read on a machine with free cores.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build}
binary=$build/bench/psyquant_benchmarks
if [ ! -x "$binary" ]; then
  echo "no $binary: configure with -DPSYQUANT_BUILD_BENCHMARKS=ON and build it" >&2
  exit 1
fi
out=${BENCH_OUT:-$(mktemp -d)}
mkdir -p "$out"
jobs=${BENCH_JOBS:-4}

# One run of the binary for every figure but the instruction counts.
run_benchmarks() {
  local filter='^BM_LoudnessStationary/10$|^BM_LoudnessTime/10$|^BM_SharpnessDin$|^BM_SoundLevel$'
  filter+='|^BM_RoughnessDw$|^BM_TonalityAures/min_time|^BM_EcmaTonalAnalysis/iter'
  filter+='|^BM_RoughnessEcma/iter|OverLaneFloor|^BM_TransformScratch/.*/seconds:10/'
  if [ "${BENCH_THREADS:-1}" != 0 ]; then filter+='|Threads/threads:'; fi
  echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >"$out/load.txt"
  if ! "$binary" --benchmark_filter="$filter" --benchmark_out="$out/bench.json" \
    --benchmark_out_format=json >"$out/bench.txt" 2>&1; then
    cat "$out/bench.txt" >&2
    exit 1
  fi
  echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
}

run_callgrind() {
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.callgrind" "$@" \
    >"$out/$name.log" 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$out/$name.callgrind" \
    >"$out/$name.annotate" 2>/dev/null
}

# Instruction counts: per metric, the lane-floor benchmark on 1 s of sound
# (the whole call, the scalar way and the lane way are functions of their
# own) and the one-shot call alone with its malloc and free.
families=(LoudnessStationary LoudnessTime RoughnessDw TonalityAures EcmaTonalAnalysis RoughnessEcma)
exports=(pq_loudness_stationary pq_loudness_time pq_roughness_dw pq_tonality_aures
  pq_ecma_tonal_analysis pq_roughness_ecma)
count_instructions() {
  local running=0
  for i in "${!families[@]}"; do
    PSYQUANT_BENCH_SECONDS=1 run_callgrind "floor_$i" "$binary" \
      --benchmark_filter="^BM_${families[$i]}OverLaneFloor" &
    run_callgrind "scratch_$i" --toggle-collect="${exports[$i]}" "$binary" \
      --benchmark_filter="^BM_TransformScratch/family:$i/seconds:1/" &
    running=$((running + 2))
    if [ "$running" -ge "$jobs" ]; then
      wait
      running=0
    fi
  done
  wait
}

if [ -z "${BENCH_REPORT_ONLY:-}" ]; then
  echo "running the benchmarks into $out" >&2
  run_benchmarks
  if [ "${BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
    echo "counting instructions with callgrind" >&2
    count_instructions
  fi
fi

python3 - "$out" <<'EOF'
import json, os, re, sys

out = sys.argv[1]
with open(os.path.join(out, "bench.json")) as f:
    runs = json.load(f)["benchmarks"]

def find(pattern):
    return [r for r in runs if re.search(pattern, r["name"])]

def one(pattern):
    found = find(pattern)
    return found[0] if found else None

def annotate(name):
    path = os.path.join(out, name + ".annotate")
    if not os.path.exists(path):
        return None
    total, parts = 0, {"whole": 0, "scalar": 0, "lanes": 0, "malloc": 0}
    for line in open(path, errors="replace"):
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$", line)
        if not m:
            continue
        ir, what = int(m.group(1).replace(",", "")), m.group(2)
        if what.startswith("PROGRAM TOTALS"):
            total = ir
        elif "pq_bench::whole_call<" in what:
            parts["whole"] += ir
        elif "pq_bench::scalar_way<" in what:
            parts["scalar"] += ir
        elif "pq_bench::lane_way<" in what:
            parts["lanes"] += ir
        elif re.match(r"\?\?\?:(malloc|free) \[.*psyquant_benchmarks\]", what):
            parts["malloc"] += ir
    parts["total"] = total
    return parts

def fmt(value, digits=3):
    if value is None:
        return "-"
    if abs(value) >= 100:
        return f"{value:.0f}"
    return f"{value:.{digits}g}"

metrics = [
    ("Stationary loudness (ISO 532-1)", r"^BM_LoudnessStationary/10$", "LoudnessStationary",
     "BM_LoudnessStationaryAnalyserThreads", 0, "third-octave bank"),
    ("Time-varying loudness (ISO 532-1)", r"^BM_LoudnessTime/10$", "LoudnessTime",
     "BM_LoudnessTimeAnalyserThreads", 1, "third-octave bank and smoothing"),
    ("Daniel-Weber roughness", r"^BM_RoughnessDw$", "RoughnessDw", "BM_RoughnessDwThreads", 2,
     "complex FFT 9600"),
    ("Aures tonality", r"^BM_TonalityAures/min_time", "TonalityAures",
     "BM_TonalityAuresThreads", 3, "complex FFT 12000"),
    ("ECMA-418-2 tonality", r"^BM_EcmaTonalAnalysis/iter", "EcmaTonalAnalysis",
     "BM_EcmaTonalAnalyserThreads", 4, "real FFT 2w per block and band, 16384 per own band"),
    ("ECMA-418-2 roughness", r"^BM_RoughnessEcma/iter", "RoughnessEcma", "BM_RoughnessEcmaThreads",
     5, "complex FFT 16384 and 512"),
    ("Sharpness (DIN 45692, from the stationary pattern)", r"^BM_SharpnessDin$", None, None, None,
     None),
    ("Sound level", r"^BM_SoundLevel$", None, None, None, None),
]

print(open(os.path.join(out, "load.txt")).read().strip())
print("one core: 10 s of the benchmark sound, times the fastest run; Ir: callgrind on 1 s;")
print("threads: workers beside the calling thread, 60 s of sound, wall clock")
for title, rtf_pattern, floor, threads, family, transforms in metrics:
    print()
    print(f"## {title}")
    print()
    print("| figure | value |")
    print("| --- | --- |")
    r = one(rtf_pattern)
    if r:
        print(f"| real-time factor, one core | {fmt(r.get('realtime_x'))} "
              f"(peak heap {r.get('peak_bytes', 0) / 1e6:.2f} MB) |")
    if floor:
        f = one(rf"^BM_{floor}OverLaneFloor")
        ir = annotate(f"floor_{family}")
        if f:
            print(f"| transforms alone ({transforms}) | scalar {fmt(f['scalar_transforms_ms'])} ms, "
                  f"lanes {fmt(f['lane_transforms_ms'])} ms: lanes {fmt(f['lanes_speedup'])}x faster "
                  f"({f.get('label', '')}) |")
            print(f"| whole call / lane floor, time | {fmt(f['whole_over_lane_floor'])} "
                  f"(whole {fmt(f['whole_ms'])} ms) |")
        if ir and ir["lanes"]:
            print(f"| whole call / lane floor, Ir | {fmt(ir['whole'] / ir['lanes'])} "
                  f"(scalar / lanes {fmt(ir['scalar'] / ir['lanes'])}) |")
        s = one(rf"^BM_TransformScratch/family:{family}/seconds:10/")
        irs = annotate(f"scratch_{family}")
        if s:
            ir_share = ""
            if irs and irs["total"]:
                ir_share = f", Ir share of malloc+free {100 * irs['malloc'] / irs['total']:.3f} %"
            print(f"| pocketfft scratch | {100 * s['scratch_share']:.3f} % of the call's cycles"
                  f"{ir_share}; {fmt(s['scratch_allocs'])} allocations ({fmt(s['scratch_MB'])} MB) "
                  f"per call of 10 s, {fmt(s['ns_per_scratch'])} ns each, "
                  f"{fmt(s['allocs'])} allocations in all, {fmt(s['minor_faults'])} page faults |")
    if threads:
        rows = find(rf"^{threads}/threads:")
        if rows:
            cells = []
            for row in rows:
                n = re.search(r"threads:(\d+)", row["name"]).group(1)
                same = "" if row.get("identical", 1) == 1 else " DIFFERENT BITS"
                cells.append(f"{n}: {fmt(row['realtime_x'])}x ({fmt(row.get('speedup'))}){same}")
            print("| threads on 60 s: real time x (speed-up over 0) | " + ", ".join(cells) + " |")
EOF
