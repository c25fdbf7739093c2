// Prefix tests, the splitter and locale-independent number reading.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include "lens/calibText.h"

TEST(CalibText, PrefixTests)
{
    // A match gives 1 and a mismatch 0, so the results are compared as integers.
    EXPECT_EQ(1, calibText_hasPrefix("6_1_2", "6_"));
    // Letter case counts: "Q6_1" does not begin with "q6_".
    EXPECT_EQ(0, calibText_hasPrefix("Q6_1", "q6_"));
    EXPECT_EQ(0, calibText_hasPrefix("6", "6_"));
    EXPECT_EQ(0, calibText_hasPrefix(nullptr, "6_"));
    const char* text = "q6_10_20";
    // The result points into the text itself, just behind the prefix: "q6_" has three characters,
    // so text + 3. A mismatch gives null instead.
    EXPECT_EQ(text + 3, calibText_skipPrefix(text, "q6_"));
    EXPECT_EQ(text, calibText_skipPrefix(text, ""));
    EXPECT_EQ(nullptr, calibText_skipPrefix(text, "5_"));
}

TEST(CalibText, SplitSeparatesRunsAndOwnsCopies)
{
    char* tok[8] = {};
    const char* text = "_5__1.5_x_";
    // Delimiters at the start, at the end or side by side make no empty tokens, so "_5__1.5_x_"
    // gives three and not six.
    ASSERT_EQ(3, calibText_split(text, tok, 8, "_"));
    EXPECT_STREQ("5", tok[0]);
    EXPECT_STREQ("1.5", tok[1]);
    EXPECT_STREQ("x", tok[2]);
    EXPECT_EQ(nullptr, tok[3]);
    EXPECT_STREQ("_5__1.5_x_", text);  // input untouched
    calibText_freeTokens(tok, 3);
    // Freeing also clears the slots, so the same table can take the next split.
    EXPECT_EQ(nullptr, tok[0]);

    // Several delimiter characters form one set.
    ASSERT_EQ(4, calibText_split("f 1/2 3", tok, 8, " /"));
    EXPECT_STREQ("2", tok[2]);
    calibText_freeTokens(tok, 4);
}

TEST(CalibText, SplitFailuresLeaveNothing)
{
    // LeakSanitizer checks that a failed split frees what it stored.
    char* tok[4] = {};
    // A text without a single token counts as a failure, so callers get -1 here and not 0.
    EXPECT_EQ(-1, calibText_split("", tok, 4, "_"));
    EXPECT_EQ(-1, calibText_split("___", tok, 4, "_"));
    EXPECT_EQ(-1, calibText_split(nullptr, tok, 4, "_"));
    EXPECT_EQ(-1, calibText_split("1_2", tok, 0, "_"));
    for (char* t : tok) EXPECT_EQ(nullptr, t);
}

TEST(CalibText, SplitNeverWritesPastCapacity)
{
    // Guard slots behind the table must survive a text with too many fields.
    char* table[6];
    char guard = 0;
    // Each slot starts with an address the splitter cannot produce, so a write to slot 4 or 5
    // shows even if it stores null.
    for (char*& t : table) t = &guard;
    // Five fields against a capacity of 4 fail as a whole; the first four are not handed out.
    EXPECT_EQ(-1, calibText_split("1_2_3_4_5", table, 4, "_"));
    EXPECT_EQ(&guard, table[4]);
    EXPECT_EQ(&guard, table[5]);
    // Exactly the capacity fits.
    ASSERT_EQ(4, calibText_split("1_2_3_4", table, 4, "_"));
    EXPECT_STREQ("4", table[3]);
    EXPECT_EQ(&guard, table[4]);
    calibText_freeTokens(table, 4);
}

TEST(CalibText, Strdup)
{
    EXPECT_EQ(nullptr, panoStrdup(nullptr));
    char* c = panoStrdup("abc");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("abc", c);
    // The copy belongs to the caller and is released with free.
    free(c);
}

TEST(CalibText, NumbersIgnoreCommaDecimalLocale)
{
    // The locale is set for the whole process, and setlocale returns null when the system lacks
    // it.
    const char* set = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!set) KV_SKIP_MISSING("de_DE.UTF-8 locale not generated");
    // The locale really reads a comma: plain strtod stops at the point.
    EXPECT_DOUBLE_EQ(95.0, strtod("95.5", nullptr));
    EXPECT_DOUBLE_EQ(95.5, calibText_toDouble("95.5"));
    float f = 0;
    EXPECT_TRUE(calibText_readFloat("-0.25", &f));
    EXPECT_FLOAT_EQ(-0.25f, f);
    // Back to the point as decimal sign, since later tests in this process read numbers too.
    setlocale(LC_NUMERIC, "C");
}

TEST(CalibText, NumberForms)
{
    // One text goes through three readers. "3e9" fits a float but exceeds the int maximum
    // 2147483647, so truncation fails, while readInt stops at the 'e' and gives 3. "1e39" is
    // beyond the float range of about 3.4e38, yet readInt gives 1. Truncation goes towards zero:
    // -12.9 becomes -12.
    struct Case {
        const char* text;
        bool floatOk;
        float f;
        bool truncOk;
        int t;
        bool intOk;
        int i;
    } cases[] = {
        {"95.5", true, 95.5f, true, 95, true, 95},
        {"-12.9", true, -12.9f, true, -12, true, -12},
        {"+7", true, 7.0f, true, 7, true, 7},
        {"abc", true, 0.0f, true, 0, true, 0},
        {"12abc", true, 12.0f, true, 12, true, 12},
        {"inf", false, 0, false, 0, true, 0},
        {"nan", false, 0, false, 0, true, 0},
        {"1e39", false, 0, false, 0, true, 1},
        {"3e9", true, 3e9f, false, 0, true, 3},
        {"99999999999", true, 99999999999.0f, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start values of -1 differ from the 0 expected for "abc", so a reader that reports
        // success without storing anything is caught.
        float f = -1;
        int t = -1, i = -1;
        EXPECT_EQ(c.floatOk, calibText_readFloat(c.text, &f));
        if (c.floatOk) EXPECT_FLOAT_EQ(c.f, f);
        EXPECT_EQ(c.truncOk, calibText_readTruncated(c.text, &t));
        if (c.truncOk) EXPECT_EQ(c.t, t);
        EXPECT_EQ(c.intOk, calibText_readInt(c.text, &i));
        if (c.intOk) EXPECT_EQ(c.i, i);
    }
}

TEST(CalibText, TypeDigitIsTokenZero)
{
    char* tok[40] = {};
    const int n = calibText_split("6_1_2_3", tok, 40, "_");
    ASSERT_EQ(4, n);
    EXPECT_STREQ("6", tok[0]);
    calibText_freeTokens(tok, n);
}
