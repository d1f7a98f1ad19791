// Messages of the type checker: one row per message, all on standard output
// except the body-table allocation failure. Texts carry no line or column.
#pragma once

#define VEXLA_CHECK_MESSAGES(X)                                                                 \
    /* type model */                                                                            \
    X(MSG_UNDEFINED_GENERIC, "Vexla tip hatasi: Tanimli olmayan generic tip '%s'.\n")           \
    X(MSG_UNDEFINED_ENUM, "Vexla tip hatasi: Tanimli olmayan enum tipi '%s'.\n")                \
    X(MSG_UNDEFINED_STRUCT_TYPE, "Vexla tip hatasi: Tanimli olmayan yapi tipi '%s'.\n")         \
    X(MSG_INVALID_TYPE, "Vexla tip hatasi: Gecersiz tip bildirimi.\n")                          \
    X(MSG_RESULT_ERROR_NOT_TEXT, "Vexla tip hatasi: Result hata tipi metin olmalidir, '%s' bulundu.\n") \
    X(MSG_CYCLIC_STRUCT, "Vexla tip hatasi: Dongusel deger yapisi '%s'.\n")                     \
    X(MSG_CYCLIC_GENERIC, "Vexla tip hatasi: Dongusel generic deger tipi.\n")                   \
    X(MSG_GENERIC_MISMATCH, "Vexla tip hatasi: Generic tip argumanlari uyusmuyor: %s beklenirken %s bulundu.\n") \
    X(MSG_ENUM_IDENTITY, "Vexla tip hatasi: Enum kimligi uyusmuyor ('%s::%s' / '%s::%s').\n")   \
    X(MSG_STRUCT_IDENTITY, "Vexla tip hatasi: Yapi kimligi uyusmuyor ('%s::%s' / '%s::%s').\n") \
    X(MSG_DUPLICATE_SYMBOL, "Vexla semantic hatasi: '%s' ayni kapsamda zaten tanimli.\n")       \
    X(MSG_SYMBOL_TABLE_FULL, "Vexla semantic hatasi: sembol tablosu doldu.\n")                  \
    /* expressions */                                                                           \
    X(MSG_F64_RANGE, "Vexla tip hatasi: f64 literali temsil araligi disinda.\n")                \
    X(MSG_INT_RANGE, "Vexla tip hatasi: Tam sayi literali i64 siniri disinda.\n")               \
    X(MSG_UNDEFINED_NAME, "Vexla semantic hatasi: '%s' tanimli degil.\n")                       \
    X(MSG_INVALID_VARIANT, "Vexla tip hatasi: Gecersiz varyant kurucusu '%s'.\n")               \
    X(MSG_VARIANT_COUNT, "Vexla tip hatasi: Varyant deger sayisi uyusmuyor.\n")                 \
    X(MSG_VARIANT_TYPE, "Vexla tip hatasi: Varyant deger tipi uyusmuyor.\n")                    \
    X(MSG_PROPAGATE_ON_RIGHT, "Vexla tip hatasi: '?' operatoru '%s' sag tarafinda kullanilamaz; once degiskene atayin.\n") \
    X(MSG_LOGICAL_OPERANDS, "Vexla tip hatasi: '%s' iki mantiksal (bool) operand gerektirir.\n") \
    X(MSG_NUMERIC_OPERANDS, "Vexla tip hatasi: Uyumsuz sayisal operandlar; i64/f64 karisimi ve f64 modulo desteklenmiyor.\n") \
    X(MSG_COMPARISON_OPERANDS, "Vexla tip hatasi: Karsilastirma uyumlu sayisal operandlar gerektirir.\n") \
    X(MSG_EQUALITY_OPERANDS, "Vexla tip hatasi: '%s' ile '%s' tipleri esitlik karsilastirmasinda uyusmuyor.\n") \
    X(MSG_NEGATE_OPERAND, "Vexla tip hatasi: Unary eksi sayisal operand gerektirir.\n")         \
    X(MSG_NOT_OPERAND, "Vexla tip hatasi: '!' mantiksal (bool) operand gerektirir.\n")          \
    X(MSG_COALESCE_LEFT, "Vexla tip hatasi: '?\?' operatoru Option veya Result sol operand gerektirir.\n") \
    X(MSG_COALESCE_DEFAULT, "Vexla tip hatasi: '?\?' varsayilan deger tipi uyusmuyor.\n")        \
    X(MSG_PROPAGATE_OUTSIDE_FUNCTION, "Vexla semantic hatasi: '?' operatoru yalnizca fonksiyon icinde kullanilabilir.\n") \
    X(MSG_PROPAGATE_OPERAND, "Vexla tip hatasi: '?' operatoru yalnizca Result veya Option uzerinde kullanilabilir.\n") \
    X(MSG_PROPAGATE_RETURN_KIND, "Vexla tip hatasi: '?' operatoru icin cevreleyen fonksiyon da '%s' dondurmelidir.\n") \
    X(MSG_PROPAGATE_ERROR_TYPE, "Vexla tip hatasi: '?' hata tipi cevreleyen fonksiyonun Result hata tipi ile uyusmuyor.\n") \
    X(MSG_FROM_JSON_ARGUMENT, "Vexla tip hatasi: from_json / json_oku metin (string) arguman bekler.\n") \
    X(MSG_FROM_JSON_TARGET, "Vexla tip hatasi: from_json / json_oku hedef tipi JSON uyumlu bir yapi (struct) olmalidir.\n") \
    X(MSG_BYTE_CAST_OPERAND, "Vexla tip hatasi: byte / bayt donusumu tam sayi gerektirir.\n")   \
    X(MSG_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' %d arguman bekler.\n")                        \
    X(MSG_ARGUMENT_TYPE, "Vexla tip hatasi: '%s' %d. arguman tipi '%s' olmalidir.\n")           \
    X(MSG_LENGTH_COUNT, "Vexla tip hatasi: '%s' fonksiyonu 1 arguman bekler, %d verildi.\n")   \
    X(MSG_LENGTH_TYPE, "Vexla tip hatasi: '%s' sadece dizi, metin veya List alabilir.\n")       \
    X(MSG_ONE_ARGUMENT, "Vexla tip hatasi: '%s' 1 arguman bekler.\n")                           \
    X(MSG_TO_STRING_TYPE, "Vexla tip hatasi: '%s' sadece metin, sayi, mantik veya enum alabilir.\n") \
    X(MSG_TO_JSON_TYPE, "Vexla tip hatasi: '%s' bu tipi JSON olarak kodlayamaz.\n")             \
    X(MSG_PORT_TYPE, "Vexla tip hatasi: '%s' %d. arguman tipi 'i32' olmalidir.\n")              \
    X(MSG_LIST_APPEND_COUNT, "Vexla tip hatasi: list_append / liste_ekle 2 arguman bekler.\n")  \
    X(MSG_LIST_APPEND_FIRST, "Vexla tip hatasi: list_append / liste_ekle ilk arguman List olmali.\n") \
    X(MSG_LIST_ELEMENT_TYPE, "Vexla tip hatasi: Liste eleman tipi uyusmuyor.\n")                \
    X(MSG_SERVER_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' fonksiyonu %d arguman bekler.\n")      \
    X(MSG_UNDEFINED_FUNCTION, "Vexla semantic hatasi: '%s' adli fonksiyon tanimli degil.\n")    \
    X(MSG_CALL_ARGUMENT_COUNT, "Vexla tip hatasi: '%s' fonksiyonu %d arguman bekliyor, %d verildi.\n") \
    X(MSG_CALL_ARGUMENT_TYPE, "Vexla tip hatasi: '%s' cagrisinda %d. arguman icin '%s' bekleniyordu, '%s' verildi.\n") \
    X(MSG_RETURN_NOT_INFERRED, "Vexla tip hatasi: '%s' donus tipi cikarilamadi; acik tip belirtin.\n") \
    X(MSG_UNDEFINED_STRUCT, "Vexla semantic hatasi: '%s' adli yapi (struct) tanimli degil.\n")  \
    X(MSG_NO_SUCH_FIELD, "Vexla semantic hatasi: '%s' yapisinda '%s' adli bir alan yok.\n")     \
    X(MSG_DUPLICATE_INITIALIZER, "Vexla tip hatasi: '%s.%s' yinelenen initializer alani.\n")    \
    X(MSG_FIELD_VALUE_TYPE, "Vexla tip hatasi: '%s.%s' alani icin '%s' beklenirken '%s' verildi.\n") \
    X(MSG_MISSING_INITIALIZER, "Vexla tip hatasi: '%s.%s' eksik initializer alani.\n")          \
    X(MSG_FIELD_ACCESS_OBJECT, "Vexla tip hatasi: Alan erisimi ('.') sadece yapi (struct) nesneleri uzerinde yapilabilir.\n") \
    X(MSG_STRUCT_NOT_FOUND, "Vexla semantic hatasi: '%s' yapisi bulunamadi.\n")                 \
    X(MSG_ARRAY_ELEMENT, "Vexla tip hatasi: Dizi elemani 'i32' olmalidir.\n")                   \
    X(MSG_INDEX_TYPE, "Vexla tip hatasi: Dizi indeksi 'i32' olmalidir.\n")                      \
    X(MSG_INDEX_OBJECT, "Vexla tip hatasi: Dizi indeksleme sadece dizi, metin veya List uzerinde yapilabilir.\n") \
    /* declarations and statements */                                                          \
    X(MSG_ENUM_TABLE_FULL, "Vexla tip hatasi: enum tablosu doldu (%d).\n")                      \
    X(MSG_DUPLICATE_ENUM_MEMBER, "Vexla tip hatasi: Yinelenen enum uyesi '%s.%s'.\n")           \
    X(MSG_DUPLICATE_STRUCT, "Vexla semantic hatasi: Yapi adi zaten tanimli.\n")                 \
    X(MSG_STRUCT_TABLE_FULL, "Vexla semantic hatasi: yapi (struct) tablosu doldu.\n")           \
    X(MSG_DUPLICATE_FIELD, "Vexla semantic hatasi: '%s.%s' yinelenen alan bildirimi.\n")        \
    X(MSG_DUPLICATE_FUNCTION, "Vexla semantic hatasi: Fonksiyon adi zaten tanimli.\n")          \
    X(MSG_RESERVED_NAME, "Vexla semantic hatasi: '%s' yerlesik fonksiyon adi olarak ayrilmistir.\n") \
    X(MSG_FUNCTION_TABLE_FULL, "Vexla semantic hatasi: fonksiyon tablosu doldu.\n")             \
    X(MSG_VOID_PARAMETER, "Vexla tip hatasi: '%s.%s' parametresi void olamaz.\n")               \
    X(MSG_VOID_INITIALIZER, "Vexla tip hatasi: Bos (void) deger degiskene atanamaz.\n")         \
    X(MSG_DECL_TYPE, "Vexla tip hatasi: '%s' degiskeni icin '%s' bekleniyordu, '%s' bulundu.\n") \
    X(MSG_ASSIGN_UNDEFINED, "Vexla semantic hatasi: Atama yapilan '%s' degiskeni tanimli degil.\n") \
    X(MSG_ASSIGN_CONSTANT, "Vexla semantic hatasi: '%s' bir sabittir (sabit / const), degeri sonradan degistirilemez!\n") \
    X(MSG_FIELD_ASSIGN_STRUCT, "Vexla tip hatasi: Alan atamasi yapi gerektirir.\n")             \
    X(MSG_FIELD_ASSIGN_MISSING, "Vexla semantic hatasi: '%s' yapisinda '%s' alani yok.\n")      \
    X(MSG_INDEX_ASSIGN_TARGET, "Vexla tip hatasi: Indeks atamasi array veya List gerektirir.\n") \
    X(MSG_ASSIGN_TYPE, "Vexla tip hatasi: '%s' hedefe uyumsuz tip atanamaz.\n")                 \
    X(MSG_COMPOUND_TYPES, "Vexla tip hatasi: '%s' uzerinde bilesik atama icin uyumsuz tipler ('%s' ve '%s').\n") \
    X(MSG_PRINT_TYPE, "Vexla tip hatasi: Bu tip print / yaz ile desteklenmiyor.\n")             \
    X(MSG_IF_CONDITION, "Vexla tip hatasi: Sart ifadesi mantik (bool) veya sayisal tipte olmalidir.\n") \
    X(MSG_WHILE_CONDITION, "Vexla tip hatasi: Dongu sart ifadesi mantik (bool) veya sayisal tipte olmalidir.\n") \
    X(MSG_FOR_CONDITION, "Vexla tip hatasi: Dongu sart ifadesi mantik veya i32 olmalidir.\n")   \
    X(MSG_FOREACH_ITERABLE, "Vexla tip hatasi: foreach / herbiri yalnizca List veya dizi uzerinde kullanilabilir.\n") \
    X(MSG_BREAK_OUTSIDE_LOOP, "Vexla semantic hatasi: 'kir' / 'devam' ifadeleri sadece dongu icerisinde kullanilabilir.\n") \
    X(MSG_NESTED_FUNCTION, "Vexla semantic hatasi: Ic ice fonksiyon tanimi desteklenmiyor.\n")  \
    X(MSG_PARAMETER_NOT_INFERRED, "Vexla tip hatasi: '%s.%s' parametre tipi cikarilamadi; acik tip belirtin.\n") \
    X(MSG_MISSING_RETURN, "Vexla semantic hatasi: '%s' fonksiyonunun her yolunda return / dondur gerekli.\n") \
    X(MSG_RETURN_OUTSIDE_FUNCTION, "Vexla semantic hatasi: 'return' / 'dondur' sadece fonksiyon icinde kullanilabilir.\n") \
    X(MSG_VOID_RETURN_VALUE, "Vexla tip hatasi: Bos (void) ifade return degeri olamaz.\n")      \
    X(MSG_RETURN_TYPE, "Vexla tip hatasi: Fonksiyon donus tipi '%s' beklenirken '%s' donduruldu.\n") \
    X(MSG_BARE_RETURN, "Vexla tip hatasi: Fonksiyon '%s' dondurmeli ancak bos donduruldu.\n")   \
    X(MSG_NESTED_STRUCT, "Vexla semantic hatasi: Ic ice yapi bildirimi desteklenmiyor.\n")      \
    X(MSG_NESTED_ENUM, "Vexla semantic hatasi: Ic ice enum bildirimi desteklenmiyor.\n")        \
    X(MSG_MATCH_SUBJECT, "Vexla tip hatasi: match / eslestir Option veya Result gerektirir.\n") \
    X(MSG_MATCH_VARIANT, "Vexla tip hatasi: Gecersiz match varyanti '%s'.\n")                   \
    X(MSG_MATCH_DUPLICATE_ARM, "Vexla tip hatasi: Yinelenen match kolu.\n")                     \
    X(MSG_MATCH_BINDING, "Vexla tip hatasi: Match varyanti deger baglama sayisi uyusmuyor.\n")  \
    X(MSG_MATCH_MISSING_ARM, "Vexla tip hatasi: Eksik match kolu; butun varyantlar gerekli.\n") \
    /* routes */                                                                                \
    X(MSG_ROUTE_PATH_PARAMETER, "Vexla tip hatasi: '@%s %s' yol parametresi '%s' metin, i32 veya i64 olmalidir.\n") \
    X(MSG_ROUTE_SECOND_BODY, "Vexla tip hatasi: '@%s %s' en fazla bir JSON govde yapisi parametresi alabilir.\n") \
    X(MSG_ROUTE_BODY_JSON, "Vexla tip hatasi: '@%s %s' govde parametresi '%s' JSON ile uyumlu degil.\n") \
    X(MSG_ROUTE_QUERY_PARAMETER, "Vexla tip hatasi: '@%s %s' sorgu parametresi '%s' metin, i32, i64, mantik veya Option<...> olmalidir.\n") \
    X(MSG_ROUTE_RETURN, "Vexla tip hatasi: '@%s %s' donus tipi bos, JSON-uyumlu bir tip, Option<T> veya Result<T, metin> olmalidir.\n")

enum CheckMessage : int {
#define VEXLA_CHECK_MESSAGE_ID(id, text) id,
    VEXLA_CHECK_MESSAGES(VEXLA_CHECK_MESSAGE_ID)
#undef VEXLA_CHECK_MESSAGE_ID
};

// Prints one checker message to standard output (printf-style arguments).
void check_report(CheckMessage message, ...);

// The one checker failure that is a resource failure; written to standard error
// after standard output is flushed, so merged output keeps its order.
void check_report_body_table_failure();
