// "Kestrel Drift", the demo's soundtrack: an original piece in D minor at 140 beats per
// minute, synthesised here (drums, bass, pads, arpeggio, lead, bells) and encoded to mp3.
//
// Time is counted in song samples from the start of bar 0; the file begins 61 500 samples
// into bar 0, so that bar b starts at file sample 75 600 b - 61 500 and every section
// lands where the demo's scenes change:
//   bar 0 (last beat)  pickup swell
//   bars 1-8           mountains: pads and arpeggio, bass and a soft beat from bar 5
//   bars 9-16          field by day: the full groove and the bright theme
//   bars 17-24         dusk into night: half time, a darker melody, bell sparkles
//   bars 25-32         sea and greetings: the drums drop out, bells over slow chords
//   bars 33-40         city morning: the beat returns and builds to a roll
//   bars 41-64         city day: the main theme at full strength, then a bridge
//   bars 65-70         credits: the groove thins out under a reprise
//   bars 71-76         title: a last statement, a final chord at bar 74 that rings out
//
// Sections of this file, in order:
//   Score      notes, chords, melody text, drum patterns and the part writers; Compose()
//              writes the whole piece bar by bar
//   Instruments  one renderer per part, and the side-chain gain
//   Mixing and files  the song's mix, WAVE bytes, the mp3 encoder and the asset entry point
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

#include "assets.h"
#include "synth.h"

#ifndef ASSETGEN_LAME
// The build may define this as another name or a full path. The bare default works because
// EncodeMp3 starts the program with posix_spawnp, which searches PATH.
#define ASSETGEN_LAME "lame"
#endif

// POSIX leaves the declaration of environ to the program. EncodeMp3 passes it on so that the
// encoder inherits this process's environment.
extern char** environ;

