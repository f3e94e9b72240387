#!/usr/bin/env bash
# Measures the attack lead (bench/attack_lead_harness.cpp) on the five
# synthesized hits and on recorded kick, snare and hi-hat hits from Debian's
# hydrogen-drumkits, at every rate the harness knows. Installs sox and the
# kits when missing, builds the harness, and prints its report.
#
#   bench/run_attack_lead.sh [BUILD_DIR]     (default: build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
scripts/install-deps sox hydrogen-drumkits

kits=/usr/share/hydrogen/data/drumkits
# kit/file: acoustic and electronic kicks, snares and hats from six kits.
hits=(
  "The Black Pearl 1.0/PearlKick-Hard.wav"
  "The Black Pearl 1.0/PearlSnare-Hard.wav"
  "The Black Pearl 1.0/PearlSideStick-Hard.wav"
  "ForzeeStereo/Kick-3.wav"
  "ForzeeStereo/Snare-3.wav"
  "ForzeeStereo/HiHatClosed-3.wav"
  "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac"
  "ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac"
  "ColomboAcousticDrumkit/hihat-closed-1.flac"
  "ElectricEmpireKit/EE_Kick_Hard_1.flac"
  "ElectricEmpireKit/EE_Snare_1.flac"
  "ElectricEmpireKit/EE_Hat_Cl_Dirty.flac"
  "HardElectro1/PowR_BD_1.flac"
  "HardElectro1/PowR_SN_1.flac"
  "HardElectro1/CHH_1.flac"
  "VariBreaks/VP Kick 1.flac"
  "VariBreaks/VP Hat 1 Cl.flac"
)

out="$build/attack-lead-kits"
rm -rf "$out"
for rate in 8000 11025 16000 22050 32000 44100 48000; do
  mkdir -p "$out/$rate"
  for h in "${hits[@]}"; do
    name=$(echo "$h" | sed 's|[ /.]|_|g; s|_wav$||; s|_flac$||')
    sox -V1 "$kits/$h" -c 1 -b 16 -r "$rate" "$out/$rate/$name.wav"
  done
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCPROBE_BENCH=ON \
      -DSYNCPROBE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target attack_lead_harness
"$build/bench/attack_lead_harness" --kits "$out"
