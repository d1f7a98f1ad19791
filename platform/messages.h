// Message tables and their printer: rows keyed by an enum, each with its
// texts in both languages and its stream; the checks that keep a table in
// its enum's order and its forms in agreement; and the origin line that
// names the module a message is about. Included through platform/platform.h,
// whose byte classes it reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

// ---- message rows ---------------------------------------------------------------

// The stream a message goes to.
enum class MessageStream : unsigned char { out, err };

// One message. Message tables are arrays of rows keyed by an enum: each row
// names its enumerator in `id`, and the rows follow the enum's order, one per
// enumerator, so a message is the row at its enumerator's index. The enum
// ends in `count`, which names no message; every table is followed by
//     static_assert(message_table_in_step<kMessages, SomeMessage::count>());
// so that a new message is an enumerator before `count` and a row in the
// same place, and nothing else changes: a build whose table is out of step
// stops naming the first row at fault and what is wrong with it.
//
// The texts are printf formats. `en` is null for a message with one text in
// both languages (the front end, the checker and the interpreter speak Turkish
// only). A message with colour forms has `tr_color` (and `en_color` when it
// has `en`): they are shown when colour goes to the row's stream.
//
// A call passes the arguments once, in one order, to every form. A form that
// needs them in another order names them by position ("%2$s ... %1$s"); a
// form may leave off arguments at the end (a plain form without the colour
// form's elapsed time), never one before an argument it shows.
template <class Enum>
struct MessageRow {
    Enum id;
    MessageStream stream;
    const char* tr;
    const char* en = nullptr;
    const char* tr_color = nullptr;
    const char* en_color = nullptr;
};

// ---- what a printf form reads ---------------------------------------------------

// The table checks below and the debug check of each call read the forms
// through these.
namespace message_detail {

// What an argument is when it goes through a C variadic call, which is all
// that a form and its arguments have to agree on.
enum class ArgClass : unsigned char { none, int32, int64, floating, text, pointer };

constexpr std::size_t kArgsMax = 8;

// The arguments a printf format reads, by position. Not `valid` for a format
// this checker does not take: numbered and unnumbered conversions mixed, a
// numbered argument left out before one that is shown or read as two classes,
// more than kArgsMax arguments, or a conversion no message needs (%n, %m,
// long double, wide characters).
struct FormSignature {
    ArgClass args[kArgsMax] = {};
    std::size_t count = 0;
    bool valid = true;
};

// The class read by conversion `conversion` with length modifier `length`
// ('l' for l, ll, j, z and t; 'h' for h and hh; 0 for none).
constexpr ArgClass conversion_class(char conversion, char length) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': return length == 'l' ? ArgClass::int64 : ArgClass::int32;
    case 'c': return length == 0 ? ArgClass::int32 : ArgClass::none;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return length == 0 ? ArgClass::floating : ArgClass::none;
    case 's': return length == 0 ? ArgClass::text : ArgClass::none;
    case 'p': return length == 0 ? ArgClass::pointer : ArgClass::none;
    default: return ArgClass::none;
    }
}

constexpr bool note_arg(FormSignature& signature, std::size_t position, ArgClass read) {
    if (position == 0 || position > kArgsMax || read == ArgClass::none) return false;
    ArgClass& slot = signature.args[position - 1];
    if (slot != ArgClass::none && slot != read) return false;
    slot = read;
    if (position > signature.count) signature.count = position;
    return true;
}

constexpr FormSignature form_signature(const char* form) {
    FormSignature signature;
    std::size_t next = 1;  // the next unnumbered argument
    bool numbered = false, unnumbered = false;
    for (const char* p = form; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        std::size_t position = 0;
        const char* digits = p;
        while (is_ascii_digit(*digits)) position = position * 10 + static_cast<std::size_t>(*digits++ - '0');
        if (*digits == '$' && digits != p) {
            numbered = true;
            p = digits + 1;
        } else {
            position = 0;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') ++p;
        for (int part = 0; part < 2; ++part) {  // width, then precision after '.'
            if (part == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') {
                // A width or precision taken from the arguments: unnumbered forms only.
                if (position != 0) signature.valid = false;
                unnumbered = true;
                if (!note_arg(signature, next++, ArgClass::int32)) signature.valid = false;
                ++p;
            }
            while (is_ascii_digit(*p)) ++p;
        }
        char length = 0;
        if (*p == 'h') {
            length = 'h';
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            length = 'l';
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'j' || *p == 'z' || *p == 't') {
            length = 'l';
            ++p;
        }
        if (*p == '\0') {
            signature.valid = false;
            break;
        }
        if (position == 0) {
            unnumbered = true;
            position = next++;
        }
        if (!note_arg(signature, position, conversion_class(*p, length))) signature.valid = false;
    }
    if (numbered && unnumbered) signature.valid = false;
    for (std::size_t i = 0; i < signature.count; ++i) {
        if (signature.args[i] == ArgClass::none) signature.valid = false;
    }
    return signature;
}

// Both formats are valid and read the same class at every position both read.
constexpr bool forms_agree(const char* first, const char* second) {
    FormSignature a = form_signature(first), b = form_signature(second);
    if (!a.valid || !b.valid) return false;
    for (std::size_t i = 0; i < a.count && i < b.count; ++i) {
        if (a.args[i] != b.args[i]) return false;
    }
    return true;
}

// What keeps a message table out of step, and at which row.
enum class TableFault : unsigned char {
    none,
    row_names_another_enumerator,
    enumerator_without_row,
    row_past_count,
    forms_not_allowed,
    form_not_readable,
    forms_disagree,
};

struct TableCheck {
    std::size_t row = 0;
    TableFault fault = TableFault::none;
};

// The fault of a row's forms: they exist as MessageRow says, this checker
// reads each, and they agree on their arguments.
template <class Enum>
constexpr TableFault row_forms_fault(const MessageRow<Enum>& row) {
    if (!row.tr || (!row.tr_color && row.en_color)) return TableFault::forms_not_allowed;
    if (row.tr_color && !row.en != !row.en_color) return TableFault::forms_not_allowed;
    const char* forms[] = {row.tr, row.en, row.tr_color, row.en_color};
    for (const char* form : forms) {
        if (form && !form_signature(form).valid) return TableFault::form_not_readable;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (forms[i] && forms[j] && !forms_agree(forms[i], forms[j])) return TableFault::forms_disagree;
        }
    }
    return TableFault::none;
}

