// One updating progress line on standard error, only when standard error is a terminal:
// pictures done (of the total when known), the percentage (of the pictures, or of the input's
// bytes when only those are known), pictures per second and that speed against a picture rate
// ("12.5x real time"). Nothing otherwise.
#ifndef QUENVER_TOOLS_PROGRESS_H
#define QUENVER_TOOLS_PROGRESS_H

#include <chrono>
#include <string>

namespace quenver::tools {

class Progress {
public:
    // total 0: unknown. picturesPerSecond: the rate the speed is compared with; 0 for none.
    // `label` goes before the count ("first pass at quantiser 31: ").
    Progress(long total, double picturesPerSecond, std::string label = "");
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `fraction` (0..1): how much of the input was read, for a percentage when the total is
    // unknown; negative when that is not known either.
    void Update(long done, double fraction = -1);
    // Clears the line (before diagnostics or at the end).
    void Clear();

    bool enabled() const { return enabled_; }

private:
    bool enabled_;
    bool shown_ = false;
    long total_;
    double rate_;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace quenver::tools

#endif
