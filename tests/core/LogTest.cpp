/*
 * Checks that secret values in text are replaced by the bullets marker, and that RunLog stamps and
 * masks each entry and keeps every line under concurrent writers. It also checks that CancelFlag
 * stays set after repeated cancels.
 */
#include "Log.h"
#include "TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quillfen;

namespace {

// Expected strings are built from this marker, so the cases hold whatever the marker text is.
const QString B = Secrets::bullets;

TEST(Secrets, MasksKeysAndBareTokens) {
    // Each pair is input and expected output. A keyed value after "=" or ":" and a bare token
    // after a known prefix are masked, with the prefix kept. "1//short" shows a short token is
    // left alone. The JSON value after "token =" is masked only up to its first comma.
    const std::pair<QString, QString> cases[] = {
        {"client_secret = abcDEF", "client_secret = " + B},
        {R"({"refresh_token" : "1//abc", "x": 1})", R"({"refresh_token" : ")" + B + R"(", "x": 1})"},
        {R"({"access_token":"ya29.a0AfH"})", R"({"access_token":")" + B + R"("})"},
        {"token = ,", "token = ,"},
        {"refresh token 1//short", "refresh token 1//short"},
        {"refresh token 1//0123456789abc and more", "refresh token 1//" + B + " and more"},
        {"bearer ya29.A-b_c.d rest", "bearer ya29." + B + " rest"},
        {"secret GOCSPX-abc_DEF-1 end", "secret GOCSPX-" + B + " end"},
        {"nothing secret here", "nothing secret here"},
        {"mytoken=xyz,next", "mytoken=" + B + ",next"},
        {"token = {\"access_token\":\"ya29.x\",\"expiry\":\"2026\"} tail",
         "token = " + B + R"(,"expiry":"2026"} tail)"},
        {"a ya29.one b ya29.two", "a ya29." + B + " b ya29." + B},
        {"token=\u00a0value", "token=\u00a0" + B}, // Unicode whitespace around "=" is allowed
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Secrets::mask(input), expected) << input.toStdString();
}

TEST(Secrets, MasksTextHoldingALoneSurrogate) {
    // Text cut inside a character is not valid UTF-16; its tokens must be masked all the same.
    const QString cut = QString(QChar(0xD83D)) + QStringLiteral(" ya29.abc \U0001F308");
    // The lone surrogate comes back as the replacement character, while the token after it is
    // still masked and the full emoji passes through.
    EXPECT_EQ(Secrets::mask(cut),
              QString(QChar::ReplacementCharacter) + " ya29." + B + QStringLiteral(" \U0001F308"));
}

TEST(RunLog, LinesCarryTimeAndMaskedText) {
    RunLog log;
    EXPECT_EQ(log.text(), "");
    log.add("Start");
    log.add("Start");
    log.add("client_secret = hunter2\nsecond line");
    // Splitting on "\n[" counts stamped entries rather than lines, so the two-line third entry
    // counts once and the repeated "Start" is kept.
    const QStringList lines = log.text().split(QStringLiteral("\n["));
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] Start$)"));
    EXPECT_TRUE(stamp.match(log.text().section('\n', 0, 0)).hasMatch()) << log.text().toStdString();
    EXPECT_TRUE(log.text().endsWith("client_secret = " + B + "\nsecond line"));
    EXPECT_FALSE(log.text().contains("hunter2"));
    log.clear();
    EXPECT_EQ(log.text(), "");
}

TEST(RunLog, ConcurrentWritersLoseNoLine) {
    RunLog log;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 250; ++i)
                log.add(QStringLiteral("writer %1 line %2").arg(t).arg(i));
        });
    for (auto& writer : writers)
        writer.join();
    // Four writers of 250 lines each give 1000 lines, so a lost or merged line changes the count.
    EXPECT_EQ(log.text().split('\n').size(), 1000);
}

TEST(CancelFlag, StaysSetOnceCancelled) {
    CancelFlag flag;
    EXPECT_FALSE(flag.isCancelled());
    flag.cancel();
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_EQ(CancelledError().description(), "Cancelled");
}

} // namespace
