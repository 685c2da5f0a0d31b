// quenver-dec: decodes a Quenver stream (.qvv or a raw elementary stream, from a file or
// standard input) to Y4M, raw I420 or PNG pictures, prints MD5s of the decoded pictures, or
// shows what each picture and macroblock holds. See tools/README.md.
#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/cli.h"
#include "../common/default_allocator.h"
#include "../common/md5.h"
#include "../common/output_file.h"
#include "../common/png_io.h"
#include "../common/progress.h"
#include "../common/stream_file.h"
#include "../common/y4m.h"
#include "decode_path.h"
#include "overlay.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/result.h"

namespace {

using namespace quenver::tools;

constexpr char kTool[] = "quenver-dec";

const char kUsage[] =
    "usage: quenver-dec [options] INPUT\n"
    "Decodes a Quenver stream: a .qvv file or a raw elementary stream (pictures back to back),\n"
    "told apart by content; INPUT - reads standard input.\n"
    "\n"
    "Output (by default nothing is written):\n"
    "  -o, --output NAME.y4m   one YUV4MPEG2 file (4:2:0); a size change starts NAME-1.y4m, ...\n"
    "  -o, --output NAME.yuv   raw I420 pictures back to back; a size change starts NAME-1.yuv, ...\n"
    "  -o, --output DIR        one PNG per picture, DIR/frame-NNNN.png (NNNN: picture index)\n"
    "  -o, --output -          Y4M on standard output (also to a device or pipe named by -o)\n"
    "      --overlay DIR       PNGs showing macroblock kinds, vectors and the grid, DIR/overlay-NNNN.png\n"
    "      --fps N[:D]         picture rate for Y4M and bit rates (default 30000:1001)\n"
    "\n"
    "Checks and analysis (on standard output):\n"
    "      --md5               one MD5 of every decoded picture's Y, U and V samples\n"
    "      --framemd5          per picture: INDEX TYPE WIDTHxHEIGHT MD5, or INDEX failed RESULT\n"
    "      --info              per picture: type, bytes, quantiser, macroblock kinds, result; a summary\n"
    "      --host              decode through the host component chain instead of the decompression API\n"
    "\n"
    "Range:\n"
    "      --skip N            leave out the first N pictures (they are still decoded)\n"
    "      --frames N          then take at most N pictures\n"
    "\n"
    "  -q, --quiet             no summary line\n"
    "  -h, --help              this text\n"
    "      --version           the tool's and the library's versions\n"
    "\n"
    "Exit status: 0 every picture decoded, 1 a picture failed or the stream is damaged,\n"
    "2 usage or I/O error.\n";

enum class OutputKind { kNone, kY4m, kYuv, kPngDirectory, kY4mStdout };

struct Options {
    std::string input;
    std::string output;
    OutputKind outputKind = OutputKind::kNone;
    std::string overlayDir;
    FrameRate fps;
    bool md5 = false;
    bool frameMd5 = false;
    bool info = false;
    bool host = false;
    bool quiet = false;
    long skip = 0;
    long frames = -1;  // -1: all
};

int Fail(int status, const std::string& message) { return quenver::tools::Fail(kTool, status, message); }

bool IsDeviceOrPipe(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// 0 to go on, else the exit status (help and version print and end with 0).
int ParseOptions(int argc, char** argv, Options* o, bool* done) {
    enum { kFps = 256, kMd5, kFrameMd5, kInfo, kHost, kSkip, kFrames, kOverlay, kVersion };
    static const option kLong[] = {
        {"output", required_argument, nullptr, 'o'}, {"overlay", required_argument, nullptr, kOverlay},
        {"fps", required_argument, nullptr, kFps},    {"md5", no_argument, nullptr, kMd5},
        {"framemd5", no_argument, nullptr, kFrameMd5}, {"info", no_argument, nullptr, kInfo},
        {"host", no_argument, nullptr, kHost},         {"skip", required_argument, nullptr, kSkip},
        {"frames", required_argument, nullptr, kFrames}, {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0}};
    *done = false;
    int c;
    opterr = 0;
    while ((c = getopt_long(argc, argv, ":o:qh", kLong, nullptr)) != -1) {
        switch (c) {
            case 'o': o->output = optarg; break;
            case kOverlay: o->overlayDir = optarg; break;
            case kFps:
                if (!ParseFrameRate(optarg, &o->fps)) return Fail(kExitUsageError, "bad value for --fps: " + std::string(optarg));
                break;
            case kMd5: o->md5 = true; break;
            case kFrameMd5: o->frameMd5 = true; break;
            case kInfo: o->info = true; break;
            case kHost: o->host = true; break;
            case kSkip:
                if (!ParseInt(optarg, 0, 1L << 30, &o->skip)) return Fail(kExitUsageError, "bad value for --skip: " + std::string(optarg));
                break;
            case kFrames:
                if (!ParseInt(optarg, 1, 1L << 30, &o->frames)) return Fail(kExitUsageError, "bad value for --frames: " + std::string(optarg));
                break;
            case 'q': o->quiet = true; break;
            default:
                return AnswerCommonOption(c, kVersion, kTool, kUsage, argv[optind - 1], done);
        }
    }
    if (optind != argc - 1) return Fail(kExitUsageError, "give one input stream (see --help)");
    o->input = argv[optind];
    if (o->output.empty()) {
        o->outputKind = OutputKind::kNone;
    } else if (o->output == "-") {
        o->outputKind = OutputKind::kY4mStdout;
    } else if (EndsWith(o->output, ".y4m")) {
        o->outputKind = OutputKind::kY4m;
    } else if (EndsWith(o->output, ".yuv")) {
        o->outputKind = OutputKind::kYuv;
    } else if (IsDeviceOrPipe(o->output)) {
        o->outputKind = OutputKind::kY4m;
    } else {
        o->outputKind = OutputKind::kPngDirectory;
    }
    if (o->outputKind == OutputKind::kY4mStdout && (o->md5 || o->frameMd5 || o->info)) {
        return Fail(kExitUsageError, "-o - puts Y4M on standard output; --md5, --framemd5 and --info need it too");
    }
    if (o->host && (o->info || !o->overlayDir.empty())) {
        return Fail(kExitUsageError, "--info and --overlay read the decompression API's inspection; not with --host");
    }
    return kExitOk;
}

const char* TypeName(unsigned type) {
    switch (type) {
        case kPictureIntra: return "intra";
        case kPictureInter: return "inter";
        case kPictureDisposable: return "disposable";
        case kPictureEmpty: return "empty";
    }
    return "?";
}

// The visible samples of a picture as one I420 frame: Y, then U, then V, no padding.
void GatherI420(const DecodedPicture& p, std::vector<unsigned char>* out) {
    const std::size_t w = p.width;
    const std::size_t h = p.height;
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    out->resize(w * h + 2 * cw * ch);
    if (out->empty()) return;  // a picture without samples: nothing to copy, no plane to read
    unsigned char* d = out->data();
    for (std::size_t y = 0; y < h; ++y, d += w) std::memcpy(d, p.planes[0] + std::ptrdiff_t(y) * p.lumaStride, w);
    for (int plane = 1; plane <= 2; ++plane) {
        for (std::size_t y = 0; y < ch; ++y, d += cw) {
            std::memcpy(d, p.planes[plane] + std::ptrdiff_t(y) * p.chromaStride, cw);
        }
    }
}

// The picture as RGB through the library's BGRA converter; `bgra` is scratch space.
void ConvertToRgb(ColorConverter_t* converter, const DecodedPicture& p, std::vector<unsigned char>* bgra,
                  std::vector<unsigned char>* rgb) {
    const std::size_t pixels = std::size_t(p.width) * p.height;
    bgra->resize(pixels * 4);
    rgb->resize(pixels * 3);
    QVImage_t image{kImageFormatBGRA32, int32_t(p.width), int32_t(p.height), 0, int32_t(p.width * 4), bgra->data()};
    ConvertCharYUV12ToBGRA(converter, int(p.width), int(p.height), p.lumaStride, p.chromaStride, p.planes[0],
                           p.planes[1], p.planes[2], &image);
    for (std::size_t i = 0; i < pixels; ++i) {
        (*rgb)[i * 3] = (*bgra)[i * 4 + 2];
        (*rgb)[i * 3 + 1] = (*bgra)[i * 4 + 1];
        (*rgb)[i * 3 + 2] = (*bgra)[i * 4];
    }
}

// A directory of numbered PNG files (PREFIX-NNNN.png) this tool owns.
class PngDirectory {
public:
    bool Open(const std::string& dir, const char* prefix, std::string* error) {
        dir_ = dir;
        prefix_ = prefix;
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *error = "cannot write into " + dir + ": Not a directory";
                return false;
            }
        } else if (mkdir(dir.c_str(), 0777) != 0) {
            *error = "cannot create " + dir + ": " + std::strerror(errno);
            return false;
        }
        return RemoveEarlierFrames(error);
    }

