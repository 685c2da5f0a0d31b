// Figures of the optional playback features, measured in one run each (scripts/playback-figures.sh
// makes the inputs):
//   playback_figures deblock SOURCE.yuv STREAM.qvv
//       PSNR of the decoded pictures against the source (raw I420 of the stream's size), with
//       the deblocking post-filter off and on, and the filter's cost as a player pays it: two
//       streams opened once (filter off, filter on), each decoded through once before timing
//       (so the decoder's and the filter's buffers exist), then the whole stream decoded again
//       on each in alternating rounds, every picture timed alone and summed by kind (intra,
//       inter); the fastest round of each sum. Then the kernels' share: the first intra
//       picture's whole-picture filter, timed with every kernel and with the horizontal or the
//       vertical edges' kernel only, luma and chroma apart.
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

#include "base/cpu.h"
#include "common/stream_file.h"
#include "filter/deblock.h"
#include "filter/deblock_dsp.h"
#include "support/pictures.h"
#include "quenver/allocator.h"
#include "quenver/inspect.h"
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

using Clock = std::chrono::steady_clock;

// Seconds of one pass over the frames on an open stream, intra and inter pictures apart.
struct PassTime {
    double intra = 0, inter = 0;
};

PassTime TimePass(QuenverStream_t* stream, const std::vector<Bytes>& frames, const std::vector<bool>& intra) {
    PassTime t;
    auto last = Clock::now();
    for (size_t n = 0; n < frames.size(); ++n) {
        QuenverStreamDecode(stream, frames[n].data(), frames[n].size(), nullptr, nullptr);
        const auto now = Clock::now();
        (intra[n] ? t.intra : t.inter) += std::chrono::duration<double>(now - last).count();
        last = now;
    }
    return t;
}

// The fastest of `rounds` calls of fn, in seconds.
template <typename Fn>
double Fastest(int rounds, Fn fn) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The kernels of the split below: the CPU's, each passed on only where it filters a plane the
// timing keeps (planes [keepBegin, keepEnd) of `kept`) and edges of its direction are kept.
struct Split {
    quenver::detail::DeblockDsp dsp;
    const unsigned char* keptBegin[3];
    const unsigned char* keptEnd[3];
    bool rows, columns;
} gSplit;

bool Kept(const unsigned char* p) {
    for (int k = 0; k < 3; ++k) {
        if (p >= gSplit.keptBegin[k] && p < gSplit.keptEnd[k]) return true;
    }
    return false;
}
void SplitRows(unsigned char* p, int stride, const uint8_t* s, int count) {
    if (gSplit.rows && Kept(p)) gSplit.dsp.rows(p, stride, s, count);
}
void SplitColumns(unsigned char* p, int stride, const uint8_t* s, int count) {
    if (gSplit.columns && Kept(p)) gSplit.dsp.columns(p, stride, s, count);
}

