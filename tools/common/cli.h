// Helpers both command-line tools share: exit statuses and diagnostics, the options every tool
// answers alike, reading a whole input file (or standard input), number options.
#ifndef QUENVER_TOOLS_CLI_H
#define QUENVER_TOOLS_CLI_H

#include <string>
#include <vector>

struct option;

namespace quenver::tools {

// Exit statuses of both tools. A signal that ends a run (SIGINT, SIGTERM, SIGHUP, SIGPIPE) ends
// it as that signal: the shell reports 128 + its number (130, 143, 129, 141).
constexpr int kExitOk = 0;
constexpr int kExitDataError = 1;   // a picture or the stream was damaged, or --verify differed
constexpr int kExitUsageError = 2;  // bad options, unreadable or refused input, unwritable output, out of memory

// Prints "TOOL: MESSAGE" on standard error, after what standard output already holds, and
// returns `status`.
int Fail(const char* tool, int status, const std::string& message);
// Fail with kExitUsageError: "bad value for OPTION: VALUE".
int BadValue(const char* tool, const char* option, const char* value);

// The getopt_long answers both tools give alike, for a `c` that is none of the tool's own
// options: 'h' prints `usage` and --version (`versionCode`) the version line, both on standard
// output with *done set and kExitOk; ':' (an option without its value) and anything else (an
// unknown option, one abbreviated so that it names several of `longOptions`, a value given to
// an option that takes none) are usage errors naming `option`, the argument getopt_long just
// read, and what is wrong with it.
int AnswerCommonOption(int c, int versionCode, const char* tool, const char* usage, const char* option,
                       const ::option* longOptions, bool* done);

bool EndsWith(const std::string& s, const char* suffix);

// Reads all of `path` ("-": standard input). The error names the file and the reason.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data, std::string* error);
// "-" for standard input, else the path.
std::string DisplayName(const std::string& path);

bool ParseInt(const char* text, long lo, long hi, long* out);
bool ParseDouble(const char* text, double lo, double hi, double* out);
// "WxH" (or "WXH"), each side 1..QUENVER_MAX_DIMENSION.
bool ParseSize(const char* text, int* width, int* height);

// "TOOL LIBRARY-VERSION (library LIBRARY-VERSION)": the tool's build and the library it runs with.
std::string VersionLine(const char* tool);

}  // namespace quenver::tools

#endif