namespace assetgen {

namespace {

using namespace synth;
namespace fs = std::filesystem;

// A beat lasts 60/140 s, so a bar is 4 x 60/140 x 44100 = 75600 samples. The number divides evenly
// by 16, so beats (18900), eighths (9450) and sixteenths (4725) are whole samples and patterns do
// not drift against the bars.
constexpr int64_t kBar = 75600;   // samples per bar at 140 beats per minute
constexpr int64_t kBeat = kBar / 4;
constexpr int64_t kStep = kBar / 16;  // a sixteenth
// Only 75600 - 61500 = 14100 samples of bar 0 are heard. RenderSong still renders from song sample
// 0 and cuts this much off at the end, so note positions never need the offset.
constexpr int64_t kFileOffset = 61500;  // song sample of the file's first sample
constexpr int64_t kFileLength = 5780000;  // about 131 s, past the title's last tick
// Size of the render buffers, 5841500 samples or a little over 77 bars. The last bell strike, 14
// eighths into bar 74, starts at 5726700 and rings for 2.5 s to 5836950, so it still fits.
constexpr int64_t kSongLength = kFileOffset + kFileLength;

// Fractional bars are allowed; rounding, not truncating, keeps a product that lands just under a
// whole sample from starting one sample early.
inline int64_t At(double bar) { return int64_t(std::llround(bar * kBar)); }

// ---- Score ----------------------------------------------------------------------------

struct Note {
  // In song samples. Kick, snare, clap, hat, tom, shaker, arpeggio and bell renderers ignore the
  // length and ring for a fixed time; the others use it as the held part or as a limit.
  int64_t start, length;
  // May be fractional, since it is only turned into a frequency. Unpitched parts leave it at 0 and
  // do not read it.
  double midi;
  float velocity;
  float bright;  // instrument-specific colour, 0..1
};

// A voicing-free chord: steps may pass the octave (14 in the ninth chords), and Voicing folds them
// back into the range a part wants.
struct Chord {
  int root;                // pitch class, 0 = C
  std::vector<int> steps;  // intervals above the root
};

// Looks a chord up by its exact spelling and returns a copy. An unknown name throws, so a typo in
// the harmony stops the run instead of leaving a silent bar.
Chord ChordNamed(const std::string& name) {
  static const std::map<std::string, Chord> table = {
      {"Dm", {2, {0, 3, 7}}},          {"Bb", {10, {0, 4, 7}}},      {"F", {5, {0, 4, 7}}},
      {"C", {0, {0, 4, 7}}},           {"Gm", {7, {0, 3, 7}}},       {"A", {9, {0, 4, 7}}},
      {"Bbmaj7", {10, {0, 4, 7, 11}}}, {"Fmaj7", {5, {0, 4, 7, 11}}}, {"Gm9", {7, {0, 3, 7, 10, 14}}},
      {"Asus4", {9, {0, 5, 7}}},       {"D", {2, {0, 4, 7}}},        {"Dm9", {2, {0, 3, 7, 10, 14}}},
  };
  auto it = table.find(name);
  if (it == table.end()) throw std::runtime_error("unknown chord " + name);
  return it->second;
}

// Chord tones placed in a window of pitches, lowest first.
std::vector<int> Voicing(const Chord& c, int low, int high) {
  // Dm with the window 57 to 70 starts as 2, 5, 9 and becomes 62, 65, 57, sorted to 57, 62, 65.
  // The low end is included and the high end is not. The window must span at least 12 semitones,
  // or the downward step could leave a tone below it.
  std::vector<int> out;
  for (int step : c.steps) {
    int p = c.root + step;
    while (p < low) p += 12;
    while (p >= high) p -= 12;
    out.push_back(p);
  }
  // Folding scrambles the order of the steps, and Arp relies on lowest first: its order table
  // climbs by index.
  std::sort(out.begin(), out.end());
  return out;
}

// Puts the root in the single octave 33 to 44, so each pitch class has just one bass note: D gives
// 38, while Bb starts at 46 and drops to 34. Pads adds 12 to this, which lands at 45 to 56, right
// below its own window.
int BassRoot(const Chord& c) {
  int p = c.root + 36;
  while (p < 33) p += 12;
  while (p >= 45) p -= 12;
  return p;
}

// Turns a pitch name into a MIDI number with C4 = 60. Bb4 is 11 - 1 = 10 plus (4 + 1) x 12, which
// makes 70. The name must start with a capital A to G, because the letter indexes the table
// directly.
int NoteNumber(const std::string& s) {
  // "D5", "Bb4", "C#6"
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int pc = base[s[0] - 'A'];
  size_t i = 1;
  if (i < s.size() && s[i] == 'b') { --pc; ++i; }
  else if (i < s.size() && s[i] == '#') { ++pc; ++i; }
  // The rest of the string is the octave, counted from C as usual, so A4 (69) lies above C4 and
  // not below it.
  int octave = std::atoi(s.c_str() + i);
  return (octave + 1) * 12 + pc;
}

// Everything the renderers need, one note list per instrument. The order within a list matters as
// well as the times: several renderers take noise seeds, panning or pitch from a note's index, so
// inserting a note changes the sound of those after it.
struct Score {
  std::vector<Note> kick, snare, clap, hat, openHat, crash, tom, riser, shaker;
  std::vector<Note> bass, pad, arp, lead, bell, boom;
  // Chord in force per bar, for the parts that follow the harmony.
  std::map<int, Chord> chords;
};

// Melody text: space-separated "pitch:eighths" tokens, "r:n" for a rest.
void Melody(std::vector<Note>& out, double bar, const std::string& text, float velocity, float bright,
            int transpose = 0, double legato = 0.92) {
  size_t i = 0;
  // The position is kept in eighths and turned into samples afresh for each note, so rounding
  // errors do not add up over a long melody.
  double pos = bar * 8;  // in eighths
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    std::string tok = text.substr(i, j - i);
    i = j;
    // Trailing spaces leave an empty last token, which must not reach the parser.
    if (tok.empty()) continue;
    size_t colon = tok.find(':');
    std::string pitch = tok.substr(0, colon);
    double eighths = std::atof(tok.c_str() + colon + 1);
    if (pitch != "r") {
      int64_t start = int64_t(std::llround(pos * kBar / 8));
      // The sounding length is shortened by legato, but the position below moves by the full
      // written value. A 4-eighth note sounds for 4 x 9450 x 0.92 = 34776 samples and the next one
      // starts after 37800.
      int64_t len = int64_t(eighths * kBar / 8 * legato);
      out.push_back({start, len, double(NoteNumber(pitch) + transpose), velocity, bright});
    }
    // Rests move the position too; that is all they do.
    pos += eighths;
  }
}

// Sixteen-step drum pattern for one bar: 'x' full, 'o' soft, 'g' ghost, '.' nothing.
void Pattern(std::vector<Note>& out, int bar, const char* steps, float velocity, float bright = 0.5f) {
  // A string shorter than 16 steps ends the bar early and leaves the rest of it silent.
  for (int s = 0; s < 16 && steps[s]; ++s) {
    float v = steps[s] == 'x' ? 1.f : steps[s] == 'o' ? 0.6f : steps[s] == 'g' ? 0.3f : 0.f;
    // A little deterministic variation keeps repeated hits from sounding machine-stamped.
    float human = 0.9f + 0.2f * Hash01(bar, s, uint32_t(out.size()));
    // The list's size goes into the hash, so two patterns laid over the same step differ slightly,
    // and reordering the calls in Compose changes the loudness of hits. Silent steps add no note
    // and so leave the size alone.
    if (v > 0) out.push_back({At(bar) + s * kStep, kStep, 0, v * velocity * human, bright});
  }
}

// Places one event at a bar, for parts that mark sections instead of keeping time. Of the lists
// filled this way only the boom uses the pitch.
void Hit(std::vector<Note>& out, double bar, float velocity, int64_t length = kBar, float bright = 0.5f, double midi = 0) {
  out.push_back({At(bar), length, midi, velocity, bright});
}

// Fills consecutive bars, each name lasting barsEach of them: four names at two bars each from bar
// 1 cover bars 1 to 8. A bar that is set again takes the later chord.
void SetChords(Score& sc, int firstBar, const std::vector<std::string>& names, int barsEach = 1) {
  int b = firstBar;
  for (const std::string& n : names)
    for (int k = 0; k < barsEach; ++k) sc.chords[b++] = ChordNamed(n);
}

// Writes one held chord per group of bars. Bars from..to must already have chords, since the map's
// at() throws on a missing bar; Arp and Bass need the same.
void Pads(Score& sc, int from, int to, float velocity, float bright, int barsPerNote = 1) {
  for (int b = from; b <= to; b += barsPerNote) {
    // Only the first bar of a group is looked up, and its chord holds for the whole group.
    const Chord& c = sc.chords.at(b);
    std::vector<int> v = Voicing(c, 57, 70);
    v.push_back(BassRoot(c) + 12);
    // Ends a sixteenth early so that the pad's long release overlaps the next chord instead of two
    // full chords sounding together.
    int64_t len = kBar * barsPerNote - kStep;
    for (int p : v) sc.pad.push_back({At(b), len, double(p), velocity, bright});
  }
}

// Runs a broken chord through the bars while the brightness moves from brightFrom to brightTo.
// Over eight bars the last sixteenth is at (7 + 15/16) / 8 = 0.99 of the way, so a following call
// can start at the end value without a jump.
void Arp(Score& sc, int from, int to, float velocity, float brightFrom, float brightTo, int stride = 1) {
  static const int order[] = {0, 1, 2, 3, 2, 1, 3, 4};
  for (int b = from; b <= to; ++b) {
    std::vector<int> v = Voicing(sc.chords.at(b), 62, 75);
    // A triad gets its two lowest tones again an octave up, which makes the five entries the order
    // table needs. Dm gives 62, 65, 69, 74, 77 and plays 62 65 69 74 69 65 74 77.
    v.push_back(v[0] + 12);
    v.push_back(v[1] + 12);
    for (int s = 0; s < 16; s += stride) {
      double t = (b - from + s / 16.0) / std::max(1, to - from + 1);
      // The remainder keeps the index inside the list whatever the chord's size. With stride 2
      // only entries 0, 2, 4 and 6 of the table are reached, so the figure becomes a simpler one
      // in eighths.
      int p = v[order[s % 8] % v.size()];
      sc.arp.push_back({At(b) + s * kStep, kStep, double(p), velocity * (s % 4 == 0 ? 1.f : 0.75f),
                        float(brightFrom + (brightTo - brightFrom) * t)});
    }
  }
}

// Rhythms that Bass can lay over the chord roots. Most count in eighths; Sustain holds one note
// per bar and Pulse16 counts in sixteenths.
enum class BassStyle { Pulse8, Offbeat, Sustain, Pulse16, Octaves };

// Writes the root of each bar's chord in the chosen rhythm. The pulsed notes last three quarters
// of their slot, which leaves a gap so that repeats of one pitch are heard as separate strokes.
void Bass(Score& sc, int from, int to, BassStyle style, float velocity, float bright) {
  for (int b = from; b <= to; ++b) {
    int root = BassRoot(sc.chords.at(b));
    switch (style) {
      case BassStyle::Sustain:
        sc.bass.push_back({At(b), kBar - kStep, double(root), velocity, bright});
        break;
      case BassStyle::Pulse8:
        for (int e = 0; e < 8; ++e) sc.bass.push_back({At(b) + e * 2 * kStep, kStep * 3 / 2, double(root), velocity * (e % 2 ? 0.8f : 1.f), bright});
        break;
      case BassStyle::Pulse16:
        for (int s = 0; s < 16; ++s) sc.bass.push_back({At(b) + s * kStep, kStep * 3 / 4, double(root), velocity * (s % 4 ? 0.75f : 1.f), bright});
        break;
      case BassStyle::Offbeat:
        for (int e = 0; e < 8; ++e) {
          // Leaves out the eighths that fall on the beat, where a four-to-the-bar kick plays, so
          // the two low parts alternate.
          if (e % 2 == 0) continue;
          sc.bass.push_back({At(b) + e * 2 * kStep, kStep * 3 / 2, double(root), velocity, bright});
        }
        break;
      case BassStyle::Octaves:
        // Even eighths take the root and odd ones the octave above, for example 38 and 50 over Dm.
        for (int e = 0; e < 8; ++e)
          sc.bass.push_back({At(b) + e * 2 * kStep, kStep * 3 / 2, double(root + (e % 2 ? 12 : 0)), velocity, bright});
        break;
    }
  }
}

// Builds the score in a fixed order: the harmony of the whole piece first, because Pads, Arp, Bass
// and the bell sparkles look chords up by bar, then each section's parts. A melody's eighths
// should add up to 8 per bar it covers, since nothing checks that it ends with its section.
Score Compose() {
  Score sc;
  // Harmony, bar by bar.
  SetChords(sc, 0, {"Dm"});
  // Two bars per chord here, then mostly one per bar from bar 9, so the harmony moves twice as
  // fast when the full groove enters.
  SetChords(sc, 1, {"Dm", "Bb", "F", "C"}, 2);
  SetChords(sc, 9, {"F", "C", "Dm", "Bb", "F", "C", "Bb", "C"});
  SetChords(sc, 17, {"Gm", "Dm", "Bb", "A", "Gm", "Dm", "Bb", "A"});
  SetChords(sc, 25, {"Bbmaj7", "Fmaj7", "Gm9"}, 2);
  SetChords(sc, 31, {"Asus4", "A"});
  SetChords(sc, 33, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C"});
  for (int k = 0; k < 2; ++k) SetChords(sc, 41 + 8 * k, {"Dm", "Bb", "F", "C", "Dm", "Bb", "C", "A"});
  SetChords(sc, 57, {"Gm", "Bb", "F", "C", "Gm", "Bb", "C", "A"});
  SetChords(sc, 65, {"Bb", "F", "C", "Dm", "Bb", "C"});
  SetChords(sc, 71, {"Dm9", "Bb", "C", "D", "D", "D"});
  SetChords(sc, 77, {"D", "D", "D"});

  // Bar 0, last beat: a swell of noise into the first downbeat.
  sc.riser.push_back({At(0) + kFileOffset - 2000, kBar - kFileOffset + 2000, 0, 0.35f, 0.3f});

  // Mountains.
  Hit(sc.crash, 1, 0.9f, 3 * kBar);
  // MIDI 26 is D1, the root of the chord. The boom at bar 25 uses 34, Bb1, for the same reason:
  // its pitch is given by hand and does not follow the chord map.
  Hit(sc.boom, 1, 1.0f, kBar, 0.5f, 26);
  Hit(sc.kick, 1, 1.0f);
  Pads(sc, 1, 8, 0.55f, 0.35f, 2);
  Arp(sc, 1, 8, 0.45f, 0.1f, 0.6f);
  Bass(sc, 5, 8, BassStyle::Pulse8, 0.7f, 0.3f);
  for (int b = 5; b <= 8; ++b) Pattern(sc.kick, b, "x.......x.......", 0.8f);
  for (int b = 7; b <= 8; ++b) Pattern(sc.hat, b, "..o...o...o...o.", 0.5f);
  Melody(sc.bell, 5, "A4:4 C5:4 F5:6 E5:2 E5:4 G5:4 C5:8", 0.45f, 0.35f, 0, 1.0);
  Pattern(sc.snare, 8, "........oooogggx", 0.6f);
  // Lies over the last four steps of the pattern above, so the roll thickens into bar 9.
  Pattern(sc.snare, 8, "............oooo", 0.5f);
  sc.riser.push_back({At(8), kBar, 0, 0.5f, 0.8f});

  // Field by day.
  Hit(sc.crash, 9, 1.0f, 2 * kBar);
  for (int b = 9; b <= 16; ++b) {
    Pattern(sc.kick, b, "x...x...x...x...", 1.0f);
    Pattern(sc.clap, b, "....x.......x...", 0.8f);
    Pattern(sc.hat, b, "..x...x...x...x.", 0.7f);
    // Quiet eighths under the offbeat hats; where both play, on steps 2, 6, 10 and 14, the two
    // hits add up to an accent.
    Pattern(sc.hat, b, "g.g.g.g.g.g.g.g.", 0.4f);
    if (b % 2 == 0) Pattern(sc.openHat, b, "..............x.", 0.5f);
  }
  Pattern(sc.snare, 12, "..............oo", 0.45f);
  Pattern(sc.snare, 16, "............xoxx", 0.55f);
  Pads(sc, 9, 16, 0.45f, 0.6f);
  Arp(sc, 9, 16, 0.4f, 0.6f, 0.75f);
  Bass(sc, 9, 16, BassStyle::Octaves, 0.85f, 0.45f);
  // Each of the two strings adds up to 32 eighths, four bars, so together they fill bars 9 to 16.
  Melody(sc.lead, 9,
         "A4:2 C5:2 F5:3 E5:1 E5:2 D5:1 C5:1 G4:4 A4:2 D5:2 F5:2 E5:1 D5:1 D5:3 C5:1 Bb4:2 A4:2 "
         "A4:2 C5:2 F5:2 G5:2 A5:3 G5:1 E5:2 C5:2 D5:2 F5:2 Bb5:2 A5:1 G5:1 G5:6 E5:1 F5:1",
         0.8f, 0.7f);

  // Dusk into night: half time, darker.
  Hit(sc.crash, 17, 0.7f, 2 * kBar);
  for (int b = 17; b <= 24; ++b) {
    Pattern(sc.kick, b, "x.........x.....", 0.95f);
    Pattern(sc.snare, b, "........x.......", 0.8f);
    Pattern(sc.hat, b, "o.g.o.g.o.g.o.g.", 0.45f);
  }
  Pads(sc, 17, 24, 0.5f, 0.4f);
  Bass(sc, 17, 24, BassStyle::Pulse8, 0.8f, 0.3f);
  Melody(sc.lead, 17,
         "G4:4 Bb4:2 D5:2 F5:6 E5:2 D5:4 F5:2 Bb4:2 C#5:4 E5:4 "
         "G5:4 F5:2 D5:2 A4:6 D5:2 F5:3 E5:3 D5:2 E5:8",
         0.7f, 0.45f);
  // Three strikes per bar at hashed steps with hashed chord tones. The salts 17 and 18 keep the
  // choice of time apart from the choice of pitch, and since nothing is random the piece comes out
  // the same on each run.
  for (int b = 19; b <= 24; ++b)
    for (int k = 0; k < 3; ++k) {
      std::vector<int> v = Voicing(sc.chords.at(b), 74, 87);
      int step = int(Hash(b, k, 17) % 16);
      sc.bell.push_back({At(b) + step * kStep, kBeat, double(v[Hash(b, k, 18) % v.size()]), 0.35f, 0.8f});
    }
  Pattern(sc.snare, 24, "........xoxoxxxx", 0.7f);
  Pattern(sc.tom, 24, "............x.x.", 0.7f);
  sc.riser.push_back({At(24), kBar, 0, 0.55f, 0.8f});

  // Sea and greetings: the drums rest, the music breathes.
  Hit(sc.crash, 25, 0.6f, 3 * kBar);
  Hit(sc.boom, 25, 0.7f, kBar, 0.5f, 34);
  Pads(sc, 25, 32, 0.45f, 0.25f, 2);
  Bass(sc, 25, 32, BassStyle::Sustain, 0.4f, 0.1f);
  Melody(sc.bell, 25, "D5:3 F5:3 A5:10 C5:3 E5:3 G5:4 A5:6 Bb4:3 D5:3 F5:3 A5:7 D5:4 E5:4 A5:4 C#5:4", 0.55f, 0.4f, 0, 1.0);
  // A quiet high answer, one eighth after the start of each two-bar phrase: 1 + 2 + 13 = 16
  // eighths. The rests carry the timing, so a change in one shifts the later answers.
  Melody(sc.bell, 25, "r:1 D6:2 r:13 r:1 C6:2 r:13 r:1 Bb5:2 r:13 r:1 A5:2 r:13", 0.25f, 0.9f, 0, 1.0);
  for (int b = 29; b <= 32; ++b) Pattern(sc.shaker, b, "g.o.g.o.g.o.g.o.", 0.5f);
  Pattern(sc.snare, 32, "............gooo", 0.5f);
  sc.riser.push_back({At(32), kBar, 0, 0.45f, 0.6f});

  // City morning: the beat comes back and builds.
  Hit(sc.crash, 33, 0.8f, 2 * kBar);
  Hit(sc.boom, 33, 0.6f, kBar, 0.5f, 26);
  for (int b = 33; b <= 40; ++b) {
    // The first two bars of the kick are held back, then clap (bar 35) and soft hats (bar 37)
    // join, so the section grows in steps.
    Pattern(sc.kick, b, "x...x...x...x...", b < 35 ? 0.75f : 0.95f);
    if (b >= 35) Pattern(sc.clap, b, "....x.......x...", 0.75f);
    Pattern(sc.hat, b, "..x...x...x...x.", 0.6f);
    if (b >= 37) Pattern(sc.hat, b, "g.g.g.g.g.g.g.g.", 0.4f);
  }
  Pads(sc, 33, 40, 0.45f, 0.45f);
  Arp(sc, 33, 40, 0.42f, 0.3f, 0.95f);
  Bass(sc, 33, 36, BassStyle::Offbeat, 0.8f, 0.35f);
  Bass(sc, 37, 40, BassStyle::Pulse16, 0.75f, 0.45f);
  // The first four bars of the theme that opens bar 41, over the same chords, played softer as a
  // foretaste. An edit to the theme's first line should be repeated here.
  Melody(sc.lead, 37, "D5:3 F5:3 A5:2 G5:3 F5:1 D5:2 F5:2 A5:3 C6:3 A5:2 G5:4 E5:2 C5:2", 0.75f, 0.6f);
  Pattern(sc.snare, 39, "x...x...x...x...", 0.45f);
  // The roll doubles in speed: quarters in bar 39, eighths in the first half of bar 40, sixteenths
  // in the second. The softer pattern below fills the odd steps, so no sixteenth of bar 40 is
  // empty.
  Pattern(sc.snare, 40, "x.x.x.x.xxxxxxxx", 0.6f);
  Pattern(sc.snare, 40, ".x.x.x.x.xxxxxxx", 0.4f);
  // Two bars long, so its loudest and brightest point falls on the downbeat of bar 41.
  sc.riser.push_back({At(39), 2 * kBar, 0, 0.7f, 1.0f});

  // City by day: full strength.
  const std::string theme =
      "D5:3 F5:3 A5:2 G5:3 F5:1 D5:2 F5:2 A5:3 C6:3 A5:2 G5:4 E5:2 C5:2 "
      "D5:3 F5:3 A5:2 Bb5:3 A5:1 G5:2 F5:2 E5:3 G5:3 C6:2 C#6:6 A5:2";
  for (int b = 41; b <= 64; ++b) {
    Pattern(sc.kick, b, "x...x...x...x...", 1.0f);
    Pattern(sc.clap, b, "....x.......x...", 0.85f);
    // Doubles the clap with a snare on beats two and four and adds a ghost note on the last
    // sixteenth that leads into the next bar.
    Pattern(sc.snare, b, "....x.......x..g", 0.5f);
    Pattern(sc.hat, b, "..x...x...x...x.", 0.75f);
    Pattern(sc.hat, b, "g.g.g.g.g.g.g.g.", 0.45f);
    if (b % 2 == 0) Pattern(sc.openHat, b, "......x.......x.", 0.4f);
    // True for bars 41, 49 and 57, the starts of the eight-bar phrases.
    if ((b - 41) % 8 == 0) Hit(sc.crash, b, 0.8f, 2 * kBar);
    if (b == 41 || b == 57) Hit(sc.boom, b, 0.8f, kBar, 0.5f, 26);
  }
  // Fills at the ends of the eight-bar phrases, and a rise into the bridge.
  Pattern(sc.snare, 48, "............xoxx", 0.6f);
  Pattern(sc.snare, 56, "........xoxoxxxx", 0.6f);
  Pattern(sc.tom, 56, "............x.x.", 0.55f);
  sc.riser.push_back({At(56), kBar, 0, 0.5f, 0.9f});
  Pads(sc, 41, 64, 0.45f, 0.75f);
  Arp(sc, 41, 64, 0.38f, 0.8f, 0.9f);
  Bass(sc, 41, 56, BassStyle::Offbeat, 0.9f, 0.55f);
  Bass(sc, 57, 64, BassStyle::Octaves, 0.9f, 0.6f);
  Melody(sc.lead, 41, theme, 0.85f, 0.75f);
  Melody(sc.lead, 49, theme, 0.8f, 0.85f);
  Melody(sc.lead, 49, theme, 0.35f, 0.5f, -12);  // the theme doubled an octave below
  Melody(sc.lead, 57,
         "G5:4 Bb5:2 D6:2 D6:3 C6:3 Bb5:2 A5:4 F5:2 C6:2 C6:4 G5:4 "
         "G5:2 Bb5:2 D6:2 F6:2 F6:3 E6:3 D6:2 E6:4 G5:2 C6:2 C#6:8",
         0.8f, 0.85f);
  Pattern(sc.tom, 64, "........x.x.xxxx", 0.6f);

  // Credits: the groove thins out under a reprise.
  Hit(sc.crash, 65, 0.7f, 3 * kBar);
  for (int b = 65; b <= 68; ++b) {
    Pattern(sc.kick, b, "x.......x.......", 0.8f);
    Pattern(sc.snare, b, "........o.......", 0.6f);
    Pattern(sc.hat, b, "..o...o...o...o.", 0.45f);
  }
  Pads(sc, 65, 70, 0.5f, 0.45f);
  // Stride 2 halves the number of notes and the brightness falls instead of rising, which thins
  // the arpeggio while the chords go on.
  Arp(sc, 65, 70, 0.3f, 0.6f, 0.2f, 2);
  Bass(sc, 65, 68, BassStyle::Pulse8, 0.7f, 0.3f);
  Bass(sc, 69, 70, BassStyle::Sustain, 0.6f, 0.2f);
  Melody(sc.lead, 65, "D5:4 F5:4 C5:4 A4:4 E5:4 G5:4 F5:6 E5:2 D5:8 E5:8", 0.6f, 0.4f);
  sc.riser.push_back({At(70), kBar, 0, 0.5f, 0.7f});

  // Title: a last statement and a final chord that rings out.
  Hit(sc.boom, 71, 0.8f, kBar, 0.5f, 26);
  Hit(sc.crash, 71, 0.6f, 2 * kBar);
  Pads(sc, 71, 73, 0.6f, 0.5f);
  Bass(sc, 71, 73, BassStyle::Sustain, 0.7f, 0.25f);
  Melody(sc.lead, 71, "D5:8 F5:4 D5:4 E5:6 G5:2", 0.7f, 0.55f);
  for (int b = 71; b <= 73; ++b) Pattern(sc.tom, b, "x.......x...x...", 0.45f);
  Pattern(sc.snare, 73, "........gogoxoxx", 0.55f);
  sc.riser.push_back({At(73), kBar, 0, 0.6f, 1.0f});
  Hit(sc.kick, 74, 1.0f);
  // RenderBoom caps its notes at 3 s, so the two bars asked for here (3.4 s) mean the longest boom
  // it can give.
  Hit(sc.boom, 74, 1.0f, 2 * kBar, 0.5f, 26);
  Hit(sc.crash, 74, 1.0f, 4 * kBar);
  {
    std::vector<int> v = Voicing(ChordNamed("D"), 57, 70);
    // D major spread over four octaves: the voicing gives 57, 62, 66, with D2 and D3 below and D5,
    // F#5 and A5 above. It is written by hand because Pads stays within its narrow window.
    for (int p : {38, 50, v[0], v[1], v[2], 74, 78, 81})
      sc.pad.push_back({At(74), 2 * kBar, double(p), 0.6f, 0.6f});
    sc.bass.push_back({At(74), 2 * kBar, 38, 0.7f, 0.2f});
    Melody(sc.lead, 74, "F#5:4 A5:4 D6:16", 0.7f, 0.6f);
    Melody(sc.bell, 74, "D6:2 A5:2 F#5:2 D5:2 A5:2 F#5:2 D5:2 A4:10", 0.4f, 0.7f, 0, 1.0);
  }
  return sc;
}

// ---- Instruments ----------------------------------------------------------------------

float Noise(Rng& r) { return float(r.Uniform() * 2 - 1); }

// A sine that drops from 164 Hz towards 44 Hz within a few hundredths of a second gives the thump,
// and a noise burst of a few milliseconds gives the attack.
void RenderKick(const std::vector<Note>& notes, Stereo& out) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& k = notes[n];
    Sine osc;
    // Seeding by index gives each hit its own noise and yet the same noise on each run. The other
    // noise instruments do likewise, with different base numbers so that their bursts are not
    // copies of each other.
    Rng rng(1000 + n);
    int len = int(0.45 * kRate);
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      double hz = 44 + 120 * std::exp(-t / 0.028);
      float body = osc.Next(hz) * float(std::exp(-t / 0.3)) * float(std::min(1.0, t / 0.0015));
      float click = Noise(rng) * float(std::exp(-t / 0.0025)) * 0.4f;
      // Velocity is applied after the saturation, so a soft kick is a quieter copy of a loud one
      // and not a cleaner one.
      float v = std::tanh(1.6f * (body + click)) * k.velocity * 0.9f;
      out.Add(k.start + i, v, v);
    }
  }
}

