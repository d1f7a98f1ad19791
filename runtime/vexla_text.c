/* Strict UTF-8 text functions (being filled in). */
#include "vexla_text.h"

static const VexlaTextResult NOT_READY = {"invalid_utf8", 0, 0, 0, 0};

bool vexla_text_valid(const char *text) { (void)text; return false; }
bool vexla_text_valid_bytes(const uint8_t *bytes, size_t length) { (void)bytes; (void)length; return false; }
VexlaTextResult vexla_text_count(const char *text) { (void)text; return NOT_READY; }
VexlaTextResult vexla_text_at(const char *text, int32_t index) { (void)text; (void)index; return NOT_READY; }
VexlaTextResult vexla_text_slice(VexlaArena *arena, const char *text, int32_t start, int32_t count) { (void)arena; (void)text; (void)start; (void)count; return NOT_READY; }
VexlaTextResult vexla_text_from_bytes(VexlaArena *arena, const uint8_t *bytes, int32_t length) { (void)arena; (void)bytes; (void)length; return NOT_READY; }
VexlaTextResult vexla_text_from_codepoint(VexlaArena *arena, uint32_t codepoint) { (void)arena; (void)codepoint; return NOT_READY; }
VexlaTextResult vexla_text_find(VexlaArena *arena, const char *text, const char *pattern) { (void)arena; (void)text; (void)pattern; return NOT_READY; }
VexlaTextResult vexla_text_split(VexlaArena *arena, const char *text, const char *separator) { (void)arena; (void)text; (void)separator; return NOT_READY; }
VexlaTextResult vexla_text_replace(VexlaArena *arena, const char *text, const char *pattern, const char *replacement) { (void)arena; (void)text; (void)pattern; (void)replacement; return NOT_READY; }
char *vexla_str_from_i32(VexlaArena *arena, int32_t value) { (void)value; return vexla_string_copy(arena, ""); }
char *vexla_str_from_i64(VexlaArena *arena, int64_t value) { (void)value; return vexla_string_copy(arena, ""); }
char *vexla_str_from_f64(VexlaArena *arena, double value) { (void)value; return vexla_string_copy(arena, ""); }
const char *vexla_str_from_bool(bool value) { return value ? "true" : "false"; }
