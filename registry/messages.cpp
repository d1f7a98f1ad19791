// The registry client's message lines, English and Turkish side by side.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "registry/registry_internal.h"

namespace {

// One table entry per message. Lookup goes by position in the table, not by searching for the id.
struct RegistryMessageRow {
    // The enumerator this row is written for. registry_message never reads it, since it indexes by
    // the enum value instead.
    RegistryMessage id;
    // Chooses standard output over standard error. In this table only search_empty is true, so
    // every other line is an error going to standard error.
    bool to_stdout;
    // In every row the Turkish format comes first and the English one second. Both must consume
    // the same arguments in the same order, and positional conversions such as %1$s let the two
    // wordings place them differently.
    UiText text;
};

// One row per message; the order follows RegistryMessage.
constexpr RegistryMessageRow kMessages[] = {
    {RegistryMessage::connect_failed, false,
     {"Vexla registry hatasi: '%s' adresine baglanilamadi (curl exit %d).\n",
      "Vexla registry error: failed to connect to '%s' (curl exit %d).\n"}},
    {RegistryMessage::response_unreadable, false,
     {"Vexla registry hatasi: yanit okunamadi.\n", "Vexla registry error: failed to read response.\n"}},
    {RegistryMessage::http_error_detail, false,
     {"Vexla registry hatasi (HTTP %d): %s%s%s\n", "Vexla registry error (HTTP %d): %s%s%s\n"}},
    {RegistryMessage::http_error, false, {"Vexla registry hatasi (HTTP %d)\n", "Vexla registry error (HTTP %d)\n"}},
    {RegistryMessage::base_url_invalid, false,
     {"Vexla registry hatasi: gecersiz registry adresi '%s' (http://<sunucu> veya https://<sunucu> beklenir).\n",
      "Vexla registry error: invalid registry URL '%s' (expected http://<host> or https://<host>).\n"}},
    {RegistryMessage::base_url_too_long, false,
     {"Vexla registry hatasi: registry adresi 511 bayttan uzun.\n",
      "Vexla registry error: registry URL is longer than 511 bytes.\n"}},
    {RegistryMessage::token_invalid, false,
     {"Vexla registry hatasi: gecersiz token.\n", "Vexla registry error: invalid token.\n"}},
    {RegistryMessage::search_unparsable, false,
     {"Vexla registry hatasi: arama yaniti cozumlenemedi.\n",
      "Vexla registry error: failed to parse search response.\n"}},
    {RegistryMessage::search_empty, true,
     {"Eslesen Vexla paketi bulunamadi%s%s.\n", "No matching Vexla packages found%s%s.\n"}},
    {RegistryMessage::info_name_invalid, false,
     {"Vexla info hatasi: gecersiz paket adi '%s'.\n", "Vexla info error: invalid package name '%s'.\n"}},
    {RegistryMessage::add_spec_missing, false,
     {"Vexla add hatasi: paket adi gereklidir (orn. vexla add vexla-slug).\n",
      "Vexla add error: package name is required (e.g. vexla add vexla-slug).\n"}},
    {RegistryMessage::add_name_invalid, false,
     {"Vexla add hatasi: gecersiz paket adi '%s'.\n", "Vexla add error: invalid package name '%s'.\n"}},
    {RegistryMessage::add_version_invalid, false,
     {"Vexla add hatasi: gecersiz surum '%s' (MAJOR.MINOR.PATCH beklenir).\n",
      "Vexla add error: invalid version '%s' (expected MAJOR.MINOR.PATCH).\n"}},
    {RegistryMessage::add_no_manifest, false,
     {"Vexla add hatasi: vexla.toml bulunamadi. Once 'vexla new <proje>' calistirin.\n",
      "Vexla add error: vexla.toml not found. Run 'vexla new <project>' first.\n"}},
    {RegistryMessage::add_manifest_failed, false,
     {"Vexla add hatasi: vexla.toml guncellenemedi.\n", "Vexla add error: failed to update vexla.toml.\n"}},
    {RegistryMessage::remove_name_invalid, false,
     {"Vexla remove hatasi: gecersiz paket adi '%s'.\n", "Vexla remove error: invalid package name '%s'.\n"}},
    {RegistryMessage::remove_no_manifest, false,
     {"Vexla remove hatasi: vexla.toml bulunamadi.\n", "Vexla remove error: vexla.toml not found.\n"}},
    {RegistryMessage::remove_manifest_failed, false,
     {"Vexla remove hatasi: vexla.toml guncellenemedi.\n", "Vexla remove error: failed to update vexla.toml.\n"}},
    {RegistryMessage::download_name_invalid, false,
     {"Vexla registry hatasi: gecersiz paket adi.\n", "Vexla registry error: invalid package name.\n"}},
    // Arguments: the version, then the name; the Turkish line names them the other way round.
    {RegistryMessage::download_version_invalid, false,
     {"Vexla registry hatasi: '%2$s' icin gecersiz SemVer surumu '%1$s'.\n",
      "Vexla registry error: invalid SemVer version '%1$s' for '%2$s'.\n"}},
    {RegistryMessage::download_not_json, false,
     {"Vexla registry hatasi: '%s' paketi gecersiz JSON govdesi dondu.\n",
      "Vexla registry error: package '%s' returned invalid JSON.\n"}},
    {RegistryMessage::integrity_mismatch, false,
     {"Vexla guvenlik hatasi: '%s' paketi BLAKE2b-256 butunluk dogrulamasindan gecemedi!\n"
      "  Beklenen (sunucu): %s\n  Hesaplanan       : %s\n",
      "Vexla security error: package '%s' failed BLAKE2b-256 integrity verification!\n"
      "  Expected (server): %s\n  Computed         : %s\n"}},
    {RegistryMessage::locked_digest_mismatch, false,
     {"Vexla guvenlik hatasi: '%s' kilitli butunluk ozetiyle uyusmuyor!\n  Kilitli   : %s\n  Indirilen : %s\n",
      "Vexla security error: '%s' does not match locked integrity digest!\n  Locked     : %s\n  Downloaded : %s\n"}},
    {RegistryMessage::version_unresolved, false,
     {"Vexla registry hatasi: paket surumu cozulemedi.\n", "Vexla registry error: failed to resolve package version.\n"}},
    {RegistryMessage::files_missing, false,
     {"Vexla registry hatasi: pakette 'files' alani eksik.\n",
      "Vexla registry error: package is missing 'files' field.\n"}},
    {RegistryMessage::file_list_invalid, false,
     {"Vexla registry hatasi: gecersiz paket dosya listesi.\n", "Vexla registry error: invalid package file list.\n"}},
    {RegistryMessage::unsafe_path, false,
     {"Vexla guvenlik hatasi: guvensiz paket dosya yolu reddedildi: '%s'\n",
      "Vexla security error: rejected unsafe package file path: '%s'\n"}},
    {RegistryMessage::directory_failed, false,
     {"Vexla registry hatasi: '%s' klasoru olusturulamadi.\n",
      "Vexla registry error: failed to create directory '%s'.\n"}},
    {RegistryMessage::deps_road_link, false,
     {"Vexla guvenlik hatasi: '%s' sembolik baglanti; uzerinden yazilmaz.\n",
      "Vexla security error: '%s' is a symbolic link; nothing is written through it.\n"}},
    {RegistryMessage::file_write_failed, false,
     {"Vexla registry hatasi: '%s' yazilamadi.\n", "Vexla registry error: failed to write '%s'.\n"}},
    {RegistryMessage::home_missing, false,
     {"Vexla login hatasi: HOME/USERPROFILE ortami bulunamadi.\n",
      "Vexla login error: HOME/USERPROFILE environment variable not found.\n"}},
    {RegistryMessage::credentials_write_failed, false,
     {"Vexla login hatasi: '%s' yazilamadi: %s\n", "Vexla login error: failed to write '%s': %s\n"}},
    {RegistryMessage::publish_no_manifest, false,
     {"Vexla publish hatasi: vexla.toml bulunamadi.\n", "Vexla publish error: vexla.toml not found.\n"}},
    {RegistryMessage::publish_name_invalid, false,
     {"Vexla publish hatasi: paket adi '%s' [a-z][a-z0-9_-]{1,63} kuralina uymali.\n",
      "Vexla publish error: package name '%s' must match [a-z][a-z0-9_-]{1,63}.\n"}},
    {RegistryMessage::publish_version_invalid, false,
     {"Vexla publish hatasi: surum '%s' gecerli MAJOR.MINOR.PATCH olmalidir.\n",
      "Vexla publish error: version '%s' must be valid MAJOR.MINOR.PATCH.\n"}},
    {RegistryMessage::publish_entry_missing, false,
     {"Vexla publish hatasi: kaynak dosyasi bulunamadi ('%s' veya 'src/lib.vxl').\n",
      "Vexla publish error: entry file not found ('%s' or 'src/lib.vxl').\n"}},
    {RegistryMessage::publish_check_failed, false,
     {"Vexla publish hatasi: tip/soz dizimi denetimi basarisiz; yayin iptal edildi.\n",
      "Vexla publish error: syntax/type check failed; publish aborted.\n"}},
    {RegistryMessage::publish_no_files, false,
     {"Vexla publish hatasi: paketlenecek dosya bulunamadi.\n", "Vexla publish error: no files found to package.\n"}},
    {RegistryMessage::publish_read_failed, false,
     {"Vexla publish hatasi: '%s' okunamadi.\n", "Vexla publish error: failed to read '%s'.\n"}},
    {RegistryMessage::publish_not_utf8, false,
     {"Vexla publish hatasi: '%s' gecerli UTF-8 degil.\n", "Vexla publish error: '%s' is not valid UTF-8.\n"}},
    {RegistryMessage::publish_not_authenticated, false,
     {"Vexla publish hatasi: oturum bulunamadi. Once 'vexla login' calistirin veya VEXLA_REGISTRY_TOKEN ayarlayin.\n",
      "Vexla publish error: not authenticated. Run 'vexla login' first or set VEXLA_REGISTRY_TOKEN.\n"}},
    {RegistryMessage::publish_too_many_files, false,
     {"Vexla publish hatasi: paketlenecek 32'den fazla dosya var (bir paket en fazla 32 dosya tasir).\n",
      "Vexla publish error: more than 32 files to package (a package holds at most 32).\n"}},
    {RegistryMessage::publish_too_large, false,
     {"Vexla publish hatasi: paket 4 MiB'tan buyuk; indirilemezdi.\n",
      "Vexla publish error: the package is larger than 4 MiB and could not be downloaded.\n"}},
    {RegistryMessage::publish_nul_byte, false,
     {"Vexla publish hatasi: '%s' NUL bayti iceriyor.\n", "Vexla publish error: '%s' holds a NUL byte.\n"}},
    {RegistryMessage::remove_delete_failed, false,
     {"Vexla remove hatasi: '%s' silinemedi.\n", "Vexla remove error: failed to delete '%s'.\n"}},
};

// A compile-time check handed the last enumerator. Adding, dropping or reordering a row stops the
// build instead of silently shifting every later message onto the wrong text.
static_assert(rows_follow_enum(kMessages, RegistryMessage::remove_delete_failed));

}  // namespace

