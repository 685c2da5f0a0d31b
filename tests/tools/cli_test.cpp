// quenver-dec and quenver-enc as a user runs them: round trips, the decode paths and inputs
// that must agree, rate control, and damaged or unwritable files with their exit status and
// message and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kDec = QUENVER_DEC_PATH;
const std::string kEnc = QUENVER_ENC_PATH;
const std::string kSource = QUENVER_SOURCE_DIR;
const std::string kPhoto = kSource + "/samples/photo-512x600.jpg";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A scratch folder per test, removed afterwards.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quenver-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a tool with standard input from `input` (/dev/null when empty), standard output to
    // `stdoutTo` when given (then r.out is empty), and at most `memory` bytes of address space
    // when not 0.
    Result Run(const std::string& tool, const std::vector<std::string>& args, const std::string& input = "",
               const std::string& stdoutTo = "", rlim_t memory = 0) const {
        const std::string out = stdoutTo.empty() ? Path(".stdout") : stdoutTo;
        const std::string err = Path(".stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit limit{memory, memory};
            if (!freopen(input.empty() ? "/dev/null" : input.c_str(), "rb", stdin) ||
                !freopen(out.c_str(), "wb", stdout) || !freopen(err.c_str(), "wb", stderr) ||
                (memory != 0 && setrlimit(RLIMIT_AS, &limit) != 0)) {
                _exit(127);
            }
            std::vector<char*> argv{const_cast<char*>(tool.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            _exit(127);
        }
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (stdoutTo.empty()) {
            r.out = ReadText(out);
            fs::remove(out);
        }
        r.err = ReadText(err);
        fs::remove(err);
        return r;
    }

    // Files in the scratch folder, hidden ones (temporary files) included.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

void WriteQvv(const std::string& path, const std::vector<std::string>& frames) {
    std::string file = std::string("QUENVER1\x01\x00\x00\x00", 12);
    for (const std::string& f : frames) {
        const uint32_t n = uint32_t(f.size());
        file += std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + f;
    }
    WriteText(path, file);
}

// A Y4M of a texture moving by a fractional step and a bright square moving the other way.
std::string SyntheticY4m(int w, int h, int frames) {
    std::string y4m = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C420jpeg\n";
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    for (int f = 0; f < frames; ++f) {
        y4m += "FRAME\n";
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double v = 128 + 60 * std::sin((x + 1.5 * f) / 7.0) * std::cos((y - f) / 5.0);
                if (x >= w / 2 - 2 * f && x < w / 2 - 2 * f + 12 && y >= 8 && y < 20) v = 235;
                y4m += char(static_cast<unsigned char>(std::lround(v)));
            }
        }
        for (int p = 0; p < 2; ++p) {
            for (int y = 0; y < ch; ++y) {
                for (int x = 0; x < cw; ++x)
                    y4m += char(static_cast<unsigned char>(128 + 30 * std::sin((x + f + 9 * p) / 4.0)));
            }
        }
    }
    return y4m;
}

// Luma planes of a Y4M file, one string per picture.
std::vector<std::string> LumaPlanes(const std::string& y4m, int* width, int* height) {
    std::smatch m;
    const std::string header = y4m.substr(0, y4m.find('\n'));
    EXPECT_TRUE(std::regex_search(header, m, std::regex(" W(\\d+) H(\\d+)")));
    *width = std::stoi(m[1]);
    *height = std::stoi(m[2]);
    const std::size_t luma = std::size_t(*width) * std::size_t(*height);
    const std::size_t frame = luma + 2 * std::size_t((*width + 1) / 2) * std::size_t((*height + 1) / 2);
    std::vector<std::string> planes;
    for (std::size_t at = header.size() + 1; at < y4m.size(); at += 6 + frame) {
        EXPECT_EQ(y4m.compare(at, 6, "FRAME\n"), 0);
        planes.push_back(y4m.substr(at + 6, luma));
    }
    return planes;
}

double Psnr(const std::string& a, const std::string& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

double Kbps(const std::string& summary) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(summary, m, std::regex("([0-9.]+) kbit/s"))) << summary;
    return m.empty() ? 0 : std::stod(m[1]);
}

// Y4M in, stream, Y4M out: the decoder's pictures are the encoder's reconstruction byte for
// byte, in both container layouts. PSNR floor at quantiser q: every coefficient the encoder
// sends or drops is off by less than 2.5 q (the inter dead zone is the widest case), the
// transform keeps the error's energy, and the integer inverse transform and clipping add at
// most one more level: MSE < (2.5 q + 1)^2, so PSNR > 20 log10(255 / (2.5 q + 1)), 32.6 dB
// for q = 2.
TEST_F(Cli, RoundTripIsTheEncodersReconstruction) {
    WriteText(Path("in.y4m"), SyntheticY4m(72, 40, 8));
    for (const char* stream : {"s.qvv", "s.263"}) {
        SCOPED_TRACE(stream);
        const Result enc = Run(kEnc, {Path("in.y4m"), Path(stream), "-q", "2", "-4", "-d", "-k", "5", "--quiet",
                                      "--recon", Path("recon.y4m")});
        ASSERT_EQ(enc.status, 0) << enc.err;
        const Result dec = Run(kDec, {Path(stream), "-o", Path("out.y4m"), "--fps", "25:1"});
        ASSERT_EQ(dec.status, 0) << dec.err;
        const std::string out = ReadText(Path("out.y4m"));
        EXPECT_EQ(out, ReadText(Path("recon.y4m")));
        int w = 0;
        int h = 0;
        const std::vector<std::string> decoded = LumaPlanes(out, &w, &h);
        const std::vector<std::string> source = LumaPlanes(ReadText(Path("in.y4m")), &w, &h);
        ASSERT_EQ(decoded.size(), 8u);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_GT(Psnr(decoded[i], source[i]), 20 * std::log10(255 / (2.5 * 2 + 1))) << "picture " << i;
        }
    }
}

