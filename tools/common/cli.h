// Helpers both command-line tools share: reading a whole input file (or standard input),
// number options, and the version line.
#ifndef QUENVER_TOOLS_CLI_H
#define QUENVER_TOOLS_CLI_H

#include <string>
#include <vector>

namespace quenver::tools {

// Exit statuses of both tools.
constexpr int kExitOk = 0;
constexpr int kExitDataError = 1;   // a picture or the stream was damaged
constexpr int kExitUsageError = 2;  // bad options, unreadable input, unwritable output

// Reads all of `path` ("-": standard input). The error names the file and the reason.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data, std::string* error);
// "-" for standard input, else the path.
std::string DisplayName(const std::string& path);

bool ParseInt(const char* text, long lo, long hi, long* out);
bool ParseDouble(const char* text, double lo, double hi, double* out);
bool ParseSize(const char* text, int* width, int* height);

// "TOOL LIBRARY-VERSION (library LIBRARY-VERSION)": the tool's build and the library it runs with.
std::string VersionLine(const char* tool);

}  // namespace quenver::tools

#endif
