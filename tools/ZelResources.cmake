# Form-stream resources written at build time from their readable text form.
set(ZEL_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The build tools' folder")
set(ZEL_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python 3 for the build tools")

# _zel_resource(target kind name textfile [options...]): links the resource of that name
# and kind (RCDATA or BITMAP) into target, written from textfile by the tool of its kind.
# Each resource is written and compiled once per build tree, into an object library of its
# own under resources/, whichever and however many targets carry it.
function(_zel_resource target kind name text)
  get_filename_component(text ${text} ABSOLUTE)
  get_filename_component(stem ${text} NAME_WE)
  string(MD5 key "${kind}|${name}|${text}|${ARGN}")
  string(SUBSTRING ${key} 0 8 key)
  set(lib zelres_${stem}_${key})
  if(NOT TARGET ${lib})
    set(dir ${CMAKE_BINARY_DIR}/resources)
    if(kind STREQUAL "BITMAP")
      set(data ${dir}/${stem}_${key}.bmp)
      set(tool ${ZEL_TOOLS_DIR}/zelbmp.py)
      set(what "bitmap")
    else()
      set(data ${dir}/${stem}_${key}.bin)
      set(tool ${ZEL_TOOLS_DIR}/zelres.py)
      set(what "form stream")
    endif()
    set(rc ${dir}/${stem}_${key}.rc)
    add_custom_command(OUTPUT ${data}
      COMMAND ${ZEL_PYTHON3} ${tool} ${ARGN} ${text} ${data}
      DEPENDS ${text} ${tool}
      COMMENT "Writing ${what} ${name} from ${stem}")
    file(WRITE ${rc} "${name} ${kind} \"${data}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${data})
    add_library(${lib} OBJECT ${rc} ${data})
  endif()
  target_link_libraries(${target} PRIVATE ${lib})
endfunction()

# zel_form_resource(target name textfile [ASSISTANT]): links the stream written from
# textfile into target as the RCDATA resource of that name. An assistant page's stream may
# hold only the value types that the assistant's reader knows.
function(zel_form_resource target name text)
  cmake_parse_arguments(Z "ASSISTANT" "" "" ${ARGN})
  set(mode "")
  if(Z_ASSISTANT)
    set(mode --assistant)
  endif()
  _zel_resource(${target} RCDATA ${name} ${text} ${mode})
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
  _zel_resource(${target} BITMAP ${name} ${text})
endfunction()
