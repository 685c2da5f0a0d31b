// Guest instructions of the decoder's paths and their peers on 32-bit ARM, counted under qemu-arm
// by scripts/bench-arm.sh with its instruction-counting plugin (bench/insn_count.c). The program
// is static, so the plugin names the symbols it runs.
//
// Each measurement runs its work once outside the count (first-use costs), then `iterations`
// times between QuenverBenchRegionBegin and QuenverBenchRegionEnd, whose entries the plugin
// watches; for each region it prints one line to stdout, in order:
//   region <TAB> group <TAB> case <TAB> side <TAB> name <TAB> pixels counted <TAB> note
// The plugin's counts, in the same order, are joined to these lines by the script. side is
// "ours" or "peer". The inputs are the goal benchmark's (goal_inputs.h).
//   arm_bench --photo FILE [--quick] [--stream FILE]... [--deblock FILE]...
// --quick: 352x288 only, one iteration each (the CI check that the chain works).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "common/default_allocator.h"
#include "common/stream_file.h"
#include "goal_inputs.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/limits.h"
#include "quenver/stream.h"

// The plugin counts from the entry of the first to the entry of the second. noipa and unlike
// bodies keep the compiler and linker from inlining or folding them into one.
namespace {
volatile int regionMarks = 0;
}
extern "C" __attribute__((noinline, noipa)) void QuenverBenchRegionBegin() { regionMarks = regionMarks + 1; }
extern "C" __attribute__((noinline, noipa)) void QuenverBenchRegionEnd() { regionMarks = regionMarks - 1; }

