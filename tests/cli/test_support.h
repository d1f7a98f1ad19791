// Shared fixtures of the command-line unit tests.
#pragma once

#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"
