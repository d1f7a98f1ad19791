#include "sema/check_messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char* const check_message_texts[] = {
#define VEXLA_CHECK_MESSAGE_TEXT(id, text) text,
    VEXLA_CHECK_MESSAGES(VEXLA_CHECK_MESSAGE_TEXT)
#undef VEXLA_CHECK_MESSAGE_TEXT
};

}  // namespace

void check_report(CheckMessage message, ...) {
    va_list args;
    va_start(args, message);
    std::vfprintf(stdout, check_message_texts[message], args);
    va_end(args);
}

void check_report_body_table_failure() {
    std::fflush(stdout);
    std::fputs("Vexla: fonksiyon sembol bellegi ayrilamadi.\n", stderr);
}
