/*
 * Checks each case's text against the rule and quotes the text in any failure.
 */
#include "tests/support/rule_cases.h"

#include <gtest/gtest.h>

void expect_rule(Rule rule, std::initializer_list<RuleCase> cases) {
    for (const RuleCase& c : cases) EXPECT_EQ(rule(c.text), c.valid) << "'" << c.text << "'";
}
