// Decode time of two builds of libquenver in one process: each shared library is loaded into
// its own link-map namespace (dlmopen), so both keep their own symbols, and every stream is
// decoded by one and then the other, round after round; the fastest round of each is kept.
// Prints before/after per stream and path (> 1: the second library is faster).
//   compare_builds before.so[:copy.so...] after.so[:copy.so...] rounds stream.qvv...
// A side given as several files (copies of one library) is measured in each copy in turn and
// reported as the median of the copies' fastest rounds, with the copies' before/after range:
// the same bytes loaded from different files run a few percent apart on some machines (where
// the file's pages lie), which one copy per side would take for the change's effect.
// Paths: H263DecompressFrame per frame ("decode"), and the decompression API converting each
// frame to BGRA ("+BGRA"). Every frame must decode with result 0 in both libraries.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quenver/allocator.h"
#include "quenver/image.h"

namespace {

// The entries the comparison calls, found by their exported names.
struct Library {
    int (*open)(void**, int, int, IAllocator*);
    int (*frame)(void*, unsigned char*, int, unsigned char***, int*, int*);
    void (*close)(void*);
    int (*attributes)(void*, unsigned char*, unsigned int, unsigned int*, unsigned int*, unsigned int*);
    void* (*contextOpen)(int, int, IAllocator*);
    int (*contextFrame)(void*, unsigned char*, unsigned int, QVImage_t*);
    int (*contextClose)(void*);
};

template <typename Fn>
void Find(void* module, const char* c, const char* cxx, Fn* out, const char* path) {
    void* p = dlsym(module, c);
    if (p == nullptr && cxx != nullptr) p = dlsym(module, cxx);
    if (p == nullptr) {
        std::fprintf(stderr, "compare_builds: %s has no %s\n", path, c);
        std::exit(1);
    }
    *out = reinterpret_cast<Fn>(p);
}

Library Load(const char* path) {
    void* module = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "compare_builds: %s\n", dlerror());
        std::exit(1);
    }
    Library l;
    Find(module, "_Z18H263DecompressOpenPPviiP10IAllocator", nullptr, &l.open, path);
    Find(module, "_Z19H263DecompressFramePvPhiPPS0_PiS3_", nullptr, &l.frame, path);
    Find(module, "_Z19H263DecompressClosePv", nullptr, &l.close, path);
    Find(module, "_Z18GetFrameAttributesPvPhjPjS1_S1_", nullptr, &l.attributes, path);
    // C names since the decompression API became C; mangled before.
    Find(module, "DecompressOpen", "_Z14DecompressOpeniiP10IAllocator", &l.contextOpen, path);
    Find(module, "DecompressFrame", "_Z15DecompressFramePvPhjP9QVImage_t", &l.contextFrame, path);
    Find(module, "DecompressClose", "_Z15DecompressClosePv", &l.contextClose, path);
    return l;
}

void* Allocate(IAllocator*, unsigned int size) { return std::malloc(size); }
void Free(IAllocator*, void* block) { std::free(block); }
const IAllocatorFunctions kMalloc = {Allocate, Allocate, Free};

struct Stream {
    std::string name;
    std::vector<std::vector<unsigned char>> frames;
    int width = 0;
    int height = 0;
};

uint32_t ReadLe32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A .qvv file; the size comes from the first frame's header (read by the library under test).
bool ReadStream(const char* path, const Library& l, Stream* s) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.size() < 12 || std::memcmp(file.data(), "QUENVER1", 8) != 0) return false;
    for (std::size_t at = 12; at + 4 <= file.size();) {
        const uint32_t count = ReadLe32(file.data() + at);
        at += 4;
        if (count > file.size() - at) return false;
        if (count != 0)
            s->frames.emplace_back(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + count));
        at += count;
    }
    if (s->frames.empty()) return false;
    const char* slash = std::strrchr(path, '/');
    s->name = slash != nullptr ? slash + 1 : path;
    // Any decoder reads a header; the first frame's gives the stream's size.
    IAllocator allocator{&kMalloc, 0};
    void* probe = nullptr;
    if (l.open(&probe, 16, 16, &allocator) != 0) return false;
    unsigned type = 0, width = 0, height = 0;
    const int result = l.attributes(probe, s->frames[0].data(), unsigned(s->frames[0].size()), &type, &width, &height);
    l.close(probe);
    s->width = int(width);
    s->height = int(height);
    return result == 0 && width != 0 && height != 0;
}

