/*
 * Checks read_number against texts it must accept with their values, and texts it must refuse
 * without touching the output.
 */
#include "text/number.h"

#include <gtest/gtest.h>

TEST(Number, ReadsPlainDecimalsAsTheGamesDo)
{
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"0", 0},          {"-0.012", -0.012}, {"+.010", 0.010},  {".5", 0.5},
        {"5.", 5},         {"-5.", -5},        {"120.000", 120},  {"007", 7},
        {"1e3", 1000},     {"1.5E-3", 0.0015}, {"-2e+2", -200},   {"1e18", 1e18},
        {"0.0000001", 1e-7},
    };
    for (const auto &c : cases) {
        // Starts at -99, which no case yields, so a read that reports success without writing
        // fails the value check.
        double v = -99;
        EXPECT_TRUE(read_number(c.text, v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST(Number, RefusesAnythingElse)
{
    // Hex forms, nan and inf spellings, exponents past double range such as 1e999, and surrounding
    // whitespace are all refused.
    const char *cases[] = {
        "",      " ",     "+",      "-",     ".",      "+.",    "e3",    "1e",    "1e+",
        "0x0.1", "0X10",  "0x1p3",  "nan",   "NaN",    "inf",   "-inf",  "Infinity",
        "1e999", "-1e999", " 1",    "1 ",    "1\n",    "\t1",   "1,5",   "1.2.3", "--1",
        "+-1",   "++1",   "1f",     "1d",    "1e1.5",  "1..",   "one",   "1/2",   "1_000",
    };
    for (const char *text : cases) {
        // 42 is a sentinel: after each refusal it must still be 42, so a failed read may not write
        // a partial value.
        double v = 42;
        EXPECT_FALSE(read_number(text, v)) << '"' << text << '"';
        EXPECT_EQ(v, 42) << "left alone: " << text;
    }
}
