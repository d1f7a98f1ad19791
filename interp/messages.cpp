// The interpreter's own error lines. The interpreter speaks Turkish only, like
// the rest of the compiler core; a runtime failure names its cause in the
// runtime's own words.
#include "interp/interp_internal.h"

namespace {

constexpr MessageRow<InterpMessage> kMessages[] = {
    {InterpMessage::runtime_error, MessageStream::err, "Vexla runtime hatasi: %s\n"},
    {InterpMessage::array_index, MessageStream::err, "Runtime hatasi: Dizi sinir disi erisim (Index: %d, Boyut: %d)\n"},
    {InterpMessage::text_index, MessageStream::err, "Runtime hatasi: Metin sinir disi erisim (Index: %d)\n"},
    {InterpMessage::not_indexable, MessageStream::out, "Runtime hatasi: Indekslenemeyen tip.\n"},
    {InterpMessage::unprintable_value, MessageStream::out, "Runtime hatasi: yazdirilamayan deger.\n"},
    {InterpMessage::invalid_expression, MessageStream::out, "Runtime hatasi: gecersiz ifade.\n"},
    {InterpMessage::unknown_operator, MessageStream::out, "Runtime hatasi: bilinmeyen operator.\n"},
    {InterpMessage::too_many_variables, MessageStream::out, "Runtime hatasi: cok fazla degisken.\n"},
    {InterpMessage::variable_not_found, MessageStream::out, "Runtime hatasi: '%s' degiskeni bulunamadi.\n"},
    {InterpMessage::function_not_found, MessageStream::out, "Runtime hatasi: '%s' fonksiyonu bulunamadi.\n"},
    {InterpMessage::one_argument, MessageStream::out, "Runtime hatasi: '%s' 1 arguman bekler.\n"},
    {InterpMessage::api_listening, MessageStream::err,
     "Vexla API dinleniyor: http://127.0.0.1:%d  (OpenAPI: /openapi.json, Studio: /forge)\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, InterpMessage::count>());

}  // namespace

const MessageRow<InterpMessage>& interp_message_row(InterpMessage id) { return message_row(kMessages, id); }
