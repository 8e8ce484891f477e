#!/usr/bin/env bash
# Builds the plug-in in Release, installs the VST3 into ~/.vst3 and the LV2 bundle into
# ~/.lv2, and starts the Standalone app when there is a display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DUPLEXA_BUILD_DIR:-$root/build-release}"

"$root/scripts/install-dependencies.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUPLEXA_TESTS=OFF -DDUPLEXA_BENCHMARKS=OFF
cmake --build "$build" --target DuplexaPattern_VST3 DuplexaPattern_LV2 DuplexaPattern_Standalone -j "$(nproc)"

artefacts="$build/DuplexaPattern_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/DuplexaPattern.vst3" "$HOME/.lv2/DuplexaPattern.lv2"
cp -R "$artefacts/VST3/DuplexaPattern.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/DuplexaPattern.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/DuplexaPattern.vst3 and $HOME/.lv2/DuplexaPattern.lv2"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the Standalone app"
    exec "$artefacts/Standalone/DuplexaPattern"
else
    echo "No display: the Standalone app is at $artefacts/Standalone/DuplexaPattern"
fi
