# Run with `cmake -P`: the version text rule of cmake/CorvaneVersion.cmake on a few versions.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CorvaneVersion.cmake)

set(failed FALSE)
# major, minor, build, expected text
foreach(case "3;4;0;3.40" "3;4;12;3.412" "10;0;1;10.01")
    list(GET case 0 major)
    list(GET case 1 minor)
    list(GET case 2 build)
    list(GET case 3 expected)
    corvane_version_text(text ${major} ${minor} ${build})
    if(NOT text STREQUAL expected)
        message(SEND_ERROR "${major}.${minor}.${build} gives \"${text}\", not \"${expected}\"")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the version text rule is broken")
endif()