// The variadic arguments must match the conversions of the row's format exactly, since vfprintf
// cannot check them. For example, http_error_detail takes one int and then three C strings, and
// integrity_mismatch takes three C strings. Callers pass outside text through printable_text
// first, and the format itself is always a fixed literal from the table.
void registry_message(RegistryMessage id, ...) {
    // Works only while the row at index i is for the enumerator whose value is i. There is no
    // bounds check, so an id past the last row reads beyond the array.
    const RegistryMessageRow& row = kMessages[static_cast<int>(id)];
    // The stream is fixed per message, not per call, so one message always goes to the same place.
    std::FILE* stream = row.to_stdout ? stdout : stderr;
    // Result lines on standard output stay before the error line.
    if (!row.to_stdout) std::fflush(stdout);
    va_list args;
    // id is the last named parameter, so va_start must name it for the variadic arguments to be
    // found.
    va_start(args, id);
    // ui_text picks which of the row's two formats is printed. The same argument list serves
    // either language because both formats take identical arguments.
    std::vfprintf(stream, ui_text(row.text), args);
    // Each va_start is paired with va_end before returning, and the list is used only once.
    va_end(args);
    // A result line is flushed as soon as it is written, so it is complete on standard output
    // before anything later.
    if (row.to_stdout) std::fflush(stdout);
}
