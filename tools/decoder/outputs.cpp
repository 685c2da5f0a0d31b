/*
 * Turns the command line's form and target names into an output choice, then writes decoded
 * pictures to that target. ChooseOutput settles form, path and, for PNG, directory and prefix
 * before any file is touched. VideoOutput takes pictures one at a time, opens a new segment when
 * the size changes, and needs a closing Finish to commit the last file. PictureFiles needs Open
 * before Write, since Open stores the directory and prefix that Write builds names from. Both
 * classes clear leftovers through NumberedFiles, which matches names strictly so that other files
 * stay.
 */
#include "outputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/cli.h"

namespace quenver::tools {

namespace {

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so a char is made unsigned
    // first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension after the last dot of the file name, lower-cased; empty when there is none.
std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "a.b/c" has no extension, and neither
    // has "out." with nothing after the dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
    return Lower(path.substr(dot + 1));
}

// A path that cannot be examined, such as a missing one, counts as not a directory. stat follows
// symbolic links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files named HEAD<digits>TAIL in `directory` (the names this tool writes for numbered files).
std::vector<std::string> NumberedFiles(const std::string& directory, const std::string& head, const std::string& tail,
                                       std::size_t minDigits) {
    // The names are gathered in full before the caller deletes anything, so the directory does not
    // change while it is being read. A directory that cannot be opened gives an empty list, not an
    // error.
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The length test comes first: it keeps head and tail from overlapping and the subtraction
        // below from wrapping. With "frame-", ".png" and 4 digits a name needs 14 characters, so
        // frame-0001.png passes and frame-12.png does not.
        if (name.size() < head.size() + tail.size() + minDigits || name.compare(0, head.size(), head) != 0 ||
            !EndsWith(name, tail.c_str())) {
            continue;
        }
        const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        names.push_back(name);
    }
    closedir(d);
    return names;
}

// Gives "." for "a.png", "/" for "/a.png" and "d" for "d/a.png", so the result can always be
// opened as a directory.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ChooseOutput compares --muxer with these strings, so a change here changes what the option
// accepts; kOutputFormNames has to follow.
const char* OutputFormName(OutputForm form) {
    switch (form) {
        case OutputForm::kY4m:
            return "y4m";
        case OutputForm::kYuv:
            return "yuv";
        case OutputForm::kPng:
            return "png";
        case OutputForm::kMd5:
            return "md5";
        case OutputForm::kFrameMd5:
            return "framemd5";
        case OutputForm::kNull:
            return "null";
        case OutputForm::kNone:
            break;
    }
    return "none";
}

