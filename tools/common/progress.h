// One updating progress line on standard error, only when standard error is a terminal:
// pictures done (of the total when known) and pictures per second. Nothing otherwise.
#ifndef QUENVER_TOOLS_PROGRESS_H
#define QUENVER_TOOLS_PROGRESS_H

#include <chrono>

namespace quenver::tools {

class Progress {
public:
    // total 0: unknown.
    explicit Progress(long total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(long done);
    // Clears the line (before diagnostics or at the end).
    void Clear();

private:
    bool enabled_;
    bool shown_ = false;
    long total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace quenver::tools

#endif
