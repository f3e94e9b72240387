#!/usr/bin/env bash
# The tempo benchmark in one command: makes the songs (bench/tempo_songs.cpp)
# from recorded drum hits of Debian's hydrogen-drumkits, runs the program on
# each without --bpm, and prints how far its tempo, first beat and beat map
# are from the truth, and what finding the tempo costs (bench/tempo_harness.cpp).
# Installs sox, lame, oggenc and the kits when missing. The songs are made
# once and kept in BUILD_DIR/tempo-songs.
#
# --band runs the band songs instead (bench/band_songs.cpp): arrangements
# written as MIDI and played by fluidsynth with Debian's General MIDI
# soundfont (installed when missing), kept in BUILD_DIR/band-songs.
#
#   bench/run_tempo_bench.sh [BUILD_DIR] [--band] [-- HARNESS OPTIONS]   (default: build-bench)
#
# e.g. bench/run_tempo_bench.sh build-bench -- --runs 3 --only steps
#      bench/run_tempo_bench.sh build-bench --band -- --only rock
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
band=0
if (($#)) && [ "$1" != "--" ] && [ "$1" != "--band" ]; then build=$1; shift; fi
if (($#)) && [ "$1" = "--band" ]; then band=1; shift; fi
if (($#)) && [ "$1" = "--" ]; then shift; fi

# A new build folder gets the program and the benchmarks only; an existing one
# (the tests' build, say) keeps its settings and gains the benchmarks.
configure() {
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DSYNCPROBE_BENCH=ON >/dev/null
  else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCPROBE_BENCH=ON \
          -DSYNCPROBE_TESTS=OFF >/dev/null
  fi
}

if ((band)); then
  scripts/install-deps lame vorbis-tools fluidsynth fluid-soundfont-gm
  configure
  cmake --build "$build" -j2 --target syncprobe_cli band_songs tempo_harness
  "$build/bench/band_songs" --out "$build/band-songs"
  exec "$build/bench/tempo_harness" --songs "$build/band-songs" --program "$build/cli/syncprobe" "$@"
fi

scripts/install-deps sox lame vorbis-tools hydrogen-drumkits

kits=/usr/share/hydrogen/data/drumkits
# kit instrument file: kick, snare, closed hat, open hat and crash of five kits.
hits=(
  "pearl kick|The Black Pearl 1.0/PearlKick-Hard.wav"
  "pearl snare|The Black Pearl 1.0/PearlSnare-Hard.wav"
  "pearl hat|The Black Pearl 1.0/SabianHatClosed-Med.wav"
  "pearl open|The Black Pearl 1.0/SabianHatOpen-Med.wav"
  "pearl crash|The Black Pearl 1.0/SabianCrash-Hard.wav"
  "forzee kick|ForzeeStereo/Kick-3.wav"
  "forzee snare|ForzeeStereo/Snare-3.wav"
  "forzee hat|ForzeeStereo/HiHatClosed-3.wav"
  "forzee open|ForzeeStereo/HiHatOpen-2.wav"
  "forzee crash|ForzeeStereo/Crash18-2.wav"
  "colombo kick|ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac"
  "colombo snare|ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac"
  "colombo hat|ColomboAcousticDrumkit/hihat-closed-1.flac"
  "colombo open|ColomboAcousticDrumkit/hihat-open-1.flac"
  "colombo crash|ColomboAcousticDrumkit/crash16i__crash1.flac"
  "electric kick|ElectricEmpireKit/EE_Kick_Hard_1.flac"
  "electric snare|ElectricEmpireKit/EE_Clap_Hard.flac"
  "electric hat|ElectricEmpireKit/EE_Hat_Cl_Dirty.flac"
  "electric open|ElectricEmpireKit/EE_Hat_Op_Dirty.flac"
  "electric crash|ForzeeStereo/Crash18-2.wav"
  "hardelectro kick|HardElectro1/PowR_BD_1.flac"
  "hardelectro snare|HardElectro1/PowR_SN_1.flac"
  "hardelectro hat|HardElectro1/CHH_1.flac"
  "hardelectro open|HardElectro1/Hard_Hse_OHH_1.flac"
  "hardelectro crash|ForzeeStereo/Crash18-2.wav"
)

songs="$build/tempo-songs"
for rate in 22050 44100 48000; do
  mkdir -p "$songs/hits/$rate"
  for h in "${hits[@]}"; do
    name=${h%%|*}; file=${h#*|}
    out="$songs/hits/$rate/${name/ /-}.wav"
    [ -f "$out" ] || sox -V1 "$kits/$file" -c 1 -b 16 -r "$rate" "$out"
  done
done

configure
cmake --build "$build" -j2 --target syncprobe_cli tempo_songs tempo_harness
"$build/bench/tempo_songs" --hits "$songs/hits" --out "$songs"
"$build/bench/tempo_harness" --songs "$songs" --program "$build/cli/syncprobe" "$@"
