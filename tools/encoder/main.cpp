// quenver-enc: encodes a Y4M video, or a pan across a still picture (JPEG, PNG, PPM/PGM), into
// a Quenver stream (.qvv or a raw elementary stream). See tools/README.md.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../common/cli.h"
#include "../common/output_file.h"
#include "../common/progress.h"
#include "../common/stream_file.h"
#include "../common/tool_main.h"
#include "../common/y4m.h"
#include "encoder.h"
#include "picture_source.h"
#include "quenver/decoder.h"
#include "rate_control.h"

namespace {

using namespace quenver::tools;

// Turns pictures from a video or a photo pan into a coded stream, at a fixed quantiser or steered
// towards a bit rate. Options are parsed first, then Run opens the Source, which writes the
// input's size and rate back into the options that the encoder and the writers are opened with.
// With a target rate and an input that can be read twice, FirstPass codes the whole input at up to
// three quantisers, and the resulting plan either feeds RateControl or shows the target to be out
// of reach. The main loop then takes one picture at a time: ask for its type, choose a quantiser,
// encode, report the size back and write. Outputs are committed after the last picture, so an
// earlier failure returns with nothing committed.
constexpr char kTool[] = "quenver-enc";

// States the ranges and defaults that ParseOptions checks and the settings structs hold, so a
// change to one has to be made in the other too.
const char kUsage[] =
    "usage: quenver-enc [options] INPUT OUTPUT\n"
    "INPUT: a YUV4MPEG2 (.y4m) video, 8-bit 4:2:0 (- reads standard input), or a still picture\n"
    "(JPEG, PNG, binary PPM/PGM) that the encoder pans across.\n"
    "OUTPUT: NAME.qvv for a .qvv stream file; any other name (- for standard output) gets a raw\n"
    "elementary stream, pictures back to back.\n"
    "\n"
    "Coding:\n"
    "  -q, --quantizer Q          quantiser 1..31 (default 8; not with --bitrate)\n"
    "      --bitrate KBPS         rate control: a quantiser per picture for KBPS kbit/s\n"
    "      --fps N[:D]            picture rate (default: the Y4M's, else 30000:1001)\n"
    "  -k, --intra K              intra picture every K pictures; 0: the first only (default 0)\n"
    "  -d, --disposable           every second inter picture is disposable (type 2)\n"
    "  -4, --inter4v              allow four motion vectors per macroblock\n"
    "  -a, --aq                   adapt the quantiser per macroblock (INTER+Q, INTRA+Q)\n"
    "  -b, --bitstream-version V  0 or 1: the coefficient escape layout (default 0)\n"
    "  -r, --range R              motion search range in whole samples, 0..16 (default 15)\n"
    "  -n, --frames N             encode at most N pictures (default: all of a Y4M, 30 of a pan)\n"
    "\n"
    "Pan across a still picture:\n"
    "  -s, --size WxH             picture size, 1..4096 each (default 352x288)\n"
    "      --scale S              photo pixels per picture pixel (default: 1, or less to fit)\n"
    "      --zoom Z               magnify by Z over the sequence (default 1)\n"
    "      --step P               peak pan speed in pixels per picture (default 6)\n"
    "      --box                  draw a moving square on top of the photo\n"
    "\n"
    "Other output:\n"
    "      --recon FILE           the decoded pictures: Y4M for FILE.y4m, else raw I420\n"
    "      --yuv FILE             the source pictures, likewise\n"
    "      --quiet                no per-picture lines\n"
    "  -h, --help                 this text\n"
    "      --version              the tool's and the library's versions\n"
    "\n"
    "Rate control first codes the input at quantisers 31, 6 and (for a target above what 6 gives)\n"
    "1 when it is a file or a still picture, so it can land on the target; a target outside what\n"
    "quantisers 31 and 1 give is coded at that quantiser, and a note says which bound it met.\n"
    "\n"
    "Exit status: 0 done, 1 the library refused a picture, 2 usage error, unreadable or damaged\n"
    "input, or unwritable output (nothing is left written). Ended by SIGINT, SIGTERM, SIGHUP or\n"
    "SIGPIPE: partial output removed, status 128 + the signal (130, 143, 129, 141).\n";

// Filled by ParseOptions, then completed by Source::Open, which replaces the size and rate with a
// video's own and copies the size into pan. Read width, height and fps after the source is open.
struct Options {
    EncoderSettings settings;
    PanSettings pan;
    // Needed because pan.frames holds a count even without -n: a pan uses that default, a video
    // must not be cut short by it.
    bool framesGiven = false;
    bool sizeGiven = false;
    // 0 means a fixed quantiser. The parser accepts 1 and up, so 0 cannot be asked for by
    // accident.
    double kbps = 0;
    FrameRate fps;
    bool fpsGiven = false;
    std::string input;
    std::string output;
    std::string reconPath;
    std::string yuvPath;
    bool quiet = false;
};

// Binds the tool's name. The call is qualified because this function hides the library's
// three-argument one from unqualified lookup here.
int Fail(int status, const std::string& message) { return quenver::tools::Fail(kTool, status, message); }

// Returns kExitOk with both paths set, or the status to exit with. It checks values one by one;
// whether a size fits the input is left to Source::Open.
int ParseOptions(int argc, char** argv, Options* o, bool* done) {
    // Long-only options are numbered from 256, above the character codes that short options
    // return, so the two kinds cannot collide in the switch.
    enum { kScale = 256, kZoom, kStep, kBox, kRecon, kYuv, kQuiet, kVersion, kBitrate, kFps };
    static const option kLong[] = {{"size", required_argument, nullptr, 's'},
                                   {"frames", required_argument, nullptr, 'n'},
                                   {"quantizer", required_argument, nullptr, 'q'},
                                   {"intra", required_argument, nullptr, 'k'},
                                   {"disposable", no_argument, nullptr, 'd'},
                                   {"inter4v", no_argument, nullptr, '4'},
                                   {"aq", no_argument, nullptr, 'a'},
                                   {"bitstream-version", required_argument, nullptr, 'b'},
                                   {"range", required_argument, nullptr, 'r'},
                                   {"scale", required_argument, nullptr, kScale},
                                   {"zoom", required_argument, nullptr, kZoom},
                                   {"step", required_argument, nullptr, kStep},
                                   {"box", no_argument, nullptr, kBox},
                                   {"recon", required_argument, nullptr, kRecon},
                                   {"yuv", required_argument, nullptr, kYuv},
                                   {"quiet", no_argument, nullptr, kQuiet},
                                   {"bitrate", required_argument, nullptr, kBitrate},
                                   {"fps", required_argument, nullptr, kFps},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {nullptr, 0, nullptr, 0}};
    *done = false;
    // Silences getopt's own messages, so that errors are reported in the tool's form.
    opterr = 0;
    // Reads the global optarg when called, so it has to run before the next getopt_long call
    // replaces it.
    auto bad = [](const char* option) { return BadValue(kTool, option, optarg); };
    long v = 0;
    int c;
    // The leading colon makes a missing value come back as ':' instead of '?', which tells it
    // apart from an unknown option.
    while ((c = getopt_long(argc, argv, ":s:n:q:k:d4ab:r:h", kLong, nullptr)) != -1) {
        switch (c) {
            case 's':
                if (!ParseSize(optarg, &o->settings.width, &o->settings.height)) return bad("--size");
                o->sizeGiven = true;
                break;
            case 'n':
                if (!ParseInt(optarg, 1, 1000000, &v)) return bad("--frames");
                o->pan.frames = int(v);
                o->framesGiven = true;
                break;
            case 'q':
                if (!ParseInt(optarg, 1, 31, &v)) return bad("--quantizer");
                o->settings.quantizer = int(v);
                break;
            case 'k':
                // The upper limit keeps the value within int for the cast below.
                if (!ParseInt(optarg, 0, 1 << 30, &v)) return bad("--intra");
                o->settings.intraPeriod = int(v);
                break;
            case 'd':
                o->settings.disposable = true;
                break;
            case '4':
                o->settings.inter4v = true;
                break;
            case 'a':
                o->settings.adaptiveQuant = true;
                break;
            case 'b':
                if (!ParseInt(optarg, 0, 1, &v)) return bad("--bitstream-version");
                o->settings.version = int(v);
                break;
            case 'r':
                if (!ParseInt(optarg, 0, 16, &v)) return bad("--range");
                o->settings.searchRange = int(v);
                break;
            case kScale:
                if (!ParseDouble(optarg, 1.0 / 64, 64, &o->pan.scale)) return bad("--scale");
                break;
            case kZoom:
                if (!ParseDouble(optarg, 1.0 / 8, 8, &o->pan.zoom)) return bad("--zoom");
                break;
            case kStep:
                if (!ParseDouble(optarg, 0, 64, &o->pan.maxStep)) return bad("--step");
                break;
            case kBox:
                o->pan.box = true;
                break;
            case kRecon:
                o->reconPath = optarg;
                break;
            case kYuv:
                o->yuvPath = optarg;
                break;
            case kQuiet:
                o->quiet = true;
                break;
            case kBitrate:
                if (!ParseDouble(optarg, 1, 1000000, &o->kbps)) return bad("--bitrate");
                break;
            case kFps:
                if (!ParseFrameRate(optarg, &o->fps)) return bad("--fps");
                o->fpsGiven = true;
                break;
            default:
                // Whatever has no case of its own ends here: -h, --version, and getopt's '?' and
                // ':' for an unknown option or a missing value.
                return AnswerCommonOption(c, kVersion, kTool, kUsage, argv[optind - 1], kLong, done);
        }
    }
    // getopt_long has moved the operands behind the options by now, so options may also follow the
    // file names. A lone "-" counts as an operand.
    if (argc - optind != 2) return Fail(kExitUsageError, "give an input and an output (see --help)");
    o->input = argv[optind];
    o->output = argv[optind + 1];
    return kExitOk;
}

// Where the pictures come from: a Y4M file read picture by picture, or a pan across a photo.
class Source {
public:
    ~Source() {
        // Standard input is borrowed, not opened here, so it is left open.
        if (file_ != nullptr && file_ != stdin) std::fclose(file_);
    }

