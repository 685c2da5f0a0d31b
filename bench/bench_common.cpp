/*
 * Builds deterministic test pictures in padded 4:2:0 buffers, scores how closely two outputs
 * agree, and turns Google Benchmark results into a table comparing our times with the peers'.
 * RunBenchmarks hands the library a reporter, which sorts each finished run into a case by
 * splitting its slash-separated name, keeps the fastest repetition, and prints once everything has
 * run. The table relies on the counters written by SetUnits: without them a run counts as one unit
 * per iteration and shows no per-pixel time.
 */
#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenver::bench {

namespace {

// The outer modulo leaves an aligned pointer where it is instead of moving it a whole step. With
// alignment 64, an address of 80 has remainder 16 and moves 48 bytes to 128.
unsigned char* AlignUp(unsigned char* p, std::size_t alignment) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + ((alignment - address % alignment) % alignment);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Aligning skips at most 63 bytes, so the 64 extra leave room for the full requested size behind
// data_.
AlignedBuffer::AlignedBuffer(std::size_t bytes) : storage_(bytes + 64, 0), bytes_(bytes) {
    data_ = AlignUp(storage_.data(), 64);
}

// Odd sizes round up, so a width of 5 has 3 chroma samples. A width of 176 gives strides of 208
// and 88 + 32 = 120.
BorderedPicture::BorderedPicture(int width, int height)
    : width_(width), height_(height), lumaStride_(width + 32), chromaStride_((width + 1) / 2 + 32) {
    const std::size_t lumaRows = std::size_t(height) + 32;
    const std::size_t chromaRows = std::size_t(height + 1) / 2 + 32;
    const std::size_t lumaBytes = lumaRows * std::size_t(lumaStride_);
    const std::size_t chromaBytes = chromaRows * std::size_t(chromaStride_);
    // Three alignment steps skip at most 63 bytes each, which the 256 spare bytes cover. The value
    // 128 stays in the margins, since FillNatural writes only visible samples.
    storage_.assign(lumaBytes + 2 * chromaBytes + 3 * 64 + 64, 128);
    unsigned char* base = AlignUp(storage_.data(), 64);
    // Plane origins sit at (16, 16) inside each margin-padded plane.
    y_ = base + 16 * std::size_t(lumaStride_) + 16;
    unsigned char* uBase = AlignUp(base + lumaBytes, 64);
    u_ = uBase + 16 * std::size_t(chromaStride_) + 16;
    unsigned char* vBase = AlignUp(uBase + chromaBytes, 64);
    v_ = vBase + 16 * std::size_t(chromaStride_) + 16;
}

// The seed affects only the luma noise, drawn once per sample in row order; chroma depends on
// position and size alone.
void BorderedPicture::FillNatural(uint32_t seed) {
    Random random(seed);
    const double w = width_;
    const double h = height_;
    for (int r = 0; r < height_; ++r) {
        for (int c = 0; c < width_; ++c) {
            // The ramp stays below 0.9 and the texture within 0.13 of zero, so the sum can leave
            // the studio range at both ends and needs the clamp. At the top left corner both are
            // 0: 16 + 219 * 0.05 truncates to 26, and noise makes it 23 to 29.
            const double ramp = 0.55 * c / w + 0.35 * r / h;
            const double texture = 0.08 * std::sin(c * 0.21) * std::cos(r * 0.17) + 0.05 * std::sin((c + r) * 0.05);
            const int noise = random.Range(-3, 3);
            y_[std::ptrdiff_t(r) * lumaStride_ + c] = static_cast<unsigned char>(
                Clamp(int(16 + 219 * (0.05 + ramp + texture)) + noise, 16, 235));
        }
    }
    const int cw = (width_ + 1) / 2;
    const int ch = (height_ + 1) / 2;
    for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
            int u = int(128 + 60 * std::sin(c * 6.0 / cw) + 20 * std::cos(r * 4.0 / ch));
            int v = int(128 + 55 * std::cos(c * 5.0 / cw + 1.0) + 25 * std::sin(r * 3.0 / ch));
            // Saturated patches, roughly one chroma block in sixteen.
            if (((c / 8) * 7 + (r / 8) * 3) % 16 == 0) {
                u = (c / 8) % 2 ? 240 : 16;
                v = (r / 8) % 2 ? 16 : 240;
            }
            u_[std::ptrdiff_t(r) * chromaStride_ + c] = static_cast<unsigned char>(Clamp(u, 16, 240));
            v_[std::ptrdiff_t(r) * chromaStride_ + c] = static_cast<unsigned char>(Clamp(v, 16, 240));
        }
    }
}

void Closeness::Add(int ours, int peer) {
    const int diff = ours > peer ? ours - peer : peer - ours;
    maxDiff_ = std::max(maxDiff_, diff);
    ++count_;
    if (diff == 0) ++equal_;
}

