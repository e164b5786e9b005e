# qlm_folder_library(NAME FOLDER SOURCES...): the library of one source folder.
#
# Headers are included as "folder/name.h". Each folder library puts on its
# include path a directory that holds one link, named after the folder and
# pointing at it, and nothing else. A source therefore sees the headers of its
# own folder and of the folder libraries it links, and no others: including a
# header of a folder that is not linked fails to compile, which keeps the
# folders' one-way order honest.
function(qlm_folder_library name folder)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${folder}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND "${folder}/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC qlm_options)
endfunction()