// Serves both snare and clap: filtered noise with its own envelope for each, and for the snare two
// short sine tones as the drum's body. The clap's seeds are moved by 50000 so that a clap and a
// snare with the same index differ.
void RenderSnare(const std::vector<Note>& notes, Stereo& out, bool clap) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& s = notes[n];
    Rng rng(2000 + n + (clap ? 50000 : 0));
    Svf bp;
    bp.Set(clap ? 1400 : 3200, clap ? 1.4 : 0.8);
    Sine t1, t2;
    int len = int((clap ? 0.3 : 0.25) * kRate);
    float pl, pr;
    Pan(clap ? 0.1f : -0.05f, pl, pr);
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      float band;
      bp.Process(Noise(rng), &band);
      float env;
      if (clap) {
        // Three quick claps, then the tail.
        double burst = std::fmod(t, 0.011);
        // The remainder restarts the decay at 0, 11 and 22 ms, which makes the three bursts; from
        // 33 ms on a single slower decay takes over.
        env = t < 0.033 ? float(std::exp(-burst / 0.003)) : float(std::exp(-(t - 0.033) / 0.07));
      } else {
        env = float(std::exp(-t / 0.09));
      }
      float tone = clap ? 0.f : (t1.Next(185) * 0.5f + t2.Next(330) * 0.3f) * float(std::exp(-t / 0.05));
      float v = (band * 2.2f * env + tone) * s.velocity * 0.55f;
      out.Add(s.start + i, v * pl, v * pr);
    }
  }
}

