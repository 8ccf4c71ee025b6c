# Shared build helpers.

# mirelune_library(NAME): a static library of every .cpp/.h in the calling folder.
function(mirelune_library name)
    file(GLOB _src CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(NOT _src)
        set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# mirelune_tests(LIBS ...): one QtTest executable per tst_*.cpp in the calling folder.
# A test source can carry lines of the form
#   // ctest: LIBS widgets editors        extra libraries to link
#   // ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse
#   // ctest: SCALES 1 2                  run once per QT_SCALE_FACTOR; the test for
#                                        factor N > 1 is named <area>.<name>_xN
# (a test that takes the "pulse" lock also runs serially)
# so that adding a test never touches a shared list.
function(mirelune_tests)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    get_filename_component(_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    foreach(_file ${_tests})
        get_filename_component(_name ${_file} NAME_WE)
        set(_target ${_area}_${_name})
        add_executable(${_target} ${_file})
        target_link_libraries(${_target} PRIVATE testcommon ${T_LIBS} Qt5::Test)
        set(_libs "")
        set(_props TIMEOUT 120)
        set(_scales 1)
        file(STRINGS ${_file} _lines REGEX "^// ctest: ")
        foreach(_line ${_lines})
            string(REGEX REPLACE "^// ctest: " "" _line "${_line}")
            separate_arguments(_words UNIX_COMMAND "${_line}")
            list(POP_FRONT _words _kind)
            if(_kind STREQUAL "LIBS")
                list(APPEND _libs ${_words})
            elseif(_kind STREQUAL "PROPERTIES")
                list(APPEND _props ${_words})
            elseif(_kind STREQUAL "SCALES")
                set(_scales ${_words})
            endif()
        endforeach()
        if(_libs)
            target_link_libraries(${_target} PRIVATE ${_libs})
        endif()
        # Instrumented builds run five to fifteen times slower: only the limits of the whole
        # test grow, never a time the test itself checks.
        if(MIRELUNE_SANITIZE)
            set(_scaled "")
            set(_next_is_limit FALSE)
            foreach(_word ${_props})
                if(_next_is_limit)
                    math(EXPR _word "${_word} * 6")
                endif()
                set(_next_is_limit FALSE)
                if(_word STREQUAL "TIMEOUT")
                    set(_next_is_limit TRUE)
                endif()
                list(APPEND _scaled ${_word})
            endforeach()
            set(_props ${_scaled})
        endif()
        # Tests on the sound server run alone: real-time playback and recording lose
        # blocks when other tests load the machine.
        if("pulse" IN_LIST _props)
            list(APPEND _props RUN_SERIAL TRUE)
        endif()
        foreach(_scale ${_scales})
            set(_test ${_area}.${_name})
            if(NOT _scale EQUAL 1)
                set(_test ${_test}_x${_scale})
            endif()
            add_test(NAME ${_test} COMMAND ${_target})
            set_tests_properties(${_test} PROPERTIES ${_props}
                ENVIRONMENT "MIRELUNE_TEST_MEDIA=${CMAKE_BINARY_DIR}/testmedia;MIRELUNE_BUILD_DIR=${CMAKE_BINARY_DIR};MIRELUNE_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_SCALE_FACTOR=${_scale}")
        endforeach()
    endforeach()
endfunction()

# mirelune_skin(NAME OUT_VAR [TEST]): draws the skin with tools/skingen into the build tree
# (the flat test skin with TEST) and compiles it as resource collection NAME; OUT_VAR gets
# the generated source to add to a library, whose code then calls Q_INIT_RESOURCE(NAME).
function(mirelune_skin name outvar)
    cmake_parse_arguments(S "TEST" "" "" ${ARGN})
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(_qrc ${_dir}/${name}.qrc)
    set(_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
    set(_flags "")
    if(S_TEST)
        set(_flags --test)
    endif()
    # PNG data does not compress further; storing it plainly keeps rcc quick. In sanitizer
    # builds the generator's thread pool runs in uninstrumented Qt, whose reports say nothing
    # about our code: the build does not stop for them.
    add_custom_command(OUTPUT ${_cpp}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            TSAN_OPTIONS=report_bugs=0
            $<TARGET_FILE:skingen> ${_flags} --fonts ${CMAKE_SOURCE_DIR}/resources/fonts
            --out ${_dir} --qrc ${_qrc}
        COMMAND Qt5::rcc --no-compress --name ${name} --output ${_cpp} ${_qrc}
        DEPENDS skingen
        COMMENT "Drawing the ${name} images"
        VERBATIM)
    set_source_files_properties(${_cpp} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
    set(${outvar} ${_cpp} PARENT_SCOPE)
endfunction()
