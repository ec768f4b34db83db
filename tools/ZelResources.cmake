# Form-stream resources written at build time from their readable text form.
set(ZEL_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The build tools' folder")
set(ZEL_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python 3 for the build tools")

# zel_form_resource(target name textfile [ASSISTANT]): links the stream written from
# textfile into target as the RCDATA resource of that name. An assistant page's stream may
# hold only the value types that the assistant's reader knows.
function(zel_form_resource target name text)
  cmake_parse_arguments(Z "ASSISTANT" "" "" ${ARGN})
  set(mode "")
  if(Z_ASSISTANT)
    set(mode --assistant)
  endif()
  get_filename_component(text ${text} ABSOLUTE)
  get_filename_component(stem ${text} NAME_WE)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.bin)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.rc)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${ZEL_PYTHON3} ${ZEL_TOOLS_DIR}/zelres.py ${mode} ${text} ${bin}
    DEPENDS ${text} ${ZEL_TOOLS_DIR}/zelres.py
    COMMENT "Writing form stream ${name} from ${stem}")
  file(WRITE ${rc} "${name} RCDATA \"${bin}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${bin})
  target_sources(${target} PRIVATE ${rc})
endfunction()

# zel_assistant_forms(target): the crash reporter's own assistant pages, each as the
# resource "TZE" + its upper-cased name, the names that "Assistant<n>" settings use.
set(ZEL_ASSISTANT_FORMS ContactForm ScrShotForm FreeTextForm CACHE INTERNAL "The reporter's assistant pages")
function(zel_assistant_forms target)
  foreach(form ${ZEL_ASSISTANT_FORMS})
    string(TOUPPER ${form} upper)
    zel_form_resource(${target} TZE${upper} ${ZEL_TOOLS_DIR}/../crash/res/${form}.zelres ASSISTANT)
  endforeach()
endfunction()

# zel_settings_resource(target textfile): the crash reporter's settings "TZELEXCEPT", with
# the reporter's assistant pages beside them.
function(zel_settings_resource target text)
  zel_form_resource(${target} TZELEXCEPT ${text})
  zel_assistant_forms(${target})
endfunction()

# zel_bitmap_resource(target name picturefile): links the 32-bit bitmap written from the
# picture text (tools/zelbmp.py) into target as the BITMAP resource of that name.
function(zel_bitmap_resource target name text)
  get_filename_component(text ${text} ABSOLUTE)
  get_filename_component(stem ${text} NAME_WE)
  set(bmp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.bmp)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_bmp.rc)
  add_custom_command(OUTPUT ${bmp}
    COMMAND ${ZEL_PYTHON3} ${ZEL_TOOLS_DIR}/zelbmp.py ${text} ${bmp}
    DEPENDS ${text} ${ZEL_TOOLS_DIR}/zelbmp.py
    COMMENT "Writing bitmap ${name} from ${stem}")
  file(WRITE ${rc} "${name} BITMAP \"${bmp}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${bmp})
  target_sources(${target} PRIVATE ${rc})
endfunction()