// Closed and open hats differ only in decay, pan and the salt added to the seeds.
void RenderHat(const std::vector<Note>& notes, Stereo& out, double decay, float pan, int salt) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& h = notes[n];
    Rng rng(3000 + n + salt);
    Svf hp;
    hp.Set(7500, 0.9);
    // Metallic partials make the noise ring like a cymbal rather than hiss.
    Square p1, p2, p3;
    // Six decay times take the level down to exp(-6), about 0.0025, so the cut at the end is not
    // heard. That is 0.21 s for the closed hat and 0.96 s for the open one.
    int len = int(decay * 6 * kRate);
    float pl, pr;
    Pan(pan, pl, pr);
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      float metal = (p1.Next(3140) + p2.Next(4570) + p3.Next(6210)) * 0.2f;
      float high;
      hp.Process(Noise(rng) * 0.7f + metal, nullptr, &high);
      float v = high * float(std::exp(-t / decay)) * h.velocity * 0.32f;
      out.Add(h.start + i, v * pl, v * pr);
    }
  }
}

void RenderCrash(const std::vector<Note>& notes, Stereo& out) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& c = notes[n];
    // Left and right get separate noise and slightly different cutoffs, so the channels are
    // unrelated and the crash sounds wide. The riser does the same.
    Rng rl(4000 + n), rr(4500 + n);
    Svf hl, hr;
    hl.Set(4200, 0.7);
    hr.Set(4600, 0.7);
    // Two bars are already 3.43 s, so the crashes in Compose all end at this 3.2 s cap.
    int len = int(std::min<int64_t>(c.length, int64_t(3.2 * kRate)));
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      float env = float(std::exp(-t / 0.6)) * float(std::min(1.0, t / 0.002));
      float a, b;
      hl.Process(Noise(rl), nullptr, &a);
      hr.Process(Noise(rr), nullptr, &b);
      out.Add(c.start + i, a * env * c.velocity * 0.17f, b * env * c.velocity * 0.17f);
    }
  }
}

