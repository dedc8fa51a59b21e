# velmo_compare_export_names(SUBJECT EXPORTED EXPECTED_FILE): fails unless the
# names in the list variable EXPORTED are those of EXPECTED_FILE, one a line
# ('#' starts a comment), no more and no fewer; SUBJECT names what exported
# them in the messages. Included by the checks of a DLL's export table and of
# its module-definition file.
function(velmo_compare_export_names subject exported_variable expected_file)
  set(exported ${${exported_variable}})
  file(STRINGS ${expected_file} lines)
  set(expected "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND expected "${line}")
    endif()
  endforeach()

  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  if(exported)
    list(REMOVE_ITEM missing ${exported})
  endif()
  if(extra OR missing)
    list(JOIN extra "\n  " extra)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "${subject}:\nexported beyond the list:\n  ${extra}\nmissing:\n  ${missing}")
  endif()
endfunction()
