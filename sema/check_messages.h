// Messages of the type checker, by name (their texts are the rows of
// check_messages.cpp): all on standard output except the body-table
// allocation failure. Texts carry no line or column.
#pragma once

#include "platform/platform.h"

enum class CheckMessage {
    // type model
    undefined_generic,
    undefined_enum,
    undefined_struct_type,
    invalid_type,
    result_error_not_text,
    cyclic_struct,
    cyclic_generic,
    generic_mismatch,
    enum_identity,
    struct_identity,
    duplicate_symbol,
    symbol_table_full,
    // expressions
    f64_range,
    int_range,
    undefined_name,
    invalid_variant,
    variant_count,
    variant_type,
    propagate_on_right,
    logical_operands,
    numeric_operands,
    comparison_operands,
    equality_operands,
    negate_operand,
    not_operand,
    coalesce_left,
    coalesce_default,
    propagate_outside_function,
    propagate_operand,
    propagate_return_kind,
    propagate_error_type,
    from_json_argument,
    from_json_target,
    byte_cast_operand,
    argument_count,
    argument_type,
    length_count,
    length_type,
    one_argument,
    to_string_type,
    to_json_type,
    port_type,
    list_append_count,
    list_append_first,
    list_element_type,
    server_argument_count,
    undefined_function,
    call_argument_count,
    call_argument_type,
    return_not_inferred,
    undefined_struct,
    no_such_field,
    duplicate_initializer,
    field_value_type,
    missing_initializer,
    field_access_object,
    struct_not_found,
    array_element,
    index_type,
    index_object,
    // declarations and statements
    enum_table_full,
    duplicate_enum_member,
    duplicate_struct,
    struct_table_full,
    duplicate_field,
    duplicate_function,
    reserved_name,
    function_table_full,
    void_parameter,
    void_initializer,
    decl_type,
    assign_undefined,
    assign_constant,
    field_assign_struct,
    field_assign_missing,
    index_assign_target,
    assign_type,
    compound_types,
    print_type,
    if_condition,
    while_condition,
    for_condition,
    foreach_iterable,
    break_outside_loop,
    nested_function,
    parameter_not_inferred,
    missing_return,
    return_outside_function,
    void_return_value,
    return_type,
    bare_return,
    nested_struct,
    nested_enum,
    match_subject,
    match_variant,
    match_duplicate_arm,
    match_binding,
    match_missing_arm,
    // routes
    route_path_parameter,
    route_second_body,
    route_body_json,
    route_query_parameter,
    route_return,
    // resources
    body_table_memory,
    count,
};

const MessageRow<CheckMessage>& check_message_row(CheckMessage message);

// Prints one checker message (printf-style arguments).
template <class... Args>
void check_report(CheckMessage message, Args... args) {
    print_message(check_message_row(message), args...);
}

// The one checker failure that is a resource failure; written to standard error
// after standard output is flushed, so merged output keeps its order.
void check_report_body_table_failure();