    bool Write(long index, const unsigned char* rgb, int width, int height, std::string* error) {
        char name[64];
        std::snprintf(name, sizeof(name), "/%s-%04ld.png", prefix_.c_str(), index);
        if (!EncodePng(rgb, width, height, std::size_t(width) * 3, &png_, error)) return false;
        OutputFile file;
        return file.Open(dir_ + name, error) && file.Write(png_.data(), png_.size(), error) && file.Commit(error);
    }

private:
    // Frames of an earlier run would mix with this run's: only files named as this tool names
    // them are removed, and the run says so.
    bool RemoveEarlierFrames(std::string* error) {
        DIR* d = opendir(dir_.c_str());
        if (d == nullptr) {
            *error = "cannot read " + dir_ + ": " + std::strerror(errno);
            return false;
        }
        long removed = 0;
        const std::string head = prefix_ + "-";
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < head.size() + 8 || name.compare(0, head.size(), head) != 0 || !EndsWith(name, ".png")) {
                continue;
            }
            const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
            if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
            if (std::remove((dir_ + "/" + name).c_str()) == 0) ++removed;
        }
        closedir(d);
        if (removed > 0) {
            std::fprintf(stderr, "%s: removed %ld %s-NNNN.png files of an earlier run from %s\n", kTool, removed,
                         prefix_.c_str(), dir_.c_str());
        }
        return true;
    }

    std::string dir_;
    std::string prefix_;
    std::vector<unsigned char> png_;
};

