// The harness itself against a plain shell: text, colours, the exit status
// and the modes of the terminal afterwards.
#include <gtest/gtest.h>

#include "e2e/pty_harness.h"

namespace {

TEST(PtyHarness, ReadsTextColoursStatusAndModes) {
    PtySession s;
    PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "printf 'plain \\033[34;47mblue\\033[0m \\033[91mbright\\033[0m\\n'; "
                    "read line; printf 'got %s\\n' \"$line\"; exit 3"};
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.waitForText("bright")) << describeScreen(s);
    EXPECT_EQ(s.rowText(1, 1, 5), "plain");
    EXPECT_EQ(s.pcAttr(1, 1), 0x07);
    EXPECT_EQ(s.pcAttr(7, 1), 0x71) << "blue on white in PC order";
    EXPECT_EQ(s.pcAttr(12, 1), 0x0C) << "bright red";
    s.send("abc\r");
    ASSERT_TRUE(s.waitForText("got abc")) << describeScreen(s);
    EXPECT_EQ(s.finish(), 3);
    auto modes = s.modes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(modes->c_lflag & ICANON);
}

} // namespace
