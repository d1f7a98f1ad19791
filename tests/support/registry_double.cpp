/*
 * Runs the registry double under python3 in a child whose standard output is a pipe, takes its
 * port from the first line it prints, and terminates and reaps it on destruction.
 */
#include "tests/support/registry_double.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

RegistryDouble::RegistryDouble(const TempDir& dir, const std::string& config) : log_(dir / "double.log") {
    std::string config_path = dir / "double.conf";
    write_file(config_path, config);
    int out[2];
    // Without a pipe no child starts, so pid_ stays -1 and base_ stays empty.
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", VEXLA_REGISTRY_DOUBLE, "--config", config_path.c_str(), "--log", log_.c_str(),
               "--idle", "60", nullptr);
        // If python3 cannot be run, the child exits and fgets sees end of file, so base_ stays
        // empty.
        _exit(127);
    }
    close(out[1]);
    std::FILE* stream = fdopen(out[0], "r");
    char line[32] = "";
    if (stream && std::fgets(line, sizeof line, stream))
        base_ = "http://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
    if (stream) std::fclose(stream);
}

RegistryDouble::~RegistryDouble() {
    // A failed pipe or fork leaves no child to stop.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
