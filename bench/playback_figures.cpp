// Figures of the optional playback features, measured in one run each (scripts/playback-figures.sh
// makes the inputs):
//   playback_figures deblock SOURCE.yuv STREAM.qvv
//       PSNR of the decoded pictures against the source (raw I420 of the stream's size), with
//       the deblocking post-filter off and on, and the filter's cost: the whole stream decoded
//       with it off and on in alternating rounds, the fastest round of each.
//   playback_figures conceal STREAM.qvv...
//       Damaged copies of each stream (a few bits flipped in one picture, one picture cut
//       short, one picture lost), each decoded with concealment off and on: the mean PSNR
//       against the undamaged decode over the damaged picture and every picture after it up to
//       the next intra picture. A picture that gives nothing (failed without concealment, or
//       lost) counts as the picture shown instead: the last one shown.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

#include "common/stream_file.h"
#include "support/pictures.h"
#include "quenver/allocator.h"
#include "quenver/stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool ReadFile(const char* path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<Bytes> ReadFrames(const char* path) {
    Bytes data;
    std::vector<Bytes> frames;
    quenver::tools::StreamSplit split;
    std::string error;
    if (!ReadFile(path, &data) || !quenver::tools::SplitStream(data.data(), data.size(), &split, &error)) {
        std::fprintf(stderr, "playback_figures: cannot read %s %s\n", path, error.c_str());
        std::exit(2);
    }
    for (const auto& f : split.frames)
        frames.emplace_back(data.begin() + long(f.offset), data.begin() + long(f.offset + f.size));
    return frames;
}

// PSNR over every sample of the two pictures (Y, U and V together), capped at 99 dB.
double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return std::min(99.0, 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum));
}

struct Decoder {
    IAllocator allocator;
    QuenverStream_t* stream;
    explicit Decoder(int deblockMode, bool conceal = false) {
        QuenverInitDefaultAllocator(&allocator);
        stream = QuenverStreamOpen(&allocator, nullptr);
        QuenverStreamSetDeblocking(stream, deblockMode);
        QuenverStreamSetConcealment(stream, conceal ? 1 : 0);
    }
    ~Decoder() { QuenverStreamClose(stream); }
    // The frame's picture, or empty when it gave none.
    Bytes Decode(const Bytes& frame, int* result) {
        QuenverStreamPicture_t picture;
        *result = QuenverStreamDecode(stream, frame.data(), frame.size(), nullptr, &picture);
        return picture.content == kQuenverContentNone ? Bytes() : quenver::test::VisibleSamples(picture.planes);
    }
};