// Only character devices and FIFOs count; a missing path or a regular file gives false. "-" gets
// no special treatment here, so callers test for it themselves.
bool IsDeviceOrPipe(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// On refusal choice->form is still kNone, because the form is stored only after every check has
// passed; choice->path is already filled in by then.
bool ChooseOutput(const std::string& muxer, const std::string& output, OutputChoice* choice, std::string* error) {
    *choice = OutputChoice{};
    choice->path = output;
    OutputForm form = OutputForm::kNone;
    const std::string ext = Extension(output);
    // An explicit muxer overrides the extension: with yuv, a target called a.y4m still gets raw
    // pictures.
    if (!muxer.empty()) {
        const std::string name = Lower(muxer);
        for (OutputForm f : {OutputForm::kY4m, OutputForm::kYuv, OutputForm::kPng, OutputForm::kMd5,
                             OutputForm::kFrameMd5, OutputForm::kNull}) {
            if (name == OutputFormName(f)) form = f;
        }
        if (form == OutputForm::kNone) {
            *error = "unknown output form '" + muxer + "' for --muxer: give " + kOutputFormNames;
            return false;
        }
        if (form == OutputForm::kNull && !output.empty()) {
            *error = "--muxer null writes nothing; leave out -o";
            return false;
        }
        if (form == OutputForm::kPng && (output.empty() || output == "-")) {
            *error = "PNG pictures need -o DIR or -o NAME.png, not standard output";
            return false;
        }
        // Without a name the video and checksum forms go to standard output, while null keeps an
        // empty path.
        if (output.empty() && form != OutputForm::kNull) choice->path = "-";
    } else if (output.empty()) {
        // Neither a muxer nor a name is accepted, not refused: the form stays kNone.
        form = OutputForm::kNone;
    } else if (output == "-") {
        form = OutputForm::kY4m;
    } else if (ext == "y4m") {
        form = OutputForm::kY4m;
    } else if (ext == "yuv") {
        form = OutputForm::kYuv;
    } else if (ext == "md5") {
        form = OutputForm::kMd5;
    } else if (ext == "framemd5") {
        form = OutputForm::kFrameMd5;
    } else if (ext == "png" || output.back() == '/' || IsDirectory(output)) {
        // The extension tests come before the look at the file system, so a pipe named x.yuv gets
        // raw I420 and only one without a known extension falls through to Y4M.
        form = OutputForm::kPng;
    } else if (IsDeviceOrPipe(output)) {
        form = OutputForm::kY4m;
    } else {
        *error = "cannot tell the output form from the name " + output +
                 ": name a .y4m, .yuv, .png, .md5 or .framemd5 file or a directory (DIR/) for PNG pictures, "
                 "or give --muxer " +
                 kOutputFormNames;
        return false;
    }
    choice->form = form;
    if (form == OutputForm::kPng) {
        // "out/shot.PNG" becomes directory "out" and prefix "shot"; the 4 characters cut off are
        // the dot and the extension. An existing directory that happens to be called shots.png is
        // used as a directory instead.
        if (ext == "png" && !IsDirectory(output)) {
            const std::string base = BaseOf(output);
            choice->directory = DirectoryOf(output);
            choice->prefix = base.substr(0, base.size() - 4);
        } else {
            // Trailing slashes are dropped, so "dir//" becomes "dir", but a lone "/" is kept as
            // the root.
            choice->directory = output;
            while (choice->directory.size() > 1 && choice->directory.back() == '/') choice->directory.pop_back();
            choice->prefix = "frame";
        }
    }
    return true;
}

VideoOutput::VideoOutput(const char* tool, OutputForm form, const std::string& path, const FrameRate& fps)
    : tool_(tool), form_(form), path_(path), fps_(fps), single_(path == "-" || IsDeviceOrPipe(path)) {}

bool VideoOutput::Write(const unsigned char* i420, std::size_t size, unsigned width, unsigned height,
                        std::string* error) {
    // The first picture and every change of size come through here; pictures of the current size
    // go straight to the open file.
    if (!file_.isOpen() || width != width_ || height != height_) {
        if (single_ && file_.isOpen()) {
            if (!warned_) {
                std::fprintf(stderr, "%s: %s holds one picture size (%ux%u); pictures of other sizes are left out\n",
                             tool_, path_ == "-" ? "standard output" : path_.c_str(), width_, height_);
                warned_ = true;
            }
            // Leaving a picture out counts as success, so the caller does not take it for a write
            // error.
            return true;
        }
        if (!StartSegment(width, height, error)) return false;
    }
    if (form_ == OutputForm::kY4m && !file_.Write(kY4mFrameLine, sizeof(kY4mFrameLine) - 1, error)) return false;
    if (!file_.Write(i420, size, error)) return false;
    // Only a single stream is flushed; for ordinary files the test ends before the call.
    return !single_ || file_.Flush(error);
}

bool VideoOutput::Finish(std::string* error) {
    // A failed commit returns before the clean-up, so files of an earlier run are then left alone.
    // They are also left when no segment was started.
    if (file_.isOpen() && !file_.Commit(error)) return false;
    if (!single_ && segment_ > 0) RemoveEarlierSegments();
    return true;
}

std::string VideoOutput::SegmentName(int segment) const {
    // For "out.y4m" segment 0 is "out.y4m" itself and segment 1 is "out-1.y4m".
    if (segment == 0) return path_;
    const std::size_t dot = path_.rfind('.');
    return path_.substr(0, dot) + "-" + std::to_string(segment) + path_.substr(dot);
}

bool VideoOutput::StartSegment(unsigned width, unsigned height, std::string* error) {
    // The previous segment has to be committed before file_ is opened again under the next name.
    if (file_.isOpen() && !file_.Commit(error)) return false;
    const std::string name = SegmentName(segment_);
    // Counted after the name is made, so segment_ is the number of segments started and also the
    // index of the next one.
    ++segment_;
    width_ = width;
    height_ = height;
    if (!file_.Open(name, error)) return false;
    // Raw I420 has no header, so the file starts with picture data.
    if (form_ == OutputForm::kYuv) return true;
    const std::string header = Y4mHeader(int(width), int(height), fps_);
    return file_.Write(header.data(), header.size(), error);
}

void VideoOutput::RemoveEarlierSegments() {
    const std::size_t dot = path_.rfind('.');
    const std::string stem = BaseOf(path_.substr(0, dot));
    const std::string ext = path_.substr(dot);
    const std::string directory = DirectoryOf(path_);
    long removed = 0;
    for (const std::string& name : NumberedFiles(directory, stem + "-", ext, 1)) {
        const long k = std::strtol(name.c_str() + stem.size() + 1, nullptr, 10);
        // This run's numbered files go from 1 to segment_ - 1. With segment_ at 2, out-1.y4m stays
        // and out-2.y4m is removed.
        if (k >= segment_ && std::remove((directory + "/" + name).c_str()) == 0) ++removed;
    }
    if (removed > 0) {
        std::fprintf(stderr, "%s: removed %ld %s-N%s files of an earlier run beside %s\n", tool_, removed, stem.c_str(),
                     ext.c_str(), path_.c_str());
    }
}

bool PictureFiles::Open(const char* tool, const std::string& directory, const std::string& prefix, std::string* error) {
    directory_ = directory;
    prefix_ = prefix;
    struct stat st;
    // If stat fails for whatever reason, mkdir is tried and its error is the one reported. mkdir
    // makes only the last level, so parent directories must exist.
    if (stat(directory.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *error = "cannot write into " + directory + ": Not a directory";
            return false;
        }
    } else if (mkdir(directory.c_str(), 0777) != 0) {
        *error = "cannot create " + directory + ": " + std::strerror(errno);
        return false;
    }
    // Opened only as a test: NumberedFiles would return an empty list for an unreadable directory
    // and hide the failure.
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) {
        *error = "cannot read " + directory + ": " + std::strerror(errno);
        return false;
    }
    closedir(d);
    // Pictures of an earlier run would mix with this run's: only files named as this tool
    // names them are removed, and the run says so.
    long removed = 0;
    // The minimum of 4 digits matches the padding in Write, so frame-0012.png and frame-12345.png
    // are removed but frame-12.png is kept.
    for (const std::string& name : NumberedFiles(directory, prefix + "-", ".png", 4)) {
        if (std::remove((directory + "/" + name).c_str()) == 0) ++removed;
    }
    if (removed > 0) {
        std::fprintf(stderr, "%s: removed %ld %s-NNNN.png files of an earlier run from %s\n", tool, removed,
                     prefix.c_str(), directory.c_str());
    }
    return true;
}

bool PictureFiles::Write(long index, const std::vector<unsigned char>& png, std::string* error) {
    char number[32];
    // Index 7 gives "-0007.png" and 12345 gives "-12345.png", since the width pads but does not
    // cut.
    std::snprintf(number, sizeof(number), "-%04ld.png", index);
    OutputFile file;
    // The chain stops at the first failure, so a file whose write failed is not committed.
    return file.Open(directory_ + "/" + prefix_ + number, error) && file.Write(png.data(), png.size(), error) &&
           file.Commit(error);
}

}  // namespace quenver::tools