// Pictures of several sizes (1 x 1 too), both versions, every picture type, and damage: a cut
// picture, a flipped one, an empty record, foreign bytes, a size change and back.
std::vector<std::string> TestStreams(const std::function<Result(const std::vector<std::string>&)>& enc,
                                     const std::string& dir) {
    std::vector<std::string> streams;
    const std::vector<std::vector<std::string>> settings = {
        {"--size", "17x33", "--frames", "6", "--intra", "3", "--disposable", "--inter4v", "--aq"},
        {"--size", "300x20", "--frames", "5", "--bitstream-version", "1", "--quantizer", "2", "--inter4v"},
        {"--size", "176x144", "--frames", "4", "--quantizer", "31", "--box"},
        {"--size", "1x1", "--frames", "3"},
    };
    for (std::size_t i = 0; i < settings.size(); ++i) {
        std::vector<std::string> args = {kPhoto, dir + "/t" + std::to_string(i) + ".qvv", "--quiet"};
        args.insert(args.end(), settings[i].begin(), settings[i].end());
        EXPECT_EQ(enc(args).status, 0);
        streams.push_back(args[1]);
    }
    // Damaged: picture records of the streams above, re-packed.
    auto records = [](const std::string& qvv) {
        const std::string data = ReadText(qvv);
        std::vector<std::string> frames;
        for (std::size_t at = 12; at + 4 <= data.size();) {
            const uint32_t n = uint32_t(static_cast<unsigned char>(data[at])) |
                               uint32_t(static_cast<unsigned char>(data[at + 1])) << 8 |
                               uint32_t(static_cast<unsigned char>(data[at + 2])) << 16 |
                               uint32_t(static_cast<unsigned char>(data[at + 3])) << 24;
            frames.push_back(data.substr(at + 4, n));
            at += 4 + n;
        }
        return frames;
    };
    const std::vector<std::string> qcif = records(streams[2]);
    const std::vector<std::string> odd = records(streams[0]);
    std::string flipped = qcif[1];
    for (std::size_t i = 8; i < flipped.size(); i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
    // Last, a header cut short (it claims 0 x 0) between an intra picture and the inter picture
    // that follows it: the reference must survive it.
    std::vector<std::string> damaged = {qcif[0],
                                        qcif[1].substr(0, qcif[1].size() / 2),
                                        flipped,
                                        "",
                                        std::string("\x12\x34\x56\x78", 4),
                                        qcif[2],
                                        odd[0],
                                        odd[1],
                                        qcif[0],
                                        qcif[3],
                                        qcif[0],
                                        std::string("\x00\x00\x84", 3),
                                        qcif[1]};
    streams.push_back(dir + "/damaged.qvv");
    WriteQvv(streams.back(), damaged);
    return streams;
}

// The frame driver's fuzz corpus as .qvv streams: three bytes of settings, then frames
// separated by "QVFR"; hostile by construction.
std::vector<std::string> FuzzCorpusStreams(const std::string& dir) {
    std::vector<std::string> streams;
    for (const auto& e : fs::directory_iterator(kSource + "/fuzz/corpus/fuzz_frame")) {
        const std::string input = ReadText(e.path().string());
        std::vector<std::string> frames;
        std::size_t start = std::min<std::size_t>(3, input.size());
        for (std::size_t at; (at = input.find("QVFR", start)) != std::string::npos; start = at + 4) {
            frames.push_back(input.substr(start, at - start));
        }
        frames.push_back(input.substr(start));
        streams.push_back(dir + "/fuzz-" + e.path().filename().string() + ".qvv");
        WriteQvv(streams.back(), frames);
    }
    return streams;
}

// --framemd5 through the decompression API equals --host (RegisterComponents, the component,
// the instance table, frame-type bytes) on every bundled and test stream and on the fuzz
// corpus, failures included.
TEST_F(Cli, HostChainGivesTheApisPictures) {
    std::vector<std::string> streams = TestStreams([&](const std::vector<std::string>& a) { return Run(kEnc, a); },
                                                   dir_);
    for (const auto& e : fs::directory_iterator(kSource + "/samples")) {
        if (e.path().extension() == ".qvv") streams.push_back(e.path().string());
    }
    const std::size_t clean = streams.size();
    for (const std::string& s : FuzzCorpusStreams(dir_)) streams.push_back(s);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string& s = streams[i];
        SCOPED_TRACE(s);
        const Result api = Run(kDec, {"--framemd5", s});
        const Result host = Run(kDec, {"--framemd5", "--host", s});
        if (i < clean) {
            EXPECT_EQ(api.status, s.find("damaged") != std::string::npos ? 1 : 0) << api.err;
        }
        EXPECT_EQ(host.status, api.status);
        EXPECT_FALSE(api.out.empty());
        EXPECT_EQ(host.out, api.out);
    }
    const Result damaged = Run(kDec, {"--framemd5", dir_ + "/damaged.qvv"});
    EXPECT_TRUE(std::regex_search(damaged.out, std::regex("\n1 failed \\d+\n"))) << damaged.out;
    EXPECT_TRUE(std::regex_search(damaged.out, std::regex("\n4 failed 12\n"))) << damaged.out;
    EXPECT_TRUE(std::regex_search(damaged.out, std::regex("\n6 intra 17x33 [0-9a-f]{32}\n"))) << damaged.out;
    EXPECT_NE(damaged.err.find("picture 4 failed: result 12"), std::string::npos) << damaged.err;
    // The picture after the cut header is predicted from the picture before it, as in a clean
    // decode of the same records.
    const Result again = Run(kDec, {"--framemd5", streams[2]});
    const std::string second = again.out.substr(again.out.find('\n') + 1);
    // The cut header gives no size (60, kQuenverErrorNoPictureSize): refused, and the stream
    // keeps its pictures.
    EXPECT_TRUE(std::regex_search(damaged.out, std::regex("\n11 failed 60\n"))) << damaged.out;
    EXPECT_NE(damaged.out.find("12 " + second.substr(2, second.find('\n') - 2)), std::string::npos) << damaged.out;
}

