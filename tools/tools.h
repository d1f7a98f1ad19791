// Project tooling: formatter, manifest, dependencies, templates, test runner.
#pragma once

enum TestMode {
    TEST_MODE_COMPARE = 0,
    TEST_MODE_INTERPRETER = 1,
    TEST_MODE_NATIVE = 2,
};

int cmd_fmt_file(const char* path, int write_back);
// 1 and the resolved entry file of the project enclosing `start_dir`, else 0.
int project_entry_path(const char* start_dir, char out[4096]);
int cmd_deps_lock(const char* project_dir);
int cmd_new_project(const char* name, const char* lang, const char* template_name);
int cmd_test(const char* exe, const char* target, TestMode mode);
