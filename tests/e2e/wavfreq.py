#!/usr/bin/env python3
"""Length and frequency of the sound in a raw recording (signed 16-bit mono, 44100 Hz).

Prints "<length ms> <frequency Hz> <peak>". The sound spans the first to the last sample above 5 %
of full scale; the frequency comes from interpolated rising zero crossings 10 ms inside each end,
so a dropout in the recording shows as a wrong frequency. Silence prints "0 0 <peak>".
"""
import array
import sys

RATE = 44100


def measure(samples):
    peak = max((abs(s) for s in samples), default=0)
    loud = [i for i, s in enumerate(samples) if abs(s) > 1638]
    if not loud:
        return 0.0, 0.0, peak
    first, last = loud[0], loud[-1]
    crossings = []
    for i in range(first + 441, last - 441):
        a, b = samples[i], samples[i + 1]
        if a <= 0 < b:
            crossings.append(i + a / (a - b))
    freq = (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0]) if len(crossings) > 1 else 0.0
    return (last - first) * 1000.0 / RATE, freq, peak


def main():
    samples = array.array("h")
    with open(sys.argv[1], "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    length, freq, peak = measure(samples)
    print(f"{length:.1f} {freq:.1f} {peak}")


if __name__ == "__main__":
    main()