    // Y4M when the input starts with its signature; else a still picture read whole.
    bool Open(Options* o, std::string* error) {
        name_ = DisplayName(o->input);
        file_ = o->input == "-" ? stdin : std::fopen(o->input.c_str(), "rb");
        if (file_ == nullptr) {
            *error = "cannot open " + o->input + ": " + std::strerror(errno);
            return false;
        }
        // Peeks at one byte and puts it back. C guarantees one pushed-back character even on a
        // pipe, where seeking would fail, so the Y4M reader still sees the stream from its start.
        const int first = std::fgetc(file_);
        if (first != EOF) std::ungetc(first, file_);
        // One letter is enough to choose: JPEG, PNG and binary PPM/PGM files do not begin with Y.
        if (first == 'Y') {
            if (!y4m_.Open(file_, name_, error)) return false;
            // For a video --size can merely confirm the size, since nothing here scales its
            // pictures.
            if (o->sizeGiven && (o->settings.width != y4m_.width() || o->settings.height != y4m_.height())) {
                *error = "--size differs from the Y4M's size " + std::to_string(y4m_.width()) + "x" +
                         std::to_string(y4m_.height());
                return false;
            }
            if (y4m_.width() > kQuenverMaxDimension || y4m_.height() > kQuenverMaxDimension) {
                *error = name_ + ": pictures larger than 4096 x 4096 cannot be coded";
                return false;
            }
            // Written back to the caller's options: the encoder, the Y4M headers and the rate
            // arithmetic all take their size and rate from there.
            o->settings.width = y4m_.width();
            o->settings.height = y4m_.height();
            // An explicit --fps wins over the rate in the file; it relabels the pictures and
            // neither drops nor repeats one.
            if (!o->fpsGiven) o->fps = y4m_.rate();
            limit_ = o->framesGiven ? o->pan.frames : -1;
            const long remaining = y4m_.RemainingPictures();
            // The smaller of the two limits, where a negative value means unknown or none. With
            // 300 pictures left, -n 100 gives 100 and no -n gives 300; with an unknown count and
            // no -n the result stays -1.
            known_ = remaining < 0 ? limit_ : (limit_ < 0 ? remaining : std::min(limit_, remaining));
            video_ = true;
            return true;
        }
        std::vector<unsigned char> data;
        if (!ReadWholeFile(o->input, &data, error)) return false;
        if (data.empty()) {
            *error = name_ + ": the file is empty";
            return false;
        }
        if (!DecodeImage(data.data(), data.size(), &photo_, error)) {
            *error = name_ + ": " + *error;
            return false;
        }
        // The pan renders at the coded size, so these must be set before PanSource is built.
        o->pan.width = o->settings.width;
        o->pan.height = o->settings.height;
        pan_ = std::make_unique<PanSource>(photo_, o->pan);
        // A pan has no end of its own, so its frame count applies whether or not -n was given.
        limit_ = o->pan.frames;
        known_ = limit_;
        return true;
    }

