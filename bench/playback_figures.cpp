// Figures of the optional playback features, measured in one run each (scripts/playback-figures.sh
// makes the inputs):
//   playback_figures deblock SOURCE.yuv STREAM.qvv
//       PSNR of the decoded pictures against the source (raw I420 of the stream's size), with
//       the deblocking post-filter off and on, and the filter's cost: the whole stream decoded
//       with it off and on in alternating rounds, the fastest round of each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/stream_file.h"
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

// A picture's visible samples as I420, no padding.
Bytes Gather(const DecompressPlanes_t& p) {
    Bytes out;
    for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.y + y * p.lumaStride, p.y + y * p.lumaStride + p.width);
    for (const unsigned char* plane : {p.u, p.v}) {
        for (int y = 0; y < p.chromaHeight; ++y) {
            out.insert(out.end(), plane + y * p.chromaStride, plane + y * p.chromaStride + p.chromaWidth);
        }
    }
    return out;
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
    explicit Decoder(int deblockMode) {
        QuenverInitDefaultAllocator(&allocator);
        stream = QuenverStreamOpen(&allocator, nullptr);
        QuenverStreamSetDeblocking(stream, deblockMode);
    }
    ~Decoder() { QuenverStreamClose(stream); }
    // The frame's picture, or empty when it gave none.
    Bytes Decode(const Bytes& frame, int* result) {
        QuenverStreamPicture_t picture;
        *result = QuenverStreamDecode(stream, frame.data(), frame.size(), nullptr, &picture);
        return picture.content == kQuenverContentNone ? Bytes() : Gather(picture.planes);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "deblock") == 0) return Deblock(argv[2], argv[3]);
    std::fprintf(stderr, "usage: playback_figures deblock SOURCE.yuv STREAM.qvv\n");
    return 2;
}