// Y4M or raw I420 output, one file per picture size: NAME.EXT, then NAME-1.EXT, ...
class VideoOutput {
public:
    // Standard output, a device or a pipe is one stream: it cannot be followed by NAME-1.
    VideoOutput(OutputKind kind, const std::string& path, const FrameRate& fps)
        : kind_(kind), path_(path), fps_(fps), single_(kind == OutputKind::kY4mStdout || IsDeviceOrPipe(path)) {}

    bool Write(const std::vector<unsigned char>& i420, unsigned width, unsigned height, std::string* error) {
        if (!file_.isOpen() || width != width_ || height != height_) {
            if (single_ && file_.isOpen()) {
                if (!warned_) {
                    std::fprintf(stderr, "%s: %s holds one picture size (%ux%u); pictures of other sizes are left out\n",
                                 kTool, kind_ == OutputKind::kY4mStdout ? "standard output" : path_.c_str(), width_,
                                 height_);
                    warned_ = true;
                }
                return true;
            }
            if (!StartSegment(width, height, error)) return false;
        }
        if (kind_ != OutputKind::kYuv && !file_.Write(kY4mFrameLine, sizeof(kY4mFrameLine) - 1, error)) return false;
        return file_.Write(i420.data(), i420.size(), error);
    }

    bool Finish(std::string* error) { return !file_.isOpen() || file_.Commit(error); }

private:
    bool StartSegment(unsigned width, unsigned height, std::string* error) {
        if (file_.isOpen() && !file_.Commit(error)) return false;
        std::string name = path_;
        if (segment_ > 0) {
            const std::size_t dot = path_.rfind('.');
            name = path_.substr(0, dot) + "-" + std::to_string(segment_) + path_.substr(dot);
        }
        ++segment_;
        width_ = width;
        height_ = height;
        if (!file_.Open(kind_ == OutputKind::kY4mStdout ? "-" : name, error)) return false;
        if (kind_ == OutputKind::kYuv) return true;
        const std::string header = Y4mHeader(int(width), int(height), fps_);
        return file_.Write(header.data(), header.size(), error);
    }

