"""Generated drum-machine songs for the training material: a drum pattern of a
style (rock, four on the floor, half-time, breakbeat, shuffle, waltz, compound two,
reggae, drum and bass, march, latin), a bass line, chords and now and then a
melody, with instruments, swing, fills and timing drawn at random, written as a
MIDI file at a tempo of known value: the quarter note, or the dotted quarter for
music that divides the beat in three (written with the beat as the MIDI quarter,
as the groove library writes its 12/8 feels).
"""
import math

import mido

TPB = 480
KICK, SNARE, CLAP, RIM, HAT, OPEN_HAT, RIDE, TOM_LO, TOM_HI, CRASH, SHAKER, CLAVE, COWBELL = (
    36, 38, 39, 37, 42, 46, 51, 45, 48, 49, 70, 75, 56)

# name: (low, high BPM, steps per beat, beats per bar, {drum: steps (of the bar)})
STYLES = {
    "rock": (80, 160, 4, 4, {KICK: [0, 8, 10], SNARE: [4, 12], HAT: [0, 2, 4, 6, 8, 10, 12, 14]}),
    "rock16": (70, 120, 4, 4, {KICK: [0, 7, 8], SNARE: [4, 12], HAT: list(range(16))}),
    "slowrock": (60, 90, 4, 4, {KICK: [0, 8], SNARE: [4, 12], HAT: [0, 2, 4, 6, 8, 10, 12, 14]}),
    "four": (110, 140, 4, 4, {KICK: [0, 4, 8, 12], CLAP: [4, 12], OPEN_HAT: [2, 6, 10, 14],
                              HAT: [0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15]}),
    "halftime": (130, 175, 4, 4, {KICK: [0, 3, 10], SNARE: [8], HAT: [0, 2, 4, 6, 8, 10, 12, 14]}),
    "breakbeat": (85, 115, 4, 4, {KICK: [0, 2, 10, 11], SNARE: [4, 12, 15],
                                  HAT: [0, 2, 4, 6, 8, 10, 12, 14]}),
    "hiphop": (80, 100, 4, 4, {KICK: [0, 3, 7, 10], SNARE: [4, 12], HAT: list(range(0, 16, 2))}),
    "dnb": (160, 180, 4, 4, {KICK: [0, 10], SNARE: [4, 12, 7], RIDE: list(range(0, 16, 2))}),
    "shuffle": (90, 150, 3, 4, {KICK: [0, 6], SNARE: [3, 9], HAT: [0, 2, 3, 5, 6, 8, 9, 11]}),
    "slowblues": (55, 80, 3, 4, {KICK: [0, 6], SNARE: [3, 9], RIDE: list(range(12))}),
    "waltz": (90, 180, 2, 3, {KICK: [0], SNARE: [2, 4], HAT: [0, 2, 4]}),
    "slowwaltz": (60, 100, 2, 3, {KICK: [0], RIM: [2, 4], HAT: [0, 1, 2, 3, 4, 5]}),
    "compound2": (50, 100, 3, 2, {KICK: [0], SNARE: [3], HAT: [0, 1, 2, 3, 4, 5]}),
    "reggae": (65, 90, 4, 4, {KICK: [8], RIM: [8], HAT: [0, 2, 4, 6, 8, 10, 12, 14]}),
    "march": (100, 130, 4, 2, {KICK: [0, 4], SNARE: [0, 2, 4, 6, 7]}),
    "latin": (90, 130, 4, 4, {KICK: [0, 3, 8, 11], CLAVE: [0, 3, 6, 10, 12],
                              SHAKER: list(range(16)), COWBELL: [0, 4, 8, 12]}),
    "disco": (110, 130, 4, 4, {KICK: [0, 4, 8, 12], SNARE: [4, 12], OPEN_HAT: [2, 6, 10, 14]}),
    "sparse": (60, 140, 2, 4, {}),
}
BASS_PROGRAMS = [32, 33, 34, 35, 36, 38, 39]
CHORD_PROGRAMS = [0, 2, 4, 5, 16, 18, 24, 25, 26, 27, 29, 48, 50, 52, 61, 80, 81, 88, 89]
LEAD_PROGRAMS = [0, 11, 13, 40, 56, 65, 71, 73, 80, 81]
PROGRESSIONS = [[0, 5, 3, 4], [0, 0, 3, 4], [0, 3, 0, 4], [9, 5, 0, 7], [0, 7, 9, 5], [2, 7, 0, 0]]


