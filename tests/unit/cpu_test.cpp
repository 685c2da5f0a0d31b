// The CPU mask: the environment variable read at open, the per-object setters, and the
// kernel tables they choose.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "decoder/decoder_instance.h"
#include "quenver/cpu.h"
#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "support/test_allocator.h"

namespace {

using quenver::detail::CpuMaskFromEnvironment;

// Restores QUENVER_CPU_MASK as the test found it.
class CpuMaskEnvironment : public ::testing::Test {
protected:
    // Keeps a copy in saved_, because the pointer from getenv may stop being valid once a test
    // calls setenv. had_ is kept apart from the text so that a variable set to an empty string is
    // told from one that was not set.
    void SetUp() override {
        const char* value = std::getenv("QUENVER_CPU_MASK");
        had_ = value != nullptr;
        if (had_) saved_ = value;
    }
    void TearDown() override {
        if (had_) {
            setenv("QUENVER_CPU_MASK", saved_.c_str(), 1);
        } else {
            unsetenv("QUENVER_CPU_MASK");
        }
    }
    bool had_ = false;
    std::string saved_;
};

// The expected masks fix the number syntax: "0x104" is read as hexadecimal and "010" as octal,
// giving 8. Text that is not a number as a whole, such as "1x", gives the full mask rather than
// its leading digits.
TEST_F(CpuMaskEnvironment, ParsesNumbersAndIgnoresAnythingElse) {
    const struct {
        const char* text;
        unsigned mask;
    } cases[] = {{"0", 0u},
                 {"1", 1u},
                 {"0x104", 0x104u},
                 {"010", 8u},
                 {"", QUENVER_CPU_ALL},
                 {"sse2", QUENVER_CPU_ALL},
                 {"1x", QUENVER_CPU_ALL}};
    for (const auto& c : cases) {
        setenv("QUENVER_CPU_MASK", c.text, 1);
        EXPECT_EQ(CpuMaskFromEnvironment(), c.mask) << '"' << c.text << '"';
    }
    // Unset is a case of its own, since the table above can only hold strings, the empty one
    // included.
    unsetenv("QUENVER_CPU_MASK");
    EXPECT_EQ(CpuMaskFromEnvironment(), QUENVER_CPU_ALL);
}

// Compares function addresses, two from each table, so it tells which kernels were chosen without
// running them.
bool HoldsReferences(const DecodeInstance_t& instance) {
    return instance.motionDsp.addIn8x8DiagonalInterpolate == quenver::detail::AddIn8x8DiagonalInterpolateReference &&
           instance.motionDsp.copyRefMacroBlock == quenver::detail::CopyRefMacroBlockReference &&
           instance.transformDsp.invDctFixedPoint == quenver::detail::InvDctFixedPointReference &&
           instance.transformDsp.invDctFixedPointIntra == quenver::detail::InvDctFixedPointIntraReference;
}

// Mask 0 at open or through either setter gives the references; the full mask gives the
// tables of every detected level; null handles are refused.
TEST_F(CpuMaskEnvironment, MaskChoosesTheTables) {
    quenver::test::TestAllocator allocator;
    // Has to come before the open, which is when the variable is read.
    setenv("QUENVER_CPU_MASK", "0", 1);
    void* decoder = nullptr;
    ASSERT_EQ(H263DecompressOpen(&decoder, 32, 32, allocator.get()), 0);
    auto* instance = static_cast<DecodeInstance_t*>(decoder);
    EXPECT_EQ(instance->cpuFlags, 0u);
    EXPECT_TRUE(HoldsReferences(*instance));

    // The variable is still "0" here, so the setter's mask must replace the one taken at open, not
    // combine with it.
    EXPECT_EQ(H263SetCpuMask(decoder, QUENVER_CPU_ALL), 0);
    EXPECT_EQ(instance->cpuFlags, QuenverCpuFlags());
    // A table filled directly from the detected flags gives the pointer to expect on whatever
    // machine runs the test.
    quenver::detail::MotionDsp best;
    quenver::detail::InitMotionDsp(best, QuenverCpuFlags());
    EXPECT_EQ(instance->motionDsp.addIn8x8DiagonalInterpolate, best.addIn8x8DiagonalInterpolate);
    EXPECT_EQ(H263SetCpuMask(decoder, 0), 0);
    EXPECT_TRUE(HoldsReferences(*instance));
    H263DecompressClose(decoder);

    unsetenv("QUENVER_CPU_MASK");
    auto* context = static_cast<DecompressContext*>(DecompressOpen(32, 32, allocator.get()));
    ASSERT_NE(context, nullptr);
    // The context owns a decoder of its own; its flags and tables are looked at there, as the
    // earlier instance is closed.
    instance = static_cast<DecodeInstance_t*>(context->decoder);
    EXPECT_EQ(instance->cpuFlags, QuenverCpuFlags());
    EXPECT_EQ(DecompressSetCpuMask(context, 0), 0);
    EXPECT_TRUE(HoldsReferences(*instance));
    DecompressClose(context);

    EXPECT_EQ(H263SetCpuMask(nullptr, 0), kQuenverErrorSettings);
    EXPECT_EQ(DecompressSetCpuMask(nullptr, 0), kQuenverErrorSettings);
}

// The variable is read at every open: each change reaches the objects opened after it and
// leaves those already open as they were.
TEST_F(CpuMaskEnvironment, ChangeReachesTheNextOpenOnly) {
    quenver::test::TestAllocator allocator;
    const unsigned cpu = QuenverCpuFlags();
    const struct {
        const char* value;  // null: unset
        // The mask is cut down to what the machine has: with detected flags 0x104, "0x1" would
        // give 0.
        unsigned flags;
    } steps[] = {{"0", 0u}, {nullptr, cpu}, {"0x1", cpu & 1u}, {"0", 0u}, {"", cpu}};
    std::vector<void*> decoders;
    std::vector<void*> contexts;
    // Grows in step with decoders and contexts, so index i holds the flags for the pair opened at
    // step i.
    std::vector<unsigned> expected;
    for (const auto& step : steps) {
        if (step.value != nullptr) {
            setenv("QUENVER_CPU_MASK", step.value, 1);
        } else {
            unsetenv("QUENVER_CPU_MASK");
        }
        void* decoder = nullptr;
        ASSERT_EQ(H263DecompressOpen(&decoder, 16, 16, allocator.get()), 0);
        void* context = DecompressOpen(16, 16, allocator.get());
        ASSERT_NE(context, nullptr);
        decoders.push_back(decoder);
        contexts.push_back(context);
        expected.push_back(step.flags);
        // Goes back over all pairs opened so far, not just the newest, so a later change that
        // reached an older object would show.
        for (std::size_t i = 0; i < decoders.size(); ++i) {
            const auto* contextDecoder = static_cast<DecompressContext*>(contexts[i])->decoder;
            EXPECT_EQ(static_cast<DecodeInstance_t*>(decoders[i])->cpuFlags, expected[i]) << "decoder " << i;
            EXPECT_EQ(static_cast<const DecodeInstance_t*>(contextDecoder)->cpuFlags, expected[i]) << "context " << i;
        }
    }
    // Flags alone could stay right while the tables changed, so the pointers are checked too:
    // decoder 0 was opened under "0", decoder 1 with the variable unset.
    EXPECT_TRUE(HoldsReferences(*static_cast<DecodeInstance_t*>(decoders[0])));
    if (cpu != 0) {
        quenver::detail::TransformDsp best;
        quenver::detail::InitTransformDsp(best, cpu);
        EXPECT_EQ(static_cast<DecodeInstance_t*>(decoders[1])->transformDsp.invDctFixedPoint, best.invDctFixedPoint);
    }
    for (void* d : decoders) H263DecompressClose(d);
    for (void* c : contexts) DecompressClose(c);
}

}  // namespace
