// quenver-dec: decodes a Quenver stream (.qvv or a raw elementary stream, from a file, a pipe
// or standard input, record by record as it arrives) to Y4M, raw I420 or PNG pictures, MD5s of
// the decoded pictures, or shows what each picture and macroblock holds. See tools/README.md.
//
// The run is a pipeline: the input reader hands out records, the decode path decodes each on
// this thread, and the outputs (conversion, PNG compression, MD5s, writing) run beside it on
// --threads threads, finished in picture order so the bytes written never depend on them.
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../common/cli.h"
#include "../common/default_allocator.h"
#include "../common/md5.h"
#include "../common/ordered_pipeline.h"
#include "../common/output_file.h"
#include "../common/png_io.h"
#include "../common/progress.h"
#include "../common/stream_file.h"
#include "../common/tool_main.h"
#include "../common/y4m.h"
#include "decode_path.h"
#include "outputs.h"
#include "overlay.h"
#include "quenver/color.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "quenver/limits.h"
#include "quenver/result.h"

namespace {

using namespace quenver::tools;

constexpr char kTool[] = "quenver-dec";
// The usage text spells this limit out as 1..64, so the two have to change together.
constexpr int kMaxThreads = 64;
// The stream reader refuses a record the library would refuse, before holding its bytes.
static_assert(kMaxFrameBytes == QUENVER_MAX_FRAME_BYTES, "the stream reader's record limit is the library's");

// Several numbers here are typed by hand and must follow the code: "at most 8" is the clamp in
// DefaultThreads, and 30000:1001 is the default of FrameRate.
const char kUsage[] =
    "usage: quenver-dec [options] INPUT\n"
    "Decodes a Quenver stream: a .qvv file or a raw elementary stream (pictures back to back),\n"
    "told apart by content; INPUT - reads standard input. Records are decoded as they arrive.\n"
    "\n"
    "Output (by default nothing is written), chosen by --muxer or by the -o name (any letter case):\n"
    "  -o, --output NAME.y4m   one YUV4MPEG2 file (4:2:0); a size change starts NAME-1.y4m, ...\n"
    "  -o, --output NAME.yuv   raw I420 pictures back to back; a size change starts NAME-1.yuv, ...\n"
    "  -o, --output NAME.png   one PNG per picture, NAME-NNNN.png (NNNN: picture index)\n"
    "  -o, --output DIR/       one PNG per picture, DIR/frame-NNNN.png (also an existing DIR)\n"
    "  -o, --output NAME.md5   the MD5 of the decoded pictures (as --md5 prints it)\n"
    "  -o, --output NAME.framemd5  one line per picture (as --framemd5 prints them)\n"
    "  -o, --output -          Y4M on standard output (also to a device or pipe named by -o)\n"
    "      --muxer FORM        the output form whatever the name: y4m, yuv, png, md5, framemd5\n"
    "                          or null (decode only); without -o, standard output (not png)\n"
    "      --overlay DIR       PNGs showing macroblock kinds, vectors and the grid, DIR/overlay-NNNN.png\n"
    "      --fps N[:D]         picture rate for Y4M and bit rates (default 30000:1001); given, the\n"
    "                          progress line also compares the speed with it (a stream has no rate)\n"
    "\n"
    "Checks and analysis (on standard output):\n"
    "      --md5               one MD5 of every decoded picture's Y, U and V samples\n"
    "      --framemd5          per picture: INDEX TYPE WIDTHxHEIGHT MD5, or INDEX failed RESULT\n"
    "      --verify MD5        exit status 0 only if the decoded pictures' MD5 is MD5\n"
    "      --info              per picture: type, bytes, quantiser, macroblock kinds, result; a summary\n"
    "      --host              decode through the host component chain instead of the decompression API\n"
    "\n"
    "Range:\n"
    "      --skip N            leave out the first N pictures (they are still decoded)\n"
    "      --limit N, --frames N  then take at most N pictures\n"
    "\n"
    "Resources:\n"
    "      --threads N         threads for the output work (conversion, PNG, MD5, writing), 1..64;\n"
    "                          the output is the same bytes for every N (default: the CPUs, at most 8)\n"
    "      --cpumask MASK      instruction sets the decoder may use, as QUENVER_CPU_MASK (0: none)\n"
    "\n"
    "Post-processing (not with --host):\n"
    "      --deblock MODE      smooth the 8x8 block edges of the pictures shown: off (default), on,\n"
    "                          or auto (pictures whose header sets the deblocking flag); pictures\n"
    "                          are predicted from the unfiltered ones either way\n"
    "      --conceal           a picture that fails after its header keeps what decoded before the\n"
    "                          error, the rest filled from the picture before, and is written as a\n"
    "                          decoded one; it still counts as failed (exit status 1) and is marked\n"
    "                          \"concealed N\" (macroblocks filled) in --framemd5 and --info lines\n"
    "\n"
    "  -q, --quiet             no summary line\n"
    "  -h, --help              this text\n"
    "      --version           the tool's and the library's versions\n"
    "\n"
    "Exit status: 0 every picture decoded (and --verify matched); 1 a picture failed, the stream is\n"
    "damaged or --verify differed; 2 usage error, unreadable or refused input (not a stream, a\n"
    "record over the library's frame limit), unwritable output, out of memory. Ended by SIGINT,\n"
    "SIGTERM, SIGHUP or SIGPIPE: partial output removed, status 128 + the signal (130, 143, 129, 141).\n";

// ParseOptions fills this once and Run only reads it. Outputs keeps a reference to it, so it has
// to live as long as the run.
struct Options {
    std::string input;
    std::string output;
    bool outputGiven = false;
    std::string muxer;
    // Worked out from muxer and output by ChooseOutput after the last option is read. Run and
    // Outputs look at this and not at the two strings.
    OutputChoice choice;
    std::string overlayDir;
    FrameRate fps;
    // fps holds a usable default rate, so its value cannot tell whether the user gave one. Run
    // compares the speed with a rate only when this is set.
    bool fpsGiven = false;
    bool md5 = false;
    bool frameMd5 = false;
    bool info = false;
    bool host = false;
    bool quiet = false;
    std::string verify;  // 32 lower-case hex digits, or empty
    long skip = 0;
    long frames = -1;  // -1: all
    int threads = 1;
    int deblock = kQuenverDeblockOff;
    bool conceal = false;
};

// The qualified name is needed: this function hides the one of the same name that the using
// directive makes visible. The result is the exit status, so callers can write "return Fail(...)".
int Fail(int status, const std::string& message) { return quenver::tools::Fail(kTool, status, message); }

// Y4M or raw pictures on standard output, which then holds nothing else.
bool VideoOnStdout(const OutputChoice& choice) {
    // MD5 text sent to "-" does not count here, because text lines may share standard output with
    // each other. Run covers that case with textOnStdout.
    return (choice.form == OutputForm::kY4m || choice.form == OutputForm::kYuv) && choice.path == "-";
}

// Counts the CPUs this thread may run on, not those of the machine, so a run pinned to 2 CPUs gets
// 2 threads. A mask of 32 CPUs gives 8, and a failed call gives 1. The cap of 8 holds for the
// default only.
int DefaultThreads() {
    cpu_set_t set;
    int n = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(n, 1, 8);
}

// Works on a copy, so *out is untouched when the text is refused. The lower-case result lets Run
// compare digests as plain strings.
bool ParseMd5(const char* text, std::string* out) {
    std::string s = text;
    if (s.size() != 32) return false;
    for (char& c : s) {
        // Folding comes before the test: "C" becomes "c" and passes, while "G" is left as it is
        // and fails on the next line.
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    *out = s;
    return true;
}

// 0 to go on, else the exit status (help and version print and end with 0).
int ParseOptions(int argc, char** argv, Options* o, bool* done) {
    // The values start above the range of a character, so none can be mistaken for the 'o', 'q',
    // 'h', '?' or ':' that getopt_long returns.
    enum {
        kFps = 256,
        kMd5,
        kFrameMd5,
        kInfo,
        kHost,
        kSkip,
        kFrames,
        kOverlay,
        kVersion,
        kMuxer,
        kVerify,
        kThreads,
        kCpuMask,
        kDeblock,
        kConceal
    };
    // "frames" and "limit" return the same value and so are one option under two names; the later
    // one on the command line wins. getopt_long needs the all-zero last entry to find the end of
    // the table.
    static const option kLong[] = {{"output", required_argument, nullptr, 'o'},
                                   {"muxer", required_argument, nullptr, kMuxer},
                                   {"overlay", required_argument, nullptr, kOverlay},
                                   {"fps", required_argument, nullptr, kFps},
                                   {"md5", no_argument, nullptr, kMd5},
                                   {"framemd5", no_argument, nullptr, kFrameMd5},
                                   {"verify", required_argument, nullptr, kVerify},
                                   {"info", no_argument, nullptr, kInfo},
                                   {"host", no_argument, nullptr, kHost},
                                   {"skip", required_argument, nullptr, kSkip},
                                   {"frames", required_argument, nullptr, kFrames},
                                   {"limit", required_argument, nullptr, kFrames},
                                   {"threads", required_argument, nullptr, kThreads},
                                   {"cpumask", required_argument, nullptr, kCpuMask},
                                   {"deblock", required_argument, nullptr, kDeblock},
                                   {"conceal", no_argument, nullptr, kConceal},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {nullptr, 0, nullptr, 0}};
    *done = false;
    // Set ahead of the loop so that --threads can replace it.
    o->threads = DefaultThreads();
    int c;
    // Turns off getopt_long's own messages. Unknown options and missing arguments then arrive in
    // the default case below, which answers them in the tool's manner.
    opterr = 0;
    // optarg is read when the lambda is called, not here, so the message shows the argument of the
    // option being handled.
    auto bad = [](const char* name) { return BadValue(kTool, name, optarg); };
    long v = 0;
    // The leading colon in the short option string makes a missing argument come back as ':' and
    // not as '?', so the two mistakes can be told apart.
    while ((c = getopt_long(argc, argv, ":o:qh", kLong, nullptr)) != -1) {
        switch (c) {
            case 'o':
                // A second -o is refused, whereas other options that take a value simply keep the
                // last one given.
                if (o->outputGiven) return Fail(kExitUsageError, "-o given twice: one output per run (see --help)");
                o->output = optarg;
                o->outputGiven = true;
                if (o->output.empty()) return bad("-o");
                break;
            case kMuxer:
                o->muxer = optarg;
                break;
            case kOverlay:
                o->overlayDir = optarg;
                break;
            case kFps:
                if (!ParseFrameRate(optarg, &o->fps)) return bad("--fps");
                o->fpsGiven = true;
                break;
            case kMd5:
                o->md5 = true;
                break;
            case kFrameMd5:
                o->frameMd5 = true;
                break;
            case kVerify:
                if (!ParseMd5(optarg, &o->verify)) return bad("--verify (32 hex digits)");
                break;
            case kInfo:
                o->info = true;
                break;
            case kHost:
                o->host = true;
                break;
            case kSkip:
                // Run adds skip and frames. With both capped at 2^30 the sum is at most 2^31,
                // which a 64-bit long holds.
                if (!ParseInt(optarg, 0, 1L << 30, &o->skip)) return bad("--skip");
                break;
            case kFrames:
                // Zero is refused, so the only special value of frames is the -1 that stands for
                // no limit.
                if (!ParseInt(optarg, 1, 1L << 30, &o->frames)) return bad("--limit");
                break;
            case kThreads:
                if (!ParseInt(optarg, 1, kMaxThreads, &v)) return bad("--threads");
                o->threads = int(v);
                break;
            case kCpuMask: {
                char* end = nullptr;
                errno = 0;
                std::strtoul(optarg, &end, 0);
                // strtoul alone would accept an empty string as 0 and would negate a number with a
                // minus sign, hence the first two tests. errno is cleared beforehand because
                // strtoul sets it on overflow but does not reset it on success. Base 0 takes
                // decimal, octal and hex, so 16 and 0x10 are the same mask. The number is dropped:
                // the text itself is passed on.
                if (*optarg == '\0' || *optarg == '-' || *end != '\0' || errno != 0) return bad("--cpumask");
                // The library reads the mask at every open, on the API path and in the host chain.
                setenv("QUENVER_CPU_MASK", optarg, 1);
                break;
            }
            case kDeblock: {
                const std::string mode = optarg;
                if (mode == "off") {
                    o->deblock = kQuenverDeblockOff;
                } else if (mode == "on") {
                    o->deblock = kQuenverDeblockOn;
                } else if (mode == "auto") {
                    o->deblock = kQuenverDeblockAuto;
                } else {
                    return bad("--deblock (off, on or auto)");
                }
                break;
            }
            case kConceal:
                o->conceal = true;
                break;
            case 'q':
                o->quiet = true;
                break;
            default:
                // Help, version, unknown options and missing arguments all end the parse here, so
                // options that follow on the command line are not looked at.
                return AnswerCommonOption(c, kVersion, kTool, kUsage, argv[optind - 1], kLong, done);
        }
    }
    // getopt_long has stopped at the first operand, so exactly one operand means that optind is
    // the last index of argv. No operand gives optind == argc, and two give argc - 2; both are
    // refused.
    if (optind != argc - 1) return Fail(kExitUsageError, "give one input stream (see --help)");
    o->input = argv[optind];
    std::string error;
    // Has to wait until the loop is done, since --muxer and -o may come in either order and the
    // choice depends on both.
    if (!ChooseOutput(o->muxer, o->output, &o->choice, &error)) return Fail(kExitUsageError, error);
    if (VideoOnStdout(o->choice) && (o->md5 || o->frameMd5 || o->info)) {
        return Fail(kExitUsageError, "pictures on standard output leave no room for --md5, --framemd5 or --info");
    }
    // MakeHostPath takes neither setting, so without this check they would be ignored without a
    // word.
    if (o->host && (o->deblock != kQuenverDeblockOff || o->conceal)) {
        return Fail(kExitUsageError, "--deblock and --conceal are settings of the stream API; not with --host");
    }
    // HostPath turns inspection on only to look up the result of a failed picture and leaves
    // DecodedPicture::info null. InfoLine would print zeros and no overlay would be drawn.
    if (o->host && (o->info || !o->overlayDir.empty())) {
        return Fail(kExitUsageError, "--info and --overlay read the decompression API's inspection; not with --host");
    }
    return kExitOk;
}

// These words are also part of the --framemd5 lines, so changing one changes output that may be
// compared with stored results. A type outside the four gives "?".
const char* TypeName(unsigned type) {
    switch (type) {
        case kPictureIntra:
            return "intra";
        case kPictureInter:
            return "inter";
        case kPictureDisposable:
            return "disposable";
        case kPictureEmpty:
            return "empty";
    }
    return "?";
}

// The visible samples of a picture as one I420 frame: Y, then U, then V, no padding.
void GatherI420(const DecodedPicture& p, std::vector<unsigned char>* out) {
    // Widened before any multiplication, so that the products below are not computed in 32-bit
    // unsigned.
    const std::size_t w = p.width;
    const std::size_t h = p.height;
    // Odd sizes round up: a 5x3 picture has chroma planes of 3x2, which makes 15 + 2 * 6 = 27
    // bytes in all.
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    // Jobs are reused, so the buffer normally has the capacity already and no allocation takes
    // place for pictures of the same size.
    out->resize(w * h + 2 * cw * ch);
    if (out->empty()) return;  // a picture without samples: nothing to copy, no plane to read
    unsigned char* d = out->data();
    // The row number is made signed before it meets the stride, so the offset is computed in
    // signed arithmetic. Only w bytes of each row are copied, which drops the padding between the
    // picture's edge and the next row.
    for (std::size_t y = 0; y < h; ++y, d += w) std::memcpy(d, p.planes[0] + std::ptrdiff_t(y) * p.lumaStride, w);
    // d is not reset between planes: it stands at the end of Y here and at the end of U for the
    // second round.
    for (int plane = 1; plane <= 2; ++plane) {
        for (std::size_t y = 0; y < ch; ++y, d += cw) {
            std::memcpy(d, p.planes[plane] + std::ptrdiff_t(y) * p.chromaStride, cw);
        }
    }
}

// The picture's I420 samples as RGB through the library's BGRA converter; `bgra` is scratch.
void ConvertToRgb(ColorConverter_t* converter, const std::vector<unsigned char>& i420, unsigned width, unsigned height,
                  std::vector<unsigned char>* bgra, std::vector<unsigned char>* rgb) {
    const std::size_t pixels = std::size_t(width) * height;
    const int chromaWidth = int((width + 1) / 2);
    const std::size_t chroma = std::size_t(chromaWidth) * ((height + 1) / 2);
    bgra->resize(pixels * 4);
    rgb->resize(pixels * 3);
    // The rows of the BGRA image follow each other without padding, 4 bytes per pixel. The loop at
    // the end depends on that, as it walks all pixels in one run.
    QVImage_t image{kImageFormatBGRA32, int32_t(width), int32_t(height), 0, int32_t(width * 4), bgra->data()};
    const unsigned char* y = i420.data();
    // GatherI420 left no padding, so the row distances equal the plane widths and the planes start
    // right after each other. For 5x3 samples Y is at 0, U at 15 and V at 21.
    ConvertCharYUV12ToBGRA(converter, int(width), int(height), int(width), chromaWidth, y, y + pixels,
                           y + pixels + chroma, &image);
    const unsigned char* from = bgra->data();
    unsigned char* to = rgb->data();
    // Reverses the colour order and drops the fourth byte: B, G, R, A of 10, 20, 30, 255 becomes
    // 30, 20, 10.
    for (std::size_t i = 0; i < pixels; ++i, from += 4, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

// Called while the decoder's records are still valid, from FillJob. Without records the line still
// appears, with quantiser and counts of 0.
std::string InfoLine(long index, std::size_t bytes, const DecodedPicture& p) {
    // The format below prints the counters by position, one column each, so a new kind needs a new
    // column as well as a place in this array.
    constexpr unsigned kKinds = kQuenverMbIntraQuant + 1;  // QuenverMacroblockKind's values
    long kinds[kKinds] = {};
    unsigned quantizer = 0;
    if (p.info != nullptr) {
        quantizer = p.info->quantizer;
        // A concealed picture is counted even if its records are not marked valid, so its kinds
        // show up too. For another failed picture the quantiser is printed but the counts stay 0.
        if (p.info->valid != 0 || p.concealed != 0) {
            for (uint32_t i = 0; i < p.info->mbWidth * p.info->mbHeight; ++i) {
                const unsigned kind = p.info->macroblocks[i].kind;
                // A kind beyond the known ones is left out of the counts, which keeps the index
                // inside the array.
                if (kind < kKinds) ++kinds[kind];
            }
        }
    }
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%5ld  %-10s  %8zu bytes  q %2u  skipped %5ld  inter %5ld  inter+q %5ld  4v %5ld  intra %5ld  "
                  "intra+q %5ld  result %d (%s)\n",
                  index, p.headerRead ? TypeName(p.type) : "-", bytes, quantizer, kinds[0], kinds[1], kinds[2],
                  kinds[3], kinds[4], kinds[5], p.result, QuenverResultString(p.result));
    if (p.concealed == 0) return line;
    // Takes the newline off again, so that the concealment note lands on the same line.
    const std::string marked(line, std::strlen(line) - 1);
    return marked + "  concealed " + std::to_string(p.concealed) + " from macroblock " +
           std::to_string(p.stopMacroblock) + "\n";
}

// One picture on its way from the decoder to the outputs. Jobs are reused: their buffers keep
// their capacity from one picture to the next.
struct PictureJob {
    long index = 0;
    std::size_t bytes = 0;
    int result = 0;
    unsigned concealed = 0;  // macroblocks concealed: the picture is written all the same
    unsigned type = 0;
    unsigned width = 0;
    unsigned height = 0;
    // For a failed picture that was not concealed this still holds an earlier picture's samples,
    // as FillJob returns before refilling it. Check result and concealed before reading it.
    std::vector<unsigned char> i420;  // the visible samples (result 0)
    std::string infoLine;             // --info's line
    QuenverPictureInfo info{};        // --overlay: the records, macroblocks pointing into `macroblocks`
    std::vector<QuenverMacroblockInfo> macroblocks;
    // Says whether info and macroblocks belong to this picture. When it is false they may be left
    // over from an earlier one.
    bool hasInfo = false;
    // Filled beside the decoding:
    std::string md5;  // the picture's MD5 (--framemd5)
    // An empty buffer means that there is no file to write. Work fills this and overlayPng, and
    // Finish clears both after writing.
    std::vector<unsigned char> png;
    std::vector<unsigned char> overlayPng;
    std::vector<unsigned char> bgra;
    std::vector<unsigned char> rgb;
    // Work returns nothing, so it leaves its failure here. Finish reports it when the picture's
    // turn comes.
    std::string error;
};

// What the run writes, and the work of each picture for it: Work may run on any thread, Finish
// runs in picture order on one thread at a time.
class Outputs {
public:
    // Stores a reference to the options, which must outlive this object.
    explicit Outputs(const Options& o) : o_(o), form_(o.choice.form) {}

    // Has to succeed before the first Work or Finish. The converter remains the caller's to close,
    // and is null when wantsRgb() is false.
    bool Open(ColorConverter_t* converter, std::string* error) {
        converter_ = converter;
        const std::string& path = o_.choice.path;
        if (form_ == OutputForm::kY4m || form_ == OutputForm::kYuv) {
            // No picture size is needed yet, since each Write passes the width and height along.
            video_ = std::make_unique<VideoOutput>(kTool, form_, path, o_.fps);
        }
        if (form_ == OutputForm::kPng && !pictures_.Open(kTool, o_.choice.directory, o_.choice.prefix, error)) {
            return false;
        }
        if (!o_.overlayDir.empty() && !overlays_.Open(kTool, o_.overlayDir, "overlay", error)) return false;
        // A text file is created at once, so an unwritable name fails before any decoding.
        if ((form_ == OutputForm::kMd5 || form_ == OutputForm::kFrameMd5) && !text_.Open(path, error)) return false;
        return true;
    }

    // Depends on the options alone, so Run can ask it before Open to decide whether a converter is
    // needed.
    bool wantsRgb() const { return form_ == OutputForm::kPng || !o_.overlayDir.empty(); }
    // The --md5 line, the --verify check and the .md5 output share one running digest.
    bool wantsMd5() const { return o_.md5 || !o_.verify.empty() || form_ == OutputForm::kMd5; }
    bool wantsFrameMd5() const { return o_.frameMd5 || form_ == OutputForm::kFrameMd5; }
    // Whether anything but standard output's text lines is written.
    bool writes() const { return (form_ != OutputForm::kNone && form_ != OutputForm::kNull) || !o_.overlayDir.empty(); }

    // Changes nothing but the job: the running MD5, the picture count and the output files are
    // left to Finish. That is what lets several threads be in here at once, each with its own job.
    void Work(PictureJob& job) {
        // Jobs are reused, and Finish takes a non-empty error as a reason to stop the run.
        job.error.clear();
        if (job.result != kQuenverOk && job.concealed == 0) return;
        // A digest of one picture depends on no other picture, so it can be computed here, out of
        // order. The digest over all pictures cannot, and is fed in Finish.
        if (wantsFrameMd5()) {
            Md5 md5;
            md5.Update(job.i420.data(), job.i420.size());
            job.md5 = md5.Hex();
        }
        // A picture without samples gets no PNG. Its buffers stay empty, and Finish then writes no
        // file for it.
        if (!wantsRgb() || job.width == 0 || job.height == 0) return;
        ConvertToRgb(converter_, job.i420, job.width, job.height, &job.bgra, &job.rgb);
        // The plain PNG has to be encoded first, because DrawOverlay below paints into the same
        // RGB buffer.
        if (form_ == OutputForm::kPng && !EncodePng(job.rgb.data(), int(job.width), int(job.height),
                                                    std::size_t(job.width) * 3, &job.png, &job.error)) {
            return;
        }
        if (!o_.overlayDir.empty() && job.hasInfo) {
            // The record copied by FillJob still points at the decoder's macroblocks, which the
            // next decode may overwrite. It is pointed at the job's own copy before use.
            job.info.macroblocks = job.macroblocks.data();
            DrawOverlay(job.info, int(job.width), int(job.height), job.rgb.data());
            EncodePng(job.rgb.data(), int(job.width), int(job.height), std::size_t(job.width) * 3, &job.overlayPng,
                      &job.error);
        }
    }

    // A false return stops the run with *error as the message. Text lines come out in picture
    // order because this is called in that order.
    bool Finish(PictureJob& job, std::string* error) {
        if (!job.error.empty()) {
            *error = job.error;
            return false;
        }
        if (o_.info && !Print(job.infoLine, error)) return false;
        // A picture that failed without concealment ends here: it gets a line in the per-picture
        // lists but adds nothing to the overall MD5, the written count or the files.
        if (job.result != kQuenverOk && job.concealed == 0) {
            const std::string line = std::to_string(job.index) + " failed " + std::to_string(job.result) + "\n";
            return FrameLine(line, error);
        }
        ++written_;
        // The digest depends on the order of its input, hence its place here and not in Work. Only
        // samples go in, not the picture's size or type.
        if (wantsMd5()) all_.Update(job.i420.data(), job.i420.size());
        if (wantsFrameMd5()) {
            // Gives for example "7 inter 352x288 MD5", with " concealed 12" added when 12
            // macroblocks were filled in.
            const std::string line = std::to_string(job.index) + " " + TypeName(job.type) + " " +
                                     std::to_string(job.width) + "x" + std::to_string(job.height) + " " + job.md5 +
                                     (job.concealed != 0 ? " concealed " + std::to_string(job.concealed) : "") + "\n";
            if (!FrameLine(line, error)) return false;
        }
        if (video_ != nullptr && !video_->Write(job.i420.data(), job.i420.size(), job.width, job.height, error)) {
            return false;
        }
        if (!job.png.empty() && !pictures_.Write(job.index, job.png, error)) return false;
        if (!job.overlayPng.empty() && !overlays_.Write(job.index, job.overlayPng, error)) return false;
        // Without clearing, a later picture that encodes nothing would have this PNG written again
        // under its own index.
        job.png.clear();
        job.overlayPng.clear();
        return true;
    }

    // After the last picture: the MD5 (printed, written, returned in *md5) and the files committed.
    bool Close(std::string* md5, std::string* error) {
        // Call only after the pipeline is drained, as Finish updates the digest until then. If no
        // digest is wanted *md5 is left alone; if no picture came through it is the MD5 of empty
        // input.
        if (wantsMd5()) *md5 = all_.Hex();
        if (o_.md5 && !Print(*md5 + "\n", error)) return false;
        if (form_ == OutputForm::kMd5) {
            const std::string line = *md5 + "\n";
            if (!text_.Write(line.data(), line.size(), error)) return false;
        }
        // The text file is committed as the last step for it, after all its lines are written. A
        // run that stops on an output error or a refused input does not get here.
        if (text_.isOpen() && !text_.Commit(error)) return false;
        if (video_ != nullptr && !video_->Finish(error)) return false;
        return true;
    }

    // Pictures that reached the outputs.
    long written() const { return written_; }
    bool wroteVideo() const { return video_ != nullptr && video_->wroteAny(); }

private:
    static bool Print(const std::string& line, std::string* error) {
        // Standard output is buffered, so success here does not prove that the text was written.
        // Run flushes and checks again at the end.
        if (std::fputs(line.c_str(), stdout) >= 0) return true;
        *error = std::string("cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }

    bool FrameLine(const std::string& line, std::string* error) {
        // The two destinations are independent: --framemd5 prints the line, the framemd5 output
        // form stores it, and both may be on. With neither, this does nothing and returns true.
        if (o_.frameMd5 && !Print(line, error)) return false;
        return form_ != OutputForm::kFrameMd5 || text_.Write(line.data(), line.size(), error);
    }

    const Options& o_;
    OutputForm form_;
    ColorConverter_t* converter_ = nullptr;
    std::unique_ptr<VideoOutput> video_;
    PictureFiles pictures_;
    PictureFiles overlays_;
    OutputFile text_;  // the .md5 or .framemd5 output
    Md5 all_;
    long written_ = 0;
};

// Pictures before the --skip range add to read alone. A concealed picture counts as failed, so it
// changes neither the key pictures nor the size changes.
struct Counts {
    long read = 0;      // records decoded, those before the range included
    long pictures = 0;  // records in the range
    long decoded = 0;
    long failed = 0;
    long keyPictures = 0;
    long sizeChanges = 0;
    uint64_t bytes = 0;
    // The size of the last picture decoded with result 0; failed pictures leave it as it is.
    unsigned lastWidth = 0;
    unsigned lastHeight = 0;
};

// Fills a job from a decoded picture: its samples and records are copied, as the next decode
// may overwrite them.
void FillJob(const Options& o, long index, std::size_t bytes, const DecodedPicture& picture, PictureJob* job) {
    // Runs on the decoding thread. Every scalar field is set anew, since the job may come back
    // from an earlier picture.
    job->index = index;
    job->bytes = bytes;
    job->result = picture.result;
    job->concealed = picture.concealed;
    job->type = picture.type;
    job->width = picture.width;
    job->height = picture.height;
    job->hasInfo = false;
    // Built now and not in Work, because it reads the decoder's records directly.
    if (o.info) job->infoLine = InfoLine(index, bytes, picture);
    if (picture.result != kQuenverOk && picture.concealed == 0) return;
    GatherI420(picture, &job->i420);
    if (!o.overlayDir.empty() && picture.info != nullptr && picture.info->macroblocks != nullptr) {
        job->info = *picture.info;
        // One factor is widened first, so the product is not computed in 32 bits.
        const std::size_t n = std::size_t(picture.info->mbWidth) * picture.info->mbHeight;
        job->macroblocks.assign(picture.info->macroblocks, picture.info->macroblocks + n);
        job->hasInfo = true;
    }
}

int OpenInput(const std::string& path, int* fd, std::string* error) {
    *fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return kExitUsageError;
    }
    // Opening a directory for reading succeeds on Linux and only a later read would fail, so it is
    // caught here with a clear message. A failed fstat is not treated as an error.
    struct stat st;
    if (fstat(*fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot read " + DisplayName(path) + ": Is a directory";
        return kExitUsageError;
    }
    return kExitOk;
}

int Run(const Options& o) {
    std::string error;
    int fd = -1;
    if (OpenInput(o.input, &fd, &error) != kExitOk) return Fail(kExitUsageError, error);
    // Closes the input on every return from here on, but leaves standard input open. It is
    // declared before the reader and so outlives it.
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd > STDIN_FILENO) close(fd);
        }
    } fdCloser{fd};
    const std::string name = DisplayName(o.input);
    StreamReader reader;
    if (!reader.Open(fd, name, &error)) return Fail(kExitUsageError, error);

    // Declared ahead of the converter and the decode path, both of which are opened with it, so it
    // is destroyed after them.
    DefaultAllocator allocator;
    Outputs outputs(o);
    ColorConverter_t* converter = outputs.wantsRgb() ? OpenColorConverter(allocator.get()) : nullptr;
    // Declared before the pipeline, so the converter is closed only once the pipeline, whose
    // threads use it, is gone.
    struct ConverterCloser {
        ColorConverter_t* c;
        ~ConverterCloser() { CloseColorConverter(c); }
    } closer{converter};
    if (outputs.wantsRgb() && converter == nullptr) return Fail(kExitUsageError, "cannot open a colour converter");
    if (!outputs.Open(converter, &error)) return Fail(kExitUsageError, error);

    const bool inspect = o.info || !o.overlayDir.empty();
    std::unique_ptr<DecodePath> path = o.host ? MakeHostPath(allocator.get(), &error)
                                              : MakeApiPath(allocator.get(), inspect, o.deblock, o.conceal, &error);
    if (path == nullptr) return Fail(kExitUsageError, error);

    // With --skip 100 --limit 50 this is 150: pictures 0 to 149 are decoded and 100 to 149 are
    // kept.
    const long end = o.frames < 0 ? -1 : o.skip + o.frames;  // -1: to the end
    struct stat st;
    // 0 stands for an unknown size, as with a pipe; the progress line is then given -1 in place of
    // a fraction.
    const double inputBytes = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? double(st.st_size) : 0;
    // The pictures to come, for the progress line: counted in a .qvv file (not in a pipe).
    long total = isatty(STDERR_FILENO) == 1 ? reader.CountRecords() : -1;
    // A file of 1000 records with an end of 150 counts as 150, so that progress can reach its full
    // length.
    if (total >= 0 && end >= 0) total = std::min(total, end);
    // A stream carries no picture rate: the speed is compared with one only when it is given.
    Progress progress(total > 0 ? total : 0, o.fpsGiven ? o.fps.perSecond() : 0);
    // The lambdas refer to outputs, so the pipeline is declared after it and destroyed first.
    OrderedPipeline<PictureJob> pipeline(
        o.threads, [&](PictureJob& job) { outputs.Work(job); },
        [&](PictureJob& job, std::string* e) { return outputs.Finish(job, e); });

    Counts counts;
    double decodeSeconds = 0;
    const auto runStart = std::chrono::steady_clock::now();
    DecodedPicture picture;
    StreamReader::Status status = StreamReader::Status::kEnd;
    std::string damage;
    // The limit is tested before the next record is read, so with --limit nothing past the range
    // is looked at, damage included.
    for (long index = 0; end < 0 || index < end; ++index) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        status = reader.Next(&data, &size, &damage);
        if (status != StreamReader::Status::kRecord) break;
        const auto start = std::chrono::steady_clock::now();
        path->Decode(data, size, &picture);
        // Covers the decode call alone, without the reading before it or the hand-over to the
        // pipeline after it.
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++counts.read;
        progress.Update(index + 1, inputBytes > 0 ? double(reader.bytesRead()) / inputBytes : -1);
        // Skipped pictures have been decoded because later ones may be predicted from them. A
        // failure among them is neither reported nor counted.
        if (index < o.skip) continue;
        ++counts.pictures;
        counts.bytes += size;
        if (picture.result != kQuenverOk) {
            ++counts.failed;
            progress.Clear();
            const std::string concealed = picture.concealed != 0
                                              ? ", " + std::to_string(picture.concealed) + " macroblocks concealed"
                                              : "";
            std::fprintf(stderr, "%s: %s: picture %ld failed: result %d (%s)%s\n", kTool, name.c_str(), index,
                         picture.result, QuenverResultString(picture.result), concealed.c_str());
        } else {
            ++counts.decoded;
            if (picture.type == kPictureIntra) ++counts.keyPictures;
            // decoded already includes this picture, so the test is false for the first one, which
            // has no size before it. Sizes of 352x288, 176x144 and 352x288 make two changes.
            if (counts.decoded > 1 && (picture.width != counts.lastWidth || picture.height != counts.lastHeight)) {
                ++counts.sizeChanges;
            }
            counts.lastWidth = picture.width;
            counts.lastHeight = picture.height;
        }
        std::unique_ptr<PictureJob> job = pipeline.Take();
        // Must be done before the next Decode, which ends the life of the planes and records in
        // picture.
        FillJob(o, index, size, picture, job.get());
        // A refused job means that the pipeline has failed. The reason is fetched after the Drain
        // below.
        if (!pipeline.Submit(std::move(job))) break;
    }
    progress.Clear();
    // Waits for the outputs before their results are read, as Finish may still be at work. An
    // output error is reported ahead of any trouble with the input.
    if (!pipeline.Drain()) return Fail(kExitUsageError, pipeline.error());
    if (status == StreamReader::Status::kRefused) return Fail(kExitUsageError, damage);
    // Tells an over-long --skip from a stream that broke off: --skip 10 on a sound stream of 4
    // pictures ends here, a damaged one is reported further down.
    if (counts.pictures == 0 && o.skip > 0 && status == StreamReader::Status::kEnd) {
        return Fail(kExitUsageError, name + ": --skip " + std::to_string(o.skip) +
                                         " leaves no picture: the stream has " + std::to_string(counts.read));
    }
    std::string md5;
    if (!outputs.Close(&md5, &error)) return Fail(kExitUsageError, error);
    // Taken after Drain and Close, so it includes reading, writing and waiting, unlike
    // decodeSeconds.
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    // The two MD5 forms are left out because their text file is written even when no picture was
    // decoded.
    if (outputs.writes() && outputs.written() == 0 && o.choice.form != OutputForm::kMd5 &&
        o.choice.form != OutputForm::kFrameMd5) {
        std::fprintf(stderr, "%s: %s: no picture decoded, nothing written\n", kTool, name.c_str());
    }
    // When standard output carries results, the summary line is dropped so that a program reading
    // them finds nothing else.
    const bool textOnStdout = o.md5 || o.frameMd5 || o.info ||
                              ((o.choice.form == OutputForm::kMd5 || o.choice.form == OutputForm::kFrameMd5) &&
                               o.choice.path == "-");
    if (o.info) {
        // The playing time at the given or default rate. 300 pictures at 30000:1001 last 10.01 s,
        // so 1251250 bytes come to 1000 kbit/s. The bytes of failed pictures are included.
        const double seconds = double(counts.pictures) / o.fps.perSecond();
        std::printf(
            "%s: %ld pictures, %ld key pictures, %ld size changes, %ld failed, %.1f kbit/s at %d:%d "
            "pictures/s\n",
            name.c_str(), counts.pictures, counts.keyPictures, counts.sizeChanges, counts.failed,
            seconds > 0 ? double(counts.bytes) * 8 / seconds / 1000 : 0.0, o.fps.numerator, o.fps.denominator);
    } else if (!o.quiet && !textOnStdout) {
        std::string skipped;
        // A damaged stream can end before the range begins; with --skip 10 and 4 records read this
        // says 4.
        if (o.skip > 0) skipped = " after " + std::to_string(std::min(o.skip, counts.read)) + " skipped";
        const std::string range = o.skip > 0 ? " (all " + std::to_string(counts.read) + " read)" : "";
        std::string writing = " in the whole run";
        if (outputs.writes() && outputs.written() > 0) {
            writing = std::string(" with writing ") + OutputFormName(o.choice.form);
            // With no output form chosen, writes() can only be true because of --overlay.
            if (o.choice.form == OutputForm::kNone) writing = " with writing the overlay";
        }
        // Both speeds divide by all records read, since the times include the skipped ones too.
        std::fprintf(VideoOnStdout(o.choice) ? stderr : stdout,
                     "%s: %ld pictures%s, %ld decoded, %ld failed; %.1f pictures/s decoding alone%s, %.1f "
                     "pictures/s%s\n",
                     name.c_str(), counts.pictures, skipped.c_str(), counts.decoded, counts.failed,
                     decodeSeconds > 0 ? double(counts.read) / decodeSeconds : 0.0, range.c_str(),
                     runSeconds > 0 ? double(counts.read) / runSeconds : 0.0, writing.c_str());
    }
    // ferror also reports a write that failed earlier, whose errno is long gone. Clearing errno
    // first lets the message fall back to EIO rather than name an unrelated error.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return Fail(kExitUsageError,
                    std::string("cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    }
    // By now the pictures before the damage are written and committed: the output is kept, and
    // only the exit status and message tell of the damage.
    if (status == StreamReader::Status::kDamaged) return Fail(kExitDataError, damage + "; stopped");
    // The digest covers just the pictures of the range that were decoded or concealed. A match
    // does not hide failures, as the last line still returns 1 for them.
    if (!o.verify.empty() && md5 != o.verify) {
        return Fail(kExitDataError, name + ": MD5 " + md5 + " differs from --verify " + o.verify);
    }
    return counts.failed > 0 ? kExitDataError : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // setvbuf has to come before the first output on the stream, so it is done ahead of Run.
    // Pictures keep the default buffering, since line buffering would flush at sample bytes that
    // happen to equal a newline.
    return ToolMain<Options>(kTool, argc, argv, ParseOptions, [](const Options& options) {
        // Lines on standard output reach a pipe or log in order with standard error's.
        if (!VideoOnStdout(options.choice)) setvbuf(stdout, nullptr, _IOLBF, 0);
        return Run(options);
    });
}
