/* JSON as text (being filled in). */
#include "vexla_json.h"

static const VexlaJsonResult NOT_READY = {"json_syntax", 0, 0, 0, 0, 0, 0};

bool vexla_json_valid(const char *text) { (void)text; return false; }
VexlaJsonResult vexla_json_type(const char *text) { (void)text; return NOT_READY; }
VexlaJsonResult vexla_json_quote(VexlaArena *arena, const char *text) { (void)arena; (void)text; return NOT_READY; }
char *vexla_json_from_i64(VexlaArena *arena, int64_t value) { (void)value; return vexla_string_copy(arena, ""); }
VexlaJsonResult vexla_json_from_f64(VexlaArena *arena, double value) { (void)arena; (void)value; return NOT_READY; }
const char *vexla_json_from_bool(bool value) { return value ? "true" : "false"; }
VexlaJsonResult vexla_json_as_string(VexlaArena *arena, const char *text) { (void)arena; (void)text; return NOT_READY; }
VexlaJsonResult vexla_json_as_i64(const char *text) { (void)text; return NOT_READY; }
VexlaJsonResult vexla_json_as_f64(const char *text) { (void)text; return NOT_READY; }
VexlaJsonResult vexla_json_as_bool(const char *text) { (void)text; return NOT_READY; }
VexlaJsonResult vexla_json_get(VexlaArena *arena, const char *object_text, const char *key) { (void)arena; (void)object_text; (void)key; return NOT_READY; }
VexlaJsonResult vexla_json_keys(VexlaArena *arena, const char *object_text) { (void)arena; (void)object_text; return NOT_READY; }
VexlaJsonResult vexla_json_items(VexlaArena *arena, const char *array_text) { (void)arena; (void)array_text; return NOT_READY; }