void RenderTom(const std::vector<Note>& notes, Stereo& out) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& tm = notes[n];
    Sine osc;
    // Cycles through 90, 120 and 150 Hz by index, and the pan below moves left, centre, right with
    // it, so consecutive hits run across a set of three drums.
    double base = 90 + 30 * (n % 3);
    float pl, pr;
    Pan(float(n % 3) * 0.4f - 0.4f, pl, pr);
    int len = int(0.5 * kRate);
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      float v = osc.Next(base * (1 + 0.6 * std::exp(-t / 0.04))) * float(std::exp(-t / 0.2)) * tm.velocity * 0.6f;
      out.Add(tm.start + i, v * pl, v * pr);
    }
  }
}

void RenderShaker(const std::vector<Note>& notes, Stereo& out) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& s = notes[n];
    Rng rng(5000 + n);
    Svf bp;
    bp.Set(6000, 1.2);
    float pl, pr;
    Pan(0.35f, pl, pr);
    int len = int(0.12 * kRate);
    for (int i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      float band;
      bp.Process(Noise(rng), &band);
      // The 20 ms rise is slow for a drum; it turns the noise into a soft swish instead of a
      // click.
      float env = float(std::min(1.0, t / 0.02) * std::exp(-t / 0.04));
      float v = band * env * s.velocity * 0.35f;
      out.Add(s.start + i, v * pl, v * pr);
    }
  }
}

