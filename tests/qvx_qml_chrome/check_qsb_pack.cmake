# Dumps the baked icon shader pack with qsb and checks its variants and its resource layout, which the
# ShaderEffect fills by name and offset.
execute_process(COMMAND "${QSB}" -d "${PACK}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qsb -d failed on ${PACK}")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${dump}")
foreach(variant "SPIR-V 100" "GLSL 100 es" "GLSL 120" "GLSL 150" "HLSL 50" "MSL 12")
  if(NOT flat MATCHES "Shader [0-9]: ${variant} \\[Standard\\]")
    message(FATAL_ERROR "no ${variant} variant")
  endif()
endforeach()
foreach(member "qt_Matrix\", \"offset\": 0," "foreground_color\", \"offset\": 64," "source_extent\", \"offset\": 80,"
               "output_extent\", \"offset\": 88," "qt_Opacity\", \"offset\": 96,"
               "lcd_subpixel_order\", \"offset\": 100,")
  string(FIND "${flat}" "\"name\": \"${member}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "member not at its offset: ${member}")
  endif()
endforeach()
foreach(expected "\"blockName\": \"buf\"" "\"set\": 0, \"size\": 104,"
                 "\"binding\": 1, \"name\": \"icon_source\"" "\"binding\": 2, \"name\": \"background_source\"")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing: ${expected}")
  endif()
endforeach()