std::string Closeness::Note(const char* unit) const {
    // Checked first because the largest difference is also 0 when no pair was added, which would
    // otherwise read as identical.
    if (count_ == 0) return "not compared";
    if (maxDiff_ == 0) return "identical output";
    char text[96];
    std::snprintf(text, sizeof text, "close: max |diff| %d%s, %.1f%% equal", maxDiff_, unit,
                  100.0 * double(equal_) / double(count_));
    return text;
}

// Plain counters without rate flags, so the reporter gets these values as set, not divided by
// time.
void SetUnits(benchmark::State& state, double unitsPerIteration, double pixelsPerIteration) {
    state.counters["n"] = unitsPerIteration;
    state.counters["px"] = pixelsPerIteration;
}

namespace {

// Factor that brings a time in the benchmark's own unit to nanoseconds: 2.5 us becomes 2500.
// Nanoseconds take the default branch.
double NanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1.0;
    }
}

// One implementation's result within a case. The time, label and counters all come from its
// fastest repetition, while repetitions counts every one kept. units must stay above zero because
// the table divides by it; pixels of 0 prints as "-".
struct Measured {
    std::string impl;
    double nsPerIteration = 0;
    double units = 1;
    double pixels = 0;
    std::string label;
    std::vector<std::pair<std::string, double>> extra;  // other counters, finished (rates per second)
    int repetitions = 0;
};

// Every run sharing a group and case name; each of ours is later paired with each peer.
struct Case {
    int64_t order;  // the lowest benchmark family index: registration order
    std::string group;
    std::string name;
    std::vector<Measured> ours;
    std::vector<Measured> peers;
};