// --conceal writes the pictures that fail inside their macroblocks, marked, and still fails;
// --deblock changes the pictures written; neither goes with --host.
TEST_F(Cli, ConcealAndDeblock) {
    TestStreams([&](const std::vector<std::string>& a) { return Run(kEnc, a); }, dir_);
    const std::string damaged = dir_ + "/damaged.qvv";
    const Result plain = Run(kDec, {"--framemd5", damaged});
    const Result concealed = Run(kDec, {"--framemd5", "--conceal", damaged});
    EXPECT_EQ(concealed.status, 1);
    const std::regex marked("\n(\\d+) \\w+ \\d+x\\d+ [0-9a-f]{32} concealed \\d+\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(concealed.out, m, marked)) << concealed.out;
    // That picture failed without concealment, and says so with it too.
    EXPECT_NE(plain.out.find("\n" + m[1].str() + " failed "), std::string::npos) << plain.out;
    EXPECT_NE(concealed.err.find("picture " + m[1].str() + " failed"), std::string::npos) << concealed.err;
    EXPECT_NE(concealed.err.find("macroblocks concealed"), std::string::npos) << concealed.err;
    const Result info = Run(kDec, {"--info", "--conceal", damaged});
    EXPECT_TRUE(std::regex_search(info.out, std::regex("concealed \\d+ from macroblock \\d+\n"))) << info.out;

    const std::string sample = kSource + "/samples/pan-176x144-v1.qvv";
    const Result off = Run(kDec, {"--md5", sample});
    const Result on = Run(kDec, {"--md5", "--deblock", "on", sample});
    EXPECT_EQ(on.status, 0);
    EXPECT_NE(on.out, off.out);
    EXPECT_EQ(Run(kDec, {"--md5", "--deblock", "off", sample}).out, off.out);
    EXPECT_EQ(Run(kDec, {"--deblock", "sometimes", sample}).status, 2);
    EXPECT_EQ(Run(kDec, {"--host", "--conceal", sample}).status, 2);
    EXPECT_EQ(Run(kDec, {"--host", "--deblock", "on", sample}).status, 2);
}

// The same pictures whatever the container, the input channel or the range asked for.
TEST_F(Cli, InputsAndRangesAgree) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.qvv"), "-s", "96x64", "-n", "8", "-k", "4", "-d", "-4", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.263"), "-s", "96x64", "-n", "8", "-k", "4", "-d", "-4", "--quiet"}).status, 0);
    const Result file = Run(kDec, {"--framemd5", Path("s.qvv")});
    ASSERT_EQ(file.status, 0);
    const Result md5 = Run(kDec, {"--md5", Path("s.qvv")});
    ASSERT_EQ(md5.status, 0);
    ASSERT_TRUE(std::regex_match(md5.out, std::regex("[0-9a-f]{32}\n"))) << md5.out;
    std::string lines3to5;
    {
        std::istringstream in(file.out);
        std::string line;
        for (int i = 0; std::getline(in, line); ++i) {
            if (i >= 3 && i < 6) lines3to5 += line + "\n";
        }
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"raw stream", {"--framemd5", Path("s.263")}, "", file.out},
        {".qvv on standard input", {"--framemd5", "-"}, Path("s.qvv"), file.out},
        {"raw stream on standard input", {"--md5", "-"}, Path("s.263"), md5.out},
        {"host path", {"--md5", "--host", Path("s.263")}, "", md5.out},
        {"a range", {"--framemd5", "--skip", "3", "--frames", "3", Path("s.qvv")}, "", lines3to5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(kDec, c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
    // The same pictures as I420 and as Y4M on standard output.
    ASSERT_EQ(Run(kDec, {Path("s.qvv"), "-o", Path("a.yuv")}).status, 0);
    ASSERT_EQ(Run(kDec, {Path("s.qvv"), "-o", Path("a.y4m")}).status, 0);
    const Result piped = Run(kDec, {Path("s.qvv"), "-o", "-"});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, ReadText(Path("a.y4m")));
    std::string stripped;
    const std::string y4m = ReadText(Path("a.y4m"));
    const std::size_t frame = 96 * 64 * 3 / 2;
    for (std::size_t at = y4m.find('\n') + 1; at < y4m.size(); at += 6 + frame) stripped += y4m.substr(at + 6, frame);
    EXPECT_EQ(stripped, ReadText(Path("a.yuv")));
}

// A size change ends a Y4M file and starts NAME-1.y4m, which holds what decoding the second
// part alone gives; a device is one stream, so it keeps the first size and says so.
TEST_F(Cli, SizeChangeStartsTheNextFile) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("a.263"), "-s", "64x48", "-n", "3", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("b.263"), "-s", "32x16", "-n", "2", "--quiet"}).status, 0);
    WriteText(Path("ab.263"), ReadText(Path("a.263")) + ReadText(Path("b.263")));
    ASSERT_EQ(Run(kDec, {Path("a.263"), "-o", Path("a.y4m")}).status, 0);
    ASSERT_EQ(Run(kDec, {Path("b.263"), "-o", Path("b.y4m")}).status, 0);
    const Result split = Run(kDec, {Path("ab.263"), "-o", Path("ab.y4m")});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(ReadText(Path("ab.y4m")), ReadText(Path("a.y4m")));
    EXPECT_EQ(ReadText(Path("ab-1.y4m")), ReadText(Path("b.y4m")));
    const Result device = Run(kDec, {Path("ab.263"), "-o", "/dev/null"});
    EXPECT_EQ(device.status, 0);
    EXPECT_NE(device.err.find("/dev/null holds one picture size (64x48)"), std::string::npos) << device.err;
}

// --info counts every macroblock of every picture; --overlay and PNG output write one compressed
// file per picture and clear only their own files of an earlier run.
TEST_F(Cli, InfoOverlayAndPictures) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.qvv"), "-s", "352x288", "-n", "4", "-4", "-a", "-r", "3", "--quiet"}).status,
              0);
    const Result info = Run(kDec, {"--info", Path("s.qvv")});
    ASSERT_EQ(info.status, 0) << info.err;
    std::istringstream in(info.out);
    std::string line;
    int pictures = 0;
    const std::regex row(
        "skipped +(\\d+) +inter +(\\d+) +inter\\+q +(\\d+) +4v +(\\d+) +intra +(\\d+) +intra\\+q +(\\d+) "
        "+result 0 \\(success\\)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        int sum = 0;
        for (int k = 1; k <= 6; ++k) sum += std::stoi(m[k]);
        EXPECT_EQ(sum, 22 * 18) << line;
        ++pictures;
    }
    EXPECT_EQ(pictures, 4);
    EXPECT_NE(info.out.find("4 pictures, 1 key pictures, 0 size changes, 0 failed"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("\n\n"), std::string::npos) << "an empty line";

    fs::create_directory(Path("png"));
    WriteText(Path("png/frame-0099.png"), "old");
    WriteText(Path("png/notes.txt"), "mine");
    const Result pngs = Run(kDec, {Path("s.qvv"), "-o", Path("png"), "--overlay", Path("ov")});
    ASSERT_EQ(pngs.status, 0) << pngs.err;
    EXPECT_NE(pngs.err.find("removed 1 frame-NNNN.png"), std::string::npos) << pngs.err;
    EXPECT_TRUE(fs::exists(Path("png/notes.txt")));
    EXPECT_FALSE(fs::exists(Path("png/frame-0099.png")));
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", i);
        ASSERT_TRUE(fs::exists(Path("png/") + name));
        // Real deflate: a photo frame well under its raw RGB size.
        EXPECT_LT(fs::file_size(Path("png/") + name), 352u * 288 * 3 / 2);
        std::snprintf(name, sizeof name, "overlay-%04d.png", i);
        EXPECT_TRUE(fs::exists(Path("ov/") + name));
    }
}

