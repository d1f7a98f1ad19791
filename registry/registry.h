// Package registry client: the commands search, info, add, remove, login and
// publish, and the download of a registry dependency.
#pragma once

#include <string>
#include <vector>

struct Dependency;
struct LockRecords;

// ---- commands (exit status 0 or 1) ---------------------------------------------

int cmd_search(const char* query, const char* registry);
int cmd_info(const char* package, const char* registry);
// The `deps` step that add and remove run once vexla.toml holds their edit: it
// fetches every dependency again and rewrites vexla.lock, answering to
// `locked` (vexla.lock as the command read it when it began; null reads it
// now). The driver hands in the tools' step.
using RelockStep = int (*)(const char* project_dir, const LockRecords* locked);
int cmd_add(const char* project_dir, const char* spec, const char* registry, RelockStep relock);
int cmd_remove(const char* project_dir, const char* package, RelockStep relock);
int cmd_login(const char* registry, const char* token, const char* username, const char* password);
int cmd_publish(const char* exe, const char* project_dir, const char* registry, int dry_run);

// ---- download --------------------------------------------------------------------

// registry_download for a registry dependency of the manifest: on success its
// source, version, integrity and resolved are what the download used.
bool registry_download_package(const std::string& root, Dependency& dep, const LockRecords* locked = nullptr);