// The whole-picture filter's kernels on the stream's first intra picture (at its macroblocks'
// quantisers), in microseconds: all of them, the horizontal or the vertical edges only, luma or
// chroma only (the walk over the edges runs in each; the rest is left out).
void KernelShares(const std::vector<Bytes>& frames) {
    IAllocator allocator;
    QuenverInitDefaultAllocator(&allocator);
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    settings.inspect = 1;
    QuenverStream_t* stream = QuenverStreamOpen(&allocator, &settings);
    QuenverStreamPicture_t picture{};
    for (const Bytes& f : frames) {
        QuenverStreamDecode(stream, f.data(), f.size(), nullptr, &picture);
        if (picture.content == kQuenverContentNew && picture.pictureType == 0 && picture.info != nullptr) break;
        picture.info = nullptr;
    }
    if (picture.info == nullptr) {
        QuenverStreamClose(stream);
        return;
    }
    const QuenverPictureInfo& info = *picture.info;
    const int width = int(info.codedWidth), height = int(info.codedHeight);
    std::vector<uint8_t> quant(size_t(info.mbWidth) * info.mbHeight);
    for (size_t i = 0; i < quant.size(); ++i) quant[i] = info.macroblocks[i].quantizer;
    const int lumaStride = width + 32, chromaStride = width / 2 + 32;
    std::vector<unsigned char> planes[3], work[3];
    for (int p = 0; p < 3; ++p) {
        const int stride = p == 0 ? lumaStride : chromaStride;
        const int w = p == 0 ? picture.planes.width : picture.planes.chromaWidth;
        const int h = p == 0 ? picture.planes.height : picture.planes.chromaHeight;
        const unsigned char* from = p == 0 ? picture.planes.y : p == 1 ? picture.planes.u : picture.planes.v;
        const int fromStride = p == 0 ? picture.planes.lumaStride : picture.planes.chromaStride;
        planes[p].assign(size_t(stride) * size_t(p == 0 ? height : height / 2), 128);
        for (int y = 0; y < h; ++y)
            std::memcpy(planes[p].data() + size_t(y) * stride, from + ptrdiff_t(y) * fromStride, size_t(w));
        work[p] = planes[p];
    }
    QuenverStreamClose(stream);
    quenver::detail::InitDeblockDsp(gSplit.dsp, quenver::detail::CpuFlagsAtOpen());
    const quenver::detail::DeblockDsp split{SplitRows, SplitColumns};
    unsigned char* pointers[3] = {work[0].data(), work[1].data(), work[2].data()};
    const auto copy = [&] {
        for (int p = 0; p < 3; ++p) std::memcpy(work[p].data(), planes[p].data(), planes[p].size());
    };
    const double copying = Fastest(300, copy);
    struct Case {
        const char* name;
        bool rows, columns;
        int firstPlane, endPlane;
    };
    const Case cases[] = {{"all", true, true, 0, 3},
                          {"horizontal edges", true, false, 0, 3},
                          {"vertical edges", false, true, 0, 3},
                          {"luma", true, true, 0, 1},
                          {"chroma", true, true, 1, 3}};
    std::printf("  the first intra picture's whole-picture filter, kernels:");
    for (const Case& c : cases) {
        gSplit.rows = c.rows;
        gSplit.columns = c.columns;
        for (int p = 0; p < 3; ++p) {
            const bool keep = p >= c.firstPlane && p < c.endPlane;
            gSplit.keptBegin[p] = keep ? work[p].data() : nullptr;
            gSplit.keptEnd[p] = keep ? work[p].data() + work[p].size() : nullptr;
        }
        const double t = Fastest(300, [&] {
            copy();
            quenver::detail::DeblockPicture(split, pointers, width, height, lumaStride, chromaStride, quant.data());
        });
        std::printf("%s %s %.1f us", &c == cases ? "" : ",", c.name, (t - copying) * 1e6);
    }
    std::printf("\n");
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
    // The filter's cost as a player pays it: both streams open and decoded through once.
    std::vector<bool> intra;
    for (const Bytes& f : frames) {
        QuenverStreamPicture_t picture;
        QuenverStreamDecode(off.stream, f.data(), f.size(), nullptr, &picture);
        QuenverStreamDecode(on.stream, f.data(), f.size(), nullptr, nullptr);
        intra.push_back(picture.headerRead != 0 && picture.pictureType == 0);
    }
    PassTime fastestOff{1e9, 1e9}, fastestOn{1e9, 1e9};
    double allOff = 1e9, allOn = 1e9;
    for (int round = 0; round < 41; ++round) {
        const PassTime a = TimePass(off.stream, frames, intra);
        const PassTime b = TimePass(on.stream, frames, intra);
        fastestOff = {std::min(fastestOff.intra, a.intra), std::min(fastestOff.inter, a.inter)};
        fastestOn = {std::min(fastestOn.intra, b.intra), std::min(fastestOn.inter, b.inter)};
        allOff = std::min(allOff, a.intra + a.inter);
        allOn = std::min(allOn, b.intra + b.inter);
    }
    const double n = double(frames.size());
    const double intraCount = double(std::count(intra.begin(), intra.end(), true));
    std::printf(
        "%-28s %4d pictures %7.1f kbit/picture  PSNR off %6.2f dB  on %6.2f dB  gain %+5.2f dB  "
        "decode %6.3f ms/picture  filter +%5.1f%%\n",
        streamPath, pictures, double(bytes) * 8 / 1000 / n, sumOff / pictures, sumOn / pictures,
        (sumOn - sumOff) / pictures, allOff * 1000 / n, 100 * (allOn - allOff) / allOff);
    const auto share = [&](const char* name, double count, double a, double b) {
        if (count == 0) return;
        std::printf(
            "  %-5s %3.0f pictures: decode %7.2f us/picture, filter +%6.2f us/picture (+%5.1f%%), %4.1f%% of "
            "the filter's whole time\n",
            name, count, a * 1e6 / count, (b - a) * 1e6 / count, 100 * (b - a) / a, 100 * (b - a) / (allOn - allOff));
    };
    share("intra", intraCount, fastestOff.intra, fastestOn.intra);
    share("inter", n - intraCount, fastestOff.inter, fastestOn.inter);
    KernelShares(frames);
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
