// A table of texts run through a yes-or-no rule, each case named on failure.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

struct RuleCase {
    std::string text;
    bool valid;
};

using Rule = bool (*)(std::string_view);

void expect_rule(Rule rule, std::initializer_list<RuleCase> cases);
