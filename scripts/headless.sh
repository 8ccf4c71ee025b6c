# Sourced by test.sh: a private headless world for the tests.
#   headless_start   temporary HOME, XDG dirs, offscreen Qt, a PulseAudio daemon with the
#                    null sinks sinkA (default) and sinkB and a pinned null source
#   headless_stop    stops only what headless_start started, by process id
# Clients run with shared memory off: with it on, recordings from a monitor lose blocks.
# The sinks run at 48 kHz stereo S16, so a stream in that format reaches the monitor
# bit-exact (no resampling, no format conversion), and without rewinds: a rewind re-renders
# audio that the monitor has already delivered, so recordings would miss the first
# milliseconds of every stream that starts.

headless_pids=()

headless_start() {
    headless_root=$(mktemp -d /tmp/mirelune-test.XXXXXX)
    mkdir -p "$headless_root/home" "$headless_root/config" "$headless_root/run"
    chmod 700 "$headless_root/run"
    export HOME="$headless_root/home"
    export XDG_CONFIG_HOME="$headless_root/config"
    export XDG_RUNTIME_DIR="$headless_root/run"
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    export QT_QPA_PLATFORM=offscreen
    printf 'enable-shm = no\nenable-memfd = no\nautospawn = no\n' > "$headless_root/client.conf"
    export PULSE_CLIENTCONFIG="$headless_root/client.conf"
    unset PULSE_SERVER

    pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes \
        --high-priority=yes --realtime=yes \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=sinkA rate=48000 channels=2 format=s16le norewinds=1" \
        --load="module-null-sink sink_name=sinkB rate=48000 channels=2 format=s16le norewinds=1" \
        --load="module-null-source source_name=silence" \
        >"$headless_root/pulseaudio.log" 2>&1 &
    headless_pids+=($!)
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start:" >&2
        cat "$headless_root/pulseaudio.log" >&2
        return 1
    fi
    pactl set-default-sink sinkA
    # Recording streams follow the default source unless it is pinned.
    pactl set-default-source silence
    # A null sink without a low-latency client runs 2 s blocks; keep one on each monitor.
    local s
    for s in sinkA sinkB; do
        parec --latency-msec=20 -d "$s.monitor" >/dev/null 2>&1 &
        headless_pids+=($!)
    done
    sleep 0.3
    for s in sinkA sinkB; do
        pactl suspend-sink "$s" 1
        pactl suspend-sink "$s" 0
    done
}

headless_stop() {
    local p
    for p in "${headless_pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    for p in "${headless_pids[@]}"; do
        wait "$p" 2>/dev/null || true
    done
    headless_pids=()
    [ -n "${headless_root:-}" ] && rm -rf "$headless_root"
}
