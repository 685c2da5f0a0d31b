// quenver-dec: decodes a Quenver video stream file through the library's decompression API
// and writes every picture as a PNG (or raw YUV 4:2:0) file. See tools/README.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/malloc_allocator.h"
#include "../common/stream_file.h"
#include "png_writer.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"

namespace {

using namespace quenver::tools;

void Usage() {
    std::fprintf(stderr,
                 "usage: quenver-dec [options] STREAM.qvv [OUTDIR]\n"
                 "  -o, --output DIR   where the pictures go (default: out)\n"
                 "  -e, --every N      write every Nth picture only (all are decoded; default 1)\n"
                 "      --raw          write frame-NNNN.yuv (I420, picture size) instead of PNG\n"
                 "      --none         decode only, write nothing (for timing)\n"
                 "      --quiet        print the summary only\n");
}

const char* TypeName(unsigned int type) {
    switch (type) {
        case kPictureIntra: return "intra";
        case kPictureInter: return "inter";
        case kPictureDisposable: return "disposable";
        case kPictureEmpty: return "empty";
    }
    return "?";
}

// The decompression context and the size it was opened for; reopened when a picture of
// another size arrives.
class Context {
public:
    explicit Context(IAllocator* allocator) : allocator_(allocator) {}
    ~Context() { DecompressClose(handle_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Keeps the old context when the new one cannot be had (a refused size, no memory).
    bool Reopen(unsigned int width, unsigned int height) {
        if (width > unsigned(kQuenverMaxDimension) || height > unsigned(kQuenverMaxDimension)) return false;
        void* fresh = DecompressOpen(int(width), int(height), allocator_);
        if (fresh == nullptr) return false;
        DecompressClose(handle_);
        handle_ = fresh;
        return true;
    }
    void* handle() const { return handle_; }

private:
    IAllocator* allocator_;
    void* handle_ = nullptr;
};

bool WriteRaw(const std::string& path, const DecompressContext& c, int width, int height) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        ok = std::fwrite(c.planes[0] + std::ptrdiff_t(y) * c.lumaStride, 1, std::size_t(width), f) == std::size_t(width);
    }
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (int p = 1; p <= 2; ++p) {
        for (int y = 0; y < ch && ok; ++y) {
            ok = std::fwrite(c.planes[p] + std::ptrdiff_t(y) * c.chromaStride, 1, std::size_t(cw), f) ==
                 std::size_t(cw);
        }
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    int every = 1;
    bool raw = false;
    bool none = false;
    bool quiet = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-o" || a == "--output") && i + 1 < argc) {
            outDir = argv[++i];
        } else if ((a == "-e" || a == "--every") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 1 || v > 1000000) {
                std::fprintf(stderr, "quenver-dec: bad value for --every\n");
                return 2;
            }
            every = int(v);
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--none") {
            none = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "quenver-dec: unknown or incomplete option %s\n", a.c_str());
            Usage();
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 2 || (positional.size() == 2 && !outDir.empty())) {
        Usage();
        return 2;
    }
    if (positional.size() == 2) outDir = positional[1];
    if (outDir.empty()) outDir = "out";

    std::string error;
    StreamFileReader reader;
    if (!reader.Open(positional[0], &error)) {
        std::fprintf(stderr, "quenver-dec: %s\n", error.c_str());
        return 1;
    }
    if (!none) {
        std::error_code ec;
        std::filesystem::create_directories(outDir, ec);
        if (ec) {
            std::fprintf(stderr, "quenver-dec: cannot create %s\n", outDir.c_str());
            return 1;
        }
    }

    MallocAllocator allocator;
    Context context(allocator.get());
    // Any size will do to start with: the first picture of another size reopens it.
    if (!context.Reopen(176, 144)) {
        std::fprintf(stderr, "quenver-dec: cannot open a decompression context\n");
        return 1;
    }
    std::vector<unsigned char> frame;
    std::vector<unsigned char> bgra;
    std::vector<unsigned char> rgb;
    int index = 0;
    int decoded = 0;
    int failed = 0;
    int written = 0;
    double decodeSeconds = 0;
    bool writeError = false;
    ReadStatus status;
    while ((status = reader.Next(&frame)) == ReadStatus::kFrame) {
        // The library reads only the bytes it is given; an empty record is still handed on so
        // that its result is reported like any other.
        unsigned char empty = 0;
        unsigned char* data = frame.empty() ? &empty : frame.data();
        const unsigned int size = unsigned(frame.size());
        unsigned int type = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        int result = DecompressGetFrameAttributes(context.handle(), data, size, &type, &width, &height);
        const bool convert = result == kQuenverOk && !raw && !none && width > 0 && height > 0 &&
                             index % every == 0;
        QVImage_t image{};
        if (convert) {
            image.format = kImageFormatBGRA32;
            image.width = int(width);
            image.height = int(height);
            image.rowBytes = int(width) * 4;
            bgra.assign(std::size_t(width) * height * 4, 0);
            image.pixels = bgra.data();
        }
        if (result == kQuenverOk) {
            const auto start = std::chrono::steady_clock::now();
            result = DecompressFrame(context.handle(), data, size, convert ? &image : nullptr);
            if (result == kQuenverErrorSizeChanged) {
                if (context.Reopen(width, height)) {
                    result = DecompressFrame(context.handle(), data, size, convert ? &image : nullptr);
                } else {
                    result = kQuenverErrorAllocation;
                }
            }
            decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::string file;
        if (result == kQuenverOk) {
            ++decoded;
            if (!none && index % every == 0 && width > 0 && height > 0) {
                char name[32];
                std::snprintf(name, sizeof(name), "frame-%04d.%s", index, raw ? "yuv" : "png");
                file = (std::filesystem::path(outDir) / name).string();
                bool ok;
                if (raw) {
                    const auto* c = static_cast<const DecompressContext*>(context.handle());
                    ok = WriteRaw(file, *c, int(width), int(height));
                } else {
                    rgb.resize(std::size_t(width) * height * 3);
                    for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
                        rgb[p * 3] = bgra[p * 4 + 2];
                        rgb[p * 3 + 1] = bgra[p * 4 + 1];
                        rgb[p * 3 + 2] = bgra[p * 4];
                    }
                    ok = WritePng(file, rgb.data(), int(width), int(height), std::size_t(width) * 3);
                }
                if (ok) {
                    ++written;
                } else {
                    std::fprintf(stderr, "quenver-dec: cannot write %s\n", file.c_str());
                    writeError = true;
                }
            }
        } else {
            ++failed;
        }
        if (!quiet) {
            std::printf("frame %4d  %-10s  %4ux%-4u  %7u bytes  result %2d%s%s\n", index,
                        result == kQuenverErrorBadData && width == 0 ? "-" : TypeName(type), width, height, size,
                        result, file.empty() ? "" : "  ", file.c_str());
        }
        ++index;
        if (writeError) break;
    }
    if (status != ReadStatus::kEnd && status != ReadStatus::kFrame) {
        std::fprintf(stderr, "quenver-dec: %s at byte %llu; stopped\n", ReadStatusName(status),
                     static_cast<unsigned long long>(reader.offset()));
    }
    std::printf("%s: %d frames, %d decoded, %d failed, %d written to %s, %.1f frames/s\n", positional[0].c_str(),
                index, decoded, failed, written, none ? "-" : outDir.c_str(),
                decodeSeconds > 0 ? decoded / decodeSeconds : 0.0);
    const bool clean = status == ReadStatus::kEnd && failed == 0 && !writeError;
    return clean ? 0 : 1;
}
