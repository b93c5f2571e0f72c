# What the WebAssembly build adds to swapdemo.wasm: binaryen's optimiser,
# which makes the module about a fifth of what the linker leaves; the
# runner that starts it under node as a program, as ./swapdemo beside it and
# installed as bin/swapdemo, with the module as data in share/swapdemo, the
# same on every machine; and swapdemo.html, a page that holds both the
# module and its script, so that it runs opened from disk. node, which the
# toolchain file found, writes the page.
find_program(SWAPDEMO_WASM_OPT wasm-opt REQUIRED)

add_custom_command(TARGET swapdemo POST_BUILD
    COMMAND ${SWAPDEMO_WASM_OPT} -Oz --strip-debug --strip-producers
            $<TARGET_FILE:swapdemo> -o $<TARGET_FILE:swapdemo>
    COMMENT "Optimising swapdemo.wasm for size"
    VERBATIM)

configure_file(wasi/swapdemo.js swapdemo COPYONLY)

set(page ${PROJECT_BINARY_DIR}/swapdemo.html)
add_custom_command(OUTPUT ${page}
    COMMAND ${SWAPDEMO_NODE} ${PROJECT_SOURCE_DIR}/wasi/make-page.js
            ${PROJECT_SOURCE_DIR}/wasi/page.html $<TARGET_FILE:swapdemo> ${page}
    DEPENDS swapdemo wasi/page.html wasi/make-page.js
    COMMENT "Putting swapdemo.wasm into swapdemo.html"
    VERBATIM)
add_custom_target(swapdemo_page ALL DEPENDS ${page})

install(PROGRAMS ${PROJECT_BINARY_DIR}/swapdemo DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES $<TARGET_FILE:swapdemo> ${page} DESTINATION ${CMAKE_INSTALL_DATADIR}/swapdemo)