    OutputKind kind_;
    std::string path_;
    FrameRate fps_;
    OutputFile file_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    int segment_ = 0;
    bool single_;
    bool warned_ = false;
};

struct Counts {
    long pictures = 0;
    long decoded = 0;
    long failed = 0;
    long keyPictures = 0;
    long sizeChanges = 0;
    uint64_t bytes = 0;
    unsigned lastWidth = 0;
    unsigned lastHeight = 0;
};

void PrintInfoLine(long index, std::size_t bytes, const DecodedPicture& p) {
    constexpr unsigned kKinds = kQuenverMbIntraQuant + 1;  // QuenverMacroblockKind's values
    long kinds[kKinds] = {};
    unsigned quantizer = 0;
    if (p.info != nullptr) {
        quantizer = p.info->quantizer;
        if (p.info->valid != 0) {
            for (uint32_t i = 0; i < p.info->mbWidth * p.info->mbHeight; ++i) {
                const unsigned kind = p.info->macroblocks[i].kind;
                if (kind < kKinds) ++kinds[kind];
            }
        }
    }
    std::printf("%5ld  %-10s  %8zu bytes  q %2u  skipped %5ld  inter %5ld  inter+q %5ld  4v %5ld  intra %5ld  "
                "intra+q %5ld  result %d (%s)\n",
                index, p.headerRead ? TypeName(p.type) : "-", bytes, quantizer, kinds[0], kinds[1], kinds[2], kinds[3],
                kinds[4], kinds[5], p.result, QuenverResultString(p.result));
}