// The first row out of the enum's order, or the first enumerator without a row.
template <class Enum, std::size_t N>
constexpr TableCheck order_fault(const MessageRow<Enum> (&rows)[N], Enum count) {
    const std::size_t enumerators = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= enumerators) return {i, TableFault::row_past_count};
        if (static_cast<std::size_t>(rows[i].id) != i) return {i, TableFault::row_names_another_enumerator};
    }
    if (N < enumerators) return {N, TableFault::enumerator_without_row};
    return {};
}

// The first row whose forms are at fault.
template <class Enum, std::size_t N>
constexpr TableCheck forms_fault(const MessageRow<Enum> (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (TableFault fault = row_forms_fault(rows[i]); fault != TableFault::none) return {i, fault};
    }
    return {};
}

// Stops the build at a table's fault: the compiler names the row's index
// (Row = ...), the enumerator of that index (Message = ...) and the table.
template <auto Message, std::size_t Row, TableFault Fault>
constexpr bool table_row_in_step() {
    static_assert(Fault != TableFault::row_names_another_enumerator,
                  "message row Row names another enumerator than Message: a row is missing, extra or out of the "
                  "enum's order at or above it");
    static_assert(Fault != TableFault::enumerator_without_row,
                  "Message has no message row: the table ends before the enum's count");
    static_assert(Fault != TableFault::row_past_count,
                  "message row Row stands at or past the enum's count: a row too many, or its enumerator missing");
    static_assert(Fault != TableFault::forms_not_allowed,
                  "message row Row has forms MessageRow does not allow: a Turkish text is missing, or a colour "
                  "form is missing beside another");
    static_assert(Fault != TableFault::form_not_readable,
                  "a form of message row Row is one the checker does not read: numbered and unnumbered "
                  "arguments mixed, an argument left out before one shown, or a conversion no message needs");
    static_assert(Fault != TableFault::forms_disagree,
                  "the forms of message row Row read different arguments at one position");
    return true;
}

template <class T>
constexpr ArgClass arg_class() {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return ArgClass::pointer;
    } else if constexpr (std::is_pointer_v<T>) {
        return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ? ArgClass::text : ArgClass::pointer;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ArgClass::floating;
    } else {
        static_assert(std::is_integral_v<T>, "message arguments are numbers and pointers (a text as c_str())");
        return sizeof(T) <= sizeof(int) ? ArgClass::int32 : ArgClass::int64;
    }
}

}  // namespace message_detail

// ---- the checks every table passes ----------------------------------------------

// True when there is one row per enumerator before `count`, each at its
// enumerator's index.
template <class Enum, std::size_t N>
constexpr bool rows_in_enum_order(const MessageRow<Enum> (&rows)[N], Enum count) {
    return message_detail::order_fault(rows, count).fault == message_detail::TableFault::none;
}

// True when every row has the forms MessageRow allows and they agree on the
// arguments they read.
template <class Enum, std::size_t N>
constexpr bool forms_agree_in_each_row(const MessageRow<Enum> (&rows)[N]) {
    return message_detail::forms_fault(rows).fault == message_detail::TableFault::none;
}

// Both checks, for the build: a table that fails one stops it at its first
// row at fault, named with what is wrong there.
template <const auto& Rows, auto Count>
constexpr bool message_table_in_step() {
    constexpr message_detail::TableCheck order = message_detail::order_fault(Rows, Count);
    constexpr message_detail::TableCheck forms = message_detail::forms_fault(Rows);
    using Enum = decltype(Count);
    return message_detail::table_row_in_step<static_cast<Enum>(order.row), order.row, order.fault>() &&
           message_detail::table_row_in_step<static_cast<Enum>(forms.row), forms.row, forms.fault>();
}

// ---- printing -------------------------------------------------------------------