// Rate control lands within 10% of the target on the photo pan and on a Y4M sequence.
TEST_F(Cli, BitrateLandsOnTarget) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double kbps;
    };
    ASSERT_EQ(Run(kDec, {kSource + "/samples/pan-176x144-v1.qvv", "-o", Path("seq.y4m"), "--fps", "25"}).status, 0);
    // A small search range keeps the run short; the rate control does not depend on it.
    const Case cases[] = {
        {"photo pan 352x288", {kPhoto, Path("a.qvv"), "-k", "10", "-d", "-4", "-a", "-r", "3"}, 500},
        {"photo pan 176x144", {kPhoto, Path("b.qvv"), "-s", "176x144", "-r", "3"}, 150},
        {"Y4M sequence at its 25 pictures/s", {Path("seq.y4m"), Path("c.263"), "-4", "-r", "3"}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--bitrate", std::to_string(int(c.kbps)), "--quiet"});
        const Result r = Run(kEnc, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const double achieved = Kbps(r.out);
        EXPECT_NEAR(achieved, c.kbps, c.kbps * 0.1) << r.out;
        EXPECT_NE(r.out.find("mean PSNR Y"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

// A Y4M whose first half is a still gradient (every macroblock skipped after the first picture,
// at any quantiser) and whose second half is a fast-moving fine texture with noise: what a
// rate control that only looks back spends too early on.
std::string QuietThenBusyY4m(int w, int h, int frames) {
    std::string y4m = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F30:1 Ip A1:1 C420jpeg\n";
    uint32_t seed = 12345;
    auto clamp = [](double v) { return char(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)))); };
    for (int f = 0; f < frames; ++f) {
        const bool busy = f >= frames / 2;
        y4m += "FRAME\n";
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const double noise = double((seed >> 16) % 41) - 20;
                y4m += clamp(busy ? 128 + 70 * std::sin((x + 5.3 * f) / 2.1) * std::cos((y - 3.7 * f) / 1.9) + noise
                                  : 100 + x / 4 + y / 8);
            }
        }
        for (int p = 0; p < 2; ++p) {
            for (int i = 0; i < (w / 2) * (h / 2); ++i) {
                y4m += busy ? clamp(128 + 40 * std::sin((i % (w / 2) + 3 * f + 7 * p) / 1.5)) : char(128);
            }
        }
    }
    return y4m;
}