// Noise whose filter and loudness both rise with the square of the time: halfway through, the gain
// is a quarter of its final value. It stops dead at full level, so a note should end where a
// downbeat covers the cut.
void RenderRiser(const std::vector<Note>& notes, Stereo& out) {
  for (size_t n = 0; n < notes.size(); ++n) {
    const Note& r = notes[n];
    Rng rl(6000 + n), rr(6500 + n);
    Svf fl, fr;
    for (int64_t i = 0; i < r.length; ++i) {
      double u = double(i) / r.length;
      // The sweep is slow, so new filter settings every 32 samples (under 1 ms) are smooth enough
      // and save most of the cost. The tuned instruments below do the same every 16 or 32 samples.
      if (i % 32 == 0) {
        double hz = 300 + 9000 * u * u * r.bright;
        fl.Set(hz, 2.5);
        fr.Set(hz * 1.05, 2.5);
      }
      float a, b;
      fl.Process(Noise(rl), &a);
      fr.Process(Noise(rr), &b);
      float env = float(u * u) * r.velocity * 0.5f;
      out.Add(r.start + i, a * env, b * env);
    }
  }
}

// A deep sine drop under the big downbeats.
void RenderBoom(const std::vector<Note>& notes, Stereo& out) {
  for (const Note& b : notes) {
    Sine osc;
    // A one-bar note rings for 1.71 + 1 = 2.71 s. The template argument is needed because the two
    // lengths are worked out in different types.
    int64_t len = std::min<int64_t>(b.length + kRate, int64_t(3 * kRate));
    double hz0 = MidiHz(b.midi);
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      // The pitch starts at 2.5 times the note and settles on it: for MIDI 26 from about 92 Hz
      // down to 37 Hz.
      float v = osc.Next(hz0 * (1 + 1.5 * std::exp(-t / 0.05))) * float(std::exp(-t / 0.9)) * b.velocity * 0.75f;
      out.Add(b.start + i, v, v);
    }
  }
}

// Two slightly detuned saws go through a low-pass that closes after each attack, while a plain
// sine at the note's pitch skips the filter, so the low end stays steady however dark the setting.
void RenderBass(const std::vector<Note>& notes, Stereo& out) {
  for (const Note& n : notes) {
    Saw s1, s2;
    Sine sub;
    Svf lp;
    Adsr env{0.004, 0.12, 0.75, 0.06};
    double hz = MidiHz(n.midi);
    // The release comes after the written length, so the loop must run that much longer or the
    // note would end in a click. Pad and lead do the same.
    int64_t len = n.length + int64_t(env.r * kRate);
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      // At brightness 0.5 the cutoff starts at 1770 Hz and settles near 370 Hz.
      if (i % 16 == 0) lp.Set(120 + (300 + 2200 * n.bright) * std::exp(-t / 0.09) + 500 * n.bright, 1.1);
      float osc = (s1.Next(hz * 0.997) + s2.Next(hz * 1.003)) * 0.5f;
      float v = lp.Process(osc) * 0.7f + sub.Next(hz) * 0.55f;
      v *= env.At(t, double(n.length) / kRate) * n.velocity * 0.5f;
      out.Add(n.start + i, v, v);
    }
  }
}

void RenderPad(const std::vector<Note>& notes, Stereo& out) {
  // In semitones, spread evenly about the true pitch so that the chord stays in tune as a whole.
  // The pans place the voices of each detuned pair on opposite sides.
  const double detune[5] = {-0.11, -0.05, 0.0, 0.05, 0.11};
  const float pans[5] = {-0.8f, 0.4f, 0.0f, -0.4f, 0.8f};
  for (size_t k = 0; k < notes.size(); ++k) {
    const Note& n = notes[k];
    Saw osc[5];
    for (int v = 0; v < 5; ++v) osc[v].phase = Hash01(int(k), v, 99);  // free-running voices
    Svf fl, fr;
    Adsr env{0.35, 0.5, 0.85, 0.9};
    double hz = MidiHz(n.midi);
    int64_t len = n.length + int64_t(env.r * kRate);
    float gl[5], gr[5];
    double voiceHz[5];
    for (int v = 0; v < 5; ++v) {
      Pan(pans[v], gl[v], gr[v]);
      voiceHz[v] = hz * std::pow(2.0, detune[v] / 12);
    }
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      if (i % 32 == 0) {
        // Counts from the start of the song and not of the note, so the notes of a chord move
        // together and the two-bar sweep carries on across chord changes.
        double wobble = 0.5 + 0.5 * std::sin(2 * kPi * (n.start + i) / double(kBar * 2));
        double cut = 500 + 2600 * n.bright + 600 * wobble;
        fl.Set(cut, 0.8);
        fr.Set(cut * 1.04, 0.8);
      }
      float l = 0, r = 0;
      for (int v = 0; v < 5; ++v) {
        float s = osc[v].Next(voiceHz[v]);
        l += s * gl[v];
        r += s * gr[v];
      }
      float e = env.At(t, double(n.length) / kRate) * n.velocity * 0.09f;
      out.Add(n.start + i, fl.Process(l) * e, fr.Process(r) * e);
    }
  }
}

// A short plucked tone: filter and level both fall quickly. The notes alternate between left and
// right by index.
void RenderArp(const std::vector<Note>& notes, Stereo& out) {
  for (size_t k = 0; k < notes.size(); ++k) {
    const Note& n = notes[k];
    Saw saw;
    Square sq;
    Svf lp;
    double hz = MidiHz(n.midi);
    // Nearly three sixteenths long, so neighbouring notes overlap and blur into a texture.
    int64_t len = int64_t(0.3 * kRate);
    float pl, pr;
    Pan(k % 2 ? 0.35f : -0.35f, pl, pr);
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      if (i % 16 == 0) lp.Set(300 + (800 + 5000 * n.bright) * std::exp(-t / 0.06), 1.6);
      float v = lp.Process(saw.Next(hz) * 0.6f + sq.Next(hz * 2, 0.3) * 0.25f);
      v *= float(std::exp(-t / 0.11)) * n.velocity * 0.28f;
      out.Add(n.start + i, v * pl, v * pr);
    }
  }
}