    // 1: a picture in *out; 0: the end; -1: damaged input (*error says why).
    int Next(long index, YuvPicture* out, std::string* error) {
        // Tested before reading, so a video is not read past the limit. The index does not select
        // a video picture: those come in file order, so callers must count up from 0 by one.
        if (limit_ >= 0 && index >= limit_) return 0;
        if (!video_) {
            pan_->Render(int(index), out);
            return 1;
        }
        const Y4mReader::Status status = y4m_.Next(&planes_, error);
        if (status == Y4mReader::Status::kEnd) return 0;
        if (status == Y4mReader::Status::kError) return -1;
        // Sets the plane sizes that the three copies below rely on.
        out->Allocate(y4m_.width(), y4m_.height());
        // The reader delivers Y, U and V back to back, so a plane starts at the sum of the sizes
        // before it. For 352x288 in 4:2:0, Y takes 101376 bytes, U starts there with 25344, and V
        // starts at 126720.
        std::memcpy(out->y.data(), planes_.data(), out->y.size());
        std::memcpy(out->u.data(), planes_.data() + out->y.size(), out->u.size());
        std::memcpy(out->v.data(), planes_.data() + out->y.size() + out->u.size(), out->v.size());
        return 1;
    }

    // The number of pictures when known (a pan, a Y4M file of plain pictures, or -n); else 0.
    long total() const { return known_ > 0 ? known_ : 0; }
    // Whether opening the input again gives the same pictures: a pan, or a Y4M regular file.
    bool rereadable() const {
        struct stat st;
        // Checks the open file itself, so a named pipe given by path also counts as not
        // rereadable. video_ is set by Open, so the answer has no meaning before it.
        return !video_ || (file_ != stdin && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode));
    }

private:
    std::string name_;
    std::FILE* file_ = nullptr;
    bool video_ = false;
    Y4mReader y4m_;
    std::vector<unsigned char> planes_;
    // Declared before pan_, which is built from it, so it is destroyed after pan_.
    RgbImage photo_;
    std::unique_ptr<PanSource> pan_;
    // Negative: no limit, read to the end of the input.
    long limit_ = -1;
    // Negative: count unknown, which total() reports as 0.
    long known_ = -1;
};

