/*
 * Checks the progress record that a run reports. It covers how the overall fraction is derived
 * from the run index, the count and the current step's own fraction. It also covers how each step
 * maps to its display text and back, and how that text sets the step's hash. Each test builds
 * RunProgress values with designated initialisers and compares them with a table of expected
 * results.
 */
#include "RunSettings.h"
#include "TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

using Step = RunProgress::Step;

// Turns a UTF-8 literal into a QString, so that expected texts and project names are built the
// same way in every test.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The table implies overall = (index + stepFraction) / count, capped at 1, and 0 whenever count is
// 0. For example, {2, 4, 0.5} gives 2.5 / 4 = 0.625. {3, 4, 1.7} gives 4.7 / 4 = 1.175, which is
// capped to 1, and {5, 4, 0} gives 1.25, which is also capped to 1.
TEST(RunProgress, OverallIsTheRunFractionCappedAtOne) {
    struct Case {
        int index, count;
        double stepFraction, overall;
    };
    const Case cases[] = {
        {0, 0, 0.0, 0.0}, // nothing to do: no division by zero
        {3, 0, 0.7, 0.0}, // a count of 0 wins over everything else
        {0, 4, 0.0, 0.0},   {2, 4, 0.5, 0.625},
        {0, 1, 0.25, 0.25}, {4, 4, 0.0, 1.0}, // the final report of a run
        {3, 4, 1.7, 1.0},                     // byte counts that overshoot the plan
        {5, 4, 0.0, 1.0},   {1, 3, 0.0, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        const RunProgress progress{.index = c.index,
                                   .count = c.count,
                                   .projectName = u("Spot"),
                                   .step = Step::copying,
                                   .stepFraction = c.stepFraction};
        // The streamed operands name the failing row, because the loop would otherwise hide which
        // case broke.
        EXPECT_DOUBLE_EQ(progress.overall(), c.overall)
            << c.index << "/" << c.count << " + " << c.stepFraction;
    }
}

// A stepFraction above 1 is stored as given, since only overall() caps. A detail left out of the
// initialiser stays an empty optional.
TEST(RunProgress, StepFractionIsKeptAsGiven) {
    const RunProgress progress{.index = 1,
                               .count = 2,
                               .projectName = u("A"),
                               .step = Step::copying,
                               .stepFraction = 1.5,
                               .detail = u("A001.mov")};
    EXPECT_DOUBLE_EQ(progress.stepFraction, 1.5);
    EXPECT_EQ(progress.detail, u("A001.mov"));

    const RunProgress final{.index = 2, .count = 2, .projectName = {}, .step = Step::done, .stepFraction = 0};
    EXPECT_FALSE(final.detail.has_value());
}

// Each step's text must round-trip through rawValue and stepFromRawValue. allSteps must hold
// exactly these seven steps in this order.
TEST(RunProgress, StepsCarryTheirDisplayTexts) {
    const std::pair<Step, const char*> cases[] = {
        {Step::reading, "Reading the project"},
        {Step::copying, "Copying media"},
        {Step::writing, "Writing the archived project"},
        {Step::verifying, "Checking every media path"},
        {Step::zipping, "Zipping"},
        {Step::uploading, "Uploading to Google Drive"},
        {Step::done, "Done"},
    };
    QList<Step> order;
    for (const auto& [step, text] : cases) {
        EXPECT_EQ(RunProgress::rawValue(step), u(text));
        EXPECT_EQ(RunProgress::stepFromRawValue(u(text)), step) << text;
        order << step;
    }
    EXPECT_EQ(RunProgress::allSteps, order);
}

// Matching is exact. A different case, a leading or trailing space, a newline, a doubled inner
// space or the empty string all give no step.
TEST(RunProgress, OnlyAnExactDisplayTextMakesAStep) {
    const char* misses[] = {
        "done",  "DONE",      "Copying", "copying media", " Done",
        "Done ", "Zipping\n", "",        "reading",       "Uploading to Google  Drive",
    };
    for (const char* text : misses)
        EXPECT_EQ(RunProgress::stepFromRawValue(u(text)), std::nullopt) << '"' << text << '"';
}

// Each step goes into the set twice, once as itself and once after a text round trip, and the set
// still holds seven. The last check ties a step's hash to the hash of its display text under the
// same seed.
TEST(RunProgress, StepsHashByTheirDisplayTexts) {
    QSet<Step> steps;
    for (Step step : RunProgress::allSteps)
        steps << step << *RunProgress::stepFromRawValue(RunProgress::rawValue(step));
    EXPECT_EQ(steps.size(), 7);
    EXPECT_EQ(qHash(Step::zipping, 7), qHash(u("Zipping"), 7));
}

} // namespace
