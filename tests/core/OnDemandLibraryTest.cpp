// A library opened on first use: its functions work when taken, and the first failure is the one
// reported, whether the library would not open or lacks a function.
#include "core/OnDemandLibrary.h"

#include <string>

#include <gtest/gtest.h>

TEST(OnDemandLibrary, TakesFunctionsAndKeepsTheFirstFailure)
{
    using Unary = double (*)(double);
    OnDemandLibrary libm("libm.so.6", "libm");
    Unary magnitude = nullptr;
    libm.Take("fabs", magnitude);
    ASSERT_NE(magnitude, nullptr) << libm.Error();
    EXPECT_EQ(magnitude(-2.5), 2.5);
    EXPECT_EQ(libm.Error(), "");

    Unary missing = magnitude;
    libm.Take("vesk_no_such_function", missing);
    EXPECT_EQ(missing, nullptr);
    libm.Take("vesk_nor_this_one", missing);
    EXPECT_EQ(libm.Error(), "libm lacks vesk_no_such_function");

    OnDemandLibrary absent("libvesk-absent.so.1", "libvesk-absent");
    Unary none = magnitude;
    absent.Take("fabs", none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(absent.Error().rfind("cannot load libvesk-absent: ", 0), 0u) << absent.Error();
    EXPECT_NE(absent.Error().find("libvesk-absent.so.1"), std::string::npos) << absent.Error();
}