// On content with a quiet start and a busy end, every target between what quantisers 31 and 1
// give lands within 10%; one outside is coded at the bound it passes, and the run says which.
// Standard input is read once: a miss there says so.
TEST_F(Cli, BitrateOnAQuietStartAndABusyEnd) {
    WriteText(Path("qb.y4m"), QuietThenBusyY4m(128, 80, 40));
    auto kbps = [&](const std::vector<std::string>& extra, Result* out, const std::string& input = "") {
        std::vector<std::string> args = {input.empty() ? Path("qb.y4m") : "-", Path("o.263"), "-r", "3", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        *out = Run(kEnc, args, input);
        EXPECT_EQ(out->status, 0) << out->err;
        return Kbps(out->out);
    };
    Result r;
    const double coarsest = kbps({"-q", "31"}, &r);
    const double finest = kbps({"-q", "1"}, &r);
    ASSERT_LT(coarsest * 2, finest);
    struct Case {
        double target;
        double expected;
        std::string note;  // "": none
    };
    const Case cases[] = {
        {coarsest * 1.03, coarsest * 1.03, ""},
        {coarsest * 1.3, coarsest * 1.3, ""},
        {std::sqrt(coarsest * finest), std::sqrt(coarsest * finest), ""},
        {finest * 0.9, finest * 0.9, ""},
        {coarsest * 0.7, coarsest, "is below this input's"},
        {finest * 1.3, finest, "is above this input's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const double achieved = kbps({"--bitrate", std::to_string(c.target)}, &r);
        EXPECT_NEAR(achieved, c.expected, c.expected * (c.note.empty() ? 0.1 : 0.01)) << r.out;
        if (c.note.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            const bool low = c.target < coarsest;
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(low ? "at quantiser 31, the coarsest; coded at quantiser 31"
                                     : "at quantiser 1, the finest; coded at quantiser 1"),
                      std::string::npos)
                << r.err;
        }
    }
    const double piped = kbps({"--bitrate", std::to_string(coarsest * 1.3)}, &r, Path("qb.y4m"));
    if (std::fabs(piped - coarsest * 1.3) > coarsest * 0.13) {
        EXPECT_NE(r.err.find("one pass only: the input cannot be read twice"), std::string::npos) << r.err;
    }
}

// Every failure: its exit status, a one-line message naming the file and the reason, and no
// file left behind (nor a temporary one).
TEST_F(Cli, BadInputsAndOutputs) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("good.qvv"), "-s", "64x48", "-n", "3", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("good.263"), "-s", "64x48", "-n", "3", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kDec, {Path("good.qvv"), "-o", Path("good.y4m")}).status, 0);
    ASSERT_EQ(Run(kDec, {Path("good.qvv"), "-o", Path("png/"), "--frames", "1"}).status, 0);
    const std::string qvv = ReadText(Path("good.qvv"));
    const std::string raw = ReadText(Path("good.263"));
    const std::string y4m = ReadText(Path("good.y4m"));
    const std::string jpeg = ReadText(kPhoto);
    const std::string png = ReadText(Path("png/frame-0000.png"));
    fs::remove_all(Path("png"));
    WriteText(Path("empty"), "");
    WriteText(Path("cut.qvv"), qvv.substr(0, qvv.size() - 9));
    WriteText(Path("cut.263"), raw.substr(0, raw.size() - 40));
    WriteText(Path("cut.y4m"), y4m.substr(0, y4m.size() - 100));
    WriteText(Path("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
    WriteText(Path("cut.png"), png.substr(0, png.size() / 2));
    std::string noise(5000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    WriteText(Path("noise"), noise);
    WriteText(Path("plain-file"), "x");
    fs::create_directory(Path("folder"));
    struct Case {
        const char* name;
        const std::string& tool;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string missing = Path("missing.qvv");
    const Case cases[] = {
        {"dec: missing",
         kDec,
         {missing, "-o", Path("o.y4m")},
         2,
         "cannot open " + missing + ": No such file or directory"},
        {"dec: empty", kDec, {Path("empty"), "-o", Path("o.y4m")}, 2, Path("empty") + ": the file is empty"},
        {"dec: folder",
         kDec,
         {Path("folder"), "-o", Path("o.y4m")},
         2,
         "cannot read " + Path("folder") + ": Is a directory"},
        {"dec: random bytes", kDec, {Path("noise"), "-o", Path("o.y4m")}, 2, Path("noise") + ": not a Quenver stream"},
        {"dec: .qvv cut inside a record", kDec, {Path("cut.qvv"), "--md5"}, 1, "file ends inside a frame record"},
        {"dec: raw stream cut", kDec, {Path("cut.263"), "--md5"}, 1, "picture 2 failed: result"},
        {"dec: disk full",
         kDec,
         {Path("good.qvv"), "-o", "/dev/full"},
         2,
         "cannot write /dev/full: No space left on device"},
        {"dec: no such folder",
         kDec,
         {Path("good.qvv"), "-o", Path("nowhere/o.y4m")},
         2,
         "cannot create " + Path("nowhere/o.y4m") + ": No such file or directory"},
        {"dec: PNG folder is a file",
         kDec,
         {Path("good.qvv"), "--muxer", "png", "-o", Path("plain-file")},
         2,
         "Not a directory"},
        {"dec: unknown option", kDec, {"--frobnicate", Path("good.qvv")}, 2, "unknown option --frobnicate"},
        {"dec: missing value", kDec, {Path("good.qvv"), "--frames"}, 2, "option --frames needs a value"},
        {"enc: missing", kEnc, {missing, Path("o.qvv")}, 2, "cannot open " + missing + ": No such file or directory"},
        {"enc: empty", kEnc, {Path("empty"), Path("o.qvv")}, 2, "the file is empty"},
        {"enc: random bytes", kEnc, {Path("noise"), Path("o.qvv")}, 2, "not a Y4M, JPEG, PNG or binary PPM/PGM file"},
        {"enc: Y4M cut", kEnc, {Path("cut.y4m"), Path("o.qvv")}, 2, Path("cut.y4m") + ": file ends inside picture 2"},
        {"enc: JPEG cut", kEnc, {Path("cut.jpg"), Path("o.qvv"), "-n", "2"}, 2, Path("cut.jpg") + ": JPEG: "},
        {"enc: PNG cut", kEnc, {Path("cut.png"), Path("o.qvv"), "-n", "2"}, 2, Path("cut.png") + ": PNG: "},
        {"enc: disk full", kEnc, {Path("good.y4m"), "/dev/full"}, 2, "cannot write /dev/full: No space left on device"},
        {"enc: no such folder",
         kEnc,
         {Path("good.y4m"), Path("nowhere/o.qvv")},
         2,
         "cannot create " + Path("nowhere/o.qvv") + ": No such file or directory"},
        {"enc: bad bitstream version",
         kEnc,
         {Path("good.y4m"), Path("o.qvv"), "--bitstream-version", "2"},
         2,
         "bad value for --bitstream-version: 2"},
        {"enc: unknown option",
         kEnc,
         {"--frobnicate", Path("good.y4m"), Path("o.qvv")},
         2,
         "unknown option --frobnicate"},
        {"enc: missing value",
         kEnc,
         {Path("good.y4m"), Path("o.qvv"), "--quantizer"},
         2,
         "option --quantizer needs a value"},
    };
    const std::vector<std::string> before = Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(c.tool, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Files(), before) << "a file was left behind";
    }
}

// quenver-dec's command lines as a table: exit status, the first line of standard error, the
// file written (and its bytes) or not written, and what standard output holds.
TEST_F(Cli, DecoderCommandLines) {
    const std::string s = Path("s.qvv");
    ASSERT_EQ(Run(kEnc, {kPhoto, s, "-s", "96x64", "-n", "8", "-k", "4", "-d", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kDec, {s, "-o", Path("ref.y4m")}).status, 0);
    ASSERT_EQ(Run(kDec, {s, "-o", Path("ref.yuv")}).status, 0);
    ASSERT_EQ(Run(kDec, {s, "-o", Path("ref/")}).status, 0);
    const std::string md5 = Run(kDec, {"--md5", s}).out;
    const std::string frames = Run(kDec, {"--framemd5", s}).out;
    ASSERT_EQ(md5.size(), 33u);
    std::string first3;
    for (std::size_t at = 0, k = 0; k < 3; ++k) {
        const std::size_t end = frames.find('\n', at) + 1;
        first3 += frames.substr(at, end - at);
        at = end;
    }
    WriteQvv(Path("fails.qvv"), {std::string("\x12\x34", 2), std::string("\x56\x78", 2)});
    const std::string ref = ReadText(Path("ref.y4m"));
    const std::string o = Path("o/");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err = "";   // in the first line of standard error; "": standard error empty
        std::string file = "";  // a file the run leaves, with `content` ("": any) in it
        std::string content = "";
        std::string absent = "";  // a file the run does not leave
        std::string out = "";     // in standard output
        std::string stale = "";   // a file there before the run
        std::string stdoutTo = "";
    };
    const Case cases[] = {
        {"Y4M, the extension in capitals", {s, "-o", o + "x.Y4M"}, 0, "", o + "x.Y4M", ref},
        {"raw I420", {s, "-o", o + "x.yuv"}, 0, "", o + "x.yuv", ReadText(Path("ref.yuv"))},
        {"PNG files beside NAME.png",
         {s, "-o", o + "p.png"},
         0,
         "",
         o + "p-0007.png",
         ReadText(Path("ref/frame-0007.png")),
         o + "p.png"},
        {"PNG files in DIR/", {s, "-o", o + "d/"}, 0, "", o + "d/frame-0000.png", ReadText(Path("ref/frame-0000.png"))},
        {"an extension of no form",
         {s, "-o", o + "x.raw"},
         2,
         "cannot tell the output form from the name " + o + "x.raw",
         "",
         "",
         o + "x.raw"},
        {"--muxer names the form",
         {s, "--muxer", "yuv", "-o", o + "x.raw"},
         0,
         "",
         o + "x.raw",
         ReadText(Path("ref.yuv"))},
        {"--muxer of no form",
         {s, "--muxer", "mkv", "-o", o + "x.mkv"},
         2,
         "unknown output form 'mkv' for --muxer: give y4m, yuv",
         "",
         "",
         o + "x.mkv"},
        {"-o NAME.md5", {s, "-o", o + "x.md5"}, 0, "", o + "x.md5", md5},
        {"-o NAME.framemd5", {s, "-o", o + "x.framemd5"}, 0, "", o + "x.framemd5", frames},
        {"--muxer md5 on standard output", {s, "--muxer", "md5"}, 0, "", "", "", "", md5},
        {"--muxer y4m on standard output", {s, "--muxer", "y4m", "-q"}, 0, "", "", "", "", ref.substr(0, 1000)},
        {"--muxer null", {s, "--muxer", "null"}, 0, "", "", "", "", "8 pictures, 8 decoded, 0 failed"},
        {"--muxer null with -o",
         {s, "--muxer", "null", "-o", o + "x.y4m"},
         2,
         "--muxer null writes nothing",
         "",
         "",
         o + "x.y4m"},
        {"--muxer png without -o", {s, "--muxer", "png"}, 2, "PNG pictures need -o DIR or -o NAME.png"},
        {"pictures and text on standard output",
         {s, "-o", "-", "--md5"},
         2,
         "pictures on standard output leave no room"},
        {"-o twice", {s, "-o", o + "a.y4m", "-o", o + "b.y4m"}, 2, "-o given twice", "", "", o + "a.y4m"},
        {"--skip past the end",
         {s, "--skip", "100", "-o", o + "x.y4m"},
         2,
         s + ": --skip 100 leaves no picture: the stream has 8",
         "",
         "",
         o + "x.y4m"},
        {"--skip in the summary",
         {s, "--skip", "3", "-o", o + "x.y4m"},
         0,
         "",
         o + "x.y4m",
         "",
         "",
         "5 pictures after 3 skipped, 5 decoded, 0 failed"},
        {"a stale segment removed",
         {s, "-o", o + "x.y4m"},
         0,
         "removed 1 x-N.y4m files of an earlier run beside " + o + "x.y4m",
         o + "x.y4m",
         ref,
         o + "x-1.y4m",
         "",
         o + "x-1.y4m"},
        {"nothing decoded, nothing written",
         {Path("fails.qvv"), "-o", o + "x.y4m"},
         1,
         "picture 0 failed",
         "",
         "",
         o + "x.y4m",
         "in the whole run"},
        {"standard output cannot be written",
         {"--md5", s},
         2,
         "cannot write standard output: No space left on device",
         "",
         "",
         "",
         "",
         "",
         "/dev/full"},
        {"an ambiguous abbreviation", {"--fra", s}, 2, "option --fra is ambiguous: --framemd5, --frames"},
        {"an abbreviation", {"--frame", "2", "--framemd5", s}, 2, "option --frame is ambiguous"},
        {"a value for an option without one", {"--md5=yes", s}, 2, "option --md5 takes no value"},
        {"--verify, equal", {s, "--verify", md5.substr(0, 32)}, 0, ""},
        {"--verify in capitals",
         {s, "--verify", "A" + md5.substr(1, 31)},
         md5[0] == 'a' ? 0 : 1,
         md5[0] == 'a' ? "" : "differs from --verify"},
        {"--verify, different",
         {s, "--verify", std::string(32, '0')},
         1,
         s + ": MD5 " + md5.substr(0, 32) + " differs from --verify 00000000"},
        {"--verify, not an MD5", {s, "--verify", "12345"}, 2, "bad value for --verify (32 hex digits): 12345"},
        {"--limit", {"--framemd5", "--limit", "3", s}, 0, "", "", "", "", first3},
        {"--frames", {"--framemd5", "--frames", "3", s}, 0, "", "", "", "", first3},
        {"--limit 0", {"--limit", "0", s}, 2, "bad value for --limit: 0"},
        {"--cpumask 0", {"--md5", "--cpumask", "0", s}, 0, "", "", "", "", md5},
        {"--cpumask in hex", {"--md5", "--cpumask", "0x3", s}, 0, "", "", "", "", md5},
        {"--cpumask not a number", {"--md5", "--cpumask", "neon", s}, 2, "bad value for --cpumask: neon"},
        {"--threads 0", {"--threads", "0", s}, 2, "bad value for --threads: 0"},
        {"--threads 65", {"--threads", "65", s}, 2, "bad value for --threads: 65"},
        {"/dev/zero", {"/dev/zero", "--md5"}, 2, "/dev/zero: not a Quenver stream"},
        {"/dev/urandom", {"/dev/urandom", "--md5"}, 2, "/dev/urandom: not a Quenver stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(o);
        fs::create_directory(o);
        if (!c.stale.empty()) WriteText(c.stale, "old");
        const Result r = Run(kDec, c.args, "", c.stdoutTo);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string line = r.err.substr(0, r.err.find('\n'));
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(line.rfind("quenver-dec: ", 0), 0u) << r.err;
            EXPECT_NE(line.find(c.err), std::string::npos) << r.err;
        }
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        if (!c.file.empty()) {
            EXPECT_TRUE(fs::exists(c.file));
            if (!c.content.empty()) {
                EXPECT_TRUE(ReadText(c.file) == c.content) << c.file << " differs";
            }
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(c.absent));
        }
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.status == 2) {
            // Nothing written: only the stale file of the case, if any, is left.
            std::size_t left = 0;
            for (const auto& e : fs::recursive_directory_iterator(o)) left += e.is_regular_file() ? 1 : 0;
            EXPECT_EQ(left, c.stale.empty() ? 0u : 1u);
        }
    }
    // When nothing was written the run says so and does not claim writing.
    const Result none = Run(kDec, {Path("fails.qvv"), "-o", o + "x.y4m"});
    EXPECT_NE(none.err.find("no picture decoded, nothing written"), std::string::npos) << none.err;
    EXPECT_EQ(none.out.find("with writing"), std::string::npos) << none.out;
    // The Y4M header line (the example writes the same).
    EXPECT_EQ(ref.substr(0, ref.find('\n')), "YUV4MPEG2 W96 H64 F30000:1001 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED");
}

