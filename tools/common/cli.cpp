/*
 * Turns command-line text into checked values, reads whole inputs and words the errors. The number
 * parsers return a bool and store a result only on success, so a caller's default survives bad
 * input. Functions for fatal errors print to standard error and return the exit status, leaving
 * the actual exit to the caller.
 */
#include "cli.h"
#include "tool_main.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quenver/limits.h"
#include "quenver/version.h"

namespace quenver::tools {

int Fail(const char* tool, int status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return status;
}

int BadValue(const char* tool, const char* option, const char* value) {
    return Fail(tool, kExitUsageError, std::string("bad value for ") + option + ": " + value);
}

// Prints the pieces with fputs instead of building a message for Fail, since a std::string could
// need the very memory that has run out.
int OutOfMemory(const char* tool) {
    std::fflush(stdout);
    std::fputs(tool, stderr);
    std::fputs(": out of memory\n", stderr);
    return kExitUsageError;
}

namespace {

// Why getopt_long refused `option`: an abbreviation of several long options, a value for an
// option that takes none, or a name it does not know.
std::string OptionProblem(const char* option, const ::option* longOptions) {
    const std::string text = option;
    if (text.compare(0, 2, "--") == 0 && text.size() > 2) {
        const std::size_t equals = text.find('=');
        // For --out=x, equals is 5 and the name is the 3 characters from position 2, out; without
        // a value the name runs to the end.
        const std::string name = text.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::string matches;
        int distinct = 0;
        int lastValue = -1;
        for (const ::option* o = longOptions; o != nullptr && o->name != nullptr; ++o) {
            if (name == o->name) {
                if (equals != std::string::npos && o->has_arg == no_argument)
                    return "option --" + name + " takes no value";
                // An exact name wins over longer options that begin with it, so the prefix matches
                // counted so far are dropped.
                distinct = 1;
                break;
            }
            if (std::strncmp(o->name, name.c_str(), name.size()) != 0) continue;
            matches += std::string(matches.empty() ? "" : ", ") + "--" + o->name;
            // Neighbouring entries that share a val count as one match, so a prefix of two such
            // aliases is not called ambiguous. Aliases must therefore stand next to each other in
            // the table.
            if (o->val != lastValue) ++distinct;
            lastValue = o->val;
        }
        if (distinct > 1) return "option " + text.substr(0, equals) + " is ambiguous: " + matches;
        if (distinct == 1 && equals != std::string::npos) return "option " + text.substr(0, equals) + " takes no value";
    }
    return "unknown option " + text;
}

}  // namespace

// *done is written only for help and version, so the caller has to set it to false beforehand.
int AnswerCommonOption(int c, int versionCode, const char* tool, const char* usage, const char* option,
                       const ::option* longOptions, bool* done) {
    if (c == 'h' || c == versionCode) {
        if (c == 'h') {
            std::fputs(usage, stdout);
        } else {
            std::printf("%s\n", VersionLine(tool).c_str());
        }
        *done = true;
        return kExitOk;
    }
    if (c == ':') return Fail(tool, kExitUsageError, std::string("option ") + option + " needs a value (see --help)");
    return Fail(tool, kExitUsageError, OptionProblem(option, longOptions) + " (see --help)");
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string DisplayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data, std::string* error) {
    data->clear();
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // On Linux fopen can open a directory for reading, and the failure would surface only at the
    // first read.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (f != stdin) std::fclose(f);
        *error = "cannot read " + DisplayName(path) + ": Is a directory";
        return false;
    }
    unsigned char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data->insert(data->end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    const int e = errno;
    if (f != stdin) std::fclose(f);
    if (failed) {
        *error = "cannot read " + DisplayName(path) + ": " + std::strerror(e);
        return false;
    }
    return true;
}

bool ParseInt(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    // strtol reports overflow through errno and returns the clamped limit, which would pass the
    // range test when hi is LONG_MAX.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseDouble(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The range test is negated as a whole so that NaN, which strtod accepts, is refused; v < lo
    // || v > hi would let it through.
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

bool ParseSize(const char* text, int* width, int* height) {
    int w = 0;
    int h = 0;
    char x = 0;
    char rest = 0;
    // The fourth conversion catches trailing text: 640x480 yields 3 conversions, while 640x480p
    // yields 4 and is refused.
    if (std::sscanf(text, "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
        w > QUENVER_MAX_DIMENSION || h > QUENVER_MAX_DIMENSION) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

std::string VersionLine(const char* tool) {
    return std::string(tool) + " " QUENVER_VERSION_STRING " (library " + QuenverVersionString() + ")";
}

}  // namespace quenver::tools