double SecondsToDecode(const std::vector<Bytes>& frames, int deblockMode) {
    Decoder d(deblockMode);
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& f : frames) QuenverStreamDecode(d.stream, f.data(), f.size(), nullptr, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Deblock(const char* sourcePath, const char* streamPath) {
    const std::vector<Bytes> frames = ReadFrames(streamPath);
    Bytes source;
    if (!ReadFile(sourcePath, &source)) {
        std::fprintf(stderr, "playback_figures: cannot read %s\n", sourcePath);
        return 2;
    }
    Decoder off(kQuenverDeblockOff), on(kQuenverDeblockOn);
    double sumOff = 0, sumOn = 0;
    int pictures = 0;
    size_t bytes = 0;
    for (const Bytes& f : frames) {
        bytes += f.size();
        int r1 = 0, r2 = 0;
        const Bytes a = off.Decode(f, &r1);
        const Bytes b = on.Decode(f, &r2);
        if (a.empty() || (size_t(pictures) + 1) * a.size() > source.size()) break;
        const Bytes original(source.begin() + long(size_t(pictures) * a.size()),
                             source.begin() + long(size_t(pictures + 1) * a.size()));
        sumOff += Psnr(original, a);
        sumOn += Psnr(original, b);
        ++pictures;
    }
    if (pictures == 0) return 1;
    double fastestOff = 1e9, fastestOn = 1e9;
    for (int round = 0; round < 7; ++round) {
        fastestOff = std::min(fastestOff, SecondsToDecode(frames, kQuenverDeblockOff));
        fastestOn = std::min(fastestOn, SecondsToDecode(frames, kQuenverDeblockOn));
    }
    std::printf(
        "%-28s %4d pictures %7.1f kbit/picture  PSNR off %6.2f dB  on %6.2f dB  gain %+5.2f dB  "
        "decode %6.3f ms/picture  filter +%5.1f%%\n",
        streamPath, pictures, double(bytes) * 8 / 1000 / double(frames.size()), sumOff / pictures, sumOn / pictures,
        (sumOn - sumOff) / pictures, fastestOff * 1000 / double(frames.size()),
        100 * (fastestOn - fastestOff) / fastestOff);
    return 0;
}

enum DamageKind { kBitFlips, kCutShort, kLost };
const char* const kDamageNames[] = {"bits flipped", "cut short", "lost"};

// The pictures shown while decoding `frames` (the last one shown again for a frame that gives
// none).
std::vector<Bytes> Play(const std::vector<Bytes>& frames, bool conceal, const std::vector<bool>& lost) {
    Decoder d(kQuenverDeblockOff, conceal);
    std::vector<Bytes> shown;
    Bytes last;
    for (size_t n = 0; n < frames.size(); ++n) {
        if (!lost[n]) {
            int result = 0;
            Bytes picture = d.Decode(frames[n], &result);
            if (!picture.empty()) last = picture;
        }
        shown.push_back(last);
    }
    return shown;
}

int Conceal(int count, char** paths) {
    std::mt19937 rng(19);
    double sums[3][2] = {}, counts[3] = {};
    for (int s = 0; s < count; ++s) {
        const std::vector<Bytes> frames = ReadFrames(paths[s]);
        std::vector<uint32_t> types;
        std::vector<Bytes> clean;
        {
            Decoder d(kQuenverDeblockOff);
            for (const Bytes& f : frames) {
                QuenverStreamPicture_t picture;
                QuenverStreamDecode(d.stream, f.data(), f.size(), nullptr, &picture);
                types.push_back(picture.pictureType);
                clean.push_back(quenver::test::VisibleSamples(picture.planes));
            }
        }
        for (size_t n = 1; n < frames.size(); ++n) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<Bytes> damaged = frames;
                std::vector<bool> lost(frames.size(), false);
                Bytes& f = damaged[n];
                if (kind == kBitFlips) {
                    // Past the first 8 bytes, the header's.
                    if (f.size() <= 9) continue;
                    for (int k = 0; k < 3; ++k) f[8 + rng() % (f.size() - 8)] ^= uint8_t(1u << (rng() % 8));
                } else if (kind == kCutShort) {
                    if (f.size() <= 9) continue;
                    f.resize(8 + rng() % (f.size() - 8));
                } else {
                    lost[n] = true;
                }
                size_t end = n + 1;
                while (end < frames.size() && types[end] != 0) ++end;
                for (int conceal = 0; conceal < 2; ++conceal) {
                    const std::vector<Bytes> shown = Play(damaged, conceal != 0, lost);
                    double sum = 0;
                    for (size_t k = n; k < end; ++k) sum += Psnr(clean[k], shown[k]);
                    sums[kind][conceal] += sum / double(end - n);
                }
                counts[kind] += 1;
            }
        }
    }
    double all[2] = {}, cases = 0;
    for (int kind = 0; kind < 3; ++kind) {
        if (counts[kind] == 0) continue;
        std::printf(
            "%-13s %4.0f cases  mean PSNR against the undamaged decode: off %6.2f dB  on %6.2f dB  gain %+6.2f dB\n",
            kDamageNames[kind], counts[kind], sums[kind][0] / counts[kind], sums[kind][1] / counts[kind],
            (sums[kind][1] - sums[kind][0]) / counts[kind]);
        all[0] += sums[kind][0];
        all[1] += sums[kind][1];
        cases += counts[kind];
    }
    if (cases == 0) return 1;
    std::
        printf("%-13s %4.0f cases  mean PSNR against the undamaged decode: off %6.2f dB  on %6.2f dB  gain %+6.2f dB\n",
               "all", cases, all[0] / cases, all[1] / cases, (all[1] - all[0]) / cases);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "deblock") == 0) return Deblock(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "conceal") == 0) return Conceal(argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: playback_figures deblock SOURCE.yuv STREAM.qvv\n"
                 "       playback_figures conceal STREAM.qvv...\n");
    return 2;
}
