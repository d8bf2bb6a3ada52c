# Runs at install time, so the menu entry starts the program where this install puts it, also when
# `cmake --install --prefix` changes the prefix chosen at configure time.
# Set before: kasumiro_bindir, kasumiro_datadir (relative or absolute), kasumiro_template, kasumiro_work.
foreach(dir bindir datadir)
  if(IS_ABSOLUTE "${kasumiro_${dir}}")
    set(${dir} "${kasumiro_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${kasumiro_${dir}}")
  endif()
endforeach()
set(program "${bindir}/kasumiro")
if(program MATCHES "[\t\n\r]")
  message(FATAL_ERROR "A menu entry cannot hold a tab or a line break: ${program}")
endif()

# Exec takes the path quoted when it holds a blank or another reserved character, with '"', '`',
# '$' and '\' escaped inside the quotes and '%' doubled; then the value's backslashes are escaped.
set(exec_arg "${program}")
if(exec_arg MATCHES "[ \"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec_arg "${exec_arg}")
  string(REPLACE "\"" "\\\"" exec_arg "${exec_arg}")
  string(REPLACE "`" "\\`" exec_arg "${exec_arg}")
  string(REPLACE "$" "\\$" exec_arg "${exec_arg}")
  set(exec_arg "\"${exec_arg}\"")
endif()
string(REPLACE "%" "%%" exec_arg "${exec_arg}")
string(REPLACE "\\" "\\\\" KASUMIRO_DESKTOP_EXEC "${exec_arg}")
string(REPLACE "\\" "\\\\" KASUMIRO_DESKTOP_TRYEXEC "${program}")

configure_file("${kasumiro_template}" "${kasumiro_work}/kasumiro.desktop" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${kasumiro_work}/kasumiro.desktop")
