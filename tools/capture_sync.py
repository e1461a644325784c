#!/usr/bin/python3
"""Picture against sound in a capture of bars 8-10 (or any capture holding one white flash).

    tools/capture_sync.py bars.mp4 [fps]

Finds the brightest decoded frame (the fade to white that ends bar 8) and the onsets of the
decoded sound (rises of the loudness envelope: RMS over 5 ms windows every 1 ms, a rise over
10 ms well above the clip's usual), and prints how far the flash is from the nearest onset, in
milliseconds and in frames. Needs ffmpeg, ffprobe and numpy (Debian's python3-numpy).
"""
import subprocess
import sys

import numpy as np


def main():
    path = sys.argv[1]
    fps = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    rate = 44100
    size = subprocess.run(
        ['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries',
         'stream=width,height', '-of', 'csv=p=0', path],
        capture_output=True, text=True, check=True).stdout
    width, height = map(int, size.split(','))
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-f', 'rawvideo',
                          '-pix_fmt', 'gray', '-'], capture_output=True, check=True).stdout
    luma = np.frombuffer(raw, np.uint8).reshape(-1, width * height).mean(axis=1)
    peak = int(np.argmax(luma))
    shown = peak / fps

    pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-f', 'f32le',
                          '-ac', '1', '-ar', str(rate), '-'], capture_output=True,
                         check=True).stdout
    sound = np.frombuffer(pcm, np.float32).astype(np.float64)
    hop, window = rate // 1000, rate // 200
    starts = range(0, len(sound) - window, hop)
    envelope = np.array([np.sqrt(np.mean(sound[i:i + window] ** 2)) + 1e-4 for i in starts])
    times = (np.arange(len(envelope)) * hop + window / 2) / rate
    rise = np.log(envelope[10:]) - np.log(envelope[:-10])
    rise_times = times[10:]
    rise[rise_times > len(sound) / rate - 0.05] = 0  # the encoder's fade at the very end
    threshold = rise.mean() + 4 * rise.std()
    onsets = []
    for i in range(1, len(rise) - 1):
        if rise[i] > threshold and rise[i] >= rise[i - 1] and rise[i] >= rise[i + 1]:
            if not onsets or rise_times[i] - onsets[-1] > 0.1:
                onsets.append(rise_times[i])
    if not onsets:
        print('no onset found in the sound')
        return 1
    nearest = min(onsets, key=lambda t: abs(t - shown))
    around = ' '.join(f'{v:.0f}' for v in luma[max(0, peak - 2):peak + 3])
    print(f'brightest frame {peak} of {len(luma)}, shown from {shown:.4f} s (luma around it: '
          f'{around})')
    print('onsets (s): ' + ' '.join(f'{t:.4f}' for t in onsets))
    offset = shown - nearest
    print(f'flash minus nearest onset: {offset * 1000:+.1f} ms = {offset * fps:+.2f} frames')
    return 0 if abs(offset) * fps <= 1.0 else 1


if __name__ == '__main__':
    sys.exit(main())
