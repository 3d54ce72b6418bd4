#!/usr/bin/env bash
# Instructions per second of 48 kHz audio (blocks of 128) for the model shapes the
# engine plays, counted by callgrind inside one second of processing.
#   bench/modelkit/model_costs.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
cmake --build "$build" --target modelkit_cost_run >/dev/null
profile="$(mktemp)"
trap 'rm -f "$profile"' EXIT
echo "| model | M instructions per second of audio |"
echo "|---|---:|"
for shape in small lite standard 18 20 22 24 32 lstm3 lstm8; do
  if ! valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measureOneSecond*' \
    --callgrind-out-file="$profile" "$build/bench/modelkit_cost_run" "$shape" >/dev/null 2>&1; then
    echo "| $shape | (not run: $("$build/bench/modelkit_cost_run" "$shape" 2>&1 | tail -1)) |"
    continue
  fi
  total=$(callgrind_annotate "$profile" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  case "$shape" in
    small) label="small WaveNet (3 channels, ReLU; slimmable_wavenet.nam of the reference data)" ;;
    lite) label="lite WaveNet (12/6 channels)" ;;
    standard) label="standard WaveNet (16/8 channels)" ;;
    lstm3) label="LSTM, 3 units (lstm.nam of the reference data)" ;;
    lstm8) label="LSTM, 8 units (the built-in lstm.nam)" ;;
    *) label="WaveNet $shape/$((shape / 2)) channels" ;;
  esac
  awk -v l="$label" -v t="$total" 'BEGIN { printf "| %s | %.0f |\n", l, t / 1e6 }'
done