int Run(const Options& o) {
    std::string error;
    std::vector<unsigned char> input;
    if (!ReadWholeFile(o.input, &input, &error)) return Fail(kExitUsageError, error);
    const std::string name = DisplayName(o.input);
    StreamSplit split;
    if (!SplitStream(input.data(), input.size(), &split, &error)) return Fail(kExitUsageError, name + ": " + error);

    std::unique_ptr<VideoOutput> video;
    if (o.outputKind == OutputKind::kY4m || o.outputKind == OutputKind::kYuv || o.outputKind == OutputKind::kY4mStdout) {
        video = std::make_unique<VideoOutput>(o.outputKind, o.output, o.fps);
    }
    PngDirectory pngs;
    PngDirectory overlays;
    if (o.outputKind == OutputKind::kPngDirectory && !pngs.Open(o.output, "frame", &error)) {
        return Fail(kExitUsageError, error);
    }
    if (!o.overlayDir.empty() && !overlays.Open(o.overlayDir, "overlay", &error)) return Fail(kExitUsageError, error);
    const bool wantRgb = o.outputKind == OutputKind::kPngDirectory || !o.overlayDir.empty();

    DefaultAllocator allocator;
    const bool inspect = o.info || !o.overlayDir.empty();
    std::unique_ptr<DecodePath> path =
        o.host ? MakeHostPath(allocator.get(), &error) : MakeApiPath(allocator.get(), inspect, &error);
    if (path == nullptr) return Fail(kExitUsageError, error);
    ColorConverter_t* converter = wantRgb ? OpenColorConverter(allocator.get()) : nullptr;
    if (wantRgb && converter == nullptr) return Fail(kExitUsageError, "cannot open a colour converter");
    struct ConverterCloser {
        ColorConverter_t* c;
        ~ConverterCloser() { CloseColorConverter(c); }
    } closer{converter};

    const long total = long(split.frames.size());
    const long end = o.frames < 0 ? total : std::min(total, o.skip + o.frames);
    Progress progress(end);
    Md5 all;
    Md5 one;
    Counts counts;
    std::vector<unsigned char> i420;
    std::vector<unsigned char> bgra;
    std::vector<unsigned char> rgb;
    double decodeSeconds = 0;
    const auto runStart = std::chrono::steady_clock::now();
    DecodedPicture picture;
    for (long index = 0; index < end; ++index) {
        const FrameSpan& span = split.frames[std::size_t(index)];
        const auto start = std::chrono::steady_clock::now();
        path->Decode(input.data() + span.offset, span.size, &picture);
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        progress.Update(index + 1);
        if (index < o.skip) continue;
        ++counts.pictures;
        counts.bytes += span.size;
        if (o.info) PrintInfoLine(index, span.size, picture);
        if (picture.result != kQuenverOk) {
            ++counts.failed;
            if (o.frameMd5) std::printf("%ld failed %d\n", index, picture.result);
            progress.Clear();
            std::fprintf(stderr, "%s: %s: picture %ld failed: result %d (%s)\n", kTool, name.c_str(), index,
                         picture.result, QuenverResultString(picture.result));
            continue;
        }
        ++counts.decoded;
        if (picture.type == kPictureIntra) ++counts.keyPictures;
        if (counts.decoded > 1 && (picture.width != counts.lastWidth || picture.height != counts.lastHeight)) {
            ++counts.sizeChanges;
        }
        counts.lastWidth = picture.width;
        counts.lastHeight = picture.height;
        GatherI420(picture, &i420);
        if (o.md5) all.Update(i420.data(), i420.size());
        if (o.frameMd5) {
            one.Update(i420.data(), i420.size());
            std::printf("%ld %s %ux%u %s\n", index, TypeName(picture.type), picture.width, picture.height,
                        one.Hex().c_str());
        }
        if (video != nullptr && !video->Write(i420, picture.width, picture.height, &error)) {
            return Fail(kExitUsageError, error);
        }
        if (wantRgb && picture.width > 0 && picture.height > 0) {
            ConvertToRgb(converter, picture, &bgra, &rgb);
            if (o.outputKind == OutputKind::kPngDirectory &&
                !pngs.Write(index, rgb.data(), int(picture.width), int(picture.height), &error)) {
                return Fail(kExitUsageError, error);
            }
            if (!o.overlayDir.empty() && picture.info != nullptr) {
                DrawOverlay(*picture.info, int(picture.width), int(picture.height), rgb.data());
                if (!overlays.Write(index, rgb.data(), int(picture.width), int(picture.height), &error)) {
                    return Fail(kExitUsageError, error);
                }
            }
        }
    }
    progress.Clear();
    if (video != nullptr && !video->Finish(&error)) return Fail(kExitUsageError, error);
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    if (o.md5) std::printf("%s\n", all.Hex().c_str());
    if (o.info) {
        const double seconds = double(counts.pictures) / o.fps.perSecond();
        std::printf("%s: %ld pictures, %ld key pictures, %ld size changes, %ld failed, %.1f kbit/s at %d:%d "
                    "pictures/s\n",
                    name.c_str(), counts.pictures, counts.keyPictures, counts.sizeChanges, counts.failed,
                    seconds > 0 ? double(counts.bytes) * 8 / seconds / 1000 : 0.0, o.fps.numerator,
                    o.fps.denominator);
    } else if (!o.quiet && !o.md5 && !o.frameMd5) {
        std::fprintf(o.outputKind == OutputKind::kY4mStdout ? stderr : stdout,
                     "%s: %ld pictures, %ld decoded, %ld failed; %.1f pictures/s decoding alone (all %ld decoded "
                     "pictures), %.1f pictures/s with writing\n",
                     name.c_str(), counts.pictures, counts.decoded, counts.failed,
                     decodeSeconds > 0 ? double(end) / decodeSeconds : 0.0, end,
                     runSeconds > 0 ? double(end) / runSeconds : 0.0);
    }
    std::fflush(stdout);
    if (!split.damage.empty() && end == total) {
        return Fail(kExitDataError, name + ": " + split.damage + "; stopped");
    }
    if (std::ferror(stdout) != 0) return Fail(kExitUsageError, "cannot write standard output");
    return counts.failed > 0 ? kExitDataError : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    InstallOutputCleanup();
    Options options;
    bool done = false;
    const int status = ParseOptions(argc, argv, &options, &done);
    if (status != kExitOk || done) return status;
    // Lines on standard output reach a pipe or log in order with standard error's.
    if (options.outputKind != OutputKind::kY4mStdout) setvbuf(stdout, nullptr, _IOLBF, 0);
    return Run(options);
}
