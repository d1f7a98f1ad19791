#include "tests/support/process_state.h"

#include <unistd.h>

#include <fstream>
#include <string>

bool dies_soon(pid_t pid) {
    for (int step = 0; step < 1000; ++step) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The state follows the command name, which may hold ')' itself.
        std::size_t name_end = text.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z') return true;
        usleep(10000);
    }
    return false;
}