// --help lists every option, every output form and every exit status of each tool.
TEST_F(Cli, HelpListsEveryOptionFormAndStatus) {
    const std::string dec = Run(kDec, {"--help"}).out;
    for (const char* word : {"--output",
                             "--muxer",
                             "--overlay",
                             "--fps",
                             "--md5",
                             "--framemd5",
                             "--verify",
                             "--info",
                             "--host",
                             "--skip",
                             "--limit",
                             "--frames",
                             "--threads",
                             "--deblock",
                             "--cpumask",
                             "--quiet",
                             "--help",
                             "--version",
                             "NAME.y4m",
                             "NAME.yuv",
                             "NAME.png",
                             "DIR/",
                             "NAME.md5",
                             "NAME.framemd5",
                             "y4m, yuv, png, md5, framemd5",
                             "null",
                             "Exit status: 0",
                             "1 a picture failed",
                             "2 usage error",
                             "130",
                             "141",
                             "143"}) {
        EXPECT_NE(dec.find(word), std::string::npos) << word;
    }
    const std::string enc = Run(kEnc, {"--help"}).out;
    for (const char* word : {"--quantizer",    "--bitrate", "--fps",  "--intra",
                             "--disposable",   "--inter4v", "--aq",   "--bitstream-version",
                             "--range",        "--frames",  "--size", "--scale",
                             "--zoom",         "--step",    "--box",  "--recon",
                             "--yuv",          "--quiet",   "--help", "--version",
                             "Exit status: 0", "130",       "141",    "143"}) {
        EXPECT_NE(enc.find(word), std::string::npos) << word;
    }
}

