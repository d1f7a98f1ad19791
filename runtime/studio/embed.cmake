# Joins the studio page (index.html with its "@include FILE@" lines replaced by
# those files) and writes it as a C array for the runtime library.
# Inputs: STUDIO_DIR (the page sources), OUTPUT (the C file to write).
file(READ ${STUDIO_DIR}/index.html page)
string(REGEX MATCHALL "@include [A-Za-z0-9_.-]+@" includes "${page}")
foreach(marker ${includes})
  string(REGEX REPLACE "@include ([A-Za-z0-9_.-]+)@" "\\1" name "${marker}")
  file(READ ${STUDIO_DIR}/${name} content)
  string(REPLACE "${marker}" "${content}" page "${page}")
endforeach()

get_filename_component(out_dir ${OUTPUT} DIRECTORY)
set(joined ${out_dir}/studio.html)
file(WRITE ${joined} "${page}")
file(READ ${joined} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "/* Generated from runtime/studio by embed.cmake; edit the sources there. */\n"
  "#include <stddef.h>\n\n"
  "const char vexla_studio_page_data[] = {\n${bytes}0x00};\n"
  "const size_t vexla_studio_page_size = ${size};\n")
# Rewrite only on change, so an unchanged page does not rebuild the library.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