namespace message_detail {

// True when `form` reads no more arguments than `count` and each as its class
// (a text also fits %p).
bool arguments_fit(const char* form, const ArgClass* classes, std::size_t count);
// Ends the program after naming `form`: a call passed arguments it cannot read.
[[noreturn]] void arguments_do_not_fit(const char* form);
// Ends the program after naming the index of a message its table lacks.
[[noreturn]] void row_missing(std::size_t index);

// The form of the row's texts for the message language and, when it has
// colour forms, for whether colour goes to `stream`.
const char* pick_form(MessageStream stream, const char* tr, const char* en, const char* tr_color, const char* en_color);
std::FILE* stream_file(MessageStream stream);
// printf into a string.
std::string format_text(const char* form, ...);
// printf onto a stream.
void write_text(std::FILE* stream, const char* form, ...);
// The origin line of the current origin onto `stream`, when there is one to write.
void write_origin(std::FILE* stream);

// The form of `row` that `args` fill: Turkish or English by the message
// language, the colour form when the row has one and colour goes to its stream.
template <class Enum, class... Args>
const char* form_for(const MessageRow<Enum>& row, Args...) {
#ifndef NDEBUG
    // Every form the row has, not only the one shown, must read what the call passes.
    const ArgClass classes[] = {arg_class<Args>()..., ArgClass::none};
    for (const char* form : {row.tr, row.en, row.tr_color, row.en_color}) {
        if (form && !arguments_fit(form, classes, sizeof...(Args))) arguments_do_not_fit(form);
    }
#endif
    return pick_form(row.stream, row.tr, row.en, row.tr_color, row.en_color);
}

}  // namespace message_detail

// The text of the message, for a caller that passes it on.
template <class Enum, class... Args>
std::string format_message(const MessageRow<Enum>& row, Args... args) {
    return message_detail::format_text(message_detail::form_for(row, args...), args...);
}

// The row of `id`. Debug builds stop an id past the end of the table, which
// only a table without its order check or an id made from a number can reach.
template <class Enum, std::size_t N>
const MessageRow<Enum>& message_row(const MessageRow<Enum> (&rows)[N], Enum id) {
    std::size_t index = static_cast<std::size_t>(id);
#ifndef NDEBUG
    if (index >= N) message_detail::row_missing(index);
#endif
    return rows[index];
}

template <class Enum, std::size_t N, class... Args>
std::string format_message(const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    return format_message(message_row(rows, id), args...);
}

// Prints the message on its stream: the text format_message gives, written
// without a heap allocation of its own, so that out-of-memory lines print too.
// Debug builds check every call against all the forms of its row, not only
// the one shown: arguments that one of them cannot read, in number or kind,
// end the program with the form named (form_for).
template <class Enum, class... Args>
void print_message(const MessageRow<Enum>& row, Args... args) {
    std::FILE* stream = message_detail::stream_file(row.stream);
    message_detail::write_origin(stream);
    message_detail::write_text(stream, message_detail::form_for(row, args...), args...);
}

template <class Enum, std::size_t N, class... Args>
void print_message(const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    print_message(message_row(rows, id), args...);
}

// Prints the message on `stream` rather than its row's, colour following
// that stream: one text that is a hint after an error on standard error and
// the answer to a request on standard output.
template <class Enum, std::size_t N, class... Args>
void print_message_on(MessageStream stream, const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    MessageRow<Enum> row = message_row(rows, id);
    row.stream = stream;
    print_message(row, args...);
}

// ---- where a message comes from -------------------------------------------------

// The module an error of the front end or the checker is about: its resolved
// path and, for a module other than the entry file, the line and column of
// the entry file's import through which the load first reached it. A
// language server that reads a `check` child's output needs it: the lines
// themselves name no file or a file of their own choosing.
struct MessageOrigin {
    std::string_view path;  // must outlive every scope that holds it
    int import_line = 0;    // 0: the entry file itself
    int import_column = 0;
};

// The environment variable through which a language server asks `check` for
// origin lines; its value is their mark.
constexpr char kMessageOriginMarkEnv[] = "VEXLA_LSP_ORIGIN_MARK";

// Turns origin lines on. From then on every message printed while the origin
// of an imported module is current comes after one line on its own stream:
// `mark`, the import's line, its column and the module's path, separated by
// one blank, the path with '%' and control bytes written as %XX. The entry
// file's own messages get none. A mark is 16 to 64 ASCII letters and digits,
// so that no text a message shows can pass for one; false, and nothing
// changes, for any other.
bool message_origins_enable(std::string_view mark);

// Reads an origin line of `mark` (without its line end) into `origin`, whose
// path then points into `path`; false for any other line.
bool message_origin_read(std::string_view line, std::string_view mark, MessageOrigin& origin, std::string& path);

// Makes `origin` current while it lives; the one current before comes back.
class MessageOriginScope {
public:
    explicit MessageOriginScope(const MessageOrigin& origin);
    MessageOriginScope(const MessageOriginScope&) = delete;
    MessageOriginScope& operator=(const MessageOriginScope&) = delete;
    ~MessageOriginScope();

private:
    MessageOrigin previous_;
};