// Memory stays bounded whatever the input claims, under an address-space limit the runner sets:
// endless zeros or noise, and a count of 4 GB on a pipe that never closes, are refused from
// their first bytes, and a count within the limit whose bytes keep coming is out of memory, said
// in one line, status 2 (never an abort); the encoder's out of memory too.
TEST_F(Cli, HostileInputUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
#endif
    constexpr rlim_t kLimit = 192u << 20;
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        const Result r = Run(kDec, {"--md5", device}, "", "", kLimit);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("quenver-dec: ") + device +
                             ": not a Quenver stream: neither a .qvv file nor a raw stream starting with a picture "
                             "start code\n");
    }
    struct Case {
        const char* name;
        uint32_t count;
        std::string err;
    };
    const Case cases[] = {
        {"a 4 GB record", 0xFFFFFFFFu, "frame record of 4294967295 bytes at byte 12 is larger than any picture"},
        {"a record over the frame limit", 0x10000000u, "is larger than any picture (at most 268435455 bytes); refused"},
        {"a record the memory cannot hold", 0x0FFFFFFFu, "out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = Path("fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer: a .qvv header, the count, then zeros for as long as the reader reads.
        const pid_t writer = fork();
        if (writer == 0) {
            signal(SIGPIPE, SIG_DFL);
            const int fd = open(fifo.c_str(), O_WRONLY);
            std::string head = std::string("QUENVER1\x01\x00\x00\x00", 12);
            head += std::string{char(c.count), char(c.count >> 8), char(c.count >> 16), char(c.count >> 24)};
            if (fd < 0 || write(fd, head.data(), head.size()) != ssize_t(head.size())) _exit(1);
            static char zeros[1 << 16];
            while (write(fd, zeros, sizeof(zeros)) > 0) {
            }
            _exit(0);
        }
        const Result r = Run(kDec, {"--threads", "1", "--md5", fifo}, "", "", kLimit);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("quenver-dec: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The encoder likewise: pictures too large for the limit end in one line, nothing left.
    fs::remove(Path("fifo"));
    const Result enc = Run(kEnc, {kPhoto, Path("big.qvv"), "-s", "4096x4096", "-n", "2", "--quiet"}, "", "",
                           kLimit / 3);
    EXPECT_EQ(enc.status, 2);
    EXPECT_EQ(enc.err, "quenver-enc: out of memory\n");
    EXPECT_TRUE(Files().empty());
}

// A stream fed through a pipe in small pieces with pauses: the first picture comes out before
// the writer closes, and the pictures are the file's, in both layouts and on both outputs.
TEST_F(Cli, PipedStreamIsDecodedAsItArrives) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.qvv"), "-s", "64x48", "-n", "6", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.263"), "-s", "64x48", "-n", "6", "--quiet"}).status, 0);
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> args;
        std::string firstPiece;  // what standard output holds once the first picture is out
    };
    const Result frames = Run(kDec, {"--framemd5", Path("s.qvv")});
    const Result y4m = Run(kDec, {"-q", Path("s.qvv"), "-o", "-"});
    ASSERT_EQ(frames.status, 0);
    const std::size_t y4mFirst = y4m.out.find('\n') + 1 + 6 + 64 * 48 * 3 / 2;
    const Case cases[] = {
        {".qvv, --framemd5", Path("s.qvv"), {"--framemd5", "-"}, frames.out.substr(0, frames.out.find('\n') + 1)},
        {"raw, --framemd5", Path("s.263"), {"--framemd5", "-"}, frames.out.substr(0, frames.out.find('\n') + 1)},
        {".qvv, Y4M on standard output", Path("s.qvv"), {"-q", "-", "-o", "-"}, y4m.out.substr(0, y4mFirst)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = ReadText(c.stream);
        // The first picture is complete once the start of the second has arrived (a raw stream
        // knows a picture's end from the next start code).
        std::size_t second = 12 + 4 +
                             (std::size_t(static_cast<unsigned char>(data[12])) |
                              std::size_t(static_cast<unsigned char>(data[13])) << 8);
        if (c.stream.find(".qvv") == std::string::npos) {
            second = 1;
            while (second + 2 < data.size() && !(data[second] == 0 && data[second + 1] == 0 &&
                                                 (static_cast<unsigned char>(data[second + 2]) & 0x80))) {
                ++second;
            }
        }
        ASSERT_LT(second + 3, data.size());
        int in[2];
        int out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(kDec.c_str())};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(kDec.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        auto feed = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; at += 7) {
                const std::size_t n = std::min<std::size_t>(7, to - at);
                ASSERT_EQ(write(in[1], data.data() + at, n), ssize_t(n));
                if (at % 70 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        feed(0, second + 3);
        // Read until the first picture is out; the writer is still open. (The limit of 20 s
        // only ends a broken run.)
        std::string got;
        while (got.size() < c.firstPiece.size()) {
            pollfd p{out[0], POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 20000), 1) << "nothing came out before the writer closed";
            char buffer[65536];
            const ssize_t n = read(out[0], buffer, sizeof(buffer));
            ASSERT_GT(n, 0);
            got.append(buffer, std::size_t(n));
        }
        EXPECT_TRUE(got.compare(0, c.firstPiece.size(), c.firstPiece) == 0);
        feed(second + 3, data.size());
        close(in[1]);
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, std::size_t(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(got == (c.firstPiece.size() > 1000 ? y4m.out : frames.out)) << got.substr(0, 200);
    }
}

// --threads 1 and 4 write the same bytes: PNG files, the MD5 files, Y4M segments, and the
// lines on standard output, on a stream with size changes and failed pictures.
TEST_F(Cli, ThreadsGiveTheSameBytes) {
    const std::vector<std::string> streams =
        TestStreams([&](const std::vector<std::string>& a) { return Run(kEnc, a); }, dir_);
    const std::string& damaged = streams.back();
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("big.qvv"), "-s", "352x288", "-n", "12", "-4", "-r", "3", "--quiet"}).status, 0);
    auto contents = [](const std::string& dir) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) files.emplace_back(e.path().filename().string(), ReadText(e.path().string()));
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const std::string& stream : {damaged, Path("big.qvv")}) {
        for (const std::vector<std::string>& output :
             std::vector<std::vector<std::string>>{{"-o", "png/"},
                                                   {"-o", "a.y4m", "--framemd5"},
                                                   {"-o", "a.md5"},
                                                   {"-o", "a.framemd5", "--overlay", "ov"}}) {
            SCOPED_TRACE(stream + " " + output[1]);
            std::vector<std::pair<std::string, std::string>> seen[2];
            std::string lines[2];
            int status[2];
            for (int k = 0; k < 2; ++k) {
                const std::string dir = Path(k == 0 ? "one" : "four");
                fs::remove_all(dir);
                fs::create_directory(dir);
                std::vector<std::string> args = {stream, "--threads", k == 0 ? "1" : "4", "-q"};
                for (const std::string& a : output)
                    args.push_back(a == "--framemd5" ? a : a.find('-') == 0 ? a : dir + "/" + a);
                const Result r = Run(kDec, args);
                status[k] = r.status;
                lines[k] = r.out;
                seen[k] = contents(dir);
            }
            EXPECT_EQ(status[0], stream == damaged ? 1 : 0);
            EXPECT_EQ(status[1], status[0]);
            EXPECT_EQ(lines[1], lines[0]);
            ASSERT_FALSE(seen[0].empty());
            EXPECT_TRUE(seen[1] == seen[0]);
        }
    }
}

