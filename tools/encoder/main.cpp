// quenver-enc: makes a Quenver video stream file from one still photo by panning a window
// across it. See tools/README.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/stream_file.h"
#include "encoder.h"
#include "picture_source.h"

namespace {

using namespace quenver::tools;

void Usage() {
    std::fprintf(stderr,
                 "usage: quenver-enc [options] PICTURE OUTPUT.qvv\n"
                 "  PICTURE is a JPEG%s or a binary PPM/PGM file.\n"
                 "  -s, --size WxH       frame size, 1..4096 each (default 352x288)\n"
                 "  -n, --frames N       number of frames (default 30)\n"
                 "  -q, --quantizer Q    quantiser 1..31 (default 8)\n"
                 "  -k, --intra K        intra picture every K frames; 0: the first only (default 0)\n"
                 "  -d, --disposable     every second inter picture is disposable (type 2)\n"
                 "  -4, --inter4v        allow four motion vectors per macroblock\n"
                 "  -a, --aq             adapt the quantiser per macroblock (INTER+Q, INTRA+Q)\n"
                 "  -V, --version V      bitstream version 0 or 1 (coefficient escape layout)\n"
                 "  -r, --range R        motion search range in whole samples, 0..16 (default 15)\n"
                 "      --scale S        photo pixels per frame pixel (default: 1, or less to fit)\n"
                 "      --zoom Z         magnify by Z over the sequence (default 1)\n"
                 "      --step P         peak pan speed in pixels per frame (default 6)\n"
                 "      --box            draw a moving square on top of the photo\n"
                 "      --yuv FILE       also write the source frames as raw YUV 4:2:0\n"
                 "      --recon FILE     also write the decoded frames as raw YUV 4:2:0\n"
                 "      --quiet          print the summary only\n",
                 HaveJpeg() ? "" : " (not in this build)");
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool ParseDouble(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

bool WriteYuv(std::FILE* f, const YuvPicture& p) {
    return std::fwrite(p.y.data(), 1, p.y.size(), f) == p.y.size() &&
           std::fwrite(p.u.data(), 1, p.u.size(), f) == p.u.size() &&
           std::fwrite(p.v.data(), 1, p.v.size(), f) == p.v.size();
}

char TypeLetter(uint32_t type) { return type == 0 ? 'I' : (type == 1 ? 'P' : (type == 2 ? 'D' : 'E')); }

}  // namespace

int main(int argc, char** argv) {
    EncoderSettings settings;
    PanSettings pan;
    std::string yuvPath;
    std::string reconPath;
    bool quiet = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quenver-enc: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        auto fail = [&](const char* what) {
            std::fprintf(stderr, "quenver-enc: bad value for %s\n", what);
            std::exit(2);
        };
        if (a == "-s" || a == "--size") {
            const char* v = value("--size");
            int w = 0;
            int h = 0;
            char x = 0;
            char rest = 0;
            if (std::sscanf(v, "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 1 ||
                h < 1 || w > 4096 || h > 4096) {
                fail("--size");
            }
            settings.width = w;
            settings.height = h;
        } else if (a == "-n" || a == "--frames") {
            if (!ParseInt(value("--frames"), 1, 100000, &pan.frames)) fail("--frames");
        } else if (a == "-q" || a == "--quantizer") {
            if (!ParseInt(value("--quantizer"), 1, 31, &settings.quantizer)) fail("--quantizer");
        } else if (a == "-k" || a == "--intra") {
            if (!ParseInt(value("--intra"), 0, 1 << 30, &settings.intraPeriod)) fail("--intra");
        } else if (a == "-d" || a == "--disposable") {
            settings.disposable = true;
        } else if (a == "-4" || a == "--inter4v") {
            settings.inter4v = true;
        } else if (a == "-a" || a == "--aq") {
            settings.adaptiveQuant = true;
        } else if (a == "-V" || a == "--version") {
            if (!ParseInt(value("--version"), 0, 1, &settings.version)) fail("--version");
        } else if (a == "-r" || a == "--range") {
            if (!ParseInt(value("--range"), 0, 16, &settings.searchRange)) fail("--range");
        } else if (a == "--scale") {
            if (!ParseDouble(value("--scale"), 1.0 / 64, 64, &pan.scale)) fail("--scale");
        } else if (a == "--zoom") {
            if (!ParseDouble(value("--zoom"), 1.0 / 8, 8, &pan.zoom)) fail("--zoom");
        } else if (a == "--step") {
            if (!ParseDouble(value("--step"), 0, 64, &pan.maxStep)) fail("--step");
        } else if (a == "--box") {
            pan.box = true;
        } else if (a == "--yuv") {
            yuvPath = value("--yuv");
        } else if (a == "--recon") {
            reconPath = value("--recon");
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "quenver-enc: unknown option %s\n", a.c_str());
            Usage();
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        Usage();
        return 2;
    }
    pan.width = settings.width;
    pan.height = settings.height;

    std::string error;
    RgbImage photo;
    if (!LoadImage(positional[0], &photo, &error)) {
        std::fprintf(stderr, "quenver-enc: %s\n", error.c_str());
        return 1;
    }
    Encoder encoder;
    StreamFileWriter writer;
    if (!encoder.Open(settings, &error) || !writer.Open(positional[1], &error)) {
        std::fprintf(stderr, "quenver-enc: %s\n", error.c_str());
        return 1;
    }
    std::FILE* yuv = yuvPath.empty() ? nullptr : std::fopen(yuvPath.c_str(), "wb");
    std::FILE* recon = reconPath.empty() ? nullptr : std::fopen(reconPath.c_str(), "wb");
    if ((!yuvPath.empty() && yuv == nullptr) || (!reconPath.empty() && recon == nullptr)) {
        std::fprintf(stderr, "quenver-enc: cannot create the raw YUV output\n");
        return 1;
    }

    PanSource source(photo, pan);
    YuvPicture picture;
    std::vector<unsigned char> frame;
    double psnrSum[3] = {0, 0, 0};
    std::size_t totalBytes = 0;
    int typeCount[3] = {0, 0, 0};
    double encodeSeconds = 0;
    bool ok = true;
    for (int i = 0; i < pan.frames && ok; ++i) {
        source.Render(i, &picture);
        FrameStats stats;
        const auto start = std::chrono::steady_clock::now();
        ok = encoder.EncodeFrame(picture, &frame, &stats, &error);
        encodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ok = ok && writer.WriteFrame(frame.data(), frame.size(), &error);
        if (!ok) break;
        if (yuv != nullptr && !WriteYuv(yuv, picture)) ok = false;
        if (recon != nullptr && !WriteYuv(recon, encoder.reconstruction())) ok = false;
        if (!ok) {
            error = "cannot write the raw YUV output";
            break;
        }
        for (int c = 0; c < 3; ++c) psnrSum[c] += stats.psnr[c];
        totalBytes += stats.bytes + 4;
        ++typeCount[stats.pictureType < 3 ? stats.pictureType : 0];
        if (!quiet) {
            std::printf("frame %4d  %c  %7zu bytes  PSNR Y %5.2f U %5.2f V %5.2f dB  mb intra %d inter %d 4v %d "
                        "skip %d dquant %d esc %d\n",
                        i, TypeLetter(stats.pictureType), stats.bytes, stats.psnr[0], stats.psnr[1], stats.psnr[2],
                        stats.intraMbs, stats.interMbs, stats.inter4vMbs, stats.skippedMbs, stats.quantChanges, stats.escapes);
        }
    }
    if (yuv != nullptr) std::fclose(yuv);
    if (recon != nullptr) std::fclose(recon);
    if (!writer.Close(&error)) ok = false;
    if (!ok) {
        std::fprintf(stderr, "quenver-enc: %s\n", error.c_str());
        return 1;
    }
    const int n = pan.frames;
    std::printf("%s: %d frames %dx%d (%d intra, %d inter, %d disposable), %zu bytes, mean PSNR Y %.2f U %.2f V %.2f "
                "dB, %.1f frames/s\n",
                positional[1].c_str(), n, settings.width, settings.height, typeCount[0], typeCount[1], typeCount[2],
                totalBytes + kStreamHeaderBytes, psnrSum[0] / n, psnrSum[1] / n, psnrSum[2] / n,
                encodeSeconds > 0 ? n / encodeSeconds : 0.0);
    return 0;
}