// Drops decimals as values grow to keep columns narrow: 3.14159 gives 3.14, 1234.56 gives 1234.6,
// and 100000 or more prints whole.
std::string Fixed(double value) {
    char text[32];
    if (value >= 100000)
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (value >= 100)
        std::snprintf(text, sizeof text, "%.1f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Shortens a counter with a decimal suffix, so 2500000 becomes 2.50M.
std::string Si(double value) {
    char text[32];
    if (value >= 1e9)
        std::snprintf(text, sizeof text, "%.2fG", value / 1e9);
    else if (value >= 1e6)
        std::snprintf(text, sizeof text, "%.2fM", value / 1e6);
    else if (value >= 1e3)
        std::snprintf(text, sizeof text, "%.2fk", value / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Console reporter that keeps every result and prints the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(const char* title, const char* unitName, bool quiet)
        : title_(title), unitName_(unitName), quiet_(quiet) {}

    bool ReportContext(const Context& context) override {
        // Must return true in quiet mode too: the library runs no benchmarks when the context
        // report returns false.
        return quiet_ ? true : benchmark::ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (!quiet_) benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) Keep(run);
    }

    void Finalize() override {
        if (!quiet_) benchmark::ConsoleReporter::Finalize();
        PrintTable();
    }

private:
    // Splits "Group/Impl/Case/..." at its slashes: "BGRA/libyuv:I420ToARGB/352x288/iterations:10"
    // yields group BGRA, that impl, and case 352x288. Names with fewer than two slashes are left
    // out of the table.
    void Keep(const Run& run) {
        if (run.error_occurred) {
            skipped_.push_back(run.run_name.str() + ": " + run.error_message);
            return;
        }
        if (run.run_type == Run::RT_Aggregate) return;  // the table takes the fastest repetition
        const std::string name = run.run_name.str();
        const std::size_t first = name.find('/');
        const std::size_t second = first == std::string::npos ? first : name.find('/', first + 1);
        if (second == std::string::npos) return;
        const std::string group = name.substr(0, first);
        const std::string impl = name.substr(first + 1, second - first - 1);
        std::string caseName = name.substr(second + 1);
        const std::size_t suffix = caseName.find('/');
        if (suffix != std::string::npos) caseName.resize(suffix);  // drop "/iterations:..." etc.

        Case& entry = Find(group, caseName, run.family_index);
        // Only the impl part is searched, so a colon in a suffix such as "iterations:10" can't
        // turn one of ours into a peer.
        std::vector<Measured>& list = impl.find(':') == std::string::npos ? entry.ours : entry.peers;
        auto it = std::find_if(list.begin(), list.end(), [&](const Measured& m) { return m.impl == impl; });
        if (it == list.end()) {
            list.push_back({});
            // Taken again after push_back, which may move the list's storage.
            it = list.end() - 1;
            it->impl = impl;
        }
        const double ns = run.GetAdjustedCPUTime() * NanosecondsPer(run.time_unit);
        ++it->repetitions;
        // The first repetition is stored unconditionally; later ones replace it only when strictly
        // faster. Times of 120, 100 and 110 leave 100, with the second run's label and counters.
        if (it->repetitions > 1 && ns >= it->nsPerIteration) return;
        it->nsPerIteration = ns;
        it->label = run.report_label;
        it->extra.clear();
        for (const auto& [key, counter] : run.counters) {
            if (key == "n")
                it->units = counter.value > 0 ? counter.value : 1;
            else if (key == "px")
                it->pixels = counter.value;
            else
                it->extra.emplace_back(key, counter.value);
        }
    }

    // Returns the matching case or adds one. The reference lasts only until the next addition to
    // cases_, so Keep finishes with it before looking up another.
    Case& Find(const std::string& group, const std::string& name, int64_t family) {
        for (Case& c : cases_) {
            if (c.group == group && c.name == name) {
                c.order = std::min(c.order, family);
                return c;
            }
        }
        cases_.push_back({family, group, name, {}, {}});
        return cases_.back();
    }

    void PrintTable() {
        // Stable, so cases from the same benchmark family, which share an index, stay in the order
        // they were first reported.
        std::stable_sort(cases_.begin(), cases_.end(), [](const Case& a, const Case& b) { return a.order < b.order; });
        std::vector<std::vector<std::string>> rows;
        rows.push_back({"group", "case", "ours", std::string("ns/") + unitName_, "ns/px", "peer",
                        std::string("ns/") + unitName_, "ns/px", "peer/ours", "note"});
        // Two of ours and three peers give six rows; a case with peers alone gives none.
        for (const Case& c : cases_) {
            for (const Measured& ours : c.ours) {
                // An iteration of 2000000 ns covering 4 frames of 352x288 gives 500000 ns per
                // frame and 4.93 ns per pixel.
                const double oursUnit = ours.nsPerIteration / ours.units;
                const std::string oursPx = ours.pixels > 0 ? Fixed(ours.nsPerIteration / ours.pixels) : "-";
                // With no peer to describe, the note column carries our own label followed by the
                // extra counters.
                if (c.peers.empty()) {
                    std::string note = ours.label;
                    for (const auto& [key, value] : ours.extra) {
                        if (!note.empty()) note += ", ";
                        note += key + " " + Si(value);
                    }
                    rows.push_back(
                        {c.group, c.name, ours.impl, Fixed(oursUnit), oursPx, "(no peer)", "-", "-", "-", note});
                    continue;
                }
                for (const Measured& peer : c.peers) {
                    const double peerUnit = peer.nsPerIteration / peer.units;
                    const std::string peerPx = peer.pixels > 0 ? Fixed(peer.nsPerIteration / peer.pixels) : "-";
                    char ratio[32];
                    // Compares time per unit, so the two sides may process different numbers of
                    // frames per iteration. A peer at 900 ns against our 300 ns prints 3.00x.
                    std::snprintf(ratio, sizeof ratio, "%.2fx", peerUnit / oursUnit);
                    rows.push_back({c.group, c.name, ours.impl, Fixed(oursUnit), oursPx, peer.impl, Fixed(peerUnit),
                                    peerPx, ratio, peer.label});
                }
            }
        }
        // Sized from the header row; every other row must have the same ten cells to stay within
        // this vector.
        std::vector<std::size_t> width(rows[0].size(), 0);
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
        std::ostream& out = GetOutputStream();
        const int repetitions = Repetitions();
        out << "\n== " << title_ << " (cpu time"
            << (repetitions > 1 ? ", fastest of " + std::to_string(repetitions) + " repetitions" : std::string())
            << "; peer/ours > 1 means ours is faster)\n";
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Columns of times and ratios are padded on the left so digits line up. The last
                // column gets no padding, which avoids trailing spaces.
                const bool numeric = i == 3 || i == 4 || i == 6 || i == 7 || i == 8;
                std::string cell = row[i];
                const std::string pad(width[i] - cell.size(), ' ');
                cell = numeric ? pad + cell : cell + (i + 1 < row.size() ? pad : "");
                line += cell;
                if (i + 1 < row.size()) line += "  ";
            }
            out << line << "\n";
        }
        for (const std::string& s : skipped_) out << "skipped: " << s << "\n";
        out << std::flush;
    }

    // The largest count over all implementations, as individual benchmarks may repeat a different
    // number of times.
    int Repetitions() const {
        int most = 0;
        for (const Case& c : cases_) {
            for (const Measured& m : c.ours) most = std::max(most, m.repetitions);
            for (const Measured& m : c.peers) most = std::max(most, m.repetitions);
        }
        return most;
    }

    std::string title_;
    std::string unitName_;
    bool quiet_;
    std::vector<Case> cases_;
    std::vector<std::string> skipped_;
};

}  // namespace

// Initialize removes the flags it recognizes from argv, so whatever remains is reported as an
// error and gives exit code 1. Benchmarks that report errors are listed under the table but don't
// change the result of 0.
int RunBenchmarks(int argc, char** argv, const char* title, const char* unitName) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Unset, empty, or a value starting with 0 keeps the library's report; anything else leaves
    // just the table.
    const char* quiet = std::getenv("QUENVER_BENCH_QUIET");
    RatioReporter reporter(title, unitName, quiet != nullptr && quiet[0] != '\0' && quiet[0] != '0');
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace quenver::bench