// A copy of the source or decoded pictures: Y4M or raw I420.
class PictureWriter {
public:
    bool Open(const std::string& path, int width, int height, const FrameRate& fps, std::string* error) {
        // An empty path means the copy was not asked for. The file stays closed, and Write and
        // Commit then succeed without doing anything, so Run need not test for it.
        if (path.empty()) return true;
        y4m_ = EndsWith(path, ".y4m");
        if (!file_.Open(path, error)) return false;
        if (!y4m_) return true;
        const std::string header = Y4mHeader(width, height, fps);
        return file_.Write(header.data(), header.size(), error);
    }
    bool Write(const YuvPicture& p, std::string* error) {
        if (!file_.isOpen()) return true;
        // One less than the array's size leaves out the closing NUL. Raw I420 has no frame line
        // and goes straight to the planes.
        return (!y4m_ || file_.Write(kY4mFrameLine, sizeof(kY4mFrameLine) - 1, error)) &&
               file_.Write(p.y.data(), p.y.size(), error) && file_.Write(p.u.data(), p.u.size(), error) &&
               file_.Write(p.v.data(), p.v.size(), error);
    }
    bool Commit(std::string* error) { return !file_.isOpen() || file_.Commit(error); }

private:
    OutputFile file_;
    bool y4m_ = false;
};

char TypeLetter(uint32_t type) {
    switch (type) {
        case kPictureIntra:
            return 'I';
        case kPictureInter:
            return 'P';
        case kPictureDisposable:
            return 'D';
    }
    return 'E';
}