void RenderLead(const std::vector<Note>& notes, Stereo& out) {
  for (const Note& n : notes) {
    Saw a, b;
    Square c;
    Svf lp;
    Adsr env{0.012, 0.25, 0.7, 0.18};
    double hz = MidiHz(n.midi);
    int64_t len = n.length + int64_t(env.r * kRate);
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      // Vibrato fades in once the note has settled.
      double vib = 1 + 0.004 * std::sin(2 * kPi * 5.5 * t) * SmoothStep(0.15, 0.45, t);
      if (i % 16 == 0) lp.Set(900 + 3800 * n.bright + 2000 * std::exp(-t / 0.1), 1.2);
      // Two detuned saws with a square wave an octave below for weight. The vibrato scales all
      // three alike, so their intervals hold; at its full depth it is about 7 cents either way.
      float osc = a.Next(hz * vib * 0.996) * 0.4f + b.Next(hz * vib * 1.004) * 0.4f + c.Next(hz * vib * 0.5, 0.5) * 0.2f;
      float v = lp.Process(osc) * env.At(t, double(n.length) / kRate) * n.velocity * 0.22f;
      out.Add(n.start + i, v, v);
    }
  }
}

// Two-operator FM bell: a bright strike that mellows into a pure tone.
void RenderBell(const std::vector<Note>& notes, Stereo& out) {
  for (size_t k = 0; k < notes.size(); ++k) {
    const Note& n = notes[k];
    double hz = MidiHz(n.midi);
    // Phases of the carrier (heard) and of the modulator, counted in cycles. They are summed by
    // hand because the carrier's phase is pushed by the modulator on each sample.
    double pc = 0, pm = 0;
    int64_t len = int64_t(2.5 * kRate);
    float pl, pr;
    Pan(float(int(Hash(int(k), 3, 7) % 100) - 50) / 80.0f, pl, pr);
    for (int64_t i = 0; i < len; ++i) {
      double t = double(i) / kRate;
      // How far the modulator bends the carrier, and so how many overtones sound. It fades in 0.25
      // s against 0.8 s for the level, which is why only the pure tone is left at the end.
      double index = (1.5 + 2.5 * n.bright) * std::exp(-t / 0.25);
      double m = std::sin(2 * kPi * pm) * index;
      float v = float(std::sin(2 * kPi * pc + m)) * float(std::exp(-t / 0.8) * std::min(1.0, t / 0.002)) * n.velocity * 0.3f;
      pc += hz / kRate;
      // The factor 3.5 is not a whole number, so the overtones do not line up with the pitch, as
      // in a real bell.
      pm += hz * 3.5 / kRate;
      // One subtraction is enough because a step stays far below one cycle; wrapping keeps the
      // phases small and so precise.
      if (pc > 1) pc -= 1;
      if (pm > 1) pm -= 1;
      out.Add(n.start + i, v * pl, v * pr);
    }
  }
}

// Gain that dips after each kick, so the pads and bass breathe with the beat.
std::vector<float> Sidechain(const std::vector<Note>& kicks, size_t n) {
  std::vector<float> g(n, 1.f);
  for (const Note& k : kicks) {
    for (int64_t i = 0; i < int64_t(0.25 * kRate); ++i) {
      int64_t at = k.start + i;
      if (at < 0 || size_t(at) >= n) break;
      double t = double(i) / kRate;
      // The dip starts at 30 % of its depth and is full after 2.8 ms, which avoids a click. A kick
      // of velocity 1 takes the gain down to about 0.47, and it recovers over the rest of the
      // quarter second.
      float duck = float(1 - 0.55 * k.velocity * std::exp(-t / 0.09) * std::min(1.0, t / 0.004 + 0.3));
      // The lower gain wins where kicks overlap, so close kicks do not multiply into a deeper
      // hole.
      g[size_t(at)] = std::min(g[size_t(at)], duck);
    }
  }
  return g;
}

// ---- Mixing and files ------------------------------------------------------------------

