// Package registry client. A null registry means the default one.
#pragma once

int cmd_search(const char* query, const char* registry);
int cmd_info(const char* package, const char* registry);
int cmd_add(const char* project_dir, const char* spec, const char* registry);
int cmd_remove(const char* project_dir, const char* package);
int cmd_login(const char* registry, const char* token, const char* username, const char* password);
int cmd_publish(const char* exe, const char* project_dir, const char* registry, int dry_run);