def song(rng, style, seconds=62.0):
    """(MidiFile, tempo in BPM) for one song of this style."""
    lo, hi, steps, beats, drums = STYLES[style]
    bpm = math.exp(rng.uniform(math.log(lo), math.log(hi)))
    mid = mido.MidiFile(ticks_per_beat=TPB)
    step_ticks = TPB // steps
    bar_ticks = TPB * beats
    bars = int(math.ceil(seconds * bpm / 60.0 / beats))
    swing = rng.uniform(0.0, 0.3) * step_ticks if steps == 4 and rng.random() < 0.3 else 0.0
    jitter = rng.uniform(0.0, 0.012) * bpm / 60.0 * TPB  # up to 12 ms

    def at(bar, step):
        t = bar * bar_ticks + step * step_ticks
        if step % 2 == 1:
            t += swing
        return max(0, int(round(t + rng.gauss(0.0, jitter))))

    events = []  # (tick, message)

    def note(tick, length, channel, pitch, velocity):
        velocity = max(1, min(127, int(velocity)))
        events.append((tick, mido.Message("note_on", channel=channel, note=pitch,
                                          velocity=velocity)))
        events.append((tick + max(1, length), mido.Message("note_off", channel=channel,
                                                           note=pitch, velocity=0)))

    with_drums = bool(drums) and rng.random() < 0.92
    fill_every = rng.choice([4, 8, 0])
    for bar in range(bars):
        if not with_drums:
            break
        fill = fill_every and bar % fill_every == fill_every - 1 and rng.random() < 0.7
        for drum, hits in drums.items():
            for s in hits:
                if fill and s >= steps * beats // 2 and drum != HAT:
                    continue
                accent = 1.0 if s % steps == 0 else 0.8
                note(at(bar, s), step_ticks // 2, 9, drum, rng.gauss(95, 12) * accent)
        if fill:
            for s in range(steps * beats // 2, steps * beats):
                note(at(bar, s), step_ticks // 2, 9, rng.choice([SNARE, TOM_LO, TOM_HI]),
                     rng.gauss(90, 10))
        if bar % 8 == 0 and rng.random() < 0.5:
            note(at(bar, 0), TPB, 9, CRASH, 100)

    key = rng.randint(36, 47)
    prog = rng.choice(PROGRESSIONS)
    bass_program = rng.choice(BASS_PROGRAMS)
    chord_program = rng.choice(CHORD_PROGRAMS)
    events.append((0, mido.Message("program_change", channel=1, program=bass_program)))
    events.append((0, mido.Message("program_change", channel=2, program=chord_program)))
    bass_kind = rng.choice(["beats", "roots", "kick", "walking", "none"] if drums else
                           ["beats", "roots", "walking", "none"])
    chord_kind = rng.choice(["bar", "beats", "offbeats", "arpeggio", "none"])
    if bass_kind == "none" and chord_kind == "none" and not with_drums:
        chord_kind = "arpeggio"
    for bar in range(bars):
        root = key + prog[bar % len(prog)]
        if bass_kind == "roots":
            note(at(bar, 0), bar_ticks - 40, 1, root, 100)
        elif bass_kind == "beats":
            for b in range(beats):
                note(at(bar, b * steps), TPB - 60, 1, root + (7 if b % 2 else 0), 95)
        elif bass_kind == "kick":
            for s in drums.get(KICK, [0]):
                note(at(bar, s), step_ticks * 2 - 20, 1, root, 100)
        elif bass_kind == "walking":
            for b in range(beats):
                note(at(bar, b * steps), TPB - 40, 1, root + rng.choice([0, 2, 4, 5, 7, 9]), 90)
        chord = [root + 12, root + 16 if rng.random() < 0.6 else root + 15, root + 19]
        if chord_kind == "bar":
            for p in chord:
                note(at(bar, 0), bar_ticks - 30, 2, p, 70)
        elif chord_kind == "beats":
            for b in range(beats):
                for p in chord:
                    note(at(bar, b * steps), TPB // 2, 2, p, 75 if b else 85)
        elif chord_kind == "offbeats":
            for b in range(beats):
                for p in chord:
                    note(at(bar, b * steps + steps // 2), TPB // 3, 2, p, 80)
        elif chord_kind == "arpeggio":
            for s in range(0, steps * beats, max(1, steps // 2)):
                note(at(bar, s), step_ticks * 2, 2, chord[(s // max(1, steps // 2)) % 3] + 12, 70)
    if rng.random() < 0.5:
        lead = rng.choice(LEAD_PROGRAMS)
        events.append((0, mido.Message("program_change", channel=3, program=lead)))
        pitch = key + 24
        t = 0
        while t < bars * bar_ticks:
            length = rng.choice([1, 2, 2, 4, 4, 8]) * step_ticks
            if rng.random() < 0.8:
                pitch = max(key + 17, min(key + 36, pitch + rng.choice([-4, -2, -1, 0, 1, 2, 3])))
                note(int(t), int(length * 0.9), 3, pitch, rng.gauss(85, 10))
            t += length
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=int(round(60e6 / bpm)), time=0))
    track.append(mido.MetaMessage("time_signature", numerator=beats, denominator=4, time=0))
    last = 0
    for tick, msg in sorted(events, key=lambda e: (e[0], e[1].type == "note_on")):
        track.append(msg.copy(time=tick - last))
        last = tick
    mid.tracks.append(track)
    return mid, 60e6 / int(round(60e6 / bpm))
