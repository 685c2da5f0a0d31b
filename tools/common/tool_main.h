// The main both command-line tools share: partial outputs removed on a fatal signal, the options
// parsed, the run, and an allocation failure anywhere answered with one line.
#ifndef QUENVER_TOOLS_TOOL_MAIN_H
#define QUENVER_TOOLS_TOOL_MAIN_H

#include <new>

#include "cli.h"
#include "output_file.h"

namespace quenver::tools {

// Prints "TOOL: out of memory" on standard error, after what standard output already holds,
// without allocating (the allocation that failed may have been the last one possible), and
// returns kExitUsageError.
int OutOfMemory(const char* tool);

// A tool's main. parse(argc, argv, &options, &done) returns kExitOk to go on, with done set
// when it answered --help or --version, else the exit status; run(options) returns the exit
// status. An allocation failure in either ends the run with OutOfMemory, after the outputs were
// removed as the stack unwound.
template <class Options, class Parse, class Run>
int ToolMain(const char* tool, int argc, char** argv, Parse parse, Run run) {
    InstallOutputCleanup(tool);
    try {
        Options options;
        bool done = false;
        const int status = parse(argc, argv, &options, &done);
        if (status != kExitOk || done) return status;
        return run(options);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(tool);
    }
}

}  // namespace quenver::tools

#endif
