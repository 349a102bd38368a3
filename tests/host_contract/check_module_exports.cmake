# Checks the symbol tables of the built module.
#
#   cmake -DFORMAT=pe  -DTOOL=<objdump for PE> -DMODULE=zelvane.dll -P check_module_exports.cmake
#   cmake -DFORMAT=elf -DTOOL=<nm>             -DMODULE=zelvane.so  -P check_module_exports.cmake
#
# pe: a 32-bit x86 DLL with a base relocation table, exporting exactly one
# undecorated name, GetFilterTable, at ordinal 1, and importing from no DLL but
# KERNEL32.dll and msvcrt.dll. elf: the dynamic symbol table defines exactly one
# symbol, the function GetFilterTable.
# Any failure, a missing tool included, ends the script with an error.

if(NOT FORMAT MATCHES "^(pe|elf)$")
  message(FATAL_ERROR "FORMAT must be pe or elf, not '${FORMAT}'")
endif()
if(NOT TOOL OR NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "the symbol table tool was not found (TOOL='${TOOL}'): "
                      "install binutils (elf) or binutils-mingw-w64-i686 (pe) and configure again")
endif()
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "module '${MODULE}' does not exist")
endif()

set(failures "")
# Records the outcome of a check whose result is in the variable named `result`.
macro(expect result description)
  if(${result})
    message(STATUS "ok: ${description}")
  else()
    list(APPEND failures "${description}")
    message(STATUS "FAILED: ${description}")
  endif()
endmacro()

function(run_tool out)
  execute_process(COMMAND "${TOOL}" ${ARGN} "${MODULE}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${TOOL} ${ARGN} ${MODULE}' failed (${status}): ${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

if(FORMAT STREQUAL "pe")
  run_tool(header -f)
  set(is_pei FALSE)
  if(header MATCHES "file format pei-i386\n")
    set(is_pei TRUE)
  endif()
  expect(is_pei "file format pei-i386")

  run_tool(dump -p)
  set(is_dll FALSE)
  if(dump MATCHES "Characteristics 0x([0-9a-fA-F]+)")
    math(EXPR dll_bit "0x${CMAKE_MATCH_1} & 0x2000")
    if(dll_bit)
      set(is_dll TRUE)
    endif()
  endif()
  expect(is_dll "the image is a DLL (characteristic 0x2000)")

  set(has_relocations FALSE)
  if(dump MATCHES "Entry 5 [0-9a-fA-F]+ ([0-9a-fA-F]+) Base Relocation Directory")
    math(EXPR relocation_size "0x${CMAKE_MATCH_1}")
    if(relocation_size GREATER 0)
      set(has_relocations TRUE)
    endif()
  endif()
  expect(has_relocations "a base relocation table is present")

  # Export address table rows read "[   0] +base[   1] 16d0 Export RVA"; the
  # name table follows "[Ordinal/Name Pointer] Table" up to the next blank line.
  string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" address_rows "${dump}")
  set(one_export_at_ordinal_one FALSE)
  if(address_rows MATCHES "^\\+base\\[ *1\\]$")
    set(one_export_at_ordinal_one TRUE)
  endif()
  expect(one_export_at_ordinal_one "one export address, at ordinal 1 (found '${address_rows}')")

  set(names "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" name_table)
  if(NOT name_table EQUAL -1)
    string(SUBSTRING "${dump}" ${name_table} -1 name_text)
    string(FIND "${name_text}" "\n\n" name_end)
    string(SUBSTRING "${name_text}" 0 ${name_end} name_text)
    string(REGEX MATCHALL "\n[ \t]*\\[ *[0-9]+\\] [^\n]*" name_rows "${name_text}")
    foreach(row IN LISTS name_rows)
      string(REGEX REPLACE "^\n[ \t]*\\[ *[0-9]+\\] " "" name "${row}")
      string(STRIP "${name}" name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(only_name FALSE)
  if(names STREQUAL "GetFilterTable")
    set(only_name TRUE)
  endif()
  expect(only_name "exactly one export name, GetFilterTable, undecorated (found '${names}')")

  string(REGEX MATCHALL "DLL Name: [^\n]*" import_rows "${dump}")
  set(imports "")
  set(unexpected "")
  foreach(row IN LISTS import_rows)
    string(REGEX REPLACE "^DLL Name: " "" dll "${row}")
    string(STRIP "${dll}" dll)
    list(APPEND imports "${dll}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "^(kernel32|msvcrt)\\.dll$")
      list(APPEND unexpected "${dll}")
    endif()
  endforeach()
  set(system_imports_only FALSE)
  if(imports AND NOT unexpected)
    set(system_imports_only TRUE)
  endif()
  expect(system_imports_only "imports only KERNEL32.dll and msvcrt.dll (found '${imports}')")
else()
  run_tool(symbols -D --defined-only)
  string(REGEX MATCHALL "[^\n]+" rows "${symbols}")
  list(LENGTH rows row_count)
  set(only_export FALSE)
  if(row_count EQUAL 1 AND rows MATCHES "^[0-9a-fA-F]+ T GetFilterTable$")
    set(only_export TRUE)
  endif()
  expect(only_export "the only defined dynamic symbol is the function GetFilterTable (found '${rows}')")
endif()

if(failures)
  list(LENGTH failures count)
  message(FATAL_ERROR "${count} check(s) of ${MODULE} failed")
endif()