double Milliseconds(const Library& l, const Stream& s, bool bgra) {
    IAllocator allocator{&kMalloc, 0};
    std::vector<unsigned char> pixels(std::size_t(4) * std::size_t(s.width) * std::size_t(s.height));
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (!bgra) {
        void* decoder = nullptr;
        ok = l.open(&decoder, s.width, s.height, &allocator) == 0;
        for (const auto& f : s.frames) {
            unsigned char** planes = nullptr;
            int lumaStride = 0, chromaStride = 0;
            ok = ok && l.frame(decoder, const_cast<unsigned char*>(f.data()), int(f.size()), &planes, &lumaStride,
                               &chromaStride) == 0;
        }
        l.close(decoder);
    } else {
        void* context = l.contextOpen(s.width, s.height, &allocator);
        QVImage_t image{kImageFormatBGRA32, s.width, s.height, 0, 4 * s.width, pixels.data()};
        ok = context != nullptr;
        for (const auto& f : s.frames) {
            ok = ok && l.contextFrame(context, const_cast<unsigned char*>(f.data()), unsigned(f.size()), &image) == 0;
        }
        l.contextClose(context);
    }
    if (!ok) {
        std::fprintf(stderr, "compare_builds: %s does not decode\n", s.name.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The libraries of one side: its argument split at ':'.
std::vector<Library> LoadSide(const char* list) {
    std::vector<Library> side;
    std::string rest = list;
    for (std::size_t at = 0;;) {
        const std::size_t colon = rest.find(':', at);
        side.push_back(Load(rest.substr(at, colon - at).c_str()));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return side;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: compare_builds before.so[:copy.so...] after.so[:copy.so...] rounds stream.qvv...\n");
        return 2;
    }
    const std::vector<Library> before = LoadSide(argv[1]);
    const std::vector<Library> after = LoadSide(argv[2]);
    const int rounds = std::max(1, std::atoi(argv[3]));
    const std::size_t copies = std::max(before.size(), after.size());
    for (int i = 4; i < argc; ++i) {
        Stream s;
        if (!ReadStream(argv[i], after[0], &s)) {
            std::fprintf(stderr, "compare_builds: %s is not a stream file\n", argv[i]);
            return 1;
        }
        for (int bgra = 0; bgra < 2; ++bgra) {
            std::vector<double> b(before.size(), 1e300), a(after.size(), 1e300);
            for (int r = 0; r < rounds; ++r) {
                for (std::size_t c = 0; c < copies; ++c) {
                    if (c < before.size()) b[c] = std::min(b[c], Milliseconds(before[c], s, bgra != 0));
                    if (c < after.size()) a[c] = std::min(a[c], Milliseconds(after[c], s, bgra != 0));
                }
            }
            const double mb = Median(b), ma = Median(a);
            std::printf("%-28s %-7s before %9.3f ms  after %9.3f ms  before/after %.3f", s.name.c_str(),
                        bgra != 0 ? "+BGRA" : "decode", mb, ma, mb / ma);
            if (copies > 1) {
                const double low = *std::min_element(b.begin(), b.end()) / *std::max_element(a.begin(), a.end());
                const double high = *std::max_element(b.begin(), b.end()) / *std::min_element(a.begin(), a.end());
                std::printf("  (copies %.3f-%.3f)", low, high);
            }
            std::printf("\n");
        }
    }
    return 0;
}
