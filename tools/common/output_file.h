// Output files that never stay half-written: data goes to a temporary file in the target's
// directory and is renamed over the target only by Commit(). A failed write, an early return
// or an interrupting signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary file.
//
// "-" is standard output; a target that exists and is not a regular file (a device such as
// /dev/full, a pipe) is written in place, since renaming over it would replace the device.
#ifndef QUENVER_TOOLS_OUTPUT_FILE_H
#define QUENVER_TOOLS_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace quenver::tools {

// Installs the signal handlers that remove pending temporary files and say so
// ("TOOL: interrupted; partial output removed"); call once at start. The signal then ends the
// process as it would have (the shell reports 128 + the signal's number).
void InstallOutputCleanup(const char* tool);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an uncommitted file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file (or opens the device, or takes standard output for "-").
    bool Open(const std::string& path, std::string* error);
    bool Write(const void* data, std::size_t size, std::string* error);
    // Hands what is buffered to the file (for a pipe or standard output: to the reader).
    bool Flush(std::string* error);
    // Flushes, closes and renames onto the target. False (and nothing left behind) on error.
    bool Commit(std::string* error);
    // Removes the temporary file without committing; the target is untouched.
    void Abort();

    bool isOpen() const { return file_ != nullptr; }

private:
    std::string Failure(int error) const;

    std::FILE* file_ = nullptr;
    std::string path_;  // the target as the user named it
    std::string temp_;  // empty when writing in place
    int slot_ = -1;     // entry in the signal handler's list of temporary files
};

}  // namespace quenver::tools

#endif
