// The integrator's interface: result texts and the version queries.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quenver/quenver.h"

namespace {

TEST(ResultString, EveryCodeHasItsOwnTextAndOthersAFixedOne) {
    const int known[] = {kQuenverOk,           kQuenverErrorAllocation,  kQuenverErrorFifoOverflow,
                         kQuenverErrorDataEnded, kQuenverErrorBadData,   kQuenverErrorSettings,
                         kQuenverErrorSizeChanged, kQuenverErrorMacroblockType, kQuenverErrorImageFormat};
    const std::string unknown = QuenverResultString(-1);
    EXPECT_EQ(unknown, "unknown result code");
    std::set<std::string> texts;
    for (int code : known) {
        const char* text = QuenverResultString(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(text, unknown) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), sizeof(known) / sizeof(known[0]));
    EXPECT_STREQ(QuenverResultString(4), "data ended inside the picture");
    for (int code : {-2, 3, 5, 13, 31, 51, 1 << 30}) EXPECT_EQ(QuenverResultString(code), unknown) << code;
}

TEST(Version, LibraryReportsTheVersionOfItsHeaders) {
    EXPECT_EQ(QuenverVersion(), unsigned(QUENVER_VERSION));
    EXPECT_STREQ(QuenverVersionString(), QUENVER_VERSION_STRING);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u.%u.%u", QuenverVersion() >> 16, (QuenverVersion() >> 8) & 0xFF,
                  QuenverVersion() & 0xFF);
    EXPECT_STREQ(QuenverVersionString(), expected);
}

}  // namespace