// On a terminal the decoder shows one updating line: pictures (of the total a .qvv file counts),
// the percentage (of the pictures, or of a raw stream's bytes), pictures/s and, with --fps (a
// stream has no rate of its own), the ratio to that rate; the line is cleared at the end.
// Nothing of it reaches a file.
TEST_F(Cli, ProgressOnATerminal) {
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.qvv"), "-s", "64x48", "-n", "8", "--quiet"}).status, 0);
    ASSERT_EQ(Run(kEnc, {kPhoto, Path("s.263"), "-s", "64x48", "-n", "8", "--quiet"}).status, 0);
    struct Case {
        std::string stream;
        const char* fps;
        std::string line;
    };
    const Case cases[] = {
        {Path("s.qvv"), "25", "\r8/8 pictures \\(100%\\), [0-9.]+ pictures/s, [0-9.]+x real time\x1b\\[K"},
        {Path("s.263"), "25", "\r1 pictures \\([0-9]+%\\), [0-9.]+ pictures/s, [0-9.]+x real time\x1b\\[K"},
        {Path("s.qvv"), nullptr, "\r8/8 pictures \\(100%\\), [0-9.]+ pictures/s\x1b\\[K"},
    };
    for (const auto& [stream, fps, line] : cases) {
        SCOPED_TRACE(stream);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!freopen("/dev/null", "wb", stdout)) _exit(127);
            if (fps != nullptr) {
                execl(kDec.c_str(), kDec.c_str(), "--md5", stream.c_str(), "--fps", fps, static_cast<char*>(nullptr));
            } else {
                execl(kDec.c_str(), kDec.c_str(), "--md5", stream.c_str(), static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        std::string shown;
        char buffer[4096];
        for (ssize_t n; (n = read(terminal, buffer, sizeof(buffer))) > 0;) shown.append(buffer, std::size_t(n));
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
    }
    const Result piped = Run(kDec, {"--md5", Path("s.qvv")});
    EXPECT_EQ(piped.err, "");
}

// --version names the tool's version and the running library's, from its version query;
// --help is the usage on standard output. Both end the run at once with status 0.
TEST_F(Cli, HelpAndVersionAnswerOnStandardOutput) {
    for (const std::string& tool : {kDec, kEnc}) {
        SCOPED_TRACE(tool);
        const Result r = Run(tool, {"--version", "--frobnicate"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("quenver-(dec|enc) " QUENVER_VERSION_TEXT
                                                       " \\(library " QUENVER_VERSION_TEXT "\\)\n")))
            << r.out;
        const Result help = Run(tool, {"-h", "--frobnicate"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: quenver-", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

// An interrupted encoder leaves neither its output nor a temporary file.
TEST_F(Cli, InterruptedRunLeavesNothing) {
    const std::string err = dir_ + ".stderr";  // beside the folder, which must stay empty
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "wb", stdout);
        freopen(err.c_str(), "wb", stderr);
        execl(kEnc.c_str(), kEnc.c_str(), kPhoto.c_str(), Path("long.qvv").c_str(), "-n", "100000", "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the temporary file exists, then interrupt.
    for (int i = 0; i < 500 && Files().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(Files().empty());
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(ReadText(err), "quenver-enc: interrupted; partial output removed\n");
    fs::remove(err);
}

}  // namespace