namespace {

using quenver::bench::FrameSize;
using quenver::tools::YuvPicture;

int regions = 0;
int iterations = 2;

// Keeps the compiler from dropping or merging work whose results are never read.
inline void Clobber(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

template <class Work>
void Measure(const std::string& group, const std::string& caseName, const char* side, const std::string& name,
             double pixels, const std::string& note, Work&& work) {
    work();
    QuenverBenchRegionBegin();
    for (int i = 0; i < iterations; ++i) work();
    QuenverBenchRegionEnd();
    std::printf("region\t%s\t%s\t%s\t%s\t%.0f\t%s\n", group.c_str(), caseName.c_str(), side, name.c_str(),
                pixels * iterations, note.c_str());
    std::fflush(stdout);
    ++regions;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream file at path and its pictures; false (and a line on stderr) when it holds none.
bool ReadStream(const std::string& path, std::vector<unsigned char>* data, quenver::tools::StreamSplit* split) {
    *data = ReadFile(path);
    std::string error;
    if (!quenver::tools::SplitStream(data->data(), data->size(), split, &error) || split->frames.empty()) {
        std::fprintf(stderr, "arm_bench: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

IAllocator* Allocator() {
    static quenver::tools::DefaultAllocator allocator;
    return allocator.get();
}

// Intra pictures to BGRA against TurboJPEG at matched sizes; the picture's conversion alone
// against TurboJPEG's planes-to-BGRA; the 16- and 32-bit row blits; skipped and panned
// pictures against a memcpy of the planes.
bool PicturePaths(const std::string& photo, const FrameSize& size) {
    using namespace quenver::bench;
    const std::string name = SizeName(size);
    const double pixels = double(size.width) * size.height;
    YuvPicture source;
    if (!LoadGoalPicture(photo, size, &source)) return false;
    std::vector<unsigned char> bgra(std::size_t(pixels) * 4);
    QVImage_t image{kImageFormatBGRA32, size.width, size.height, 0, size.width * 4, bgra.data()};
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr) return false;
    void* context = DecompressOpen(size.width, size.height, Allocator());
    if (context == nullptr) return false;

    std::vector<unsigned char> intra;
    bool ok = true;
    for (const int quality : kGoalJpegQualities) {
        std::vector<unsigned char> jpeg = CompressJpeg(source, quality);
        int quantizer = 0;
        std::vector<unsigned char> picture = IntraPictureNear(source, jpeg.size(), &quantizer);
        if (intra.empty()) intra = picture;
        const std::string caseName = "q" + std::to_string(quality) + " " + name;
        Measure("intra -> BGRA", caseName, "ours", "DecompressFrame", pixels,
                "q" + std::to_string(quantizer) + ", " + std::to_string(picture.size()) + " B, " +
                    Bpp(picture.size(), size) + " bpp",
                [&] { ok &= DecompressFrame(context, picture.data(), unsigned(picture.size()), &image) == 0; });
        Measure("intra -> BGRA", caseName, "peer", "TurboJPEG tjDecompress2", pixels,
                "quality " + std::to_string(quality) + ", " + std::to_string(jpeg.size()) + " B, " +
                    Bpp(jpeg.size(), size) + " bpp",
                [&] {
                    ok &= tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgra.data(),
                                        size.width, size.width * 4, size.height, TJPF_BGRA, 0) == 0;
                });
    }

    // The first intra picture's planes, converted whole and row by row.
    ok &= DecompressFrame(context, intra.data(), unsigned(intra.size()), nullptr) == 0;
    DecompressPlanes_t planes{};
    ok &= DecompressGetPlanes(context, &planes) == 0;
    Measure("BGRA conversion", name, "ours", "CreateBGRAFromYUV", pixels, "",
            [&] { ok &= CreateBGRAFromYUV(context, &image) == 0; });
    const unsigned char* tjPlanes[3] = {planes.y, planes.u, planes.v};
    const int tjStrides[3] = {planes.lumaStride, planes.chromaStride, planes.chromaStride};
    Measure("BGRA conversion", name, "peer", "TurboJPEG tjDecodeYUVPlanes", pixels, "", [&] {
        ok &= tjDecodeYUVPlanes(tj, tjPlanes, tjStrides, TJSAMP_420, bgra.data(), size.width, size.width * 4,
                                size.height, TJPF_BGRA, 0) == 0;
    });
    auto* rows32 = reinterpret_cast<unsigned int*>(bgra.data());
    Measure("32-bit rows", name, "ours", "BlitYUVto32", pixels, "", [&] {
        for (int y = 0; y < size.height; ++y)
            ok &= BlitYUVto32(context, 0, y, size.width, rows32 + std::size_t(y) * size.width) == 0;
    });
    auto* rows16 = reinterpret_cast<unsigned short*>(bgra.data());
    const struct {
        const char* name;
        EPixelFormat format;
    } formats[] = {{"RGB565", kPixelFormatRGB565}, {"RGB555", kPixelFormatRGB555}, {"ARGB4444", kPixelFormatARGB4444}};
    for (const auto& f : formats) {
        Measure(std::string("16-bit rows, ") + f.name, name, "ours", "BlitYUVto16", pixels, "", [&] {
            for (int y = 0; y < size.height; ++y)
                ok &= BlitYUVto16(context, 0, y, size.width, rows16 + std::size_t(y) * size.width, f.format) == 0;
        });
    }
    DecompressClose(context);
    tjDestroy(tj);

    // Inter pictures after the intra picture, through the decoder alone.
    void* decoder = nullptr;
    if (H263DecompressOpen(&decoder, size.width, size.height, Allocator()) != 0) return false;
    unsigned char** out = nullptr;
    int lumaStride = 0, chromaStride = 0;
    const std::size_t planeBytes = std::size_t(pixels) * 3 / 2;
    std::vector<unsigned char> from(planeBytes, 0x55), to(planeBytes);
    const struct {
        const char* group;
        std::vector<unsigned char> picture;
    } inter[] = {{"all skipped", SkippedPicture(size)}, {"pan, one sample", PanPicture(size, 2, 0)}};
    for (const auto& c : inter) {
        ok &= H263DecompressFrame(decoder, intra.data(), int(intra.size()), &out, &lumaStride, &chromaStride) == 0;
        Measure(c.group, name, "ours", "H263DecompressFrame", pixels, std::to_string(c.picture.size()) + " B", [&] {
            ok &= H263DecompressFrame(decoder, const_cast<unsigned char*>(c.picture.data()), int(c.picture.size()),
                                      &out, &lumaStride, &chromaStride) == 0;
        });
        Measure(c.group, name, "peer", "memcpy of the planes", pixels, "", [&] {
            std::memcpy(to.data(), from.data(), planeBytes);
            Clobber(to.data());
        });
    }
    H263DecompressClose(decoder);
    if (!ok) std::fprintf(stderr, "arm_bench: a picture failed at %s\n", name.c_str());
    return ok;
}

// A whole stream, every picture decoded to planes, then again to BGRA; per pixel of all pictures.
bool StreamPaths(const std::string& path) {
    std::vector<unsigned char> data;
    quenver::tools::StreamSplit split;
    if (!ReadStream(path, &data, &split)) return false;
    std::vector<unsigned char> frames(data);  // DecompressFrame takes non-const data
    const quenver::tools::FrameSpan first = split.frames.front();
    void* probe = DecompressOpen(0, 0, Allocator());
    if (probe == nullptr) return false;
    unsigned type = 0, w = 0, h = 0;
    const bool sized = DecompressGetFrameAttributes(probe, frames.data() + first.offset, unsigned(first.size), &type,
                                                    &w, &h) == 0;
    DecompressClose(probe);
    if (!sized || w == 0 || h == 0 || w > QUENVER_MAX_DIMENSION || h > QUENVER_MAX_DIMENSION) return false;
    const int width = int(w), height = int(h);
    void* context = DecompressOpen(width, height, Allocator());
    if (context == nullptr) return false;
    std::vector<unsigned char> bgra(std::size_t(width) * height * 4);
    QVImage_t image{kImageFormatBGRA32, width, height, 0, width * 4, bgra.data()};
    const double pixels = double(width) * height * double(split.frames.size());
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string caseName = name + " (" + std::to_string(width) + "x" + std::to_string(height) + ", " +
                                 std::to_string(split.frames.size()) + " pictures)";
    int failures = 0;
    for (QVImage_t* target : {static_cast<QVImage_t*>(nullptr), &image}) {
        Measure(target == nullptr ? "stream -> planes" : "stream -> BGRA", caseName, "ours", "DecompressFrame", pixels,
                "", [&] {
                    for (const quenver::tools::FrameSpan& f : split.frames)
                        failures += DecompressFrame(context, frames.data() + f.offset, unsigned(f.size), target) != 0;
                });
    }
    DecompressClose(context);
    if (failures != 0) std::fprintf(stderr, "arm_bench: %s: %d pictures failed\n", path.c_str(), failures);
    return failures == 0;
}

// The deblocking post-filter's cost as a player pays it: the stream decoded with the filter on
// (ours) against the same decode with it off (peer), so ours / peer - 1 is the filter's share;
// the whole stream, and its first (intra) picture alone, where every edge is filtered. The
// streams are open before the count (no open or allocation in it).
bool DeblockPaths(const std::string& path) {
    std::vector<unsigned char> data;
    quenver::tools::StreamSplit split;
    if (!ReadStream(path, &data, &split)) return false;
    QuenverStream_t* probe = QuenverStreamOpen(Allocator(), nullptr);
    if (probe == nullptr) return false;
    QuenverStreamPicture_t picture{};
    const quenver::tools::FrameSpan first = split.frames.front();
    const bool decoded = QuenverStreamDecode(probe, data.data() + first.offset, first.size, nullptr, &picture) == 0;
    const double pixels = double(picture.planes.width) * picture.planes.height;
    QuenverStreamClose(probe);
    if (!decoded || pixels == 0) return false;
    const std::string name = path.substr(path.find_last_of('/') + 1) + " (" + std::to_string(picture.planes.width) +
                             "x" + std::to_string(picture.planes.height) + ")";
    int failures = 0;
    const std::size_t all = split.frames.size();
    for (const std::size_t count : {all, std::size_t(1)}) {
        const std::string caseName = name + (count == 1 ? ", first picture (intra)"
                                                        : ", " + std::to_string(count) + " pictures");
        for (const int mode : {kQuenverDeblockOn, kQuenverDeblockOff}) {
            const bool on = mode == kQuenverDeblockOn;
            // Opened once: Measure's first pass, outside the count, leaves the decoder's and the
            // filter's buffers in place, and each pass starts again at the intra picture.
            QuenverStream_t* stream = QuenverStreamOpen(Allocator(), nullptr);
            if (stream == nullptr) return false;
            QuenverStreamSetDeblocking(stream, mode);
            Measure("deblocking on / off", caseName, on ? "ours" : "peer",
                    on ? "QuenverStreamDecode, filter on" : "QuenverStreamDecode, filter off", pixels * double(count),
                    "", [&] {
                        for (std::size_t i = 0; i < count; ++i) {
                            const quenver::tools::FrameSpan& f = split.frames[i];
                            QuenverStreamPicture_t shown;
                            failures += QuenverStreamDecode(stream, data.data() + f.offset, f.size, nullptr, &shown) !=
                                        0;
                        }
                    });
            QuenverStreamClose(stream);
        }
    }
    if (failures != 0) std::fprintf(stderr, "arm_bench: %s: %d pictures failed\n", path.c_str(), failures);
    return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string photo;
    bool quick = false;
    std::vector<std::string> streams, deblock;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--photo" && i + 1 < argc) {
            photo = argv[++i];
        } else if (a == "--stream" && i + 1 < argc) {
            streams.push_back(argv[++i]);
        } else if (a == "--deblock" && i + 1 < argc) {
            deblock.push_back(argv[++i]);
        } else if (a == "--quick") {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: arm_bench --photo FILE [--quick] [--stream FILE]... [--deblock FILE]...\n");
            return 2;
        }
    }
    if (photo.empty()) {
        std::fprintf(stderr, "arm_bench: --photo is required\n");
        return 2;
    }
    if (quick) iterations = 1;
    bool ok = true;
    for (const FrameSize& size : quenver::bench::kFrameSizes) {
        ok &= PicturePaths(photo, size);
        if (quick) break;
    }
    for (const std::string& s : streams) ok &= StreamPaths(s);
    for (const std::string& s : deblock) ok &= DeblockPaths(s);
    std::printf("regions\t%d\n", regions);
    return ok ? 0 : 1;
}