// A first pass of rate control: the bits of every picture at one quantiser, with the run's
// other settings. kExitOk, or the exit status of the failure in *error.
int FirstPass(const Options& o, int quantizer, std::vector<double>* bits, std::string* error) {
    // Source::Open writes into the options it is given, so the pass works on its own copy and
    // leaves the run's options untouched.
    Options copy = o;
    Source source;
    Encoder encoder;
    // The order matters: the source has to be open before the encoder reads the picture size from
    // copy.settings.
    if (!source.Open(&copy, error) || !encoder.Open(copy.settings, error)) return kExitUsageError;
    // Replaces the quantiser from the settings for the whole pass; the other coding choices stay
    // those of the real run, so that the sizes are comparable.
    encoder.SetQuantizer(quantizer);
    Progress progress(source.total(), copy.fps.perSecond(),
                      "rate control, first pass at quantiser " + std::to_string(quantizer) + ": ");
    YuvPicture picture;
    std::vector<unsigned char> frame;
    FrameStats stats;
    for (long index = 0;; ++index) {
        // Reports finished pictures, so there is nothing to report before the first one is done.
        if (index > 0) progress.Update(index);
        const int next = source.Next(index, &picture, error);
        if (next < 0) return kExitUsageError;
        if (next == 0) return kExitOk;
        if (!encoder.EncodeFrame(picture, &frame, &stats, error)) return kExitDataError;
        // Size of the coded picture alone, without the record prefix that Run adds in a .qvv file.
        bits->push_back(double(frame.size()) * 8);
    }
}

