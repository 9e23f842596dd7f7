# Installs the build into a fresh prefix with a blank in its path, as `make install` does, and
# checks the desktop entry: valid, with the icon, and naming the installed program, which runs.
# Run by CTest: cmake -DBUILD_DIR=<build> -DWORK=<scratch folder> -P install_test.cmake
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/my prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(entry "${prefix}/share/applications/zarfo.desktop")
execute_process(COMMAND desktop-file-validate "${entry}" RESULT_VARIABLE invalid
                OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(invalid)
  message(FATAL_ERROR "${entry} is no valid desktop entry: ${report}")
endif()

file(STRINGS "${entry}" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=\"${prefix}/bin/zarfo\"")
  message(FATAL_ERROR "the entry names another program: ${exec}")
endif()
file(STRINGS "${entry}" icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=zarfo" OR NOT EXISTS "${prefix}/share/icons/hicolor/scalable/apps/zarfo.svg")
  message(FATAL_ERROR "the entry's icon is not installed: ${icon}")
endif()

# The program that the entry names runs: a malformed restart argument ends it with exit code 1.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen
                        "XDG_DATA_HOME=${WORK}/share" "${prefix}/bin/zarfo" "sel=x;"
                RESULT_VARIABLE code ERROR_VARIABLE errors)
if(NOT code EQUAL 1 OR NOT errors MATCHES "\"x\"")
  message(FATAL_ERROR "the installed program did not run: ${code} ${errors}")
endif()
