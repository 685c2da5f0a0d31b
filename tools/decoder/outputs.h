// quenver-dec's output forms and the files they write: how a form is chosen from --muxer and
// the -o name, Y4M and raw I420 files (one per picture size), numbered PNG files.
#ifndef QUENVER_TOOLS_DECODER_OUTPUTS_H
#define QUENVER_TOOLS_DECODER_OUTPUTS_H

#include <string>
#include <vector>

#include "../common/output_file.h"
#include "../common/y4m.h"

namespace quenver::tools {

enum class OutputForm { kNone, kY4m, kYuv, kPng, kMd5, kFrameMd5, kNull };

// The names --muxer takes, as the usage lists them.
constexpr char kOutputFormNames[] = "y4m, yuv, png, md5, framemd5 or null";
const char* OutputFormName(OutputForm form);

// Where the pictures go: the form, and the target it is written to ("-" for standard output;
// for PNG the directory and the file name prefix).
struct OutputChoice {
    OutputForm form = OutputForm::kNone;
    std::string path;       // "-": standard output
    std::string directory;  // PNG: where the files go
    std::string prefix;     // PNG: DIRECTORY/PREFIX-NNNN.png
};

// The form named by `muxer` when given, else by the name's extension (any letter case):
// .y4m, .yuv, .md5, .framemd5, .png (NAME-NNNN.png beside it); a directory (existing, or named
// with a trailing /) gets PNG files DIR/frame-NNNN.png; "-", an existing device or pipe gets
// Y4M. Anything else is refused with a one-line reason.
bool ChooseOutput(const std::string& muxer, const std::string& output, OutputChoice* choice, std::string* error);

bool IsDeviceOrPipe(const std::string& path);

// Y4M or raw I420 pictures, one file per picture size: NAME.EXT, then NAME-1.EXT, ... Standard
// output, a device or a pipe is one stream: it keeps the first size (pictures of another size
// are left out with a warning) and is flushed after every picture, so a reader sees each one
// as it is decoded.
class VideoOutput {
public:
    VideoOutput(const char* tool, OutputForm form, const std::string& path, const FrameRate& fps);

    bool Write(const unsigned char* i420, std::size_t size, unsigned width, unsigned height, std::string* error);
    // Commits the last file; then removes NAME-K.EXT files of an earlier run that this run did
    // not write (and says so), so no stale segment stays beside the new ones.
    bool Finish(std::string* error);
    bool wroteAny() const { return segment_ > 0; }

private:
    bool StartSegment(unsigned width, unsigned height, std::string* error);
    std::string SegmentName(int segment) const;
    void RemoveEarlierSegments();

    const char* tool_;
    OutputForm form_;
    std::string path_;
    FrameRate fps_;
    OutputFile file_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    int segment_ = 0;
    bool single_;
    bool warned_ = false;
};

// Numbered PNG files DIRECTORY/PREFIX-NNNN.png (NNNN: the picture's index, at least 4 digits).
class PictureFiles {
public:
    // Creates the directory when missing and removes PREFIX-NNNN.png files of an earlier run
    // from it (saying so on standard error), nothing else.
    bool Open(const char* tool, const std::string& directory, const std::string& prefix, std::string* error);
    bool Write(long index, const std::vector<unsigned char>& png, std::string* error);

private:
    std::string directory_;
    std::string prefix_;
};

}  // namespace quenver::tools

#endif