std::vector<int16_t> RenderSong() {
  const Score sc = Compose();
  const size_t n = size_t(kSongLength);
  // The order must match the level table below. Parts are split by the way they are mixed, so all
  // drums share one buffer and crashes, risers and booms another.
  enum Part { kDrums, kBass, kPad, kArp, kLead, kBell, kFx, kParts };
  std::vector<Stereo> parts(kParts, Stereo(n));
  // Each part renders into its own buffer, so the threads share nothing.
  std::vector<std::function<void()>> tasks = {
      [&] {
        // These share a buffer and so must stay in one task. Their fixed order also keeps the
        // floating-point sums, and with them the samples and the cache key, the same on each run.
        RenderKick(sc.kick, parts[kDrums]);
        RenderSnare(sc.snare, parts[kDrums], false);
        RenderSnare(sc.clap, parts[kDrums], true);
        RenderHat(sc.hat, parts[kDrums], 0.035, 0.25f, 0);
        RenderHat(sc.openHat, parts[kDrums], 0.16, -0.2f, 7000);
        RenderTom(sc.tom, parts[kDrums]);
        RenderShaker(sc.shaker, parts[kDrums]);
      },
      [&] { RenderBass(sc.bass, parts[kBass]); },
      [&] { RenderPad(sc.pad, parts[kPad]); },
      [&] { RenderArp(sc.arp, parts[kArp]); },
      [&] { RenderLead(sc.lead, parts[kLead]); },
      [&] { RenderBell(sc.bell, parts[kBell]); },
      [&] {
        RenderCrash(sc.crash, parts[kFx]);
        RenderRiser(sc.riser, parts[kFx]);
        RenderBoom(sc.boom, parts[kFx]);
      },
  };
  {
    std::vector<std::thread> pool;
    for (auto& t : tasks) pool.emplace_back(t);
    // All parts must be finished before the mix reads them; the tasks also hold references to the
    // score and buffers.
    for (auto& t : pool) t.join();
  }

  std::vector<float> duck = Sidechain(sc.kick, n);
  for (int p : {kBass, kPad, kArp})
    for (size_t i = 0; i < n; ++i) {
      // Lead, bells and drums are left alone: only the parts that would fill the space around the
      // kick give way to it.
      parts[p].l[i] *= duck[i];
      parts[p].r[i] *= duck[i];
    }

  // Levels of the parts: the drums sit under the melody instead of ruling the peaks.
  const float level[kParts] = {0.5f, 1.2f, 1.2f, 2.2f, 2.0f, 1.5f, 0.7f};
  for (int p = 0; p < kParts; ++p)
    for (size_t i = 0; i < n; ++i) {
      // Scales the buffers themselves, before the echo and hall sends are taken, so a change of
      // level moves a part's echoes and reverb with it.
      parts[p].l[i] *= level[p];
      parts[p].r[i] *= level[p];
    }
  Stereo mix(n);
  for (int p = 0; p < kParts; ++p) mix.Mix(parts[p], 1.0f);

  // Echoes on the lead and arpeggio (a dotted eighth), a hall on everything melodic.
  Stereo send(n), echoes(n);
  send.Mix(parts[kLead], 0.6f);
  send.Mix(parts[kArp], 0.4f);
  send.Mix(parts[kBell], 0.5f);
  // Three sixteenths are 14175 samples, about 0.32 s, so the repeats fall between the beats.
  PingPongDelay(send, echoes, int(3 * kStep), 0.42f, 0.5f);
  mix.Mix(echoes, 1.0f);
  Stereo hall(n);
  hall.Mix(parts[kPad], 1.0f);
  hall.Mix(parts[kLead], 0.7f);
  hall.Mix(parts[kBell], 1.6f);
  hall.Mix(parts[kArp], 0.4f);
  hall.Mix(parts[kDrums], 0.15f);
  hall.Mix(parts[kFx], 0.3f);
  // The echoes go through the hall too, so they sit in the same room as the notes they repeat. The
  // bass is not sent, which keeps the low end dry.
  hall.Mix(echoes, 0.5f);
  Reverb(hall, mix, 1.3f, 0.86f, 0.3f);

  // Only the part of the song from the file's first sample on is kept.
  std::vector<float> l(mix.l.begin() + kFileOffset, mix.l.end());
  // The cut comes after the echoes and the hall, so whatever still rings from before the file's
  // first sample is kept.
  std::vector<float> r(mix.r.begin() + kFileOffset, mix.r.end());
  // The last chord fades out at the end of the file.
  const size_t fade = size_t(1.5 * kRate);
  for (size_t i = 0; i < fade; ++i) {
    float g = float(double(fade - i) / fade);
    // Squaring makes the fade sound more even than a straight line: halfway through, the gain is
    // 0.25.
    l[l.size() - fade + i] *= g * g;
    r[r.size() - fade + i] *= g * g;
  }
  // Remove any offset the asymmetric waveforms left (a one-pole high-pass near 10 Hz).
  for (std::vector<float>* ch : {&l, &r}) {
    // The state starts from zero for each channel, so left and right do not affect each other.
    float prevIn = 0, prevOut = 0;
    for (float& x : *ch) {
      float y = x - prevIn + 0.9986f * prevOut;
      prevIn = x;
      prevOut = y;
      x = y;
    }
  }
  // Measured after the filter, which shifts the peaks. The tiny start value avoids a division by
  // zero if the song is silent.
  float peak = 1e-9f;
  for (size_t i = 0; i < l.size(); ++i) peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
  // Gentle saturation on the loudest peaks, then a ceiling of -1 dBFS.
  const float drive = 1.3f / peak, ceiling = 0.89f / std::tanh(1.3f);
  std::vector<int16_t> pcm(l.size() * 2);
  for (size_t i = 0; i < l.size(); ++i) {
    float a = std::tanh(l[i] * drive) * ceiling, b = std::tanh(r[i] * drive) * ceiling;
    // Samples are interleaved left then right, as Wav expects.
    pcm[2 * i] = int16_t(std::lrint(Clamp(a, -1, 1) * 32767));
    pcm[2 * i + 1] = int16_t(std::lrint(Clamp(b, -1, 1) * 32767));
  }
  return pcm;
}

// Writes the low byte first whatever the machine's own byte order, as the WAVE format wants; Put16
// does the same.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// Wraps interleaved stereo samples in the plain 44-byte header. The sizes are 32-bit; this song's
// data is 5780000 x 4 = 23120000 bytes, far within that.
std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> v;
  uint32_t data = uint32_t(pcm.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 36 more header bytes and the data.
  Put32(v, 36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);  // PCM
  Put16(v, 2);
  Put32(v, kRate);
  // Bytes per second: two channels of two bytes make the 4-byte frame that is written next.
  Put32(v, kRate * 4);
  Put16(v, 4);
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  for (int16_t s : pcm) Put16(v, uint16_t(s));
  return v;
}

// Folds the bytes in one by one with an xor and a multiplication that wraps at 64 bits, so order
// counts as well as content. It only tells whether the samples have changed since the last encode.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ULL;
  }
  return h;
}

// A missing file gives an empty result and no error. Soundtrack counts on that when there is no
// key file yet.
std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any old content. The directory must exist, since opening a file does not create it.
void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Encoder settings: constant bit rate and no ReplayGain analysis, nothing that varies
// between runs; the encoder writes its gapless tag so decoders can drop its padding.
const std::vector<std::string> kLameArgs = {"--quiet", "--noreplaygain", "-q", "2", "-b", "192", "--cbr", "-m", "j"};

// Runs the encoder as a child process, waits for it and reads back what it wrote. No shell is
// involved, so spaces in the paths need no quoting.
std::vector<uint8_t> EncodeMp3(const fs::path& wav, const fs::path& mp3) {
  std::vector<std::string> args = {ASSETGEN_LAME};
  args.insert(args.end(), kLameArgs.begin(), kLameArgs.end());
  args.push_back(wav.string());
  args.push_back(mp3.string());
  std::vector<char*> argv;
  // The pointers lead into the strings in args, so args must not change or go away before the
  // process has been started. The list must end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the mp3 encoder " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so that case is tested first; either way the
  // output is not used.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the mp3 encoder failed");
  return ReadAll(mp3);
}

// Synthesises the song on each run and encodes it only when needed: the hash of the fresh samples
// is what shows whether the cached mp3 still fits.
std::vector<OutputFile> Soundtrack(const Options& opt) {
  std::vector<uint8_t> wav = Wav(RenderSong());
  std::string key = std::to_string(Fnv1a(wav));
  // The arguments are part of the key, so a new bit rate forces a new encode even though the
  // samples are the same.
  for (const std::string& a : kLameArgs) key += " " + a;
  fs::path cache(opt.cacheDir);
  fs::path wavPath = cache / "KestrelDrift.wav", mp3Path = cache / "KestrelDrift.mp3", keyPath = cache / "KestrelDrift.key";
  std::vector<uint8_t> mp3;
  std::vector<uint8_t> oldKey = ReadAll(keyPath);
  // Encoding is the slowest step; skip it when the samples and settings are unchanged.
  if (std::string(oldKey.begin(), oldKey.end()) == key && fs::exists(mp3Path)) {
    mp3 = ReadAll(mp3Path);
  } else {
    WriteAll(wavPath, wav);
    mp3 = EncodeMp3(wavPath, mp3Path);
    // The key goes last. If the encoder fails, the exception leaves the old key in place, which
    // does not match the new samples, so the next run tries again.
    WriteAll(keyPath, std::vector<uint8_t>(key.begin(), key.end()));
  }
  if (mp3.empty()) throw std::runtime_error("the mp3 encoder wrote nothing");
  OutputFile f;
  f.path = "KestrelDrift.mp3";
  f.bytes = std::move(mp3);
  return {f};
}

}  // namespace

// Only hands over the function; no sound is made until the caller runs the job with its options.
std::vector<Job> MusicJobs() { return {Soundtrack}; }

}  // namespace assetgen
