/*
 * Holds one printf-style format for each CheckMessage id and prints the one a checker asks for.
 * check_report finds a row by using the id as an array index and passes the caller's variadic
 * arguments to vfprintf on standard output, so each call site must supply arguments that match
 * that row's conversions. check_report_body_table_failure writes a fixed line to standard error
 * after flushing standard output.
 */
#include "sema/check_messages.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

// One table row: the id the row stands for and the format printed for it.
struct MessageRow {
    // Kept next to the format so the table can be checked against the enum at compile time.
    CheckMessage id;
    // Each format ends with its own newline, and its %s and %d conversions set the argument list
    // the caller must pass.
    const char* format;
};

constexpr MessageRow kMessages[] = {
    // type model
    {MSG_UNDEFINED_GENERIC, "Vexla tip hatasi: Tanimli olmayan generic tip '%s'.\n"},
    {MSG_UNDEFINED_ENUM, "Vexla tip hatasi: Tanimli olmayan enum tipi '%s'.\n"},
    {MSG_UNDEFINED_STRUCT_TYPE, "Vexla tip hatasi: Tanimli olmayan yapi tipi '%s'.\n"},
    {MSG_INVALID_TYPE, "Vexla tip hatasi: Gecersiz tip bildirimi.\n"},
    {MSG_RESULT_ERROR_NOT_TEXT, "Vexla tip hatasi: Result hata tipi metin olmalidir, '%s' bulundu.\n"},
    {MSG_CYCLIC_STRUCT, "Vexla tip hatasi: Dongusel deger yapisi '%s'.\n"},
    {MSG_CYCLIC_GENERIC, "Vexla tip hatasi: Dongusel generic deger tipi.\n"},
    {MSG_GENERIC_MISMATCH,
     "Vexla tip hatasi: Generic tip argumanlari uyusmuyor: %s beklenirken %s bulundu.\n"},
    {MSG_ENUM_IDENTITY, "Vexla tip hatasi: Enum kimligi uyusmuyor ('%s::%s' / '%s::%s').\n"},
    {MSG_STRUCT_IDENTITY, "Vexla tip hatasi: Yapi kimligi uyusmuyor ('%s::%s' / '%s::%s').\n"},
    {MSG_DUPLICATE_SYMBOL, "Vexla semantic hatasi: '%s' ayni kapsamda zaten tanimli.\n"},
    {MSG_SYMBOL_TABLE_FULL, "Vexla semantic hatasi: sembol tablosu doldu.\n"},
    // expressions
    {MSG_F64_RANGE, "Vexla tip hatasi: f64 literali temsil araligi disinda.\n"},
    {MSG_INT_RANGE, "Vexla tip hatasi: Tam sayi literali i64 siniri disinda.\n"},
    {MSG_UNDEFINED_NAME, "Vexla semantic hatasi: '%s' tanimli degil.\n"},
    {MSG_INVALID_VARIANT, "Vexla tip hatasi: Gecersiz varyant kurucusu '%s'.\n"},
    {MSG_VARIANT_COUNT, "Vexla tip hatasi: Varyant deger sayisi uyusmuyor.\n"},
    {MSG_VARIANT_TYPE, "Vexla tip hatasi: Varyant deger tipi uyusmuyor.\n"},
    {MSG_PROPAGATE_ON_RIGHT,
     "Vexla tip hatasi: '?' operatoru '%s' sag tarafinda kullanilamaz; once degiskene atayin.\n"},
    {MSG_LOGICAL_OPERANDS, "Vexla tip hatasi: '%s' iki mantiksal (bool) operand gerektirir.\n"},
    {MSG_NUMERIC_OPERANDS,
     "Vexla tip hatasi: Uyumsuz sayisal operandlar; i64/f64 karisimi ve f64 modulo desteklenmiyor.\n"},
    {MSG_COMPARISON_OPERANDS, "Vexla tip hatasi: Karsilastirma uyumlu sayisal operandlar gerektirir.\n"},
    {MSG_EQUALITY_OPERANDS,
     "Vexla tip hatasi: '%s' ile '%s' tipleri esitlik karsilastirmasinda uyusmuyor.\n"},
    {MSG_NEGATE_OPERAND, "Vexla tip hatasi: Unary eksi sayisal operand gerektirir.\n"},
    {MSG_NOT_OPERAND, "Vexla tip hatasi: '!' mantiksal (bool) operand gerektirir.\n"},
    {MSG_COALESCE_LEFT, "Vexla tip hatasi: '?\?' operatoru Option veya Result sol operand gerektirir.\n"},
    {MSG_COALESCE_DEFAULT, "Vexla tip hatasi: '?\?' varsayilan deger tipi uyusmuyor.\n"},
    {MSG_PROPAGATE_OUTSIDE_FUNCTION,
     "Vexla semantic hatasi: '?' operatoru yalnizca fonksiyon icinde kullanilabilir.\n"},
    {MSG_PROPAGATE_OPERAND,
     "Vexla tip hatasi: '?' operatoru yalnizca Result veya Option uzerinde kullanilabilir.\n"},
    {MSG_PROPAGATE_RETURN_KIND,
     "Vexla tip hatasi: '?' operatoru icin cevreleyen fonksiyon da '%s' dondurmelidir.\n"},
    {MSG_PROPAGATE_ERROR_TYPE,
     "Vexla tip hatasi: '?' hata tipi cevreleyen fonksiyonun Result hata tipi ile uyusmuyor.\n"},
    {MSG_FROM_JSON_ARGUMENT, "Vexla tip hatasi: from_json / json_oku metin (string) arguman bekler.\n"},
    {MSG_FROM_JSON_TARGET,
     "Vexla tip hatasi: from_json / json_oku hedef tipi JSON uyumlu bir yapi (struct) olmalidir.\n"},
    {MSG_BYTE_CAST_OPERAND, "Vexla tip hatasi: byte / bayt donusumu tam sayi gerektirir.\n"},
    {MSG_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' %d arguman bekler.\n"},
    {MSG_ARGUMENT_TYPE, "Vexla tip hatasi: '%s' %d. arguman tipi '%s' olmalidir.\n"},
    {MSG_LENGTH_COUNT, "Vexla tip hatasi: '%s' fonksiyonu 1 arguman bekler, %d verildi.\n"},
    {MSG_LENGTH_TYPE, "Vexla tip hatasi: '%s' sadece dizi, metin veya List alabilir.\n"},
    {MSG_ONE_ARGUMENT, "Vexla tip hatasi: '%s' 1 arguman bekler.\n"},
    {MSG_TO_STRING_TYPE, "Vexla tip hatasi: '%s' sadece metin, sayi, mantik veya enum alabilir.\n"},
    {MSG_TO_JSON_TYPE, "Vexla tip hatasi: '%s' bu tipi JSON olarak kodlayamaz.\n"},
    {MSG_PORT_TYPE, "Vexla tip hatasi: '%s' %d. arguman tipi 'i32' olmalidir.\n"},
    {MSG_LIST_APPEND_COUNT, "Vexla tip hatasi: list_append / liste_ekle 2 arguman bekler.\n"},
    {MSG_LIST_APPEND_FIRST, "Vexla tip hatasi: list_append / liste_ekle ilk arguman List olmali.\n"},
    {MSG_LIST_ELEMENT_TYPE, "Vexla tip hatasi: Liste eleman tipi uyusmuyor.\n"},
    {MSG_SERVER_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' fonksiyonu %d arguman bekler.\n"},
    {MSG_UNDEFINED_FUNCTION, "Vexla semantic hatasi: '%s' adli fonksiyon tanimli degil.\n"},
    {MSG_CALL_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' fonksiyonu %d arguman bekliyor, %d verildi.\n"},
    {MSG_CALL_ARGUMENT_TYPE,
     "Vexla tip hatasi: '%s' cagrisinda %d. arguman icin '%s' bekleniyordu, '%s' verildi.\n"},
    {MSG_RETURN_NOT_INFERRED, "Vexla tip hatasi: '%s' donus tipi cikarilamadi; acik tip belirtin.\n"},
    {MSG_UNDEFINED_STRUCT, "Vexla semantic hatasi: '%s' adli yapi (struct) tanimli degil.\n"},
    {MSG_NO_SUCH_FIELD, "Vexla semantic hatasi: '%s' yapisinda '%s' adli bir alan yok.\n"},
    {MSG_DUPLICATE_INITIALIZER, "Vexla tip hatasi: '%s.%s' yinelenen initializer alani.\n"},
    {MSG_FIELD_VALUE_TYPE, "Vexla tip hatasi: '%s.%s' alani icin '%s' beklenirken '%s' verildi.\n"},
    {MSG_MISSING_INITIALIZER, "Vexla tip hatasi: '%s.%s' eksik initializer alani.\n"},
    {MSG_FIELD_ACCESS_OBJECT,
     "Vexla tip hatasi: Alan erisimi ('.') sadece yapi (struct) nesneleri uzerinde yapilabilir.\n"},
    {MSG_STRUCT_NOT_FOUND, "Vexla semantic hatasi: '%s' yapisi bulunamadi.\n"},
    {MSG_ARRAY_ELEMENT, "Vexla tip hatasi: Dizi elemani 'i32' olmalidir.\n"},
    {MSG_INDEX_TYPE, "Vexla tip hatasi: Dizi indeksi 'i32' olmalidir.\n"},
    {MSG_INDEX_OBJECT,
     "Vexla tip hatasi: Dizi indeksleme sadece dizi, metin veya List uzerinde yapilabilir.\n"},
    // declarations and statements
    {MSG_ENUM_TABLE_FULL, "Vexla tip hatasi: enum tablosu doldu (%d).\n"},
    {MSG_DUPLICATE_ENUM_MEMBER, "Vexla tip hatasi: Yinelenen enum uyesi '%s.%s'.\n"},
    {MSG_DUPLICATE_STRUCT, "Vexla semantic hatasi: Yapi adi zaten tanimli.\n"},
    {MSG_STRUCT_TABLE_FULL, "Vexla semantic hatasi: yapi (struct) tablosu doldu.\n"},
    {MSG_DUPLICATE_FIELD, "Vexla semantic hatasi: '%s.%s' yinelenen alan bildirimi.\n"},
    {MSG_DUPLICATE_FUNCTION, "Vexla semantic hatasi: Fonksiyon adi zaten tanimli.\n"},
    {MSG_RESERVED_NAME, "Vexla semantic hatasi: '%s' yerlesik fonksiyon adi olarak ayrilmistir.\n"},
    {MSG_FUNCTION_TABLE_FULL, "Vexla semantic hatasi: fonksiyon tablosu doldu.\n"},
    {MSG_VOID_PARAMETER, "Vexla tip hatasi: '%s.%s' parametresi void olamaz.\n"},
    {MSG_VOID_INITIALIZER, "Vexla tip hatasi: Bos (void) deger degiskene atanamaz.\n"},
    {MSG_DECL_TYPE, "Vexla tip hatasi: '%s' degiskeni icin '%s' bekleniyordu, '%s' bulundu.\n"},
    {MSG_ASSIGN_UNDEFINED, "Vexla semantic hatasi: Atama yapilan '%s' degiskeni tanimli degil.\n"},
    {MSG_ASSIGN_CONSTANT,
     "Vexla semantic hatasi: '%s' bir sabittir (sabit / const), degeri sonradan degistirilemez!\n"},
    {MSG_FIELD_ASSIGN_STRUCT, "Vexla tip hatasi: Alan atamasi yapi gerektirir.\n"},
    {MSG_FIELD_ASSIGN_MISSING, "Vexla semantic hatasi: '%s' yapisinda '%s' alani yok.\n"},
    {MSG_INDEX_ASSIGN_TARGET, "Vexla tip hatasi: Indeks atamasi array veya List gerektirir.\n"},
    {MSG_ASSIGN_TYPE, "Vexla tip hatasi: '%s' hedefe uyumsuz tip atanamaz.\n"},
    {MSG_COMPOUND_TYPES,
     "Vexla tip hatasi: '%s' uzerinde bilesik atama icin uyumsuz tipler ('%s' ve '%s').\n"},
    {MSG_PRINT_TYPE, "Vexla tip hatasi: Bu tip print / yaz ile desteklenmiyor.\n"},
    {MSG_IF_CONDITION, "Vexla tip hatasi: Sart ifadesi mantik (bool) veya sayisal tipte olmalidir.\n"},
    {MSG_WHILE_CONDITION,
     "Vexla tip hatasi: Dongu sart ifadesi mantik (bool) veya sayisal tipte olmalidir.\n"},
    {MSG_FOR_CONDITION, "Vexla tip hatasi: Dongu sart ifadesi mantik veya i32 olmalidir.\n"},
    {MSG_FOREACH_ITERABLE,
     "Vexla tip hatasi: foreach / herbiri yalnizca List veya dizi uzerinde kullanilabilir.\n"},
    {MSG_BREAK_OUTSIDE_LOOP,
     "Vexla semantic hatasi: 'kir' / 'devam' ifadeleri sadece dongu icerisinde kullanilabilir.\n"},
    {MSG_NESTED_FUNCTION, "Vexla semantic hatasi: Ic ice fonksiyon tanimi desteklenmiyor.\n"},
    {MSG_PARAMETER_NOT_INFERRED,
     "Vexla tip hatasi: '%s.%s' parametre tipi cikarilamadi; acik tip belirtin.\n"},
    {MSG_MISSING_RETURN, "Vexla semantic hatasi: '%s' fonksiyonunun her yolunda return / dondur gerekli.\n"},
    {MSG_RETURN_OUTSIDE_FUNCTION,
     "Vexla semantic hatasi: 'return' / 'dondur' sadece fonksiyon icinde kullanilabilir.\n"},
    {MSG_VOID_RETURN_VALUE, "Vexla tip hatasi: Bos (void) ifade return degeri olamaz.\n"},
    {MSG_RETURN_TYPE, "Vexla tip hatasi: Fonksiyon donus tipi '%s' beklenirken '%s' donduruldu.\n"},
    {MSG_BARE_RETURN, "Vexla tip hatasi: Fonksiyon '%s' dondurmeli ancak bos donduruldu.\n"},
    {MSG_NESTED_STRUCT, "Vexla semantic hatasi: Ic ice yapi bildirimi desteklenmiyor.\n"},
    {MSG_NESTED_ENUM, "Vexla semantic hatasi: Ic ice enum bildirimi desteklenmiyor.\n"},
    {MSG_MATCH_SUBJECT, "Vexla tip hatasi: match / eslestir Option veya Result gerektirir.\n"},
    {MSG_MATCH_VARIANT, "Vexla tip hatasi: Gecersiz match varyanti '%s'.\n"},
    {MSG_MATCH_DUPLICATE_ARM, "Vexla tip hatasi: Yinelenen match kolu.\n"},
    {MSG_MATCH_BINDING, "Vexla tip hatasi: Match varyanti deger baglama sayisi uyusmuyor.\n"},
    {MSG_MATCH_MISSING_ARM, "Vexla tip hatasi: Eksik match kolu; butun varyantlar gerekli.\n"},
    // routes
    {MSG_ROUTE_PATH_PARAMETER,
     "Vexla tip hatasi: '@%s %s' yol parametresi '%s' metin, i32 veya i64 olmalidir.\n"},
    {MSG_ROUTE_SECOND_BODY,
     "Vexla tip hatasi: '@%s %s' en fazla bir JSON govde yapisi parametresi alabilir.\n"},
    {MSG_ROUTE_BODY_JSON, "Vexla tip hatasi: '@%s %s' govde parametresi '%s' JSON ile uyumlu degil.\n"},
    {MSG_ROUTE_QUERY_PARAMETER,
     "Vexla tip hatasi: '@%s %s' sorgu parametresi '%s' metin, i32, i64, mantik veya Option<...> olmalidir.\n"},
    {MSG_ROUTE_RETURN,
     "Vexla tip hatasi: '@%s %s' donus tipi bos, JSON-uyumlu bir tip, Option<T> veya Result<T, metin> olmalidir.\n"},
};
// The build fails unless rows_follow_enum returns true for the table and MSG_ROUTE_RETURN, so the
// table is checked at compile time rather than at run time.
static_assert(rows_follow_enum(kMessages, MSG_ROUTE_RETURN));

}  // namespace

// The trailing arguments must match the row's format: a const char* for each %s (hence the c_str()
// calls in the checkers) and an int for each %d (hence the static_cast<int> on sizes). A
// std::string or a size_t passed through the ellipsis would be undefined behaviour.
void check_report(CheckMessage message, ...) {
    // The va_start/va_end pair brackets a single use of the list; vfprintf consumes it and adds no
    // newline of its own.
    va_list args;
    va_start(args, message);
    // Messages go to standard output, not standard error, so they follow the order of the
    // program's other standard output.
    std::vfprintf(stdout, kMessages[message].format, args);
    va_end(args);
}

// Reports a failed allocation for the function symbol storage; it takes no arguments and uses no
// table row.
void check_report_body_table_failure() {
    // Flushes the buffered check messages first, so when both streams reach the same terminal they
    // appear before this line.
    std::fflush(stdout);
    // A fixed text with no conversions; fputs adds no newline, so the string carries its own.
    std::fputs("Vexla: fonksiyon sembol bellegi ayrilamadi.\n", stderr);
}