int Run(Options& o) {
    std::string error;
    Source source;
    // This source stays at its first picture during the first passes, because FirstPass opens the
    // input again for itself.
    if (!source.Open(&o, &error)) return Fail(kExitUsageError, error);
    // Rate control looks at the whole input first when it can be read again: at the coarsest
    // quantiser (where the input is busy, and the least it can be coded in), one between, and
    // the finest (the most) when the target is above what the one between gives. A target
    // outside those bounds is coded at the bound, and said so.
    std::vector<PlannedPicture> plan;
    // 0 while the target looks reachable. Otherwise the quantiser for the whole run, and no
    // RateControl is made.
    int boundQuantizer = 0;
    std::string boundNote;
    if (o.kbps > 0 && source.rereadable()) {
        double kbpsAt[3] = {0, 0, 0};
        // Ends as soon as a bound is met: a target at or below the rate of the coarsest pass needs
        // no further pass.
        for (int i = 0; i < 3 && boundQuantizer == 0; ++i) {
            if (i == 2 && o.kbps <= kbpsAt[1]) {
                // Not needed: the line through the other two, carried on to quantiser 1.
                const double coarse = 1.0 / kPlanQuantizers[0];
                const double middle = 1.0 / kPlanQuantizers[1];
                for (PlannedPicture& p : plan) {
                    // Treats a picture's bits as linear in 1/quantiser. Between 31, 6 and 1, the
                    // quantisers the help names, the factor is (1 - 1/6) / (1/6 - 1/31) = 6.2, so
                    // a picture of 10000 and 40000 bits gets 40000 + 30000 * 6.2 = 226000.
                    p.bits[2] = p.bits[1] + (p.bits[1] - p.bits[0]) * (1 - middle) / (middle - coarse);
                }
                break;
            }
            std::vector<double> bits;
            const int status = FirstPass(o, kPlanQuantizers[i], &bits, &error);
            if (status != kExitOk) return Fail(status, error);
            // Keeps the entries of earlier passes, which matters because one pass fills one of the
            // three columns.
            plan.resize(bits.size());
            double sum = 0;
            for (std::size_t k = 0; k < bits.size(); ++k) {
                plan[k].bits[i] = bits[k];
                sum += bits[k];
            }
            // Bits divided by playing time: 60 pictures at 30 per second last 2 s, so 1000000 bits
            // make 500 kbit/s. An input without pictures gives 0 instead of a division by zero.
            kbpsAt[i] = bits.empty() ? 0 : sum / (double(bits.size()) / o.fps.perSecond()) / 1000;
            if (i == 0 && o.kbps <= kbpsAt[0]) boundQuantizer = kCoarsestQuantizer;
            if (i == 2 && o.kbps >= kbpsAt[2]) boundQuantizer = kFinestQuantizer;
        }
        if (boundQuantizer != 0) {
            const bool low = boundQuantizer == kCoarsestQuantizer;
            char note[200];
            std::snprintf(note, sizeof(note),
                          "note: the target %.1f kbit/s is %s this input's %.1f kbit/s at quantiser %d, the %s; "
                          "coded at quantiser %d",
                          o.kbps, low ? "below" : "above", kbpsAt[low ? 0 : 2], boundQuantizer,
                          low ? "coarsest" : "finest", boundQuantizer);
            // Kept until the summary has been printed, so the note appears after it.
            boundNote = note;
        }
    }
    Encoder encoder;
    if (!encoder.Open(o.settings, &error)) return Fail(kExitUsageError, error);
    const bool qvv = EndsWith(o.output, ".qvv");
    OutputFile stream;
    PictureWriter recon;
    PictureWriter copy;
    // Outputs are opened after the first passes, so an input that fails there returns before an
    // output is opened.
    if (!stream.Open(o.output, &error) ||
        !recon.Open(o.reconPath, o.settings.width, o.settings.height, o.fps, &error) ||
        !copy.Open(o.yuvPath, o.settings.width, o.settings.height, o.fps, &error)) {
        return Fail(kExitUsageError, error);
    }
    if (qvv) {
        const std::vector<unsigned char> header = QvvHeader();
        if (!stream.Write(header.data(), header.size(), &error)) return Fail(kExitUsageError, error);
    }
    std::unique_ptr<RateControl> rate;
    // Skipped when a bound was met, since one quantiser then serves the whole run. For an input
    // that cannot be read twice the plan is empty, and the total comes from the source, 0 if
    // unknown.
    if (o.kbps > 0 && boundQuantizer == 0) {
        const long total = plan.empty() ? source.total() : long(plan.size());
        rate = std::make_unique<RateControl>(o.kbps * 1000, o.fps.perSecond(), o.settings.width, o.settings.height,
                                             o.settings.intraPeriod, total, plan);
    }
    // Per-picture lines go to standard error when the stream itself goes to standard output.
    std::FILE* report = o.output == "-" ? stderr : stdout;
    Progress progress(source.total(), o.fps.perSecond());
    YuvPicture picture;
    std::vector<unsigned char> frame;
    double psnrSum[3] = {0, 0, 0};
    uint64_t pictureBytes = 0;
    long typeCount[3] = {0, 0, 0};
    double encodeSeconds = 0;
    long atCoarsest = 0;  // pictures at quantiser 31, and at 1: where rate control runs out
    long atFinest = 0;
    long index = 0;
    for (;; ++index) {
        const int next = source.Next(index, &picture, &error);
        if (next < 0) return Fail(kExitUsageError, error);
        if (next == 0) break;
        // Has to be asked before EncodeFrame, which moves on to the following picture; the rate
        // control chooses by type.
        const uint32_t type = encoder.NextPictureType();
        // Rate control comes first, then the bound that was met, then the value of -q.
        const int quantizer = rate != nullptr       ? rate->QuantizerFor(type, index)
                              : boundQuantizer != 0 ? boundQuantizer
                                                    : o.settings.quantizer;
        encoder.SetQuantizer(quantizer);
        FrameStats stats;
        // Times the encoder alone, so reading the input and writing the outputs do not count in
        // the pictures per second. The steady clock is not disturbed by changes to the system
        // time.
        const auto start = std::chrono::steady_clock::now();
        const bool encoded = encoder.EncodeFrame(picture, &frame, &stats, &error);
        encodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!encoded) return Fail(kExitDataError, error);
        // Feeds the real size back before the next QuantizerFor call, so a picture that missed its
        // share can influence the following ones.
        if (rate != nullptr) rate->Record(type, quantizer, frame.size());
        if (quantizer == kCoarsestQuantizer) ++atCoarsest;
        if (quantizer == kFinestQuantizer) ++atFinest;
        unsigned char prefix[4];
        // A .qvv record is this 4-byte prefix, made from the picture's size, followed by the
        // picture. A raw stream gets the picture alone.
        QvvRecordPrefix(uint32_t(frame.size()), prefix);
        // The reconstruction belongs to the last encoded frame, so it must be written before the
        // next EncodeFrame call.
        if ((qvv && !stream.Write(prefix, 4, &error)) || !stream.Write(frame.data(), frame.size(), &error) ||
            !recon.Write(encoder.reconstruction(), &error) || !copy.Write(picture, &error)) {
            return Fail(kExitUsageError, error);
        }
        // Adds decibels, so the summary shows the mean of the per-picture values, not the PSNR of
        // the mean error.
        for (int c = 0; c < 3; ++c) psnrSum[c] += stats.psnr[c];
        pictureBytes += stats.bytes;
        // The type doubles as the index, in the order the summary prints: intra, inter,
        // disposable. The test keeps the index inside the array.
        ++typeCount[stats.pictureType < 3 ? stats.pictureType : 0];
        progress.Update(index + 1);
        if (!o.quiet) {
            // Removes the progress display first, so the picture's line does not run into it.
            progress.Clear();
            std::fprintf(report,
                         "picture %4ld  %c  q %2d  %7zu bytes  PSNR Y %5.2f U %5.2f V %5.2f dB  mb intra %d inter %d "
                         "4v %d skip %d dquant %d esc %d\n",
                         index, TypeLetter(stats.pictureType), quantizer, stats.bytes, stats.psnr[0], stats.psnr[1],
                         stats.psnr[2], stats.intraMbs, stats.interMbs, stats.inter4vMbs, stats.skippedMbs,
                         stats.quantChanges, stats.escapes);
        }
    }
    progress.Clear();
    // Comes before the commits, so an empty input commits no output, and before the divisions by
    // the picture count below.
    if (index == 0) return Fail(kExitUsageError, DisplayName(o.input) + ": no pictures");
    if (!stream.Commit(&error) || !recon.Commit(&error) || !copy.Commit(&error)) return Fail(kExitUsageError, error);
    const double n = double(index);
    const double kbps = double(pictureBytes) * 8 / (n / o.fps.perSecond()) / 1000;
    // The target text is a temporary string; it lives until the whole call has finished, so
    // passing its c_str() is valid here.
    std::fprintf(report,
                 "%s: %ld pictures %dx%d (%ld intra, %ld inter, %ld disposable), %llu bytes of pictures, "
                 "%.1f kbit/s at %d:%d pictures/s%s, mean PSNR Y %.2f U %.2f V %.2f dB, %.1f pictures/s encoding\n",
                 o.output == "-" ? "standard output" : o.output.c_str(), index, o.settings.width, o.settings.height,
                 typeCount[0], typeCount[1], typeCount[2], static_cast<unsigned long long>(pictureBytes), kbps,
                 o.fps.numerator, o.fps.denominator,
                 o.kbps > 0 ? (" (target " + std::to_string(long(o.kbps)) + ")").c_str() : "", psnrSum[0] / n,
                 psnrSum[1] / n, psnrSum[2] / n, encodeSeconds > 0 ? n / encodeSeconds : 0.0);
    if (!boundNote.empty()) {
        // The summary and the note use different streams; flushing first keeps them in order when
        // both reach the same terminal or file.
        std::fflush(report);
        std::fprintf(stderr, "%s: %s\n", kTool, boundNote.c_str());
    } else if (rate != nullptr && std::fabs(kbps - o.kbps) > 0.1 * o.kbps) {
        std::fflush(report);
        // Reached when the rate is more than a tenth off: for a target of 500, below 450 or above
        // 550. A quantiser limit is named as the reason if at least half the pictures sat at it on
        // the matching side, such as 50 of 100 at 31 with the rate too high. Failing that, a
        // single pass is given as the reason where the input could not be read twice.
        std::fprintf(stderr, "%s: note: %.1f kbit/s is %+.0f%% off the target%s\n", kTool, kbps,
                     100 * (kbps - o.kbps) / o.kbps,
                     kbps > o.kbps && atCoarsest * 2 >= index
                         ? "; quantiser 31, the coarsest, cannot code this input at less"
                     : kbps < o.kbps && atFinest * 2 >= index
                         ? "; quantiser 1, the finest, cannot code this input at more"
                     : o.input == "-" || !source.rereadable() ? "; one pass only: the input cannot be read twice"
                                                              : "");
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    return ToolMain<Options>(kTool, argc, argv, ParseOptions, [](Options& options) {
        // Line buffering makes the per-picture lines appear one by one even when standard output
        // is a pipe or a file. It has to be set before the stream is first written, hence ahead of
        // Run.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        return Run(options);
    });
}
