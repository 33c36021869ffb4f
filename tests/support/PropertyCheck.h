#pragma once

// Property tests: a rule checked over generated sequences of calls and
// outside events, with RapidCheck generating them and shrinking a failure to
// its shortest sequence.
//
// Under `make test` every property runs a fixed number of cases from a fixed
// seed, so a run sees the same sequences each time and stays within its
// seconds. `make props` runs them long: KILN_PROPERTY_SCALE multiplies each
// property's number of cases and KILN_PROPERTY_SEED picks another seed (the
// seed of a failing run is printed with its shortest sequence, so the case
// can be run again and kept as an ordinary test). RapidCheck's own RC_PARAMS
// is not read.
//
// Suites holding properties end their name in "Property" (GL ones start
// with "GL" as well), so `make props` finds them.

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace kiln {
namespace testing {

// The seed `make test` uses when none is given.
constexpr uint64_t kPropertySeed = 20261217;

// Reads KILN_PROPERTY_SCALE (a whole number of 1 or more; 1 when unset).
int propertyScale();
// Reads KILN_PROPERTY_SEED (kPropertySeed when unset).
uint64_t propertySeed();

// Hears nothing: the failure is reported with its seed by checkProperty, and
// RapidCheck's own notes (its configuration, its reproduction strings) would
// only name settings these tests do not read.
class QuietPropertyListener : public rc::detail::TestListener
{
public:
    void onTestCaseFinished(const rc::detail::CaseDescription&) override {}
    void onShrinkTried(const rc::detail::CaseDescription&, bool) override {}
    void onTestFinished(const rc::detail::TestMetadata&, const rc::detail::TestResult&) override {}
};

// Checks `testable` (a function taking generated arguments, as RapidCheck
// takes them) for `cases` cases times the scale, reporting a failure, with
// its seed and its shrunk arguments, as a failure of the running test.
template <typename Testable>
void checkProperty(int cases, Testable&& testable)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    rc::detail::TestMetadata metadata;
    metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
    metadata.description = info->name();

    rc::detail::TestParams params;
    params.seed = propertySeed();
    const long long total = static_cast<long long>(cases) * propertyScale();
    params.maxSuccess = total > INT_MAX ? INT_MAX : static_cast<int>(total);

    QuietPropertyListener listener;
    const auto result = rc::detail::checkTestable(std::forward<Testable>(testable), metadata, params, listener);
    if (!result.template is<rc::detail::SuccessResult>())
    {
        std::ostringstream message;
        message << "seed " << params.seed << ", " << params.maxSuccess << " cases\n";
        rc::detail::printResultMessage(result, message);
        ADD_FAILURE() << message.str();
    }
    else if (propertyScale() > 1)
    {
        // A long run says what it covered.
        std::printf("property %s: %d cases from seed %llu passed\n", metadata.id.c_str(),
                    result.template get<rc::detail::SuccessResult>().numSuccess,
                    static_cast<unsigned long long>(params.seed));
    }
}

} // namespace testing
} // namespace kiln
