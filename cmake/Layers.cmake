# The layer graph, declared once: every folder of the core, the window and the command
# line, with the folders whose headers its sources include. CMakeLists.txt links each
# library to exactly these (tovane_layer_links); cmake/CheckLayers.cmake (ctest `layers`)
# refuses an #include of a folder that is not declared here and a declared folder that
# nothing includes; docs/layers.md is written from it (target `layers-doc`).
# Only variables and functions: the build includes it, and so do the check scripts.
#
# tovane_uses(FOLDER [TARGET name] [USES folders...] [LINKS targets...] [TESTS_USE folders...])
#   TARGET     the folder's target when it is not tovane_<FOLDER>
#   USES       the folders whose headers FOLDER's sources include; its target links theirs
#   LINKS      outside targets it links: a Qt6:: one lets it include Qt, tovane_version
#              lets it include the generated tovane/ headers
#   TESTS_USE  folders FOLDER/test/ may include beyond what FOLDER reaches (its tests link them)
# TOVANE_LAYER_FOLDERS lists every folder in the order declared, TOVANE_LAYERS the core
# libraries among them (those named tovane_<FOLDER>).
function(tovane_uses folder)
  cmake_parse_arguments(LAYER "" "TARGET" "USES;LINKS;TESTS_USE" ${ARGN})
  if(folder IN_LIST TOVANE_LAYER_FOLDERS)
    message(FATAL_ERROR "cmake/Layers.cmake: ${folder} is declared twice")
  endif()
  set(TOVANE_LAYER_FOLDERS ${TOVANE_LAYER_FOLDERS} ${folder} PARENT_SCOPE)
  if(LAYER_TARGET)
    set(TOVANE_TARGET_${folder} ${LAYER_TARGET} PARENT_SCOPE)
  else()
    set(TOVANE_TARGET_${folder} tovane_${folder} PARENT_SCOPE)
    set(TOVANE_LAYERS ${TOVANE_LAYERS} ${folder} PARENT_SCOPE)
  endif()
  set(TOVANE_USES_${folder} ${LAYER_USES} PARENT_SCOPE)
  set(TOVANE_LINKS_${folder} ${LAYER_LINKS} PARENT_SCOPE)
  set(TOVANE_TESTS_USE_${folder} ${LAYER_TESTS_USE} PARENT_SCOPE)
endfunction()

# The targets a folder's target links: those of the folders it uses, then its outside ones.
function(tovane_layer_links folder out)
  set(links)
  foreach(used ${TOVANE_USES_${folder}})
    list(APPEND links ${TOVANE_TARGET_${used}})
  endforeach()
  set(${out} ${links} ${TOVANE_LINKS_${folder}} PARENT_SCOPE)
endfunction()

set(TOVANE_LAYER_FOLDERS)
set(TOVANE_LAYERS)

tovane_uses(platform)
tovane_uses(formats   USES platform)
tovane_uses(gfx       USES platform)
tovane_uses(scan      USES formats platform)
tovane_uses(screen    USES gfx platform)
tovane_uses(writeback USES gfx formats platform scan LINKS ZLIB::ZLIB)
tovane_uses(emu       USES formats platform LINKS Mgba::mgba)
tovane_uses(exchange  USES gfx formats platform scan LINKS PNG::PNG GIF::GIF ZLIB::ZLIB TESTS_USE writeback)
tovane_uses(app/document TARGET tovane_document USES emu exchange gfx formats platform scan screen writeback)
tovane_uses(app       USES app/document exchange platform scan writeback)
tovane_uses(app/qt    TARGET tovane_qt USES app app/document emu exchange formats gfx platform scan LINKS tovane_version Qt6::Widgets)
tovane_uses(cli       TARGET tovane-cli USES app/document emu exchange gfx formats platform scan screen writeback LINKS tovane_version)
