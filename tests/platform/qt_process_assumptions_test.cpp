// QProcess in Qt 6.4 runs the child process modifier vfork-style, in the
// parent's memory: only system calls on captured values are safe there.

#include <QProcess>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

TEST(Qt_process_assumptions, child_modifier_writes_are_seen_by_the_parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    GTEST_SKIP() << "newer Qt offers UnixProcessParameters; the modifier is not relied on";
#else
    static volatile int written = 0;
    QProcess process;
    process.setChildProcessModifier([] { written = 1; });
    process.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(written, 1) << "the modifier ran in a copy of the parent's memory";
#endif
}

} // namespace
